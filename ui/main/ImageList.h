#pragma once

#include <QList>
#include <QPixmap>
#include <QSize>

class QImage;

// The thumbnails of the current listing, one per row, in the order the rows
// were made; rows refer to them by position counted from 1.
class ImageList
{
public:
    void clear() { m_pictures.clear(); }
    // Adds at the end; answers the new count (the picture's position).
    int add(const QImage &picture);
    int count() const { return int(m_pictures.size()); }
    // The picture at position (from 1); a null pixmap outside the list.
    QPixmap picture(int position) const;
    // The size of the pictures on the screen (that of the first), in
    // device-independent pixels.
    QSize imageSize() const;

private:
    QList<QPixmap> m_pictures;
};
