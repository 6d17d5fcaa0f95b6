#include "catalog/sqlite/SqliteCatalog.h"

#include "app/AppError.h"
#include "catalog/CaselessText.h"
#include "catalog/sqlite/BinDataWriter.h"
#include "catalog/sqlite/CaselessLookup.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/RecordKeys.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/sqlite/SqliteRecords.h"
#include "catalog/sqlite/SqliteStatement.h"
#include "catalog/sqlite/SqliteTransaction.h"
#include "platform/NetworkFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <QDir>

#include <limits>
#include <vector>

namespace {

const QString kSource = QStringLiteral("CatalogEngine");
const QString kExportSource = QStringLiteral("BulkExport");

// The piece import streams a picture in, and BinDataReader reads it back by.
constexpr int kPiece = 32768;

QString textColumn(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

std::unique_ptr<CatalogRecords> records(Database &db, Recordset rs)
{
    return std::make_unique<SqliteRecords>(db, std::move(rs));
}

// Whether a stored category (NULL reads as "") is in the scope of a bulk read.
bool inScope(const std::optional<QString> &categoryKey, sqlite3_stmt *stmt, int column)
{
    return !categoryKey || CaselessText::key(textColumn(stmt, column)) == *categoryKey;
}

// One batch of a bulk read: its rows, read in its own read snapshot, and
// the bytes of one record after another through one blob handle, moved from
// record to record (sqlite3_blob_reopen costs far less than an open).
class SqliteBatch : public CatalogBatch
{
public:
    SqliteBatch(Database &db, const std::optional<QString> &categoryKey, qint64 after, qint64 lastKey, int limit)
        : m_db(db), m_snapshot(SqliteTransaction::savepoint(db, "bulk_export")), m_lastKey(after)
    {
        // One statement for every batch of the connection, parsed once.
        SqliteStatement &batch = db.cachedStatement(
            QStringLiteral("SELECT id, title, category, crc FROM images WHERE id > ?1 AND id <= ?2 ORDER BY id;"));
        sqlite3_stmt *stmt = batch.get();
        int rc = sqlite3_bind_int64(stmt, 1, after);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(stmt, 2, lastKey);
        if (rc != SQLITE_OK) {
            batch.reset();
            ThrowEngineError(db.handle(), rc, kExportSource);
        }
        rc = SQLITE_DONE;
        while (int(m_rows.size()) < limit && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (inScope(categoryKey, stmt, 2))
                m_rows.push_back({sqlite3_column_int64(stmt, 0), textColumn(stmt, 1), textColumn(stmt, 3).trimmed()});
            m_lastKey = sqlite3_column_int64(stmt, 0);
        }
        m_full = int(m_rows.size()) == limit;
        const int code = rc;
        batch.reset();
        if (!m_full && code != SQLITE_DONE)
            ThrowEngineError(db.handle(), code, kExportSource);
    }
    ~SqliteBatch() override { closeBlob(); }

    const std::vector<Row> &rows() const override { return m_rows; }
    qint64 lastKey() const override { return m_lastKey; }
    bool full() const override { return m_full; }

    qint64 openPicture(qint64 id) override
    {
        int rc;
        if (m_blob) {
            rc = sqlite3_blob_reopen(m_blob, id);
            if (rc != SQLITE_OK)
                closeBlob(); // a handle whose move failed cannot be used again
        } else {
            const QByteArray table = CatalogSchema::bytesTable().toUtf8();
            rc = sqlite3_blob_open(m_db.handle(), "main", table.constData(), "BinData", id, 0, &m_blob);
            if (rc != SQLITE_OK)
                closeBlob();
        }
        if (rc == SQLITE_OK)
            return sqlite3_blob_bytes(m_blob);
        // No bytes row and a NULL field both fail as SQLITE_ERROR, like a
        // damaged page: only the first two are "no picture".
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db.handle()));
        if (rc == SQLITE_ERROR && !hasBytes(id))
            return 0;
        throw AppError(AppError::CatalogEngine, kExportSource, QStringLiteral("The picture cannot be read: %1").arg(message));
    }

