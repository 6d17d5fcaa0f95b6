/*
 * Prepares the white image that metafile drawing goes onto and bounds its pens and clips in device
 * pixels, keeping no state between calls.
 */
#include "imaging/metafile/MetafileCanvas.h"

#include <algorithm>
#include <cmath>

QImage MetafileCanvas::white(QSize size, QString *problem)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        *problem = QStringLiteral("no memory for the picture");
        return {};
    }
    image.fill(Qt::white);
    return image;
}

QSizeF MetafileCanvas::axisScales(const QTransform &t)
{
    // Each matrix row is where a unit vector lands, so a pure rotation gives 1 and 1.
    return QSizeF(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

QPen MetafileCanvas::boundedPen(const QPen &pen, const QTransform &transform)
{
    const QSizeF scales = axisScales(transform);
    const double scale = std::max(scales.width(), scales.height());
    QPen bounded = pen;
    // Width 100 at scales 200 and 50 would cover 20000 pixels, so it becomes 16384 / 200 = 81.92.
    if (!std::isfinite(pen.widthF()) || (scale > 0 && pen.widthF() * scale > kMostPenPixels))
        bounded.setWidthF(scale > 0 ? kMostPenPixels / scale : 0);
    return bounded;
}

QPainterPath MetafileCanvas::clipOrWhole(const std::optional<QPainterPath> &clip, QSize size)
{
    if (clip)
        return *clip;
    QPainterPath whole;
    whole.addRect(QRectF(QPointF(0, 0), QSizeF(size)));
    return whole;
}

void MetafileCanvas::applyClip(QPainter &painter, const std::optional<QPainterPath> &clip)
{
    // setClipPath maps through the current transform, so the reset must come first.
    painter.resetTransform();
    if (clip)
        painter.setClipPath(*clip);
    else
        painter.setClipping(false);
}
