#pragma once

#include "catalog/CatalogRecord.h"

// The records a look-up or a listing found, in the catalog's order (by key),
// with a current record: step through them, read the current one, and read
// its picture's bytes piece by piece.
//
// A catalog file's set holds the keys it found, not the records: a set over
// 100,000 records holds about 800 KB and no picture bytes; each record is
// read when it becomes current (a few at a time, ahead), and one deleted by
// another program after the look-up reads as missing (AppError
// NoCurrentRecord). A server catalog's set holds the records' fields, read
// in one statement (one snapshot, no round trip per row: about 10 MB for
// 100,000 records); a picture deleted meanwhile reads as missing.
//
// Valid only while the CatalogEngine that made it is open; used on the
// thread that made it.
class CatalogRecords
{
public:
    virtual ~CatalogRecords() = default;
    CatalogRecords(const CatalogRecords &) = delete;
    CatalogRecords &operator=(const CatalogRecords &) = delete;

    // The number of records found, exact from the start.
    virtual int count() const = 0;
    // True when there is no current record (past the last, or none found).
    virtual bool atEnd() const = 0;
    virtual void first() = 0;
    virtual void last() = 0;
    virtual void next() = 0;
    // The key of the record steps records after the current one (0: the
    // current record), for work done ahead of the steps; -1 when there is
    // no such record.
    virtual qint64 keyAhead(int steps) const = 0;

    // The current record's fields. Throws AppError NoCurrentRecord at the
    // end, or the engine's error when it cannot be read.
    virtual CatalogRecord record() const = 0;

    // The length of the current record's picture in bytes: 0 when it holds
    // none. Throws AppError when the engine cannot read it (a damaged file).
    virtual qint64 pictureSize() = 0;
    // Reads count bytes of the current record's picture from offset into
    // buffer, straight from the catalog. Throws AppError past the end or
    // when the engine cannot read them.
    virtual void readPicture(qint64 offset, char *buffer, int count) = 0;

protected:
    CatalogRecords() = default;
};
