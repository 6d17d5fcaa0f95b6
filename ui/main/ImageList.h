#pragma once

#include <QCache>
#include <QList>
#include <QPixmap>
#include <QSize>

#include <memory>

#include "catalog/DecodeAhead.h"

class QImage;

// The thumbnails of the current listing, one per row, in the order the rows
// were made; rows refer to them by position counted from 1.
//
// Each picture is kept compressed without loss (PNG) and drawn from that
// when a row is painted: a listing of 10,000 photographs holds about 13 KB
// per thumbnail instead of the 40 KB of a 100 x 100 canvas, and the screen
// shows exactly the picture that was added. The compression runs on worker
// threads of the list's own service (DecodeAhead), so adding a picture costs the window's thread
// no more than keeping a reference to it; until its compressed form is
// ready a picture is kept as it was added. The pictures drawn last are kept
// ready (about a screenful), so scrolling decodes each only once.
// Used from one thread (the window's); the workers touch only the pictures
// they compress.
class ImageList
{
public:
    ImageList();
    // Waits for the compressions under way (a few milliseconds each).
    ~ImageList();
    ImageList(const ImageList &) = delete;
    ImageList &operator=(const ImageList &) = delete;

    void clear();
    // Adds at the end; answers the new count (the picture's position).
    // png, when given, is picture already compressed (PNG, as the thumbnail
    // cache keeps it): kept as it is, with nothing to compress.
    int add(const QImage &picture, const QByteArray &png = QByteArray());
    int count() const { return int(m_pictures.size()); }
    // The picture at position (from 1); a null pixmap outside the list.
    QPixmap picture(int position) const;
    // The size of the pictures on the screen (that of the first), in
    // device-independent pixels.
    QSize imageSize() const;
    // The bytes the list holds for its pictures, once every compression has
    // ended (this waits for them): compressed, one per picture, and drawn,
    // at most kReady whatever the count.
    qint64 compressedBytes() const;
    qint64 readyBytes() const;

private:
    struct Stored;
    QList<std::shared_ptr<Stored>> m_pictures;
    QSize m_firstSize; // of the first picture, device-independent
    // The compressions, one job per picture (its position), in the order
    // added; a picture's job is dropped with the list.
    using Compressions = DecodeAhead<int, bool>;
    std::unique_ptr<Compressions> m_compressors;
    static constexpr int kReady = 256; // pictures kept drawn, most recently used
    mutable QCache<int, QPixmap> m_ready{kReady};
};
