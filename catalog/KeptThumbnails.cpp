#include "catalog/KeptThumbnails.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"
#include "imaging/ThumbnailCache.h"

#include <QFileInfo>

#include <vector>

std::shared_ptr<KeptThumbnails> KeptThumbnails::open(bool enabled, qint64 limitMB, const QString &catalog)
{
    if (!enabled) {
        removeCache();
        return nullptr;
    }
    std::shared_ptr<ThumbnailCache> cache = ThumbnailCache::open(ThumbnailCache::defaultFolder(), limitMB * 1024 * 1024);
    if (!cache)
        return nullptr;
    return std::shared_ptr<KeptThumbnails>(new KeptThumbnails(std::move(cache), catalog));
}

void KeptThumbnails::removeCache()
{
    // What cannot be removed (a file of another user's) is read by nobody
    // either: the cache is off.
    (void)ThumbnailCache::remove(ThumbnailCache::defaultFolder());
}

QString KeptThumbnails::catalogName(const QString &catalog)
{
    const QString file = CatalogEngine::fileOf(catalog);
    if (file.isEmpty())
        return CatalogEngine::displayName(catalog);
    const QFileInfo info(file);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

KeptThumbnails::KeptThumbnails(std::shared_ptr<ThumbnailCache> cache, QString catalog)
    : m_cache(std::move(cache)), m_catalog(std::move(catalog)), m_name(catalogName(m_catalog))
{
}

PictureDecoder KeptThumbnails::decoder(qint64 id, const QString &variant, QSize pixels, PictureDecoder draw) const
{
    return ThumbnailCache::decoder(m_cache, m_name, id, variant, pixels, std::move(draw));
}

void KeptThumbnails::forget(qint64 id)
{
    m_cache->forget(m_name, id);
}

void KeptThumbnails::prune()
{
    std::vector<qint64> keys;
    try {
        const std::unique_ptr<CatalogEngine> db = CatalogEngine::open(m_catalog);
        const std::unique_ptr<CatalogRecords> all = db->listing(std::nullopt);
        const int n = all->count();
        keys.reserve(size_t(n));
        all->first();
        // The keys the listing holds, without reading a record.
        for (int i = 0; i < n; ++i) {
            const qint64 key = all->keyAhead(i);
            if (key < 0)
                break;
            keys.push_back(key);
        }
        if (int(keys.size()) != n)
            return; // a listing that ended early is no list of every record
    } catch (const AppError &) {
        return;
    }
    m_cache->keepOnly(m_name, keys);
}
