#include "catalog/KeptThumbnails.h"

#include "app/AppError.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportFile.h"
#include "catalog/PictureExtraction.h"
#include "catalog/clsCRC.h"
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

StoredPicture KeptThumbnails::load(CatalogEngine &db, qint64 id, const QString &knownAs, const QString &variant,
                                   QSize pixels, const PictureDecoder &draw) const
{
    // A relisting's cost per picture is what it takes to know its bytes: a
    // temporary file written and read again cost a photograph of 200 KB a
    // third of its look-up, so the bytes are read into memory here. Anything
    // but a kept thumbnail (no record, a read that fails, no thumbnail kept)
    // goes the usual way below, which reads the record again: a miss draws
    // the picture anyway, a hundred times the cost of that second read.
    try {
        const std::unique_ptr<CatalogRecords> found = db.byKey(id);
        if (found->count() > 0) {
            const CatalogRecord record = found->record();
            BinDataReader pieces(*found);
            if (pieces.size() > 0) {
                // Piece by piece through one buffer per thread: a copy of
                // the whole picture (a photograph of 436 KB) cost its
                // allocation, its page faults and a second pass over it.
                static thread_local std::vector<char> buffer(BinDataReader::kPiece);
                ThumbnailCache::ContentKey content;
                // The checksum as the bytes pass, as an extraction tells
                // damage (SaveFieldToFile).
                uint32_t crc = 0xFFFFFFFFu;
                while (!pieces.atEnd()) {
                    const int n = pieces.readNext(buffer.data());
                    crc = Crc32Update(crc, reinterpret_cast<const unsigned char *>(buffer.data()), size_t(n));
                    content.add(buffer.data(), size_t(n));
                }
                QByteArray png;
                if (std::optional<QImage> kept = m_cache->find(content.key(), variant, pixels, m_name, id, &png)) {
                    StoredPicture out;
                    out.image = std::move(*kept);
                    out.png = std::move(png);
                    WrittenBytes written;
                    written.size = pieces.size();
                    written.checksum = ChecksumText(int32_t(~crc));
                    written.recorded = record.crc.trimmed();
                    if (written.damaged()) {
                        out.damaged = true;
                        out.damage = DamageMessage(record.title, written);
                    }
                    return out;
                }
            }
        }
    } catch (const AppError &) {
        // Told as the usual way tells it.
    }
    return LoadStoredPicture(db, id, knownAs, decoder(id, variant, pixels, draw));
}

StoredPicture KeptThumbnails::load(const QString &catalogPath, qint64 id, const QString &knownAs,
                                   const QString &variant, QSize pixels, const PictureDecoder &draw) const
{
    // A connection opened per picture cost a relisting more than anything
    // else of a hit: the open checks the catalog's schema (parsed anew),
    // its journal mode and its keys, a fifth of a hit's processor time, and
    // SQLite's opens and closes of one file take a lock of the process in
    // turn. Measured with 15 workers on 500 photographs of 1.46 MB, every
    // thumbnail kept (workers alone, no window): 0.99 ms per picture with an
    // open each, 0.41..0.47 with the connections kept for the listing and
    // the bytes hashed as they are read. The window's relisting of 2,000
    // photographs of 436 KB (bench_bigcatalog, 4 runs, machine shared):
    // 1.745 s [1.639..1.893] before, 0.649 s [0.607..0.675] with these and
    // SQLite's memory count off (Database.cpp).
    std::unique_ptr<CatalogEngine> db;
    const bool ours = catalogPath == m_catalog;
    if (ours) {
        const std::lock_guard<std::mutex> lock(m_readersMutex);
        if (!m_readers.empty()) {
            db = std::move(m_readers.back());
            m_readers.pop_back();
        }
    }
    if (!db) {
        try {
            db = CatalogEngine::open(catalogPath);
        } catch (const AppError &) {
            // The usual way opens it again and tells why it fails.
            return LoadStoredPicture(catalogPath, id, knownAs, decoder(id, variant, pixels, draw));
        }
    }
    StoredPicture picture = load(*db, id, knownAs, variant, pixels, draw);
    // A connection that met a failure of the catalog is not used again: the
    // next picture opens afresh, and says why when that fails too.
    if (ours && picture.status != StoredPicture::CatalogFailed) {
        const std::lock_guard<std::mutex> lock(m_readersMutex);
        m_readers.push_back(std::move(db));
    }
    return picture;
}

KeptThumbnails::~KeptThumbnails() = default;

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
