#include "catalog/sqlite/RecordKeys.h"

#include "app/AppError.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/SchemaCheck.h"
#include "catalog/sqlite/SqliteTransaction.h"

#include <QDir>

#include <sqlite3.h>

// Why a table of our own and not AUTOINCREMENT. SQLite gives a new row the
// key one above the highest in use, so the key of a deleted last record
// comes back. AUTOINCREMENT would stop that, but it is part of the table's
// definition: every catalog made so far would have to be rebuilt (a copy of
// the images table, its indexes and its trigger, under an exclusive lock, and
// the file's schema no longer that of earlier builds), and its counter lives
// in sqlite_sequence, which any program may change. Instead version 2 of the
// schema adds images_keys, one row holding the highest key ever given, kept
// by the trigger images_keep_key in the statement of every insert, whoever
// inserts, so it commits or rolls back with the record. A new key is one
// above that and the highest in use (the second covers a program that emptied
// the table). Cost: creating the table once per older catalog (one row, and
// max(id), a look at the last page of the table's tree); per insert, one
// small row rewritten in the same transaction. What it cannot do: know of a
// key an earlier build gave and another program deleted before this build
// first opened the catalog; the seed is the highest key there at that first
// open.

namespace {

const QString kSource = QStringLiteral("RecordKeys");

} // namespace

void RecordKeys::prepareForWriting(Database &db)
{
    sqlite3 *handle = db.handle();
    const int version = SchemaCheck::version(handle);
    if (version > CatalogSchema::currentVersion)
        throw AppError(AppError::NotWritable, kSource,
                       QStringLiteral("The catalog %1 is of catalog version %2, made by a newer Velmoro View (a later build "
                                      "of this program); this build knows versions up to %3 and does not change it. "
                                      "Nothing was written.")
                           .arg(QDir::toNativeSeparators(db.path()))
                           .arg(version)
                           .arg(CatalogSchema::currentVersion));
    if (version != 1)
        return;
    const int rc = sqlite3_exec(handle, CatalogSchema::upgradeStatements(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        ThrowEngineError(handle, rc, kSource);
}

void RecordKeys::upgradeAtOpen(Database &db) noexcept
{
    try {
        sqlite3 *handle = db.handle();
        if (SchemaCheck::version(handle) != 1 || sqlite3_db_readonly(handle, "main") != 0)
            return;
        // No wait for a lock here: a read must not stall behind another
        // program's long import. The open's busy timeout comes back after.
        sqlite3_busy_timeout(handle, 0);
        try {
            SqliteTransaction upgrade = SqliteTransaction::immediate(db);
            prepareForWriting(db);
            upgrade.commit();
        } catch (const AppError &) {
            // Not begun, or rolled back when upgrade went.
        }
        sqlite3_busy_timeout(handle, Database::busyTimeoutMs);
    } catch (const AppError &) {
        // Left for the next write, which reports what fails then.
    }
}

qint64 RecordKeys::next(Database &db)
{
    sqlite3 *handle = db.handle();
    SqliteStatement &statement = db.cachedStatement(QStringLiteral(
        "SELECT max(coalesce((SELECT highest FROM images_keys WHERE one = 1), 0), "
        "coalesce((SELECT max(id) FROM images), 0)) + 1;"));
    sqlite3_stmt *stmt = statement.get();
    const int rc = sqlite3_step(stmt);
    const qint64 key = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    statement.reset();
    if (rc != SQLITE_ROW)
        ThrowEngineError(handle, rc, kSource);
    return key;
}
