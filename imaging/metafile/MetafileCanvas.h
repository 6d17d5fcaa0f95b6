#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>

// The canvas the metafile players (WmfPlayer, EmfPlayer's EMF+ player) and
// the library renderers draw on, and the bounds they draw it with. Linked
// into the helper process only; pure functions, safe on any thread.
class MetafileCanvas
{
public:
    // The widest pen drawn, in device pixels: wider covers any picture the
    // helper draws, and a pen of millions of pixels costs the rasterizer
    // far more than its picture is worth.
    static constexpr double kMostPenPixels = 16384;

    // A canvas of size (QImage::Format_RGB32) filled with white; a null
    // image and "no memory for the picture" in problem when it cannot be
    // had.
    static QImage white(QSize size, QString *problem);

    // How far a transform stretches lengths along the x and the y axis of
    // what it maps.
    static QSizeF axisScales(const QTransform &t);

    // pen as it is drawn through transform: at most kMostPenPixels wide on
    // the canvas (a width that is not a finite number is taken as too
    // wide).
    static QPen boundedPen(const QPen &pen, const QTransform &transform);

    // The clip in device pixels as it stands: clip, or the whole canvas of
    // size when there is none.
    static QPainterPath clipOrWhole(const std::optional<QPainterPath> &clip, QSize size);

    // Puts clip (device pixels) on the painter, or no clipping when there
    // is none; leaves the painter's transform reset.
    static void applyClip(QPainter &painter, const std::optional<QPainterPath> &clip);
};
