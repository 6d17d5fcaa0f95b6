#include "catalog/sqlite/BinDataWriter.h"

#include "app/AppError.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/SqliteStatement.h"

#include <sqlite3.h>

namespace {

const QString kSource = QStringLiteral("BinDataWriter");

} // namespace

// zeroblob(n) makes the row without n bytes in memory: the engine writes
// zero-filled overflow pages as the row goes in. Each piece then overwrites
// its pages in the page cache. Cost: pages that leave the cache before their
// piece arrives (every page of a picture larger than the cache) are written
// to the file twice, once as zeroes; they are new pages of this transaction,
// so the journal holds none of them. Rejected: binding the whole picture as
// one value (what Recordset::Update does), which holds all of it in memory,
// twice while it is gathered.
BinDataWriter::BinDataWriter(Database &db, qint64 id, qint64 length) : m_db(db), m_size(length)
{
    // A length beyond the engine's limit is refused by zeroblob() itself
    // (SQLITE_TOOBIG, thrown as TooLarge).
    sqlite3 *handle = db.handle();
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (id, BinData) VALUES (?1, zeroblob(?2));")
                               .arg(CatalogSchema::bytesTable())
                               .toUtf8();
    SqliteStatement insert(handle, sql, kSource);
    sqlite3_stmt *stmt = insert.get();
    int rc = sqlite3_bind_int64(stmt, 1, id);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(stmt, 2, length);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        rc = SQLITE_OK;
    if (rc != SQLITE_OK) {
        ThrowEngineError(handle, sqlite3_extended_errcode(handle), kSource);
    }
    const QByteArray table = CatalogSchema::bytesTable().toUtf8();
    rc = sqlite3_blob_open(handle, "main", table.constData(), "BinData", id, 1, &m_blob);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(m_blob);
        m_blob = nullptr;
        ThrowEngineError(handle, rc, kSource);
    }
}

BinDataWriter::~BinDataWriter()
{
    // Closing a blob opened for writing can fail only for what a write has
    // already reported; the transaction decides what is kept.
    sqlite3_blob_close(m_blob);
}

void BinDataWriter::writeNext(const char *bytes, int count)
{
    // The engine refuses a piece past the end of the row's bytes.
    const int rc = sqlite3_blob_write(m_blob, bytes, count, int(m_offset));
    if (rc != SQLITE_OK)
        ThrowEngineError(m_db.handle(), rc, kSource);
    m_offset += count;
}
