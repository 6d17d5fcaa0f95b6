#pragma once

#include <QRect>
#include <QScreen>
#include <QWidget>

// Moves window so that its outer frame (title bar and border) is centred on
// its screen, by the frame as Qt knows it now: before a window manager has
// framed the window only the inside counts (FramePlacement runs this again
// once the frame is known).
inline void CentreOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = window.frameGeometry().size();
    window.move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}
