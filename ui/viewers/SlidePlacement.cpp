/*
 * Places the slide picture and, independently of it, the title band.
 */
#include "ui/viewers/SlidePlacement.h"

#include <cmath>

QPoint SlidePicturePlacement(QSize pictureTwips, QSize screenTwips)
{
    int top = int(std::nearbyint(screenTwips.height() * 0.85 / 2.0 - pictureTwips.height() / 2.0 + 350.0));
    const int left = int(std::nearbyint(screenTwips.width() / 2.0 - pictureTwips.width() / 2.0));
    if (top < 50)
        top = 50;
    return QPoint(left, top);
}

QRect SlideLabelPlacement(QSize windowTwips)
{
    // The band ends 300 twips above the bottom: height 16200 puts it from 15400 to 15900.
    return QRect(0, windowTwips.height() - 800, windowTwips.width(), 500);
}
