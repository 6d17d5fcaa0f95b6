#include "ui/main/ImageList.h"

#include <QImage>

int ImageList::add(const QImage &picture)
{
    m_pictures << QPixmap::fromImage(picture);
    return count();
}

QPixmap ImageList::picture(int position) const
{
    return (position >= 1 && position <= count()) ? m_pictures[position - 1] : QPixmap();
}

QSize ImageList::imageSize() const
{
    // On the screen: a picture of 200 x 200 device pixels at ratio 2 shows
    // as 100 x 100.
    return m_pictures.isEmpty() ? QSize() : m_pictures.first().deviceIndependentSize().toSize();
}
