#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct sqlite3;

// Thumbnails kept between listings, in the user's cache folder: one SQLite
// database, thumbnails.sqlite, in the folder given (by default
// $XDG_CACHE_HOME/velmoro-view, ~/.cache/velmoro-view without it).
//
// A thumbnail is kept under the SHA-256 of the picture's stored bytes (with
// their length) and a variant: its size in device pixels, the pixel ratio,
// the background, the fitting and the drawing code's version (this build's
// Qt version included). A thumbnail is therefore only ever found for the very
// bytes it was drawn from, drawn the way this build draws them: a picture
// another program changed misses, and a compacted, renamed or copied catalog
// finds its pictures' thumbnails still. Each thumbnail is kept compressed
// without loss (PNG), so what a look-up gives is pixel for pixel what was
// drawn.
//
// Beside the thumbnails the cache notes which record of which catalog last
// showed which bytes ("uses"): deleting a record, or a compaction that finds
// records gone, takes out the thumbnails no record uses any more.
//
// The cache holds at most limitBytes of thumbnails (their compressed bytes
// and about 100 bytes a row of keys; the file is a few per cent larger); a
// thumbnail added beyond it pushes out those used longest ago, down to
// 15/16 of the limit, so that not every addition evicts.
//
// It is only a cache: every failure (a folder that cannot be written, a
// damaged file, a full disk, another program holding the lock too long)
// makes a look-up miss or a store do nothing, never an error for the
// caller. A damaged or foreign file is deleted and made anew when opened;
// one found damaged later is deleted, and the next open makes it anew.
// Deleting the files loses nothing but time.
//
// Several processes may use one cache at once (two windows, the command
// line): SQLite's write-ahead log lets readers go on beside a writer, and a
// writer waits up to kBusyMs for another's transaction. One object is used
// from any number of threads at once (the listing's decoding workers): each
// call takes a connection of its own from a small pool.
class ThumbnailCache
{
public:
    // (The program's limit: AppSettings' ThumbnailCacheMB.)
    static constexpr int kBusyMs = 5000;

    // QStandardPaths' generic cache folder and "/velmoro-view".
    static QString defaultFolder();
    // The database file in folder ("thumbnails.sqlite").
    static QString databaseFile(const QString &folder);

    // Opens the cache in folder, making the folder and the database when
    // they are missing; a damaged file, a file of another kind or of an
    // unknown layout is deleted and made anew. nullptr when it cannot be
    // used at all (the folder cannot be made or written). Never throws.
    static std::shared_ptr<ThumbnailCache> open(const QString &folder, qint64 limitBytes);
    // Deletes the cache's files in folder (the database and its journal
    // files) and the folder when that leaves it empty. True when none of
    // them is left. Never throws.
    static bool remove(const QString &folder);

