#pragma once

#include "catalog/CatalogRecords.h"
#include "catalog/postgres/PgPictureReader.h"

#include <vector>

class PgConnection;
class PgResult;

// CatalogRecords of a server catalog: the rows one statement answered
// (every field but the bytes, read whole when the set is made, in key
// order: about 100 bytes a row, 10 MB for 100,000 records), so that no
// transaction stays open while the caller steps through them. A picture is
// read through a PgPictureReader; a record another program deleted since
// the statement reads as missing there (AppError NoCurrentRecord).
class PgRecords : public CatalogRecords
{
public:
    // Runs sql (answering id, title, crc, size, width, height, type,
    // category in that order) with params on conn. Throws AppError.
    PgRecords(PgConnection &conn, const char *sql, const QList<QByteArray> &params);

    int count() const override { return int(m_rows.size()); }
    bool atEnd() const override { return m_pos >= m_rows.size(); }
    void first() override;
    void last() override;
    void next() override;
    qint64 keyAhead(int steps) const override;
    CatalogRecord record() const override;
    qint64 pictureSize() override;
    void readPicture(qint64 offset, char *buffer, int count) override;

    // The fields of row of result (columns as above).
    static CatalogRecord fromRow(const PgResult &result, int row);

private:
    void moved();

    std::vector<CatalogRecord> m_rows;
    size_t m_pos = 0;
    PgPictureReader m_reader;
};
