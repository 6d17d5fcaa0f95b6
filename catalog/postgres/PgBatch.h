#pragma once

#include "catalog/CatalogBatch.h"
#include "catalog/postgres/PgPictureReader.h"

#include <optional>

class PgConnection;

// One batch of a bulk read from a server catalog: its rows and their bytes
// read in one REPEATABLE READ transaction (a snapshot, which holds no lock
// a writer waits for), unless the caller's write transaction is open, when
// they are read in it. finish() or the batch's end closes the snapshot.
class PgBatch : public CatalogBatch
{
public:
    // categoryKey: the folded category in scope (CaselessText::key), none
    // for every record. Throws AppError.
    PgBatch(PgConnection &conn, const std::optional<QString> &categoryKey, qint64 after, qint64 lastKey, int limit);
    ~PgBatch() override;

    const std::vector<Row> &rows() const override { return m_rows; }
    qint64 lastKey() const override { return m_lastKey; }
    bool full() const override { return m_full; }
    qint64 openPicture(qint64 id) override;
    void readPicture(char *buffer, int count, qint64 offset) override;
    void finish() override;

private:
    PgConnection &m_conn;
    bool m_ownTransaction = false;
    std::vector<Row> m_rows;
    qint64 m_lastKey;
    bool m_full = false;
    PgPictureReader m_reader;
};
