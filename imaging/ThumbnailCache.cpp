#include "imaging/ThumbnailCache.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtGlobal>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The layout of the database; a file of another layout is made anew.
constexpr int kLayout = 1;
// Changed whenever the thumbnail drawing changes what it draws: thumbnails
// drawn by an older drawing are then never found.
constexpr int kDrawing = 1;
// Touches gathered before they are written in one transaction.
constexpr size_t kTouchBatch = 64;

// The triggers keep the total of the bytes held: each thumbnail's PNG and
// 100 bytes for its keys and index entries.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS thumbnails(
  content BLOB NOT NULL,
  variant TEXT NOT NULL,
  png BLOB NOT NULL,
  used INTEGER NOT NULL,
  PRIMARY KEY(content, variant)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS thumbnails_used ON thumbnails(used);
CREATE TABLE IF NOT EXISTS uses(
  catalog TEXT NOT NULL,
  record INTEGER NOT NULL,
  content BLOB NOT NULL,
  PRIMARY KEY(catalog, record)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS uses_content ON uses(content);
CREATE TABLE IF NOT EXISTS total(bytes INTEGER NOT NULL);
INSERT INTO total SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM total);
CREATE TRIGGER IF NOT EXISTS thumbnails_added AFTER INSERT ON thumbnails BEGIN
  UPDATE total SET bytes = bytes + length(NEW.png) + 100;
END;
CREATE TRIGGER IF NOT EXISTS thumbnails_removed AFTER DELETE ON thumbnails BEGIN
  UPDATE total SET bytes = bytes - length(OLD.png) - 100;
  DELETE FROM uses WHERE content = OLD.content
    AND NOT EXISTS (SELECT 1 FROM thumbnails WHERE content = OLD.content);
END;
)sql";

bool isDamage(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// One prepared statement, finalized however the scope is left.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        m_code = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return m_code == SQLITE_OK && m_stmt; }
    int code() const { return m_code; }
    sqlite3_stmt *get() const { return m_stmt; }

    void bind(int i, const QByteArray &blob) { sqlite3_bind_blob(m_stmt, i, blob.constData(), int(blob.size()), SQLITE_TRANSIENT); }
    void bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_stmt, i, value); }
    // SQLITE_ROW, SQLITE_DONE or the error.
    int step()
    {
        m_code = sqlite3_step(m_stmt);
        return m_code;
    }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    QByteArray blob(int column) const
    {
        const void *data = sqlite3_column_blob(m_stmt, column);
        return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_code = SQLITE_OK;
};

int exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A write transaction: BEGIN IMMEDIATE takes the write lock at once (waiting
// through the busy timeout), so that no transaction fails half-way on a lock
// another process took meanwhile. Rolled back unless committed: a crash
// or a failure leaves the cache as it was before.
class WriteTransaction
{
public:
    explicit WriteTransaction(sqlite3 *db) : m_db(db) { m_code = exec(db, "BEGIN IMMEDIATE"); }
    ~WriteTransaction()
    {
        if (m_code == SQLITE_OK && !m_done)
            exec(m_db, "ROLLBACK");
    }
    bool ok() const { return m_code == SQLITE_OK; }
    int code() const { return m_code; }
    bool commit()
    {
        m_code = exec(m_db, "COMMIT");
        m_done = m_code == SQLITE_OK;
        return m_done;
    }

private:
    sqlite3 *m_db;
    int m_code;
    bool m_done = false;
};

// Opens a connection on file and checks or makes the layout. Answers the
// connection, or null with the code of what failed.
sqlite3 *openConnection(const QString &file, bool makeLayout, int *failure)
{
    sqlite3 *db = nullptr;
    int code = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](int why) -> sqlite3 * {
        *failure = why;
        sqlite3_close_v2(db);
        return nullptr;
    };
    if (code != SQLITE_OK)
        return fail(code);
    if (sqlite3_db_readonly(db, "main") == 1)
        return fail(SQLITE_READONLY);
    sqlite3_busy_timeout(db, ThumbnailCache::kBusyMs);
    // A listing's thumbnails are worth no flush each: NORMAL in WAL mode
    // syncs only at checkpoints, and a crash loses at most the last
    // transactions, never the file.
    exec(db, "PRAGMA synchronous = NORMAL");
    // A look-up reads a few pages of the index and one thumbnail's: a small
    // page cache per connection (256 KB, not SQLite's 2 MB) keeps a pool of
    // one connection per worker light.
    exec(db, "PRAGMA cache_size = -256");
    if (!makeLayout)
        return db;
    // The first statement reads the file's header: a file that is no
    // database (or a damaged one) fails here.
    Statement version(db, "PRAGMA user_version");
    if (!version.ok())
        return fail(version.code());
    if (version.step() != SQLITE_ROW)
        return fail(version.code());
    const qint64 layout = version.integer(0);
    version.reset();
    if (layout != 0 && layout != kLayout)
        return fail(SQLITE_NOTADB); // another layout: made anew
    // The write-ahead log is a setting of the file: set once, kept.
    {
        Statement mode(db, "PRAGMA journal_mode = WAL");
        if (!mode.ok() || mode.step() != SQLITE_ROW)
            return fail(mode.code());
    }
    if (layout == 0) {
        WriteTransaction transaction(db);
        if (!transaction.ok())
            return fail(transaction.code());
        // Another process may have made it meanwhile: every statement
        // is "if not exists".
        if ((code = exec(db, kSchema)) != SQLITE_OK)
            return fail(code);
        if ((code = exec(db, "PRAGMA user_version = 1")) != SQLITE_OK)
            return fail(code);
        if (!transaction.commit())
            return fail(transaction.code());
    }
    // A table missing from a file that claims the layout is damage.
    Statement probe(db, "SELECT bytes FROM total");
    if (!probe.ok())
        return fail(SQLITE_CORRUPT);
    if (probe.step() != SQLITE_ROW)
        return fail(isDamage(probe.code()) ? probe.code() : SQLITE_CORRUPT);
    return db;
}

