#pragma once

#include "catalog/StoredPicture.h"

#include <QSize>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class CatalogEngine;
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

    // The record's thumbnail as LoadStoredPicture(db, id, knownAs,
    // decoder(...)) gives it, with the same statuses, messages and damage
    // note, but a kept thumbnail costs no temporary file and no copy of the
    // bytes: they are hashed piece by piece as they are read, and looked
    // up. Without a kept one the record is read again the usual way and
    // drawn. Never throws.
    StoredPicture load(CatalogEngine &db, qint64 id, const QString &knownAs, const QString &variant, QSize pixels,
                       const PictureDecoder &draw) const;
    // The same on a connection of its own to the catalog (a worker's). The
    // connections to this object's catalog are kept between calls (one per
    // thread calling at once) and closed with the object, which lives for
    // one listing: each read is a transaction of its own, so it sees the
    // catalog as it is then. A connection that failed is closed, not kept.
    StoredPicture load(const QString &catalogPath, qint64 id, const QString &knownAs, const QString &variant,
                       QSize pixels, const PictureDecoder &draw) const;

    // The record with key id was deleted through the program.
    void forget(qint64 id);
    // After a compaction: the records the catalog no longer holds lose their
    // thumbnails. Reads the catalog's keys (one listing of them); a catalog
    // that cannot be read changes nothing. Never throws.
    void prune();

    ThumbnailCache &cache() const { return *m_cache; }

private:
    KeptThumbnails(std::shared_ptr<ThumbnailCache> cache, QString catalog);
public:
    ~KeptThumbnails();
    KeptThumbnails(const KeptThumbnails &) = delete;
    KeptThumbnails &operator=(const KeptThumbnails &) = delete;
private:

    std::shared_ptr<ThumbnailCache> m_cache;
    QString m_catalog; // as the caller names it
    QString m_name;    // as the cache keeps it
    // Idle connections to m_catalog for load(catalogPath, ...).
    mutable std::mutex m_readersMutex;
    mutable std::vector<std::unique_ptr<CatalogEngine>> m_readers;
};
