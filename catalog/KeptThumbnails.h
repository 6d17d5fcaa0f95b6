#pragma once

#include "catalog/StoredPicture.h"

#include <QSize>
#include <QString>

#include <memory>

class ThumbnailCache;

// The thumbnail cache (imaging/ThumbnailCache) as the program's commands use
// it on one catalog: a listing's thumbnails through it, a deleted record's
// taken out, a compacted catalog's records gone taken out. The catalog is
// known to the cache by its file's canonical path (a server catalog by its
// address without a password), so the same file reached by another
// spelling shares its notes; the thumbnails themselves are found by the
// pictures' bytes whatever the catalog.
class KeptThumbnails
{
public:
    // The cache of the user's cache folder for catalog, as Config.ini's
    // CacheThumbnails and ThumbnailCacheMB have it: null when the cache is
    // off (what it held is then deleted: nothing of the pictures stays
    // outside the catalog) or cannot be used (the listing then decodes every
    // picture). Never throws.
    static std::shared_ptr<KeptThumbnails> open(bool enabled, qint64 limitMB, const QString &catalog);

    // Deletes the cache (CacheThumbnails=False): nothing of the pictures
    // stays outside the catalog. Never throws.
    static void removeCache();

    // The name the cache keeps for catalog. Never throws, never connects.
    static QString catalogName(const QString &catalog);

    // The thumbnail decoder for the record with key id: draw (a thumbnail of
    // pixels device pixels in variant, ThumbnailCache::variantOf) where the
    // cache holds none for its bytes. Runs on any thread.
    PictureDecoder decoder(qint64 id, const QString &variant, QSize pixels, PictureDecoder draw) const;

    // The record with key id was deleted through the program.
    void forget(qint64 id);
    // After a compaction: the records the catalog no longer holds lose their
    // thumbnails. Reads the catalog's keys (one listing of them); a catalog
    // that cannot be read changes nothing. Never throws.
    void prune();

    ThumbnailCache &cache() const { return *m_cache; }

private:
    KeptThumbnails(std::shared_ptr<ThumbnailCache> cache, QString catalog);

    std::shared_ptr<ThumbnailCache> m_cache;
    QString m_catalog; // as the caller names it
    QString m_name;    // as the cache keeps it
};