bool removeFiles(const QString &file)
{
    bool gone = true;
    for (const QString &name : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm"),
                                file + QStringLiteral("-journal")}) {
        if (QFileInfo::exists(name) && !QFile::remove(name))
            gone = false;
    }
    return gone;
}

} // namespace

class ThumbnailCache::Lease
{
public:
    explicit Lease(ThumbnailCache &cache) : m_cache(cache), m_db(cache.acquire()) {}
    ~Lease()
    {
        if (m_db)
            m_cache.release(m_db);
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    sqlite3 *get() const { return m_db; }

private:
    ThumbnailCache &m_cache;
    sqlite3 *m_db;
};

QString ThumbnailCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/velmoro-view");
}

QString ThumbnailCache::databaseFile(const QString &folder)
{
    return folder + QStringLiteral("/thumbnails.sqlite");
}

std::shared_ptr<ThumbnailCache> ThumbnailCache::open(const QString &folder, qint64 limitBytes)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    const QString file = databaseFile(folder);
    // Twice at most: a damaged or foreign file is deleted and made anew once.
    // A file another program is making or switching to its write-ahead log
    // at this moment answers SQLITE_BUSY to the first statements, at once
    // and without the busy handler (two windows starting on a new cache met
    // it about once in eight starts): that is tried again for up to kBusyMs,
    // never taken for damage.
    QElapsedTimer busy;
    busy.start();
    for (int attempt = 0; attempt < 2; ++attempt) {
        int failure = SQLITE_OK;
        if (sqlite3 *db = openConnection(file, true, &failure)) {
            std::shared_ptr<ThumbnailCache> cache(new ThumbnailCache(file, limitBytes));
            cache->release(db);
            return cache;
        }
        if ((failure & 0xFF) == SQLITE_BUSY && busy.elapsed() < kBusyMs) {
            QThread::msleep(5);
            --attempt;
            continue;
        }
        // Damaged, foreign, or a file this process may not write (left by
        // another user, or made read-only): none of it is worth keeping. A
        // folder that takes no file fails again, and the listing decodes.
        const int primary = failure & 0xFF;
        if (!isDamage(failure) && primary != SQLITE_READONLY && primary != SQLITE_CANTOPEN)
            return nullptr;
        if (!removeFiles(file))
            return nullptr;
    }
    return nullptr;
}

bool ThumbnailCache::remove(const QString &folder)
{
    if (folder.isEmpty())
        return true;
    const bool gone = removeFiles(databaseFile(folder));
    QDir().rmdir(folder); // only when empty; a folder that stays is no thumbnail
    return gone;
}