    // Writes the touches still pending (see find); closes the connections.
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache &) = delete;
    ThumbnailCache &operator=(const ThumbnailCache &) = delete;

    // The key of a picture's bytes: the SHA-256 of the file's content and
    // its length. Empty when the file cannot be read. Reads the whole file
    // (about a hundredth of the cost of decoding a photograph).
    static QByteArray contentOfFile(const QString &path);
    // The same key of bytes held in memory.
    static QByteArray contentOf(const QByteArray &bytes);
    // The same key of bytes that come piece by piece (a record read from the
    // catalog), without holding them all: add() each piece in order, then
    // key(). key() is empty when the hashing failed. One object per picture,
    // used on one thread.
    class ContentKey
    {
    public:
        ContentKey();
        ~ContentKey();
        ContentKey(const ContentKey &) = delete;
        ContentKey &operator=(const ContentKey &) = delete;
        void add(const char *bytes, size_t count);
        QByteArray key();

    private:
        void *m_context; // EVP_MD_CTX, null once a step failed
        qint64 m_length = 0;
    };
    // The variant of a thumbnail of pixels device pixels at pixel ratio
    // ratio, on backColor (0x00BBGGRR), fitted keeping proportions or not.
    static QString variantOf(QSize pixels, qreal ratio, uint32_t backColor, bool keepProportions);

    // The thumbnail kept for content in variant, drawn at pixels: none when
    // there is none (or it cannot be read, or is not of that size). A hit
    // notes that the record of catalog uses content and makes the thumbnail
    // the most recently used; both are written in batches, on a thread of
    // the object's own (a hit never waits for a write), at the latest when
    // the object goes or before any other call writes or counts. catalog names the catalog as the cache keeps it
    // (KeptThumbnails: its file's canonical path, a server's address).
    // png, when given, receives the thumbnail's compressed bytes (PNG) on a hit.
    std::optional<QImage> find(const QByteArray &content, const QString &variant, QSize pixels,
                               const QString &catalog, qint64 record, QByteArray *png = nullptr);
    // Keeps thumbnail for content in variant, noting the record's use, then
    // evicts the oldest beyond the limit. Nothing is kept for an empty
    // content or a null thumbnail. Writes at once (one transaction).
    void store(const QByteArray &content, const QString &variant, const QString &catalog, qint64 record,
               const QImage &thumbnail);

    // The record of catalog was deleted: its use goes, and so do the
    // thumbnails of its bytes when no other record uses them.
    void forget(const QString &catalog, qint64 record);
    // Only the records listed are left in catalog (a compaction's list of
    // the keys it holds): the uses of any other record of it go, and the
    // thumbnails no record uses any more. Costs one read of the catalog's
    // uses and a write per record gone.
    void keepOnly(const QString &catalog, const std::vector<qint64> &records);

    // The wrapping of a thumbnail decoder (path of a file holding a
    // picture's stored bytes -> thumbnail) that looks in the cache first and
    // keeps what draw makes: the thumbnail of record of catalog in variant,
    // of pixels device pixels. What draw throws passes through; nothing is
    // kept then. The decoder holds a share of the cache and may run on any
    // thread.
    static std::function<QImage(const QString &)> decoder(std::shared_ptr<ThumbnailCache> cache, QString catalog,
                                                         qint64 record, QString variant, QSize pixels,
                                                         std::function<QImage(const QString &)> draw);

    // What the cache holds: thumbnails and the bytes counted against the
    // limit. Writes the pending touches first. -1 when it cannot be read.
    qint64 count();
    qint64 bytes();
    qint64 limit() const { return m_limit; }
    QString file() const { return m_file; }

private:
    ThumbnailCache(QString file, qint64 limitBytes);

    // A connection of the pool, returned by ~Lease.
    class Lease;
    sqlite3 *acquire();
    void release(sqlite3 *db);
    // A damaged file met after the open: no more use of it, and it goes.
    void markDamaged(int code);

    struct Touch
    {
        QByteArray content;
        QString variant;
        QString catalog;
        qint64 record;
    };
    void flushTouches();
    // The loop of m_toucher.
    void writeTouches();
    // Notes that the record uses content (inside a write transaction on db);
    // takes out the thumbnails of what it used before when nobody uses them.
    static bool noteUse(sqlite3 *db, const QString &catalog, qint64 record, const QByteArray &content);

    const QString m_file;
    const qint64 m_limit;
    std::mutex m_poolMutex;
    std::vector<sqlite3 *> m_idle;
    bool m_damaged = false; // under m_poolMutex
    // One writer of this process at a time: SQLite's own wait for the lock
    // sleeps in steps of milliseconds, which the workers of one listing
    // would otherwise pay against each other. Other processes still wait
    // through the busy timeout.
    std::mutex m_writeMutex;
    std::mutex m_touchMutex;
    std::vector<Touch> m_touches;
    // The thread writing the touches in batches: started at the first full
    // batch, woken by each one after, ended by the destructor. Under
    // m_touchMutex.
    std::thread m_toucher;
    std::condition_variable m_touchesFull;
    bool m_ending = false;
};
