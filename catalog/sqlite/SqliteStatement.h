#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// Owns one prepared statement and finalizes it when it goes, however the
// scope is left. Every statement of the SQLite backend is held by one of
// these (the connection's cache of statements run once per picture too).
// Move-only: a copy would finalize twice.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    // Prepares sql on db. persistent: kept for the life of the connection
    // (the engine then plans its memory for long use). Throws AppError with
    // the engine's reason, raised by source.
    SqliteStatement(sqlite3 *db, const QByteArray &sql, const QString &source, bool persistent = false);
    // Takes over a statement prepared elsewhere (where the caller reads the
    // preparation's result code itself); null is allowed.
    static SqliteStatement adopt(sqlite3_stmt *stmt);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

    // Makes it ready for its next run: the last step's result is dropped
    // (which releases the read lock it held) and every value unbound.
    void reset();

private:
    sqlite3_stmt *m_stmt = nullptr;
};
