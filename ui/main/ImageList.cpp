#include "ui/main/ImageList.h"

#include <QBuffer>
#include <QImage>
#include <QThread>

#include <mutex>

// One picture, shared with the worker compressing it: the list may be
// cleared before the worker ends, which then compresses for nobody.
struct ImageList::Stored
{
    mutable std::mutex mutex;
    QImage added;      // as added, until png is ready
    QByteArray png;
    qreal devicePixelRatio = 1;
};

// Compressing a thumbnail takes about a millisecond; a listing's decoding
// workers make one every few milliseconds per core. Half the cores keep up
// with them with room to spare.
ImageList::ImageList() : m_compressors(std::make_unique<Compressions>(qMax(1, QThread::idealThreadCount() / 2))) {}

ImageList::~ImageList() = default; // the service waits for the compressions under way

void ImageList::clear()
{
    // Pictures still being compressed finish for nobody; those not started
    // are not compressed at all.
    m_compressors->clear();
    m_pictures.clear();
    m_ready.clear();
    m_firstSize = QSize();
}

int ImageList::add(const QImage &picture, const QByteArray &png)
{
    auto stored = std::make_shared<Stored>();
    stored->devicePixelRatio = picture.devicePixelRatio();
    if (m_pictures.isEmpty())
        m_firstSize = picture.deviceIndependentSize().toSize();
    if (!png.isEmpty() && !picture.isNull()) {
        // From the thumbnail cache: the same pixels a compression here would
        // keep, compressed already (about a millisecond of a worker's saved
        // per picture).
        stored->png = png;
        m_pictures << stored;
        return count();
    }
    stored->added = picture; // shared, not copied
    m_pictures << stored;
    if (!picture.isNull()) {
        // Jobs are never taken: the worker puts its result in the picture,
        // and taking in order would hold every result back behind the first.
        // The queue only keeps them droppable, and is trimmed so that it
        // holds no more than the jobs that may still be waiting.
        while (m_compressors->nextIsReady())
            (void)m_compressors->take();
        m_compressors->enqueue(count(), [stored, picture] {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // A picture that cannot be compressed stays as it was added.
            if (!picture.save(&buffer, "PNG"))
                return false;
            const std::lock_guard<std::mutex> lock(stored->mutex);
            stored->png = std::move(png);
            stored->added = QImage();
            return true;
        });
    }
    return count();
}

QPixmap ImageList::picture(int position) const
{
    if (position < 1 || position > count())
        return QPixmap();
    if (const QPixmap *ready = m_ready.object(position))
        return *ready;
    const Stored &stored = *m_pictures[position - 1];
    QImage image;
    {
        const std::lock_guard<std::mutex> lock(stored.mutex);
        if (!stored.added.isNull())
            image = stored.added;
        else if (!image.loadFromData(stored.png, "PNG"))
            return QPixmap();
    }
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

qint64 ImageList::compressedBytes() const
{
    while (m_compressors->waiting() > 0)
        (void)m_compressors->take();
    qint64 bytes = 0;
    for (const std::shared_ptr<Stored> &stored : m_pictures) {
        const std::lock_guard<std::mutex> lock(stored->mutex);
        bytes += stored->png.size();
    }
    return bytes;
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