ThumbnailCache::ThumbnailCache(QString file, qint64 limitBytes) : m_file(std::move(file)), m_limit(limitBytes) {}

ThumbnailCache::~ThumbnailCache()
{
    {
        const std::lock_guard<std::mutex> lock(m_touchMutex);
        m_ending = true;
    }
    m_touchesFull.notify_all();
    if (m_toucher.joinable())
        m_toucher.join();
    flushTouches();
    for (sqlite3 *db : m_idle)
        sqlite3_close_v2(db);
}

sqlite3 *ThumbnailCache::acquire()
{
    {
        const std::lock_guard<std::mutex> lock(m_poolMutex);
        if (m_damaged)
            return nullptr;
        if (!m_idle.empty()) {
            sqlite3 *db = m_idle.back();
            m_idle.pop_back();
            return db;
        }
    }
    // The pool grows to one connection per thread using it at once (a
    // listing's workers); an open costs about a tenth of a millisecond.
    int failure = SQLITE_OK;
    sqlite3 *db = openConnection(m_file, false, &failure);
    if (!db && isDamage(failure))
        markDamaged(failure);
    return db;
}

void ThumbnailCache::release(sqlite3 *db)
{
    const std::lock_guard<std::mutex> lock(m_poolMutex);
    if (m_damaged) {
        sqlite3_close_v2(db);
        return;
    }
    m_idle.push_back(db);
}

void ThumbnailCache::markDamaged(int code)
{
    if (!isDamage(code))
        return;
    const std::lock_guard<std::mutex> lock(m_poolMutex);
    if (m_damaged)
        return;
    m_damaged = true;
    for (sqlite3 *db : m_idle)
        sqlite3_close_v2(db);
    m_idle.clear();
    // The next open makes it anew. A process still using the old file keeps
    // its own (deleted) copy until it lets go: nothing of it mixes with the
    // new one.
    removeFiles(m_file);
}

QByteArray ThumbnailCache::contentOfFile(const QString &path)
{
    // OpenSSL's SHA-256 uses the processor's SHA instructions where there
    // are some: 0.2 ms for a photograph of 300 KB on this machine, against
    // 2 ms for QCryptographicHash's own (Qt 6.4), which would have cost a
    // relisting a sixth of a fresh decode. SHA-1 (0.45 ms in Qt) was
    // rejected: two files with one SHA-1 can be made on purpose, and a kept
    // thumbnail must never be shown for other bytes.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    // Reused from file to file, one per thread (the listing's workers).
    static thread_local std::vector<char> buffer(size_t(1) << 20);
    qint64 length = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), size_t(n)) != 1)
            return {};
        length += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1)
        return {};
    // The length beside the hash: a second guard that costs nothing.
    QByteArray key(reinterpret_cast<const char *>(digest), int(digestLength));
    for (int shift = 56; shift >= 0; shift -= 8)
        key.append(char((length >> shift) & 0xFF));
    return key;
}

QByteArray ThumbnailCache::contentOf(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        return {};
    QByteArray key(reinterpret_cast<const char *>(digest), int(digestLength));
    const qint64 length = bytes.size();
    for (int shift = 56; shift >= 0; shift -= 8)
        key.append(char((length >> shift) & 0xFF));
    return key;
}

ThumbnailCache::ContentKey::ContentKey() : m_context(EVP_MD_CTX_new())
{
    if (m_context && EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_context), EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_context));
        m_context = nullptr;
    }
}

ThumbnailCache::ContentKey::~ContentKey()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_context));
}

void ThumbnailCache::ContentKey::add(const char *bytes, size_t count)
{
    if (!m_context)
        return;
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_context), bytes, count) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_context));
        m_context = nullptr;
        return;
    }
    m_length += qint64(count);
}

QByteArray ThumbnailCache::ContentKey::key()
{
    if (!m_context)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool done = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_context), digest, &digestLength) == 1;
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_context));
    m_context = nullptr;
    if (!done)
        return {};
    QByteArray key(reinterpret_cast<const char *>(digest), int(digestLength));
    for (int shift = 56; shift >= 0; shift -= 8)
        key.append(char((m_length >> shift) & 0xFF));
    return key;
}