    void readPicture(char *buffer, int count, qint64 offset) override
    {
        const int rc = sqlite3_blob_read(m_blob, buffer, count, int(offset));
        if (rc != SQLITE_OK)
            throw AppError(AppError::CatalogEngine, kExportSource,
                           QStringLiteral("The picture cannot be read: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }

    void finish() override
    {
        closeBlob(); // an open blob handle holds the read lock
        m_snapshot.commit();
    }

private:
    void closeBlob()
    {
        sqlite3_blob_close(m_blob);
        m_blob = nullptr;
    }

    bool hasBytes(qint64 id)
    {
        const QByteArray sql = QStringLiteral("SELECT BinData IS NOT NULL FROM %1 WHERE id = ?1;")
                                   .arg(CatalogSchema::bytesTable())
                                   .toUtf8();
        const SqliteStatement st(m_db.handle(), sql, kExportSource);
        sqlite3_bind_int64(st.get(), 1, id);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE)
            return false;
        if (rc != SQLITE_ROW)
            ThrowEngineError(m_db.handle(), rc, kExportSource);
        return sqlite3_column_int(st.get(), 0) != 0;
    }

    Database &m_db;
    SqliteTransaction m_snapshot;
    std::vector<Row> m_rows;
    qint64 m_lastKey;
    bool m_full = false;
    sqlite3_blob *m_blob = nullptr;
};

// Makes the bytes row of record id and fills it piece by piece from fill
// (BinDataWriter): the picture is never held whole.
void storeBytes(Database &db, qint64 id, qint64 length, const std::function<void(char *buffer, int count)> &fill)
{
    BinDataWriter writer(db, id, length);
    std::vector<char> piece(kPiece);
    while (!writer.atEnd()) {
        const int n = (writer.offset() == 0 && length % kPiece != 0) ? int(length % kPiece) : kPiece;
        fill(piece.data(), n);
        writer.writeNext(piece.data(), n);
    }
}

qint64 countRows(Database &db, const QString &table)
{
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM %1;").arg(table));
    return rs.Fields(QStringLiteral("n")).toLongLong();
}

} // namespace

SqliteCatalog::SqliteCatalog(std::unique_ptr<Database> db) : m_owned(std::move(db)), m_db(*m_owned) {}

SqliteCatalog::SqliteCatalog(Database &db) : m_db(db) {}

SqliteCatalog::~SqliteCatalog() = default;

std::unique_ptr<CatalogEngine> SqliteCatalog::open(const QString &path)
{
    return std::make_unique<SqliteCatalog>(Database::OpenDatabase(path));
}

std::unique_ptr<CatalogEngine> SqliteCatalog::openForWriting(const QString &path)
{
    return std::make_unique<SqliteCatalog>(Database::OpenForWriting(path));
}

void SqliteCatalog::write(const QString &path, const std::function<void(CatalogEngine &)> &work)
{
    Database::Write(path, [&](Database &db) {
        SqliteCatalog engine(db);
        work(engine);
    });
}

CatalogCheck SqliteCatalog::check(const QString &path)
{
    try {
        auto db = Database::OpenDatabase(path);
        // Opening record sets proves both tables are there; LIMIT 0 keeps it
        // from reading a single record.
        db->OpenRecordset(QStringLiteral("SELECT * FROM images LIMIT 0;"));
        db->OpenRecordset(QStringLiteral("SELECT id, BinData FROM %1 LIMIT 0;").arg(CatalogSchema::bytesTable()));
        return {true, QString()};
    } catch (const AppError &error) {
        return {false, error.description(),
                error.number() == AppError::FileNotFound ? CatalogCheck::Problem::Missing
                                                         : CatalogCheck::Problem::NotACatalog};
    }
}

void SqliteCatalog::createEmpty(const QString &path)
{
    CatalogSchema::createEmptyCatalog(path);
}

void SqliteCatalog::compactInto(const QString &path, const QString &target, bool targetClaimed, bool incremental)
{
    Database::CompactDatabase(path, target, targetClaimed, incremental);
}

// Closing the window with AutoCompact rewrote the whole file each time
// (CompactCatalog: a copy through temp_0000.mdb renamed into place). That
// costs time in proportion to the file, not to what it gives back, and
// twice the file's size free on the disk. Measured on the development
// machine: a 2.1 GB catalog of 10,000 pictures took 13.3 s to give back
// 48 KB (6.3 s per GB, from the disk); bench_compaction's 406 MB catalog
// (2,000 pictures of 200 KB) closes in 0.95 s [0.90..0.96] at 10 % free
// (2.3 s per GB, file in the page cache), and in 0.57 ms [0.49..1.17] at
// 0.1 % free, where it is now left as it is. The free list's length is in
// the file's header, so asking costs one read whatever the size. Below 1 % free the rewrite is skipped: what
// is lost is at most 1 % of the file left on its free list (10 MB of a
// 1 GB catalog), which SQLite fills again before it grows the file, so
// the next imports reuse it and the file does not grow for it; the next
// close that finds 1 % free, or the options dialog's Compact Database and
// "velmoro compact" (always a full rewrite), give it back. 1 % keeps what
// a close may leave small against the disk a user reckons with, while a
// few deleted pictures of a large catalog (each far under 1 % of it) no
// longer cost a full rewrite at every close.
// Rejected as the way for every catalog at once: giving the pages back in
// place (PRAGMA incremental_vacuum, time in proportion to the free pages).
// It works only on a file whose auto_vacuum is INCREMENTAL, and that
// setting takes a full rewrite (VACUUM) of a catalog made without it, as
// every catalog of earlier builds is; doing that rewrite at a close would be
// the very surprise to avoid. So the setting comes with the full compaction
// the user asks for (the options dialog's Compact Database, "velmoro
// compact": CatalogEngine::compact), which rewrites the file anyway and
// costs nothing more for it; a file that has it, from there or from another
// program, is reclaimed in place at every close (reclaimedInPlace), however
// little is free, so it keeps nothing free at all. Its price is a
// pointer-map page per 3,276 pages of 16 KB (0.03 % of the file) and the
// moves of pages at the file's end into the freed ones, which leave a
// picture's pages less in order until the next full compaction.
// Measured (bench_bigcatalog, 10,000 pictures of 200 KB, 2.1 GB, the file in
// the system's cache, a shared machine): in place 60 ms [53..135] at 0.1 %
// free, 0.48 s [0.43..0.48] at 1 % (the 21 MB that 0.1 % of a 21 GB catalog
// of 100,000 is), 6.8 s [5.5..6.8] at 10 %, where the rewrite of the same
// file takes 5.3 s [4.8..5.9]: in place, every page moved is written to the
// journal and to the file, so at large shares it is no quicker than a
// rewrite, but it never needs the file's size again on the disk, and its
// cost follows what is free, not the file. A file of an earlier build at
// 0.1 % free closes in 0.84 ms (10,000) and 0.66 ms (100,000, 21 GB): one
// read of the header.
bool SqliteCatalog::worthRewritingAtClose(qint64 freePages, qint64 totalPages)
{
    return freePages > 0 && freePages * 100 >= totalPages * closeRewriteShare;
}

bool SqliteCatalog::reclaimedInPlace(const QString &path)
{
    {
        auto db = Database::OpenDatabase(path);
        if (!db->incrementalVacuum())
            return false;
        if (db->pageCounts().free == 0)
            return true;
    }
    // Under the write lock, on the file the path names when it has it; the
    // truncation happens at the commit, which the journal makes all or
    // nothing. Moves the pages at the file's end into the free ones: its
    // cost is the free pages (and as many moved), not the file.
    Database::Write(path, [](Database &db) { db.execute("PRAGMA incremental_vacuum;"); });
    return true;
}

bool SqliteCatalog::worthRewritingAtClose(const QString &path)
{
    const Database::Pages pages = Database::OpenDatabase(path)->pageCounts();
    return worthRewritingAtClose(pages.free, pages.total);
}

QString SqliteCatalog::name() const
{
    return m_db.path();
}

qint64 SqliteCatalog::longestPicture() const
{
    return m_db.longestPicture();
}

QStringList SqliteCatalog::categories()
{
    return ListedCategories(m_db);
}

std::optional<QString> SqliteCatalog::categoryOf(qint64 id)
{
    return RecordCategory(m_db, id);
}

std::unique_ptr<CatalogRecords> SqliteCatalog::listing(const std::optional<QString> &category)
{
    return records(m_db, OpenListing(m_db, category));
}

std::unique_ptr<CatalogRecords> SqliteCatalog::byKey(qint64 id)
{
    return records(m_db, m_db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id = ?;"), {id}));
}

std::unique_ptr<CatalogRecords> SqliteCatalog::titled(const QString &title)
{
    return records(m_db, OpenTitled(m_db, title));
}

std::unique_ptr<CatalogRecords> SqliteCatalog::withChecksum(const QString &crc)
{
    return records(m_db, m_db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE crc = ?;"), {crc}));
}

qint64 SqliteCatalog::addPicture(const CatalogRecord &fields, qint64 length,
                                 const std::function<void(char *buffer, int count)> &fill)
{
    // The record first (its key chosen by RecordKeys), then its bytes row
    // made at its full length and filled piece by piece (BinDataWriter):
    // both in the caller's write transaction, so a failure in between
    // leaves neither once it rolls back.
    Recordset rs = m_db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id IS NULL;"));
    rs.AddNew();
    const auto number = [](const auto &value) { return value ? QVariant(*value) : QVariant(); };
    rs.SetField(QStringLiteral("title"), fields.title);
    rs.SetField(QStringLiteral("crc"), fields.crc);
    rs.SetField(QStringLiteral("size"), fields.size ? QVariant(int(*fields.size)) : QVariant());
    rs.SetField(QStringLiteral("width"), number(fields.width));
    rs.SetField(QStringLiteral("height"), number(fields.height));
    rs.SetField(QStringLiteral("type"), fields.type);
    rs.SetField(QStringLiteral("category"), fields.category);
    rs.Update();
    const qint64 id = rs.lastAddedId();

    storeBytes(m_db, id, length, fill);
    return id;
}

void SqliteCatalog::addCopy(const CatalogRecord &fields, qint64 length,
                            const std::function<void(char *buffer, int count)> &fill)
{
    // The key comes with the record, so RecordKeys is asked only whether it
    // may be used: never when a record bears it, and never when the catalog
    // has given it (or a higher one) before, since a key read earlier
    // ("velmoro list --ids", a row of the window) of a record deleted since
    // would then reach the copy. A copy in key order into a catalog made
    // for it meets neither. The insert's trigger (images_keep_key) moves
    // the highest key given up to this one in the same statement, so later
    // new records get keys above it. Record and bytes are in the caller's
    // write transaction, as with addPicture.
    RecordKeys::prepareForWriting(m_db);
    sqlite3 *handle = m_db.handle();
    {
        SqliteStatement &taken = m_db.cachedStatement(QStringLiteral("SELECT EXISTS (SELECT 1 FROM images WHERE id = ?1);"));
        int rc = sqlite3_bind_int64(taken.get(), 1, fields.id);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(taken.get());
        const bool used = rc == SQLITE_ROW && sqlite3_column_int(taken.get(), 0) != 0;
        taken.reset();
        if (rc != SQLITE_ROW)
            ThrowEngineError(handle, rc, kSource);
        if (used)
            throw AppError(AppError::TargetExists, kSource,
                           QStringLiteral("A record with the key %1 is in the catalog %2 already.")
                               .arg(fields.id)
                               .arg(QDir::toNativeSeparators(m_db.path())));
    }
    if (fields.id < 1 || fields.id < RecordKeys::next(m_db))
        throw AppError(AppError::TargetExists, kSource,
                       QStringLiteral("The key %1 was given before in the catalog %2: a record copied under it "
                                      "could be taken for the one that bore it.")
                           .arg(fields.id)
                           .arg(QDir::toNativeSeparators(m_db.path())));
    SqliteStatement &insert = m_db.cachedStatement(QStringLiteral(
        "INSERT INTO images (id, title, crc, size, width, height, type, category) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);"));
    sqlite3_stmt *stmt = insert.get();
    const QByteArray title = fields.title.toUtf8();
    const QByteArray crc = fields.crc.toUtf8();
    const QByteArray type = fields.type.toUtf8();
    const QByteArray category = fields.category.toUtf8();
    const auto text = [stmt](int index, const QByteArray &value) {
        return sqlite3_bind_text64(stmt, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_STATIC, SQLITE_UTF8);
    };
    const auto real = [stmt](int index, const std::optional<float> &value) {
        return value ? sqlite3_bind_double(stmt, index, double(*value)) : sqlite3_bind_null(stmt, index);
    };
    int rc = sqlite3_bind_int64(stmt, 1, fields.id);
    if (rc == SQLITE_OK)
        rc = text(2, title);
    if (rc == SQLITE_OK)
        rc = text(3, crc);
    if (rc == SQLITE_OK)
        rc = fields.size ? sqlite3_bind_int64(stmt, 4, *fields.size) : sqlite3_bind_null(stmt, 4);
    if (rc == SQLITE_OK)
        rc = real(5, fields.width);
    if (rc == SQLITE_OK)
        rc = real(6, fields.height);
    if (rc == SQLITE_OK)
        rc = text(7, type);
    if (rc == SQLITE_OK)
        rc = text(8, category);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    insert.reset();
    if (rc != SQLITE_DONE)
        ThrowEngineError(handle, rc, kSource);
    storeBytes(m_db, fields.id, length, fill);
}

QString SqliteCatalog::folderProblem(const QString &path)
{
    // Tried for real, with a file made and removed at once: the system's
    // access check answers for the superuser's permitted rights, not for
    // what this thread may do.
    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryFile probe(folder + QStringLiteral("/.velmoro-probe-XXXXXX"));
    if (probe.open())
        return QString();
    return QStringLiteral("The folder '%1' of the catalog cannot be written.").arg(QDir::toNativeSeparators(folder));
}

QString SqliteCatalog::useWarning(const QString &path)
{
    // SQLite's locks rest on the file system's; network file systems are
    // known to grant them wrongly, and two programs then write at once.
    const QString fileSystem = NetworkFileSystemOf(path);
    if (fileSystem.isEmpty())
        return QString();
    return QStringLiteral("The catalog %1 lies on a network folder (%2).\r\n\r\n"
                          "A catalog file used over a network file system can be corrupted: its locks may not "
                          "keep two programs from writing at once. To share one catalog between several desktops, "
                          "keep it on a PostgreSQL server (Options, \"Server Catalog...\").")
        .arg(QDir::toNativeSeparators(path), fileSystem);
}

bool SqliteCatalog::deleteRecord(qint64 id)
{
    Recordset rs = m_db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id = ?;"), {id});
    if (rs.Eof())
        return false;
    rs.Delete(); // one statement: the record and, by trigger, its bytes
    return true;
}

bool SqliteCatalog::retitle(qint64 id, const QString &title)
{
    // One prepared statement for every row of a batch renaming.
    SqliteStatement &update = m_db.cachedStatement(QStringLiteral("UPDATE images SET title = ?1 WHERE id = ?2;"));
    sqlite3 *handle = m_db.handle();
    const QByteArray utf8 = title.toUtf8();
    int rc = sqlite3_bind_text(update.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(update.get(), 2, id);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(update.get());
    const int changes = sqlite3_changes(handle);
    update.reset();
    if (rc != SQLITE_DONE)
        ThrowEngineError(handle, rc, kSource);
    return changes > 0;
}

void SqliteCatalog::commit()
{
    m_db.commitWrite();
}

CatalogEngine::BulkScope SqliteCatalog::bulkScope(const std::optional<QString> &category)
{
    // Records stored while an export runs are not exported: the scope ends
    // at the highest key in it now.
    const std::optional<QString> key = category ? std::optional<QString>(CaselessText::key(*category)) : std::nullopt;
    BulkScope scope;
    SqliteTransaction read = SqliteTransaction::savepoint(m_db, "bulk_export");
    // One row per stored spelling, from the category index alone.
    const SqliteStatement st(m_db.handle(),
                             category ? QByteArrayLiteral("SELECT category, count(*), max(id) FROM images GROUP BY category;")
                                      : QByteArrayLiteral("SELECT NULL, count(*), max(id) FROM images;"),
                             kExportSource);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        if (!inScope(key, st.get(), 0))
            continue;
        scope.total += sqlite3_column_int(st.get(), 1);
        scope.lastKey = qMax(scope.lastKey, qint64(sqlite3_column_int64(st.get(), 2)));
    }
    if (rc != SQLITE_DONE)
        ThrowEngineError(m_db.handle(), rc, kExportSource);
    read.commit();
    return scope;
}

std::unique_ptr<CatalogBatch> SqliteCatalog::bulkBatch(const std::optional<QString> &category, qint64 after,
                                                       qint64 lastKey, int limit)
{
    const std::optional<QString> key = category ? std::optional<QString>(CaselessText::key(*category)) : std::nullopt;
    return std::make_unique<SqliteBatch>(m_db, key, after, lastKey, limit);
}

QString SqliteCatalog::structureProblems()
{
    QStringList found;
    try {
        Recordset rs = m_db.OpenRecordset(QStringLiteral("PRAGMA quick_check(5);"));
        for (; !rs.Eof(); rs.MoveNext()) {
            const QString text = rs.Fields(QStringLiteral("quick_check")).toString();
            if (text == QLatin1String("ok"))
                continue;
            for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (!line.startsWith(QLatin1String("*** in database")))
                    found << line;
            }
        }
    } catch (const AppError &error) {
        found << error.description();
    }
    return found.join(QStringLiteral("; "));
}

QStringList SqliteCatalog::integrityProblems()
{
    QStringList found;
    Recordset integrity = m_db.OpenRecordset(QStringLiteral("PRAGMA integrity_check;"));
    for (; !integrity.Eof(); integrity.MoveNext()) {
        const QString line = integrity.Fields(QStringLiteral("integrity_check")).toString();
        if (line != QLatin1String("ok"))
            found << line;
    }
    return found;
}

CatalogEngine::Counts SqliteCatalog::counts()
{
    return {countRows(m_db, QStringLiteral("images")), countRows(m_db, CatalogSchema::bytesTable())};
}
