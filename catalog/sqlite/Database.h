#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include "catalog/sqlite/SqliteStatement.h"
#include "catalog/sqlite/SqliteTransaction.h"

#include <functional>
#include <map>
#include <optional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class Recordset;

// One open catalog file of the SQLite backend (behind SqliteCatalog, which
// is all the program sees of it): open, record sets over table "images",
// the write transaction, compaction.
// Every command opens the file, works, and closes it again (the destructor
// closes); no handle outlives a command, which compaction relies on.
//
// Naming: the system's own names (OpenDatabase, OpenRecordset, MoveNext,
// Fields, BinData, ...) keep their form; names of our own are camelCase
// (longestPicture, cachedStatement).
class Database
{
public:
    // How long an open waits for another connection's lock, in milliseconds.
    static constexpr int busyTimeoutMs = 10000;

    // Opens an existing file shared and writable, with a busy timeout so a
    // second running copy waits for a lock instead of failing. Never creates
    // a file. Throws AppError for a missing, locked or unreadable file, or
    // one that is not a database, and NotACatalog for one whose schema holds
    // what the program did not make and what could run code (SchemaCheck).
    //
    // The catalog is kept in one file (rollback journal in DELETE mode): a
    // catalog another program left in WAL mode is brought back to it, which
    // writes that program's log into the file and removes the "-wal" and
    // "-shm" files beside it; one that another program keeps open in WAL
    // mode is refused (FileAccess, saying so) and left as it was.
    //
    // Every connection commits durably (synchronous = EXTRA, see the .cpp):
    // once a commit returns, a power cut no longer takes it back.
    static std::unique_ptr<Database> OpenDatabase(const QString &path);

    // Opens the catalog the path names and takes its write lock (BEGIN
    // IMMEDIATE, waiting as OpenDatabase does), making sure the lock is on
    // the file the path names now: a compaction may have replaced the file
    // while this waited, and a lock on the old one guards nothing. The caller
    // commits (commitWrite) or lets the object go, which rolls back. Throws
    // AppError as OpenDatabase does, CatalogMoved when the file keeps being
    // replaced, or NotWritable for a catalog of a later version than this
    // build knows. A catalog of an earlier version is brought to the current
    // one inside the transaction (see RecordKeys).
    static std::unique_ptr<Database> OpenForWriting(const QString &path);

    // Runs work on a connection from OpenForWriting and commits. When the
    // catalog was replaced under the work after all (a program that does not
    // take the lock first renamed another file over it, and SQLite refuses
    // the write as "attempt to write a readonly database"), the work runs
    // again on the file that is there now; work must therefore start afresh
    // each time. Any other failure rolls back and is thrown on (AppError).
    static void Write(const QString &path, const std::function<void(Database &)> &work);

    // The longest picture a record of this catalog can hold, in bytes: the
    // engine's limit on the length of a row (SQLITE_LIMIT_LENGTH, 1,000,000,000
    // bytes unless built otherwise) less what the row needs to describe itself.
    qint64 longestPicture() const;

    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs the query with its values bound to the '?' placeholders in order
    // (values never become part of the query text) and returns a record set
    // positioned on its first record. The record set must not outlive this
    // object. Throws AppError when the query fails.
    Recordset OpenRecordset(const QString &sql, const QVariantList &params = {});

    // Commits the write transaction of OpenForWriting and ends it. Throws
    // AppError (also when there is none); the transaction then rolls back
    // when the object goes.
    void commitWrite();

    // Releases the file, rolling back a write not committed; further calls
    // throw. The destructor does the same.
    void Close();

    // Writes a compacted copy of the closed source catalog to target, which
    // must not exist yet (or, with targetClaimed, be an empty file the caller
    // made for it); the source stays unchanged. The copy is not yet flushed
    // to disk. With incremental, a copy of a source that keeps no free-page
    // setting (auto_vacuum NONE) is made to give free pages back in place
    // (auto_vacuum INCREMENTAL); otherwise the copy keeps the source's
    // setting. Neither writes the source nor needs its write lock (which
    // the caller may hold on another connection). On failure no partial
    // target (nor its journal) is left and AppError is thrown (TargetExists
    // when target exists, DiskFull when the disk filled up).
    static void CompactDatabase(const QString &source, const QString &target, bool targetClaimed = false,
                                bool incremental = false);

    // The file's pages (PRAGMA page_count) and those of them on its free list
    // (PRAGMA freelist_count), which a compaction would give back. Both are
    // read from the file's header: cost one read, whatever the file's size.
    // Writes nothing. Throws AppError when the engine cannot answer.
    struct Pages
    {
        qint64 total = 0;
        qint64 free = 0;
    };
    Pages pageCounts();
    // Whether the file gives free pages back in place (PRAGMA auto_vacuum is
    // INCREMENTAL, a setting only a full rewrite changes). Writes nothing.
    // Throws AppError when the engine cannot answer.
    bool incrementalVacuum();

    const QString &path() const { return m_path; }
    sqlite3 *handle() const;

    // Runs statements that take no values (BEGIN, COMMIT, ...). Throws AppError.
    void execute(const char *sql);

    // The prepared statement for sql, kept for the life of this object so a
    // query run once per picture is parsed once per command. The caller
    // resets it (and clears its values) before the next use. Throws AppError.
    SqliteStatement &cachedStatement(const QString &sql);

private:
    Database(sqlite3 *db, QString path);

    sqlite3 *m_db;
    QString m_path;
    std::map<QString, SqliteStatement> m_statements;
    std::optional<SqliteTransaction> m_write; // OpenForWriting's, until committed
};

// Throws an AppError describing the SQLite error of db (or of code when db
// has no message), raised by source. A journal that cannot be made because
// the catalog's folder cannot be written is NotWritable, naming the folder.
[[noreturn]] void ThrowEngineError(sqlite3 *db, int code, const QString &source);
