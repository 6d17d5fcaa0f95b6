/*
 * Keeps a prepared statement in exactly one object from preparation to finalization, with a null
 * pointer standing for "holds nothing".
 */
#include "catalog/sqlite/SqliteStatement.h"

#include "catalog/sqlite/Database.h"

#include <sqlite3.h>

#include <utility>

SqliteStatement::SqliteStatement(sqlite3 *db, const QByteArray &sql, const QString &source, bool persistent)
{
    const int rc = sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                                      &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run for a constructor that throws, so the handle is finalized
        // here.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        ThrowEngineError(db, rc, source);
    }
}

SqliteStatement SqliteStatement::adopt(sqlite3_stmt *stmt)
{
    SqliteStatement owned;
    owned.m_stmt = stmt;
    return owned;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

// The source is left null, and finalizing null does nothing, so its destructor cannot touch the
// statement.
SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    // Without this test a self-move would finalize the statement and then keep the dead pointer.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void SqliteStatement::reset()
{
    // The codes answer the last step's result, reported there already.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}
