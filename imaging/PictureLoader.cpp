#include "imaging/PictureLoader.h"

#include "app/AppError.h"
#include "imaging/JpegScaledDecoder.h"
#include "imaging/metafile/MetafileHeader.h"
#include "imaging/MetafileRenderer.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

// A reader positioned on the image to show: for an icon file, its largest
// image; for anything else (an animated GIF included), the first.
void prepare(QImageReader &reader)
{
    reader.setAllocationLimit(PictureLoader::kAllocationLimitMB);
    reader.setAutoTransform(false);
    if (reader.format() != "ico" || reader.imageCount() <= 1)
        return;
    int best = 0;
    qint64 bestArea = -1;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            continue;
        const QSize size = reader.size();
        const qint64 area = qint64(size.width()) * size.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    reader.jumpToImage(best);
}

} // namespace

void PictureLoader::throwLoadError(const QString &path)
{
    throw AppError(AppError::PictureLoad, QStringLiteral("GDI+ Module"), QStringLiteral("Error loading picture ") + path);
}

void PictureLoader::throwLoadError(const QString &path, const QString &cause)
{
    throw AppError(AppError::PictureLoad, QStringLiteral("GDI+ Module"),
                   QStringLiteral("Error loading picture ") + path + QStringLiteral(": ") + cause);
}

QString PictureLoader::failureCause(const AppError &error, const QString &path)
{
    const QString head = QStringLiteral("Error loading picture ") + path + QStringLiteral(": ");
    if (error.number() != AppError::PictureLoad || !error.description().startsWith(head))
        return {};
    return error.description().mid(head.size());
}

QImage PictureLoader::load(const QString &path)
{
    QSize natural;
    return loadAtLeast(path, {}, &natural);
}

namespace {

// Only a regular file is opened: open() of a named pipe waits for a writer
// for ever, and a device may never end.
void requireRegularFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw AppError(AppError::NotRegularFile, QStringLiteral("GDI+ Module"),
                       QStringLiteral("Error loading picture %1: not a regular file").arg(path));
}

} // namespace

namespace {

constexpr qint64 kAllocationLimitBytes = qint64(PictureLoader::kAllocationLimitMB) * 1024 * 1024;

// A metafile is drawn by the helper process (see MetafileRenderer): at no
// more than its natural size, and smaller when a reduced size is asked,
// which for a drawing costs less and loses nothing. A size the header cannot
// give is measured by the helper, which then draws at that size.
QImage loadMetafile(const QString &path, const MetafileHeader &header, const PictureLoader::DecodeSize &decodeSize,
                    QSize *naturalSize)
{
    const QSize natural = header.size();
    QSize drawn;
    if (natural.isValid()) {
        if (qint64(natural.width()) * natural.height() * 4 > kAllocationLimitBytes)
            PictureLoader::throwLoadError(path);
        drawn = natural;
        const QSize atLeast = decodeSize ? decodeSize(natural) : QSize();
        if (!atLeast.isEmpty() && atLeast.width() < natural.width() && atLeast.height() < natural.height())
            drawn = natural.scaled(atLeast, Qt::KeepAspectRatioByExpanding).boundedTo(natural);
    }
    const QImage image = MetafileRenderer::render(path, drawn, kAllocationLimitBytes);
    if (naturalSize)
        *naturalSize = natural.isValid() ? natural : image.size();
    return image;
}

} // namespace

namespace {

// A JPEG is told by its first two bytes (FF D8), as the image readers tell it.
bool isJpeg(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && JpegScaledDecoder::looksLikeJpeg(file.read(2));
}

// JPEGs go to libjpeg-turbo directly rather than through QImageReader: it
// decodes at the smallest DCT scale that covers the size asked for and reads
// a progressive file only as far as that size needs (see JpegScaledDecoder),
// with its own error handling per decode, so that any number of threads can
// decode at once and a file cut short is refused on the thread that read it.
// The picture comes at that scale (up to twice the size asked in each
// direction), not resampled to the size asked: the caller scales it once.
QImage loadJpeg(const QString &path, const PictureLoader::DecodeSize &decodeSize, QSize *naturalSize)
{
    JpegScaledDecoder::Result result = JpegScaledDecoder::decode(path, decodeSize, kAllocationLimitBytes);
    if (result.failure == JpegScaledDecoder::Failure::TooManyScans)
        PictureLoader::throwLoadError(path, QStringLiteral("has more than %1 scans, more than any JPEG encoder writes")
                                                .arg(JpegScaledDecoder::kMostScans));
    if (result.image.isNull())
        PictureLoader::throwLoadError(path);
    if (naturalSize)
        *naturalSize = result.natural;
    return std::move(result.image);
}

} // namespace

