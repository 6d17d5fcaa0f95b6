// Writes thumbnails into a thumbnail cache, for the test of two processes
// writing one cache at once: ThumbnailCacheWriter FOLDER NAME COUNT GO.
// Waits until the file GO exists (so that both writers start together),
// then keeps COUNT thumbnails of its own (NoiseThumbnail(NAME, i)) and finds
// each again. Exit status 0 when every one was found as drawn, 1 otherwise,
// 2 when the cache did not open.
#include "ThumbnailCacheWriterPictures.h"
#include "imaging/ThumbnailCache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const QString name = args[2];
    const int count = args[3].toInt();
    while (!QFileInfo::exists(args[4]))
        QThread::msleep(1); // a helper's wait for its start, not a test's
    const std::shared_ptr<ThumbnailCache> cache = ThumbnailCache::open(args[1], qint64(1) << 30);
    if (!cache)
        return 2;
    const QSize pixels(32, 32);
    const QString variant = ThumbnailCache::variantOf(pixels, 1, 0xFFFFFF, true);
    for (int i = 0; i < count; ++i)
        cache->store(NoiseContent(name, i), variant, QStringLiteral("writer ") + name, i, NoiseThumbnail(name, i));
    for (int i = 0; i < count; ++i) {
        const std::optional<QImage> kept =
            cache->find(NoiseContent(name, i), variant, pixels, QStringLiteral("writer ") + name, i);
        if (!kept || *kept != NoiseThumbnail(name, i))
            return 1;
    }
    return 0;
}
