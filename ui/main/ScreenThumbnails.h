#pragma once

#include <QImage>
#include <QSize>

struct AppSettings;
class QWidget;

// The thumbnails' size on the window's screen. ThumbWidth x ThumbHeight are
// sizes on the screen: at a density above one a thumbnail is made with as
// many device pixels (200 x 200 for 100 x 100 at 2x), fitted by the same
// rules, so it is as sharp as the text beside it.
class ScreenThumbnails
{
public:
    // Reads both at every call: the settings and the screen may change.
    ScreenThumbnails(const QWidget &window, const AppSettings &settings) : m_window(window), m_settings(settings) {}

    // The thumbnail's size in device pixels.
    QSize pixels() const;
    // The screen's pixel ratio.
    qreal ratio() const;
    // thumbnail, marked with the screen's pixel ratio.
    QImage atScreenDensity(QImage thumbnail) const;

private:
    const QWidget &m_window;
    const AppSettings &m_settings;
};
