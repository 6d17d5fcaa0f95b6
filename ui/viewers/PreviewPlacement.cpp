/*
 * Computes the preview window's rectangle from two sizes, holding no state.
 */
#include "ui/viewers/PreviewPlacement.h"

#include <cmath>

QRect PreviewPlacement(QSize pictureTwips, QSize screenTwips)
{
    const int width = pictureTwips.width() + 70;
    const int height = pictureTwips.height() + 380;
    // With screen height 16200 and outer height 7380: 6885 - 3690 + 350 = 3545.
    int top = int(std::nearbyint(screenTwips.height() * 0.85 / 2.0 - height / 2.0 + 350.0));
    const int left = int(std::nearbyint(screenTwips.width() / 2.0 - width / 2.0));
    if (top < 50)
        top = 50;
    return QRect(left, top, width, height);
}