QString ThumbnailCache::variantOf(QSize pixels, qreal ratio, uint32_t backColor, bool keepProportions)
{
    return QStringLiteral("%1x%2@%3 on %4 %5; drawing %6, Qt %7")
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(ratio, 0, 'g', 17)
        .arg(backColor, 6, 16, QLatin1Char('0'))
        .arg(keepProportions ? QStringLiteral("fitted") : QStringLiteral("stretched"))
        .arg(kDrawing)
        .arg(QLatin1String(qVersion()));
}

std::optional<QImage> ThumbnailCache::find(const QByteArray &content, const QString &variant, QSize pixels,
                                           const QString &catalog, qint64 record, QByteArray *compressed)
{
    if (content.isEmpty())
        return std::nullopt;
    QByteArray png;
    {
        const Lease db(*this);
        if (!db.get())
            return std::nullopt;
        Statement select(db.get(), "SELECT png FROM thumbnails WHERE content = ?1 AND variant = ?2");
        if (!select.ok()) {
            markDamaged(select.code());
            return std::nullopt;
        }
        select.bind(1, content);
        select.bind(2, variant);
        const int code = select.step();
        if (code != SQLITE_ROW) {
            markDamaged(code);
            return std::nullopt;
        }
        png = select.blob(0);
    }
    // PNG's checksums catch a damaged blob that SQLite did not notice; a
    // thumbnail of another size is no thumbnail of this listing.
    QImage image;
    if (!image.loadFromData(png, "PNG") || image.size() != pixels)
        return std::nullopt;
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    // The batch is written on the object's own thread: written here, on
    // the worker whose picture the window waits for next, a batch's
    // transaction (each touch rewrites the thumbnail's row, and now and
    // then SQLite checkpoints its log with a flush) held up the whole
    // listing behind that one picture. The window's relisting of 2,000
    // photographs (bench_bigcatalog, 4 runs, machine shared): 0.649 s
    // [0.607..0.675] written here, 0.430 s [0.405..0.475] on the thread.
    {
        const std::lock_guard<std::mutex> lock(m_touchMutex);
        m_touches.push_back({content, variant, catalog, record});
        if (m_touches.size() >= kTouchBatch) {
            if (!m_toucher.joinable() && !m_ending)
                m_toucher = std::thread([this] { writeTouches(); });
            m_touchesFull.notify_one();
        }
    }
    if (compressed)
        *compressed = std::move(png);
    return image;
}

bool ThumbnailCache::noteUse(sqlite3 *db, const QString &catalog, qint64 record, const QByteArray &content)
{
    Statement before(db, "SELECT content FROM uses WHERE catalog = ?1 AND record = ?2");
    if (!before.ok())
        return false;
    before.bind(1, catalog);
    before.bind(2, record);
    const int code = before.step();
    if (code == SQLITE_ROW && before.blob(0) == content)
        return true;
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        return false;
    const QByteArray previous = code == SQLITE_ROW ? before.blob(0) : QByteArray();
    before.reset();
    Statement upsert(db, "INSERT INTO uses(catalog, record, content) VALUES(?1, ?2, ?3) "
                         "ON CONFLICT(catalog, record) DO UPDATE SET content = excluded.content");
    if (!upsert.ok())
        return false;
    upsert.bind(1, catalog);
    upsert.bind(2, record);
    upsert.bind(3, content);
    if (upsert.step() != SQLITE_DONE)
        return false;
    if (previous.isEmpty())
        return true;
    // The record's bytes changed (another program, or another catalog now
    // under that name): what it showed before goes unless another record
    // shows it too.
    Statement drop(db, "DELETE FROM thumbnails WHERE content = ?1 "
                       "AND NOT EXISTS (SELECT 1 FROM uses WHERE content = ?1)");
    if (!drop.ok())
        return false;
    drop.bind(1, previous);
    return drop.step() == SQLITE_DONE;
}

void ThumbnailCache::writeTouches()
{
    std::unique_lock<std::mutex> lock(m_touchMutex);
    for (;;) {
        m_touchesFull.wait(lock, [this] { return m_ending || m_touches.size() >= kTouchBatch; });
        if (m_ending)
            return; // the destructor writes what is left
        lock.unlock();
        flushTouches();
        lock.lock();
    }
}

