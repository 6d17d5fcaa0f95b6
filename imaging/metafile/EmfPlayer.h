#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// A player on QPainter for what of an enhanced metafile libemf2svg leaves
// out: the EMF+ records (GDI+ drawing kept in EMF comments) of a file that
// draws with EMF+ records only, and region fills (EMR_FILLRGN). Linked into
// the helper process velmoro-metafile only.
//
// EMF+ records played: the object table (brushes: solid, hatched, linear
// and path gradients; pens with width, dashes, caps and joins and their
// brush; paths; fonts; string formats), filled and drawn rectangles,
// ellipses, pies, arcs, polygons, lines, Béziers, curves, paths, strings
// with their alignment in their layout rectangle, bitmap images (pixels or
// compressed), world and page transforms, saved states and containers, and
// clip rectangles and paths. Regions and metafile images are stepped over.
//
// Every record and object is read within its own stated length and its
// comment's, so crafted bytes can make it draw little but never read
// outside the bytes given; each record moves on by at least its header.
class EmfPlayer
{
public:
    // What a file needs of the player, from its records (bytes: a whole EMF
    // whose header MetafileHeader accepted).
    enum Need {
        Nothing,     // libemf2svg draws it all
        EmfPlusOnly, // EMF+ records and no EMF drawing: the player draws it all
        RegionFills, // EMF drawing in device units with region fills: drawn over libemf2svg's picture
    };
    static Need need(const QByteArray &bytes);

    // The EMF+ records of bytes drawn on white at size, the header's frame
    // filling the picture. Needs a QGuiApplication for text (the caller
    // makes it). A null image and a reason in problem when there is no
    // frame, size is empty or no record draws anything.
    static QImage renderEmfPlus(const QByteArray &bytes, QSize size, QString *problem);

    // A copy of bytes (a whole EMF whose header MetafileHeader accepted)
    // whose EMF+ records are out of reach: each EMR_COMMENT whose data
    // begins with "EMF+" keeps its place and size but loses that signature,
    // and nothing follows a record whose size does not fit the file (an
    // end-of-file record closes the copy there, the header's byte and record
    // counts set to the copy's).
    // For libemf2svg, whose reading of EMF+ records reads past its buffers
    // on crafted files: the player draws those records.
    static QByteArray withoutEmfPlus(const QByteArray &bytes);

    // The region fills of bytes drawn over picture (libemf2svg's drawing of
    // the same file at the picture's size). Returns how many were drawn.
    static int drawRegionFills(const QByteArray &bytes, QImage *picture);
};
