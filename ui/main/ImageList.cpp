#include "ui/main/ImageList.h"

#include <QBuffer>
#include <QImage>

void ImageList::clear()
{
    m_pictures.clear();
    m_ready.clear();
    m_firstSize = QSize();
    m_compressedBytes = 0;
}

int ImageList::add(const QImage &picture)
{
    Stored stored;
    stored.devicePixelRatio = picture.devicePixelRatio();
    QBuffer buffer(&stored.png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.isNull())
        picture.save(&buffer, "PNG");
    if (m_pictures.isEmpty())
        m_firstSize = picture.deviceIndependentSize().toSize();
    m_compressedBytes += stored.png.size();
    m_pictures << std::move(stored);
    return count();
}

QPixmap ImageList::picture(int position) const
{
    if (position < 1 || position > count())
        return QPixmap();
    if (const QPixmap *ready = m_ready.object(position))
        return *ready;
    const Stored &stored = m_pictures[position - 1];
    QImage image;
    if (!image.loadFromData(stored.png, "PNG"))
        return QPixmap();
    image.setDevicePixelRatio(stored.devicePixelRatio);
    auto *drawn = new QPixmap(QPixmap::fromImage(image));
    const QPixmap answer = *drawn;
    m_ready.insert(position, drawn);
    return answer;
}

QSize ImageList::imageSize() const
{
    // On the screen: a picture of 200 x 200 device pixels at ratio 2 shows
    // as 100 x 100.
    return m_firstSize;
}

qint64 ImageList::readyBytes() const
{
    qint64 ready = 0;
    for (const int key : m_ready.keys()) {
        const QPixmap *pixmap = m_ready.object(key);
        ready += qint64(pixmap->width()) * pixmap->height() * pixmap->depth() / 8;
    }
    return ready;
}
