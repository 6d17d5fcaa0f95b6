#include "catalog/sqlite/Database.h"

#include "app/AppError.h"
#include "catalog/sqlite/RecordKeys.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/sqlite/SchemaCheck.h"
#include "catalog/sqlite/SqliteTransaction.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>


namespace {

// SQLite counts every allocation of every connection for its memory
// statistics, under one lock of the whole process; nothing here reads them
// (sqlite3_status, sqlite3_memory_used), and the lock made a relisting's
// workers wait for each other: 15 workers reading 500 photographs of
// 1.46 MB whose thumbnails were all kept took 0.29..0.35 ms per picture with
// the count, 0.17..0.25 ms without. The setting is the process's and must be
// made before SQLite starts: here, while the program loads, before main()
// and before any thread. (A failure, SQLite already started by something
// else, leaves the count on: only slower.)
const int kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);


// Long enough for another copy of the program to finish an import step or a
// compaction; short enough that a stuck lock is reported.
constexpr int kBusyTimeoutMs = Database::busyTimeoutMs;

// How often a write starts again on a catalog replaced under it before it
// gives up: each replacement is a whole compaction, so more than a few in a
// row means something replaces the file in a loop.
constexpr int kReplacedRetries = 8;

// What a row of the bytes table needs beside the picture itself: its record
// header (header length, the id's type, the picture's type and length, at
// most 11 bytes), rounded up. The engine's length limit counts the header.
constexpr qint64 kRowHeader = 16;

// Takes the catalog out of WAL mode, or refuses it when it cannot be taken
// out. Called on every open, before anything is read or written.
//
// Why: the catalog is one file, renamed whole by compaction and copied whole
// by users. WAL mode, which another program may have set (it is stored in the
// file, unlike the other journal modes), keeps the latest changes in a
// "-wal" file beside the catalog that belongs to that one file: a compacted
// copy renamed into its place would have the old file's pages laid over its
// own by the next connection, and a copy of the catalog alone would lack them.
// Setting DELETE mode writes those changes into the catalog and removes the
// "-wal" and "-shm" files. It needs the file to itself: another program that
// keeps the catalog open in WAL mode holds a lock on it for as long as it has
// it open, and SQLite asks for the lock once, without the busy handler. The
// catalog is then refused, saying why, before anything is read or written.
// (Waiting for the other program was rejected: it would hold every command
// for the whole busy timeout and then fail all the same, as that program
// keeps the catalog open until its user closes it. Working on beside the log
// was rejected too: only this open can make sure nothing is left beside it.)
// Cost: nothing for a catalog in DELETE mode (the pragma then only answers);
// one checkpoint, once, for a catalog another program left in WAL mode.
// Must follow the first read: only then has the engine seen that the file is
// in WAL mode.
void keepRollbackJournal(sqlite3 *db, const QString &path)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode = DELETE;", -1, &stmt, nullptr);
    const SqliteStatement owned = SqliteStatement::adopt(stmt);
    QString mode;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            rc = SQLITE_OK;
        }
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    if (rc == SQLITE_OK && mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0)
        return;
    // The engine asks for the lock the change needs once and answers busy.
    if ((rc & 0xff) == SQLITE_BUSY)
        throw AppError(AppError::FileAccess, QStringLiteral("OpenDatabase"),
                       QStringLiteral("The catalog '%1' is open in another program that keeps it in WAL mode (with "
                                      "a '-wal' file beside it). This program keeps a catalog in one file and cannot "
                                      "bring it back to that while the other program has it open. Close the other "
                                      "program and try again; the catalog was left as it was.")
                           .arg(path));
    // Any other answer (an engine error, or a mode left as it was): the
    // catalog cannot be kept in one file here, so it is not used.
    throw AppError(AppError::FileAccess, QStringLiteral("OpenDatabase"),
                   QStringLiteral("Cannot open '%1': the engine keeps it in journal mode '%2' (%3).")
                       .arg(path, mode, message));
}

} // namespace

void ThrowEngineError(sqlite3 *db, int code, const QString &source)
{
    QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL)
        throw AppError(AppError::DiskFull, source, message);
    if (primary == SQLITE_TOOBIG)
        throw AppError(AppError::TooLarge, source,
                       QStringLiteral("The picture is too large for the catalog (%1).").arg(message));
    if (code == SQLITE_READONLY_DBMOVED)
        throw AppError(AppError::CatalogMoved, source,
                       QStringLiteral("The catalog was replaced while this waited to write (%1).").arg(message));
    if (code == SQLITE_READONLY_DIRECTORY) {
        // The engine's words, "attempt to write a readonly database", blame
        // the file; the cause is that its journal cannot be made beside it.
        const char *file = db ? sqlite3_db_filename(db, "main") : nullptr;
        const QString folder = file && *file ? QFileInfo(QString::fromUtf8(file)).absolutePath() : QString();
        throw AppError(AppError::NotWritable, source,
                       QStringLiteral("The folder '%1' of the catalog cannot be written.").arg(folder));
    }
    const int number = (primary == SQLITE_NOTADB) ? AppError::NotACatalog : AppError::CatalogEngine;
    throw AppError(number, source, message);
}

