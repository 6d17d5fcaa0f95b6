/*
 * Steps through rows copied out of one statement's result and leaves the reading of pictures to a
 * PgPictureReader on the same connection. m_pos alone says which row is current, and m_pos equal
 * to the number of rows means past the end. Each move closes the reader, which also ends a
 * transaction the reader holds, so an open picture belongs to the row it was opened on.
 */
#include "catalog/postgres/PgRecords.h"

#include "app/AppError.h"
#include "catalog/postgres/PgConnection.h"

namespace {

const QString kSource = QStringLiteral("PgRecords");

} // namespace

PgRecords::PgRecords(PgConnection &conn, const char *sql, const QList<QByteArray> &params) : m_reader(conn)
{
    const PgResult result = conn.exec(sql, params);
    m_rows.reserve(size_t(result.rows()));
    for (int r = 0; r < result.rows(); ++r)
        m_rows.push_back(fromRow(result, r));
}

CatalogRecord PgRecords::fromRow(const PgResult &result, int row)
{
    CatalogRecord record;
    record.id = result.integer(row, 0);
    record.title = result.text(row, 1);
    record.crc = result.text(row, 2);
    // The getters answer 0 for a NULL, so a NULL is skipped here and the field keeps its default.
    if (!result.isNull(row, 3))
        record.size = result.integer(row, 3);
    if (!result.isNull(row, 4))
        record.width = float(result.real(row, 4));
    if (!result.isNull(row, 5))
        record.height = float(result.real(row, 5));
    record.type = result.text(row, 6);
    record.category = result.text(row, 7);
    return record;
}

void PgRecords::moved()
{
    m_reader.close();
}

void PgRecords::first()
{
    m_pos = 0;
    moved();
}

void PgRecords::last()
{
    // On an empty set size() - 1 would wrap round to the largest size_t, so the position stays 0,
    // which atEnd() reads as the end.
    m_pos = m_rows.empty() ? 0 : m_rows.size() - 1;
    moved();
}

void PgRecords::next()
{
    if (m_pos < m_rows.size())
        ++m_pos;
    moved();
}

qint64 PgRecords::keyAhead(int steps) const
{
    // A negative count would turn into a huge one in the cast to size_t.
    if (steps < 0)
        return -1;
    // With 5 rows and m_pos 3, steps 1 answers the key of row 4, and steps 2 gives 5, past the
    // end, so -1.
    const size_t at = m_pos + size_t(steps);
    return at < m_rows.size() ? m_rows[at].id : -1;
}

CatalogRecord PgRecords::record() const
{
    if (atEnd())
        throw AppError(AppError::NoCurrentRecord, kSource, QStringLiteral("No current record."));
    return m_rows[m_pos];
}

qint64 PgRecords::pictureSize()
{
    if (atEnd())
        throw AppError(AppError::NoCurrentRecord, kSource, QStringLiteral("No current record."));
    // Every call opens the picture afresh, so the length is the server's answer and not the row's
    // size field.
    return m_reader.open(m_rows[m_pos].id);
}

void PgRecords::readPicture(qint64 offset, char *buffer, int count)
{
    if (atEnd())
        throw AppError(AppError::NoCurrentRecord, kSource, QStringLiteral("No current record."));
    // A reading from the start opens the picture again (a second pass, or
    // one without pictureSize first); one in the middle never does, so
    // that it cannot go on in another version of the picture.
    if (m_reader.id() != m_rows[m_pos].id && offset == 0) // a closed reader's id is -1
        m_reader.open(m_rows[m_pos].id);
    m_reader.read(offset, buffer, count);
}
