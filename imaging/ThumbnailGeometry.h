#pragma once

#include <QRect>
#include <QSize>

// Where a picture of size source is drawn in a canvas of size canvas.
// Keeping proportions: a picture relatively wider than the canvas spans its
// width, any other spans its height (equal ratios included); size and offsets
// are rounded to the nearest pixel, a half to the even neighbour, and the
// picture is centred. Without: the whole canvas. Pure; no picture is read.
QRect ThumbnailGeometry(QSize source, QSize canvas, bool keepProportions);
