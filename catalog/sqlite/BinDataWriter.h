#pragma once

#include <QtGlobal>

class Database;
struct sqlite3_blob;

// Writes the picture bytes of a new record into the catalog piece by piece,
// straight into the file with incremental blob I/O: the record's bytes row is
// made with room for the whole length (zeroes), and each piece is then
// written in its place. It never holds more than the piece the caller hands
// it, so storing a picture of 1 GB costs the engine's page cache, not 1 GB.
//
// Must run inside the caller's write transaction (Database::Write): the row
// and its bytes are then committed together, and a failure or a crash before
// the commit leaves neither (the journal rolls the file back). A writer left
// before every byte is written leaves zeroes in the row, so its caller must
// roll back then. The Database must outlive the writer.
class BinDataWriter
{
public:
    // Makes the bytes row of record id with room for length bytes. Throws
    // AppError: TooLarge beyond what a record holds, DiskFull, or the
    // engine's error.
    BinDataWriter(Database &db, qint64 id, qint64 length);
    ~BinDataWriter();
    BinDataWriter(const BinDataWriter &) = delete;
    BinDataWriter &operator=(const BinDataWriter &) = delete;

    qint64 size() const { return m_size; }
    // Where the next piece goes; size() once every byte is written.
    qint64 offset() const { return m_offset; }
    bool atEnd() const { return m_offset >= m_size; }

    // Writes the next count bytes. Throws AppError (DiskFull, the engine's
    // error, more bytes than are left); the caller then rolls back.
    void writeNext(const char *bytes, int count);

private:
    Database &m_db;
    sqlite3_blob *m_blob = nullptr;
    qint64 m_size = 0;
    qint64 m_offset = 0;
};