Database::Database(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}

Database::~Database()
{
    Close();
}

std::unique_ptr<Database> Database::OpenDatabase(const QString &path)
{
    const QString source = QStringLiteral("OpenDatabase");
    const QFileInfo info(path);
    if (!info.exists())
        throw AppError(AppError::FileNotFound, source, QStringLiteral("Could not find file '%1'.").arg(path));
    if (!info.isFile())
        throw AppError(AppError::NotACatalog, source, QStringLiteral("'%1' is not a file.").arg(path));

    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw AppError(AppError::FileAccess, source, QStringLiteral("Cannot open '%1': %2").arg(path, message));
    }
    std::unique_ptr<Database> database(new Database(db, path));
    // Before anything of the file is read: see SchemaCheck.
    rc = SchemaCheck::defend(db);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (rc == SQLITE_OK)
        rc = sqlite3_extended_result_codes(db, 1);
    // SQLite reads the header lazily; touch it now so that a file that is not
    // a database fails here, as the caller expects of an open.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
    // Durable commits. Import deletes a picture's source file straight after
    // its record's commit, so the commit must be on disk by then. The catalog
    // keeps the rollback journal in its DELETE mode (one file, nothing left
    // beside it, and compaction's rename of the file stays safe; WAL would add
    // two files that must travel with the catalog). In that mode the commit is
    // the deletion of the journal, and with synchronous = FULL SQLite does not
    // flush the folder after that deletion: a power cut straight after can
    // bring the journal back and roll the commit back, with the source gone.
    // EXTRA adds that flush of the folder. Cost: one more flush per commit,
    // a few milliseconds on a disk, nothing beside the picture's own writes.
    // (TRUNCATE or PERSIST with FULL would do as well, but leave a
    // "-journal" file beside the catalog for good.)
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA synchronous = EXTRA;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        const int number = ((rc & 0xff) == SQLITE_NOTADB) ? AppError::NotACatalog : AppError::FileAccess;
        throw AppError(number, source, QStringLiteral("Cannot open '%1': %2").arg(path, message));
    }
    // Every open, not only the first of a session: another program may have
    // changed the schema since (a few rows read; the schema is parsed anyway).
    // The schema first: a catalog carrying code of its own is refused before
    // anything is written to it.
    SchemaCheck::verify(db, path);
    keepRollbackJournal(db, path);
    RecordKeys::upgradeAtOpen(*database);
    return database;
}

std::unique_ptr<Database> Database::OpenForWriting(const QString &path)
{
    for (int attempt = 0; attempt < kReplacedRetries; ++attempt) {
        // The file the path names before the open and after the lock is held:
        // the same file, then the lock is on the file the path names, and
        // whoever replaces the catalog takes this lock first (compaction
        // does), so it stays so until the lock goes. Otherwise the file was
        // replaced meanwhile (a compaction renamed its copy over it while
        // this waited): let go and start again on the file there now.
        // (Windows cannot rename over an open file, so no file can be
        // replaced under an open connection there: StillSameFile says so.)
        const FileIdentity before = IdentityOf(path);
        auto db = OpenDatabase(path);
        db->m_write.emplace(SqliteTransaction::immediate(*db));
        if (!StillSameFile(before, path)) {
            db->m_write.reset(); // rolls back
            continue;
        }
        RecordKeys::prepareForWriting(*db);
        return db;
    }
    throw AppError(AppError::CatalogMoved, QStringLiteral("OpenDatabase"),
                   QStringLiteral("The catalog '%1' was replaced %2 times while waiting to write to it; nothing was written.")
                       .arg(path)
                       .arg(kReplacedRetries));
}

void Database::Write(const QString &path, const std::function<void(Database &)> &work)
{
    for (int attempt = 0;; ++attempt) {
        auto db = OpenForWriting(path);
        try {
            work(*db);
            db->commitWrite();
            return;
        } catch (const AppError &error) {
            // The destructor closes the connection, which rolls back.
            if (error.number() != AppError::CatalogMoved || attempt + 1 >= kReplacedRetries)
                throw;
        }
    }
}

qint64 Database::longestPicture() const
{
    return qint64(sqlite3_limit(handle(), SQLITE_LIMIT_LENGTH, -1)) - kRowHeader;
}