void ThumbnailCache::flushTouches()
{
    // The writer's lock before the touches are taken: whoever holds it next
    // (a store about to evict by age, a count) finds every touch noted
    // before it written.
    const std::lock_guard<std::mutex> writer(m_writeMutex);
    std::vector<Touch> touches;
    {
        const std::lock_guard<std::mutex> lock(m_touchMutex);
        touches.swap(m_touches);
    }
    if (touches.empty())
        return;
    const Lease db(*this);
    if (!db.get())
        return;
    WriteTransaction transaction(db.get());
    if (!transaction.ok())
        return markDamaged(transaction.code()); // busy too long: the touches are lost, nothing else
    Statement touch(db.get(), "UPDATE thumbnails SET used = (SELECT COALESCE(MAX(used), 0) + 1 FROM thumbnails) "
                              "WHERE content = ?1 AND variant = ?2");
    if (!touch.ok())
        return markDamaged(touch.code());
    for (const Touch &t : touches) {
        touch.bind(1, t.content);
        touch.bind(2, t.variant);
        if (touch.step() != SQLITE_DONE)
            return markDamaged(touch.code());
        touch.reset();
        if (!noteUse(db.get(), t.catalog, t.record, t.content))
            return;
    }
    markDamaged(transaction.commit() ? SQLITE_OK : transaction.code());
}

void ThumbnailCache::store(const QByteArray &content, const QString &variant, const QString &catalog, qint64 record,
                           const QImage &thumbnail)
{
    if (content.isEmpty() || thumbnail.isNull())
        return;
    // The uses noted so far first: the eviction below goes by them.
    flushTouches();
    // Compressed outside the lock: about a millisecond for 100 x 100.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&buffer, "PNG"))
        return;
    const std::lock_guard<std::mutex> writer(m_writeMutex);
    const Lease db(*this);
    if (!db.get())
        return;
    WriteTransaction transaction(db.get());
    if (!transaction.ok())
        return markDamaged(transaction.code());
    Statement insert(db.get(), "INSERT INTO thumbnails(content, variant, png, used) "
                               "VALUES(?1, ?2, ?3, (SELECT COALESCE(MAX(used), 0) + 1 FROM thumbnails)) "
                               "ON CONFLICT(content, variant) DO UPDATE SET used = excluded.used");
    if (!insert.ok())
        return markDamaged(insert.code());
    insert.bind(1, content);
    insert.bind(2, variant);
    insert.bind(3, png);
    if (insert.step() != SQLITE_DONE)
        return markDamaged(insert.code());
    if (!noteUse(db.get(), catalog, record, content))
        return;
    // Oldest first out, once the limit is passed, down to 15/16 of it: one
    // deletion of an index's first entry each, kept in the total by the
    // triggers. A thumbnail larger than the limit goes itself in the end.
    Statement total(db.get(), "SELECT bytes FROM total");
    Statement evict(db.get(), "DELETE FROM thumbnails WHERE (content, variant) IN "
                              "(SELECT content, variant FROM thumbnails ORDER BY used LIMIT 1)");
    if (!total.ok() || !evict.ok())
        return markDamaged(total.ok() ? evict.code() : total.code());
    auto held = [&]() -> qint64 {
        const qint64 bytes = total.step() == SQLITE_ROW ? total.integer(0) : -1;
        total.reset();
        return bytes;
    };
    qint64 bytes = held();
    if (bytes < 0)
        return markDamaged(total.code());
    if (bytes > m_limit) {
        const qint64 target = m_limit - m_limit / 16;
        while (bytes > target) {
            if (evict.step() != SQLITE_DONE)
                return markDamaged(evict.code());
            evict.reset();
            if (sqlite3_changes(db.get()) == 0)
                break;
            if ((bytes = held()) < 0)
                return markDamaged(total.code());
        }
    }
    markDamaged(transaction.commit() ? SQLITE_OK : transaction.code());
}

