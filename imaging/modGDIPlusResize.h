#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

// The thumbnail scaler: a picture file drawn, fitted and centred, into a
// canvas of a fixed size filled with a background colour.

// Starts and stops the imaging library around a command's thumbnails. Qt
// needs no start-up; the calls keep the order every command follows (start,
// thumbnails, stop) and hand out tokens.
uint32_t StartGdiPlus();
void StopGdiPlus(uint32_t &token); // sets the token to 0

// The thumbnail of fileName: an image of exactly width x height pixels,
// filled with backColor (laid out 0x00BBGGRR) and the picture drawn on it,
// keeping its proportions and centred when keepProportions is set (it then
// touches two opposite edges), stretched over the whole canvas otherwise.
// Width or height -1 makes both the picture's own size, written back to the
// caller's variables. A canvas without area gives a null image. Throws
// AppError 999, "GDI+ Module", "Error loading picture " and the path, for a
// file that does not decode.
QImage LoadThumbnail(const QString &fileName, int &width, int &height, uint32_t backColor, bool keepProportions);

// The same drawing for a picture already decoded (perhaps at a reduced
// size): natural is the picture's own size, which decides the fitting.
QImage DrawThumbnail(const QImage &picture, QSize natural, QSize canvas, uint32_t backColor, bool keepProportions);

// The size at which to decode a picture of size natural for a thumbnail of
// size canvas: twice the drawn size, so that resampling stays sharp.
QSize ThumbnailDecodeSize(QSize natural, QSize canvas, bool keepProportions);
