#pragma once

#include <QString>

#include <vector>

// One batch of a bulk read (an export): the next records after a key, read
// in one read snapshot that the batch holds until finish() or its end, so
// that the records and their bytes are of one state of the catalog while
// writers wait at most for one batch. The picture bytes of the batch's
// records are read through one handle moved from record to record.
//
// Valid only while the CatalogEngine that made it is open.
class CatalogBatch
{
public:
    struct Row
    {
        qint64 id = -1;
        QString title;
        QString crc; // as recorded when it was stored, without surrounding blanks
    };

    virtual ~CatalogBatch() = default;
    CatalogBatch(const CatalogBatch &) = delete;
    CatalogBatch &operator=(const CatalogBatch &) = delete;

    // The records of the batch in key order (at most the limit asked).
    virtual const std::vector<Row> &rows() const = 0;
    // The last key the batch looked at (the next batch starts after it).
    virtual qint64 lastKey() const = 0;
    // Whether records may follow: the batch is full.
    virtual bool full() const = 0;

    // Moves to the picture of record id and answers its length: 0 when the
    // record holds none. Throws AppError when the engine cannot read it.
    virtual qint64 openPicture(qint64 id) = 0;
    // count bytes from offset of the picture last opened. Throws AppError.
    virtual void readPicture(char *buffer, int count, qint64 offset) = 0;

    // Ends the snapshot (the handle on the bytes too). Throws AppError.
    virtual void finish() = 0;

protected:
    CatalogBatch() = default;
};
