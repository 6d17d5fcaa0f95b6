#include "ui/main/ClipboardPicture.h"

#include <QBuffer>
#include <QImageWriter>

namespace {
const QString kPng = QStringLiteral("image/png");
// What QMimeData::imageData() asks for; not among formats(), so that the
// window system does not offer the picture under every image type Qt knows.
const QString kQtImage = QStringLiteral("application/x-qt-image");
} // namespace

ClipboardPicture::ClipboardPicture(QByteArray bytes, const QByteArray &format, QImage image)
    : m_bytes(std::move(bytes)), m_ownType(ownType(format)), m_image(std::move(image))
{
    const QImage picture = m_image; // shared, not copied
    m_png = Encodes::forApplication().start(QByteArray("png"), [picture] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // Qt's PNG writer maps quality 80 to zlib's level 1, its fastest
        // that still compresses: a large photograph is encoded in a fraction
        // of the default level's time, for a somewhat larger copy; a paste
        // that comes early waits for it.
        writer.setQuality(80);
        if (!writer.write(picture))
            png.clear(); // offered empty: the other program gets nothing under this type
        return png;
    });
}

bool ClipboardPicture::isPrepared() const
{
    return m_png.isReady();
}

QString ClipboardPicture::ownType(const QByteArray &format)
{
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("image/jpeg");
    if (format == "gif")
        return QStringLiteral("image/gif");
    if (format == "bmp")
        return QStringLiteral("image/bmp");
    return QString();
}

QStringList ClipboardPicture::formats() const
{
    QStringList offered;
    if (!m_ownType.isEmpty())
        offered << m_ownType;
    offered << kPng;
    return offered;
}

bool ClipboardPicture::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

QVariant ClipboardPicture::retrieveData(const QString &mimeType, QMetaType type) const
{
    Q_UNUSED(type);
    if (mimeType == kQtImage)
        return m_image;
    if (!m_ownType.isEmpty() && mimeType == m_ownType)
        return m_bytes;
    if (mimeType == kPng) {
        try {
            return m_png.result(); // waits while it is being encoded
        } catch (const Encodes::Dropped &) {
            return QByteArray(); // the program is ending: nothing under this type
        }
    }
    return QVariant();
}