void ThumbnailCache::forget(const QString &catalog, qint64 record)
{
    flushTouches();
    const std::lock_guard<std::mutex> writer(m_writeMutex);
    const Lease db(*this);
    if (!db.get())
        return;
    WriteTransaction transaction(db.get());
    if (!transaction.ok())
        return markDamaged(transaction.code());
    Statement used(db.get(), "DELETE FROM uses WHERE catalog = ?1 AND record = ?2 RETURNING content");
    if (!used.ok())
        return markDamaged(used.code());
    used.bind(1, catalog);
    used.bind(2, record);
    int code = used.step();
    if (code == SQLITE_DONE)
        return; // nothing kept for it (rolled back: nothing was changed)
    if (code != SQLITE_ROW)
        return markDamaged(code);
    const QByteArray content = used.blob(0);
    while ((code = used.step()) == SQLITE_ROW) {
    }
    if (code != SQLITE_DONE)
        return markDamaged(code);
    Statement drop(db.get(), "DELETE FROM thumbnails WHERE content = ?1 "
                             "AND NOT EXISTS (SELECT 1 FROM uses WHERE content = ?1)");
    if (!drop.ok())
        return markDamaged(drop.code());
    drop.bind(1, content);
    if (drop.step() != SQLITE_DONE)
        return markDamaged(drop.code());
    markDamaged(transaction.commit() ? SQLITE_OK : transaction.code());
}

void ThumbnailCache::keepOnly(const QString &catalog, const std::vector<qint64> &records)
{
    flushTouches();
    std::vector<qint64> sorted = records;
    std::sort(sorted.begin(), sorted.end());
    const std::lock_guard<std::mutex> writer(m_writeMutex);
    const Lease db(*this);
    if (!db.get())
        return;
    WriteTransaction transaction(db.get());
    if (!transaction.ok())
        return markDamaged(transaction.code());
    // The catalog's uses in key order against the sorted keys it holds: one
    // pass over each, whatever their number.
    std::vector<qint64> gone;
    {
        Statement uses(db.get(), "SELECT record FROM uses WHERE catalog = ?1 ORDER BY record");
        if (!uses.ok())
            return markDamaged(uses.code());
        uses.bind(1, catalog);
        int code;
        while ((code = uses.step()) == SQLITE_ROW) {
            const qint64 record = uses.integer(0);
            if (!std::binary_search(sorted.begin(), sorted.end(), record))
                gone.push_back(record);
        }
        if (code != SQLITE_DONE)
            return markDamaged(code);
    }
    if (gone.empty())
        return;
    Statement used(db.get(), "DELETE FROM uses WHERE catalog = ?1 AND record = ?2 RETURNING content");
    Statement drop(db.get(), "DELETE FROM thumbnails WHERE content = ?1 "
                             "AND NOT EXISTS (SELECT 1 FROM uses WHERE content = ?1)");
    if (!used.ok() || !drop.ok())
        return markDamaged(used.ok() ? drop.code() : used.code());
    for (const qint64 record : gone) {
        used.bind(1, catalog);
        used.bind(2, record);
        QByteArray content;
        int code;
        while ((code = used.step()) == SQLITE_ROW)
            content = used.blob(0);
        if (code != SQLITE_DONE)
            return markDamaged(code);
        used.reset();
        drop.bind(1, content);
        if (drop.step() != SQLITE_DONE)
            return markDamaged(drop.code());
        drop.reset();
    }
    markDamaged(transaction.commit() ? SQLITE_OK : transaction.code());
}

std::function<QImage(const QString &)> ThumbnailCache::decoder(std::shared_ptr<ThumbnailCache> cache, QString catalog,
                                                              qint64 record, QString variant, QSize pixels,
                                                              std::function<QImage(const QString &)> draw)
{
    return [cache = std::move(cache), catalog = std::move(catalog), record, variant = std::move(variant), pixels,
            draw = std::move(draw)](const QString &path) {
        const QByteArray content = ThumbnailCache::contentOfFile(path);
        if (std::optional<QImage> kept = cache->find(content, variant, pixels, catalog, record))
            return *kept;
        QImage drawn = draw(path);
        cache->store(content, variant, catalog, record, drawn);
        return drawn;
    };
}

qint64 ThumbnailCache::count()
{
    flushTouches();
    const Lease db(*this);
    if (!db.get())
        return -1;
    Statement select(db.get(), "SELECT count(*) FROM thumbnails");
    if (!select.ok() || select.step() != SQLITE_ROW)
        return -1;
    return select.integer(0);
}

qint64 ThumbnailCache::bytes()
{
    flushTouches();
    const Lease db(*this);
    if (!db.get())
        return -1;
    Statement select(db.get(), "SELECT bytes FROM total");
    if (!select.ok() || select.step() != SQLITE_ROW)
        return -1;
    return select.integer(0);
}
