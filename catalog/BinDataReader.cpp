/*
 * Steps through a picture's bytes, nextLength sizing each piece from the offset readNext has
 * reached.
 */
#include "catalog/BinDataReader.h"

#include "catalog/CatalogRecords.h"

BinDataReader::BinDataReader(CatalogRecords &records) : m_records(records), m_size(records.pictureSize())
{
}

int BinDataReader::nextLength() const
{
    if (atEnd())
        return 0;
    // The short piece first: after it every piece is whole.
    const int rest = int(m_size % kPiece);
    // 70000 bytes come as 4464, 32768 and 32768.
    return (m_offset == 0 && rest > 0) ? rest : kPiece;
}

int BinDataReader::readNext(char *buffer)
{
    const int n = nextLength();
    if (n == 0)
        return 0;
    m_records.readPicture(m_offset, buffer, n);
    // Moved only after the read, so a throw leaves the offset unchanged.
    m_offset += n;
    return n;
}
