#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class Recordset;

// One open catalog file. A thin layer over SQLite offering what the catalog
// commands need: open, record sets over table "images", compaction.
// Every command opens the file, works, and closes it again (the destructor
// closes); no handle outlives a command, which compaction relies on.
class Database
{
public:
    // Opens an existing file shared and writable, with a busy timeout so a
    // second running copy waits for a lock instead of failing. Never creates
    // a file. Throws AppError for a missing, locked or unreadable file, or
    // one that is not a database.
    static std::unique_ptr<Database> OpenDatabase(const QString &path);

    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs the query with its values bound to the '?' placeholders in order
    // (values never become part of the query text) and returns a record set
    // positioned on its first record. The record set must not outlive this
    // object. Throws AppError when the query fails.
    Recordset OpenRecordset(const QString &sql, const QVariantList &params = {});

    // Releases the file; further calls throw. The destructor does the same.
    void Close();

    // Writes a compacted copy of the closed source catalog to target, which
    // must not exist yet; the source stays unchanged. The copy is not yet
    // flushed to disk. On failure no partial target is left and AppError is
    // thrown (TargetExists when target exists).
    static void CompactDatabase(const QString &source, const QString &target);

    const QString &path() const { return m_path; }
    sqlite3 *handle() const;

    // Runs statements that take no values (BEGIN, COMMIT, ...). Throws AppError.
    void execute(const char *sql);

    // The prepared statement for sql, kept for the life of this object so a
    // query run once per picture is parsed once per command. The caller
    // resets it (and clears its values) before the next use. Throws AppError.
    sqlite3_stmt *cachedStatement(const QString &sql);

private:
    Database(sqlite3 *db, QString path);

    sqlite3 *m_db;
    QString m_path;
    QHash<QString, sqlite3_stmt *> m_statements;
};

// Throws an AppError describing the SQLite error of db (or of code when db
// has no message), raised by source.
[[noreturn]] void ThrowEngineError(sqlite3 *db, int code, const QString &source);
