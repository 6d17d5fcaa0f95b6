/*
 * Pairs the SQL that begins a transaction with the SQL that ends it, chosen by whether m_name is
 * empty. m_open decides whether the destructor still has something to undo.
 */
#include "catalog/sqlite/SqliteTransaction.h"

#include "app/AppError.h"
#include "catalog/sqlite/Database.h"

#include <sqlite3.h>

#include <utility>

SqliteTransaction::SqliteTransaction(Database &db, QByteArray name) : m_db(&db), m_name(std::move(name))
{
    const QByteArray begin = m_name.isEmpty() ? QByteArrayLiteral("BEGIN IMMEDIATE;") : "SAVEPOINT " + m_name + ';';
    m_db->execute(begin.constData());
}

SqliteTransaction SqliteTransaction::savepoint(Database &db, const char *name)
{
    return SqliteTransaction(db, QByteArray(name));
}

SqliteTransaction SqliteTransaction::immediate(Database &db)
{
    return SqliteTransaction(db, QByteArray());
}

SqliteTransaction SqliteTransaction::write(Database &db, const char *name)
{
    // SQLite turns autocommit off while a transaction is open, and a second BEGIN inside it would
    // fail.
    const bool nested = sqlite3_get_autocommit(db.handle()) == 0;
    return nested ? savepoint(db, name) : immediate(db);
}

// The moved-from object is marked closed, or its destructor would roll back the transaction now
// held here.
SqliteTransaction::SqliteTransaction(SqliteTransaction &&other) noexcept
    : m_db(other.m_db), m_name(std::move(other.m_name)), m_open(std::exchange(other.m_open, false))
{
}

SqliteTransaction::~SqliteTransaction()
{
    rollback();
}

void SqliteTransaction::commit()
{
    const QByteArray end = m_name.isEmpty() ? QByteArrayLiteral("COMMIT;") : "RELEASE " + m_name + ';';
    m_db->execute(end.constData());
    // Reached only when the SQL succeeded; after a throw the destructor still rolls back.
    m_open = false;
}

void SqliteTransaction::rollback() noexcept
{
    if (!m_open)
        return;
    m_open = false;
    try {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
        const QByteArray undo = m_name.isEmpty() ? QByteArrayLiteral("ROLLBACK;")
                                                 : "ROLLBACK TO " + m_name + "; RELEASE " + m_name + ';';
        sqlite3_exec(m_db->handle(), undo.constData(), nullptr, nullptr, nullptr);
    } catch (const AppError &) {
        // closed meanwhile: the close ended the transaction
    }
}
