#include "imaging/ThumbnailGeometry.h"

#include <cmath>

namespace {

// Nearest whole number, a half to the even neighbour (the default rounding
// mode of the floating-point unit).
int roundHalfEven(double value)
{
    return int(std::nearbyint(value));
}

} // namespace

QRect ThumbnailGeometry(QSize source, QSize canvas, bool keepProportions)
{
    const int width = canvas.width();
    const int height = canvas.height();
    if (!keepProportions || source.isEmpty() || canvas.isEmpty())
        return QRect(0, 0, width, height);
    const double r = double(source.width()) / double(source.height());
    double dw;
    double dh;
    if (r > double(width) / double(height)) {
        dw = width;
        dh = width / r;
    } else {
        dw = height * r;
        dh = height;
    }
    const int w = roundHalfEven(dw);
    const int h = roundHalfEven(dh);
    return QRect(roundHalfEven((width - w) / 2.0), roundHalfEven((height - h) / 2.0), w, h);
}