void Database::commitWrite()
{
    if (!m_write)
        throw AppError(AppError::CatalogEngine, QStringLiteral("Database"),
                       QStringLiteral("The catalog '%1' was not opened for writing.").arg(m_path));
    m_write->commit();
    m_write.reset();
}

void Database::Close()
{
    m_write.reset(); // rolls back what was not committed
    m_statements.clear();
    if (m_db) {
        // sqlite3_close_v2 defers the close until every statement is finalized,
        // so a forgotten record set cannot keep the file locked forever.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

sqlite3 *Database::handle() const
{
    if (!m_db)
        throw AppError(AppError::CatalogEngine, QStringLiteral("Database"),
                       QStringLiteral("The catalog '%1' is closed.").arg(m_path));
    return m_db;
}

void Database::execute(const char *sql)
{
    sqlite3 *db = handle();
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc, QStringLiteral("Database"));
}

Database::Pages Database::pageCounts()
{
    Pages pages;
    pages.total = OpenRecordset(QStringLiteral("PRAGMA page_count;")).Fields(QStringLiteral("page_count")).toLongLong();
    pages.free = OpenRecordset(QStringLiteral("PRAGMA freelist_count;")).Fields(QStringLiteral("freelist_count")).toLongLong();
    return pages;
}

bool Database::incrementalVacuum()
{
    // 0 none, 1 full, 2 incremental.
    return OpenRecordset(QStringLiteral("PRAGMA auto_vacuum;")).Fields(QStringLiteral("auto_vacuum")).toInt() == 2;
}

SqliteStatement &Database::cachedStatement(const QString &sql)
{
    const auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    SqliteStatement stmt(handle(), sql.toUtf8(), QStringLiteral("Recordset"), true);
    return m_statements.emplace(sql, std::move(stmt)).first->second;
}

Recordset Database::OpenRecordset(const QString &sql, const QVariantList &params)
{
    return Recordset(this, sql, params);
}

void Database::CompactDatabase(const QString &source, const QString &target, bool targetClaimed, bool incremental)
{
    const QString where = QStringLiteral("CompactDatabase");
    if (!targetClaimed && QFileInfo::exists(target))
        throw AppError(AppError::TargetExists, where,
                       QStringLiteral("The file '%1' already exists.").arg(target));
    auto db = OpenDatabase(source);
    // A file's auto_vacuum setting changes only when the file is written
    // anew; VACUUM INTO writes the copy under the setting the connection
    // asks for next, so the copy gets it with no pass of its own. On a file
    // with the setting NONE the pragma only notes the wish on this
    // connection (no write, no lock: the caller holds the write lock on
    // another one). On a file set to FULL or INCREMENTAL already it would
    // write the file's header and wait for that lock, so it is not asked
    // there: VACUUM INTO keeps the source's setting anyway. Cost of the
    // setting: one pointer-map page per 3,276 pages of 16 KB (0.03 % of the
    // file), kept up to date as pages are taken and given back.
    if (incremental
        && db->OpenRecordset(QStringLiteral("PRAGMA auto_vacuum;")).Fields(QStringLiteral("auto_vacuum")).toInt() == 0)
        db->execute("PRAGMA auto_vacuum = INCREMENTAL;");
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->handle(), "VACUUM INTO ?1;", -1, &stmt, nullptr);
    SqliteStatement owned = SqliteStatement::adopt(stmt);
    // While VACUUM INTO writes the copy, ask the system now and then to
    // start writing what it holds of the copy to disk (without waiting for
    // it). The caller's final flush then waits only for the last part,
    // instead of for the whole file after the copy is done: the copy and the
    // disk work side by side. Where the system has no such request the nudge
    // does nothing.
    WritebackNudge writeback(target);
    sqlite3_progress_handler(
        db->handle(), 50,
        [](void *nudge) {
            static_cast<WritebackNudge *>(nudge)->nudge();
            return 0; // go on
        },
        &writeback);
    const QByteArray targetUtf8 = target.toUtf8();
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(stmt, 1, targetUtf8.constData(), int(targetUtf8.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db->handle()));
        owned = SqliteStatement();
        db->Close();
        // The target did not exist before (or was the caller's empty file):
        // whatever lies there now is our unfinished copy, and so is a journal
        // beside it.
        QFile::remove(target);
        QFile::remove(target + QStringLiteral("-journal"));
        const int number = ((rc & 0xff) == SQLITE_FULL) ? AppError::DiskFull : AppError::CatalogEngine;
        throw AppError(number, where,
                       QStringLiteral("Cannot compact '%1' into '%2': %3").arg(source, target, message));
    }
    owned = SqliteStatement();
    sqlite3_progress_handler(db->handle(), 0, nullptr, nullptr);
}