QByteArray PictureLoader::format(const QString &path)
{
    requireRegularFile(path);
    const MetafileHeader header = MetafileHeader::read(path);
    if (header.isMetafile())
        return header.format();
    if (header.kind() == MetafileHeader::Broken)
        return {};
    return QImageReader(path).format();
}

QImage PictureLoader::loadAtLeast(const QString &path, const DecodeSize &decodeSize, QSize *naturalSize)
{
    requireRegularFile(path);
    const MetafileHeader header = MetafileHeader::read(path);
    if (header.kind() == MetafileHeader::Broken)
        throwLoadError(path);
    if (header.isMetafile())
        return loadMetafile(path, header, decodeSize, naturalSize);
    if (isJpeg(path))
        return loadJpeg(path, decodeSize, naturalSize);
    QImageReader reader(path);
    prepare(reader);
    const QSize natural = reader.size();
    // These formats have no cheaper reduced decode: the size is asked all the
    // same, since the caller may refuse the picture on it.
    if (decodeSize && natural.isValid())
        decodeSize(natural);
    const QImage image = reader.read();
    if (image.isNull())
        throwLoadError(path);
    if (naturalSize)
        *naturalSize = natural.isValid() ? natural : image.size();
    return image;
}

QSize PictureLoader::naturalSize(const QString &path)
{
    requireRegularFile(path);
    const MetafileHeader header = MetafileHeader::read(path);
    if (header.kind() == MetafileHeader::Broken)
        throwLoadError(path);
    if (header.isMetafile()) {
        if (header.size().isValid())
            return header.size();
        QSize natural;
        loadMetafile(path, header, {}, &natural);
        return natural;
    }
    QImageReader reader(path);
    prepare(reader);
    const QSize size = reader.size();
    if (!size.isValid())
        throwLoadError(path);
    return size;
}

namespace {

// A JPEG's size as its frame header (SOFn) gives it, read as libjpeg's
// header reading does before a decode: the markers up to the first scan
// (SOS), which must be there. Read here rather than through QImageReader,
// whose JPEG reader logs libjpeg's warnings for every file it probes.
QSize jpegFrameSize(const QByteArray &bytes)
{
    const auto byte = [&](qsizetype i) { return quint8(bytes.at(i)); };
    QSize frame;
    qsizetype i = 2;
    while (i + 4 <= bytes.size()) {
        if (byte(i) != 0xFF)
            return {};
        const quint8 marker = byte(i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            return {}; // no scan before the image ends, or a marker a header never holds
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        if (length < 2 || i + 2 + length > bytes.size())
            return {};
        if (marker == 0xDA)
            return frame;
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && frame.isEmpty() && length >= 7)
            frame = QSize((byte(i + 7) << 8) | byte(i + 8), (byte(i + 5) << 8) | byte(i + 6));
        i += 2 + length;
    }
    return {};
}

} // namespace

QSize PictureLoader::naturalSize(const QByteArray &bytes)
{
    const MetafileHeader header = MetafileHeader::parse(bytes, bytes.size());
    if (header.kind() == MetafileHeader::Broken)
        return {};
    if (header.isMetafile())
        return header.size();
    if (JpegScaledDecoder::looksLikeJpeg(bytes.left(2)))
        return jpegFrameSize(bytes);
    QByteArray copy = bytes; // shares the data: QBuffer wants a non-const array
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    prepare(reader);
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty() ? size : QSize();
}
