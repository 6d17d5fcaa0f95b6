/*
 * Turns the current position of a Recordset into a CatalogRecord and streams that record's BinData
 * in pieces. A keyed set goes through the ListingReader, any other set field by field.
 */
#include "catalog/sqlite/SqliteRecords.h"

#include "app/AppError.h"

namespace {

const QString kBinData = QStringLiteral("BinData");

} // namespace

CatalogRecord SqliteRecords::record() const
{
    if (m_rs.isKeyed()) {
        const qint64 id = m_rs.KeyAhead(0);
        if (id < 0)
            throw AppError(AppError::NoCurrentRecord, QStringLiteral("Recordset"), QStringLiteral("No current record."));
        // The reader gets the current key and a callback for the keys after it, so it needs no
        // hold on the Recordset itself.
        return m_reader.record(id, [this](int steps) { return m_rs.KeyAhead(steps); });
    }
    CatalogRecord record;
    record.id = m_rs.Fields(QStringLiteral("id")).toLongLong();
    record.title = m_rs.Fields(QStringLiteral("title")).toString();
    record.crc = m_rs.Fields(QStringLiteral("crc")).toString();
    const QVariant size = m_rs.Fields(QStringLiteral("size"));
    // toLongLong() would turn a NULL into 0; skipping it leaves size as CatalogRecord made it.
    // Width and height follow the same rule.
    if (!size.isNull())
        record.size = size.toLongLong();
    const QVariant width = m_rs.Fields(QStringLiteral("width"));
    if (!width.isNull())
        record.width = width.toFloat();
    const QVariant height = m_rs.Fields(QStringLiteral("height"));
    if (!height.isNull())
        record.height = height.toFloat();
    record.type = m_rs.Fields(QStringLiteral("type")).toString();
    record.category = m_rs.Fields(QStringLiteral("category")).toString();
    return record;
}

qint64 SqliteRecords::pictureSize()
{
    return m_rs.FieldSize(kBinData);
}

void SqliteRecords::readPicture(qint64 offset, char *buffer, int count)
{
    m_rs.ReadChunk(kBinData, offset, buffer, count);
}
