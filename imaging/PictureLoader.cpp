#include "imaging/PictureLoader.h"

#include "app/AppError.h"
#include "imaging/MetafileHeader.h"
#include "imaging/MetafileRenderer.h"

#include <QFileInfo>
#include <QImageReader>

#include <mutex>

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

// The JPEG decoder fills a file that ends too early with grey and only warns
// ("Corrupt JPEG data: premature end of data segment", or "Premature end of
// JPEG file"). A picture cut short is a broken picture: this notes the
// warning while a JPEG is read, and passes every other message on.
// Pictures are read on several threads at once (the slide show and the
// thumbnails decode ahead), and the message handler is one for the process:
// the first watch installs it and the last one restores the handler found
// before; each thread notes only its own warnings, which the decoder gives on
// the thread that reads.
class TruncationWatch
{
public:
    TruncationWatch()
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (s_watching++ == 0)
            s_previous = qInstallMessageHandler(&TruncationWatch::handle);
        s_current = this;
    }
    ~TruncationWatch()
    {
        s_current = nullptr;
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (--s_watching == 0)
            qInstallMessageHandler(s_previous);
    }
    TruncationWatch(const TruncationWatch &) = delete;
    TruncationWatch &operator=(const TruncationWatch &) = delete;

    bool truncated() const { return m_truncated; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current && message.contains(QLatin1String("premature end"), Qt::CaseInsensitive)) {
            s_current->m_truncated = true;
            return;
        }
        QtMessageHandler previous;
        {
            const std::lock_guard<std::mutex> lock(s_mutex);
            previous = s_previous;
        }
        if (previous) // Qt gives its default handler, never none
            previous(type, context, message);
    }

    static inline std::mutex s_mutex;
    static inline int s_watching = 0;                // watches alive, on all threads
    static inline QtMessageHandler s_previous = nullptr;
    static inline thread_local TruncationWatch *s_current = nullptr;
    bool m_truncated = false;
};

} // namespace

void PictureLoader::throwLoadError(const QString &path)
{
    throw AppError(AppError::PictureLoad, QStringLiteral("GDI+ Module"), QStringLiteral("Error loading picture ") + path);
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
    QImageReader reader(path);
    prepare(reader);
    const QSize natural = reader.size();
    const QSize atLeast = (decodeSize && natural.isValid()) ? decodeSize(natural) : QSize();
    // JPEG decodes at a DCT scale of 1/2, 1/4 or 1/8 for the price of the
    // smaller picture; the reader then brings it to exactly the size asked.
    if (reader.format() == "jpeg" && !atLeast.isEmpty() && natural.isValid()
        && natural.width() >= 2 * atLeast.width() && natural.height() >= 2 * atLeast.height()) {
        reader.setScaledSize(natural.scaled(atLeast, Qt::KeepAspectRatioByExpanding));
    }
    QImage image;
    bool truncated = false;
    if (reader.format() == "jpeg") {
        TruncationWatch watch;
        image = reader.read();
        truncated = watch.truncated();
    } else {
        image = reader.read();
    }
    if (image.isNull() || truncated)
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
