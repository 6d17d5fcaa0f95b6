#pragma once

#include <QPoint>
#include <QScreen>
#include <QSize>
#include <QWidget>

#include <cmath>

// Window geometry is designed in twips (1/1440 inch; 15 twips a pixel at 96
// dots per inch). These convert with the screen's logical resolution,
// rounding to the nearest pixel, a half to the even neighbour.
inline int TwipsToPixelsX(int twips, const QWidget *widget)
{
    return int(std::nearbyint(twips * widget->logicalDpiX() / 1440.0));
}

inline int TwipsToPixelsY(int twips, const QWidget *widget)
{
    return int(std::nearbyint(twips * widget->logicalDpiY() / 1440.0));
}

// The fewest pixels that hold at least twips, for minimums: 3650 twips are
// 244 pixels at 96 dots per inch (243 would be 3645 twips, under the minimum).
inline int TwipsToPixelsAtLeastX(int twips, const QWidget *widget)
{
    return int(std::ceil(twips * widget->logicalDpiX() / 1440.0 - 1e-9));
}

inline int TwipsToPixelsAtLeastY(int twips, const QWidget *widget)
{
    return int(std::ceil(twips * widget->logicalDpiY() / 1440.0 - 1e-9));
}

inline int PixelsToTwipsX(int pixels, const QWidget *widget)
{
    return int(std::nearbyint(pixels * 1440.0 / widget->logicalDpiX()));
}

inline int PixelsToTwipsY(int pixels, const QWidget *widget)
{
    return int(std::nearbyint(pixels * 1440.0 / widget->logicalDpiY()));
}

// The same on a whole screen's measures, for windows placed on the screen
// (the preview, the slide show's picture): its logical resolution, rounding
// to the nearest, a half to the even neighbour.
inline double TwipsPerPixelX(const QScreen &screen)
{
    return 1440.0 / screen.logicalDotsPerInchX();
}

inline double TwipsPerPixelY(const QScreen &screen)
{
    return 1440.0 / screen.logicalDotsPerInchY();
}

inline QSize PixelsToTwips(QSize pixels, const QScreen &screen)
{
    return QSize(int(std::nearbyint(pixels.width() * TwipsPerPixelX(screen))),
                 int(std::nearbyint(pixels.height() * TwipsPerPixelY(screen))));
}

inline QPoint TwipsToPixels(QPoint twips, const QScreen &screen)
{
    return QPoint(int(std::nearbyint(twips.x() / TwipsPerPixelX(screen))),
                  int(std::nearbyint(twips.y() / TwipsPerPixelY(screen))));
}

// The screen's size in twips.
inline QSize ScreenSizeInTwips(const QScreen &screen)
{
    return PixelsToTwips(screen.size(), screen);
}
