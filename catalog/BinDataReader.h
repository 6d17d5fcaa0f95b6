#pragma once

#include <QString>

class CatalogRecords;

// Reads the picture bytes of the current record piece by piece,
// in the order import stores them: the short piece (the length modulo
// kPiece) first when there is one, then whole pieces of kPiece bytes. Every
// reader of stored bytes goes through it: import's comparison with a file,
// extraction, and the command line's check. It never holds more than the
// piece the caller's buffer takes.
//
// The records must stay on the same record, and outlive the reader.
class BinDataReader
{
public:
    static constexpr int kPiece = 32768;

    // Reads the length of the current record's picture (0 for a record
    // without bytes). Throws AppError when there is no current record or the
    // engine cannot read the length.
    explicit BinDataReader(CatalogRecords &records);
    BinDataReader(const BinDataReader &) = delete;
    BinDataReader &operator=(const BinDataReader &) = delete;

    // The picture's length in bytes.
    qint64 size() const { return m_size; }
    // Where the next piece begins; size() once every piece was read.
    qint64 offset() const { return m_offset; }
    bool atEnd() const { return m_offset >= m_size; }
    // The length of the next piece: 0 at the end.
    int nextLength() const;

    // Reads the next piece into buffer, which has room for nextLength()
    // bytes, and answers its length (0 at the end, reading nothing). Throws
    // AppError when the engine cannot read it.
    [[nodiscard]] int readNext(char *buffer);

private:
    CatalogRecords &m_records;
    qint64 m_size = 0;
    qint64 m_offset = 0;
};
