#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

// A player of Windows metafile (WMF) records on QPainter, for the files the
// WMF library refuses, draws blank or draws wrong (rounded rectangles,
// palette colours): mapping (window origin and extent),
// pens, brushes, fonts, the object table, saved states, lines, polygons,
// rectangles, ellipses, arcs, text with its alignment, clipping rectangles
// bitmaps (device-independent and old device-dependent ones, with the
// common raster operations) and colours named by their index in the
// selected palette. Regions are kept only as places in the object table.
// Linked into the helper process velmoro-metafile only.
//
// Every record is read within its own stated length and the file's end, so
// crafted bytes can make it draw little or nothing but never read outside
// the bytes given; each record moves on by at least one record header, so
// the play ends after at most one pass over the file.
class WmfPlayer
{
public:
    // Draws the WMF in bytes (with or without its placeable header) on white
    // at size: the placeable header's bounding box, or the window the
    // records set, fills the whole picture; in a file that has neither,
    // drawing does (where its records draw, in their own units, as the
    // caller measured it; a rectangle with an area). Text needs a
    // QGuiApplication (the caller makes it). Records it does not know are
    // stepped over, as a Windows player does; a record that runs past the
    // file's end ends the play, keeping what was drawn. A null image and a reason in problem when the bytes
    // are no WMF, size is empty, nothing says how the picture maps onto size
    // (neither a placeable header, a window extent nor a drawing), or no
    // record draws anything (bitmaps that do not decode draw nothing).
    static QImage render(const QByteArray &bytes, QSize size, QString *problem,
                         std::optional<QRectF> drawing = std::nullopt);
};
