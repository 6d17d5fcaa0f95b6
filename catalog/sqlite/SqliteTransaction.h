#pragma once

#include <QByteArray>

class Database;

// One transaction of the SQLite backend, ended when it goes: kept by
// commit(), rolled back otherwise (also when the scope is left by an
// exception). Every transaction and savepoint of the backend is one of
// these.
//
// - savepoint(name): nests in a transaction the connection holds (a read
//   snapshot inside a caller's write, a record's all-or-nothing inside an
//   import's write); outside one it is a deferred transaction of its own.
// - immediate(): takes the write lock now (BEGIN IMMEDIATE), waiting as
//   the connection's busy timeout says.
// - write(name): a savepoint inside a transaction already open, else
//   immediate().
class SqliteTransaction
{
public:
    static SqliteTransaction savepoint(Database &db, const char *name);
    static SqliteTransaction immediate(Database &db);
    static SqliteTransaction write(Database &db, const char *name);

    SqliteTransaction(SqliteTransaction &&other) noexcept;
    SqliteTransaction &operator=(SqliteTransaction &&) = delete;
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    // Rolls back when not committed; never throws (a failed rollback leaves
    // nothing to do: the engine rolled back itself, or the file's journal
    // does on the next open; a connection closed meanwhile ended it).
    ~SqliteTransaction();

    // Keeps the changes (RELEASE, or COMMIT). Throws AppError; the
    // transaction is then rolled back when the object goes.
    void commit();
    // Undoes the changes now. Never throws.
    void rollback() noexcept;

private:
    SqliteTransaction(Database &db, QByteArray name);

    Database *m_db;
    QByteArray m_name; // empty: BEGIN IMMEDIATE
    bool m_open = true;
};
