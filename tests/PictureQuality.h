#pragma once

#include <QImage>
#include <QSize>

// How close one picture is to another, for the tests and the benchmarks that
// judge a fast thumbnail or decode against a careful one. Pure functions of
// their arguments; safe on any thread.

// The peak signal-to-noise ratio in dB of a against b, over the red, green
// and blue channels (alpha ignored; both taken as QImage::Format_RGB32).
// 99 when they are the same. a and b must be of one size.
double PicturePsnr(const QImage &a, const QImage &b);

// The careful thumbnail of full in a canvas: full scaled smoothly into the
// place ThumbnailGeometry gives it (proportions kept), on white.
QImage CarefulThumbnail(const QImage &full, QSize canvas);
