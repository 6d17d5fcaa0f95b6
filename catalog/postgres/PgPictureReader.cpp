#include "catalog/postgres/PgPictureReader.h"

#include "app/AppError.h"
#include "catalog/postgres/PgConnection.h"

#include <libpq-fe.h>

#include <cstring>

// substring() of a bytea stored EXTERNAL (uncompressed, out of line) reads
// only the toast chunks of the slice, so a slice costs its own pages and a
// round trip whatever the picture's length. Rejected: one SELECT of the
// whole bytea (the picture whole in memory twice, in libpq and the caller);
// large objects (bytes apart from the record, kept by no foreign key, left
// behind by a delete from another tool).

namespace {

const QString kSource = QStringLiteral("PgPictureReader");

} // namespace

PgPictureReader::~PgPictureReader()
{
    close();
}

qint64 PgPictureReader::open(qint64 id)
{
    close();
    if (m_conn.activeReader && m_conn.activeReader != this)
        m_conn.activeReader->close();
    // The length and the first slice in one statement: one statement is one
    // snapshot, so a picture of one slice (most photographs) is read whole
    // in one round trip, without a transaction. A longer one is read again
    // from its length on inside a REPEATABLE READ transaction of its own
    // (two more round trips and its first slice read twice, a few per cent
    // of a picture longer than a slice), so that its slices are of one
    // version. Inside a caller's transaction its snapshot rules.
    const bool own = m_conn.idle();
    const QByteArray key = QByteArray::number(id);
    try {
        qint64 size = first(key);
        if (own && size > kSlice) {
            m_conn.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            m_ownTransaction = true;
            m_conn.activeReader = this;
            size = first(key);
        }
        m_id = id;
        m_size = size;
    } catch (...) {
        close();
        throw;
    }
    return m_size;
}

qint64 PgPictureReader::first(const QByteArray &key)
{
    const PgResult found = m_conn.exec("SELECT octet_length(b.bytes)::bigint, substring(b.bytes FROM 1 FOR $2)"
                                       " FROM images i LEFT JOIN images_bin b ON b.id = i.id WHERE i.id = $1",
                                       {key, QByteArray::number(kSlice)});
    if (found.rows() == 0)
        throw AppError(AppError::NoCurrentRecord, kSource, QStringLiteral("The record has been deleted."));
    const qint64 size = found.integer(0, 0);
    m_slice = found.bytes(0, 1).toByteArray();
    m_sliceAt = 0;
    if (m_slice.size() != qMin<qint64>(size, kSlice))
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("The picture of record %1 cannot be read: it has changed or gone.")
                           .arg(QString::fromLatin1(key)));
    return size;
}

void PgPictureReader::read(qint64 offset, char *buffer, int count)
{
    if (count <= 0)
        return;
    if (m_id < 0)
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("The picture is no longer open for reading (another picture was read meanwhile)."));
    if (offset < 0 || offset + count > m_size)
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("The picture holds %1 bytes; %2 from %3 were asked for.")
                           .arg(m_size)
                           .arg(count)
                           .arg(offset));
    if (offset < m_sliceAt || offset + count > m_sliceAt + m_slice.size())
        fetch(offset, count);
    std::memcpy(buffer, m_slice.constData() + (offset - m_sliceAt), size_t(count));
    if (offset + count == m_size)
        close(); // the last byte: the snapshot is no longer needed
}

void PgPictureReader::fetch(qint64 offset, int count)
{
    const qint64 length = qMin(m_size - offset, qMax<qint64>(count, kSlice));
    const PgResult slice = m_conn.exec("SELECT substring(bytes FROM $2 FOR $3) FROM images_bin WHERE id = $1",
                                       {QByteArray::number(m_id), QByteArray::number(offset + 1),
                                        QByteArray::number(length)});
    if (slice.rows() != 1 || slice.bytes(0, 0).size() != length) {
        const qint64 id = m_id;
        close();
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("The picture of record %1 cannot be read from %2: it has changed or gone.")
                           .arg(id)
                           .arg(offset));
    }
    m_slice = slice.bytes(0, 0).toByteArray();
    m_sliceAt = offset;
}

void PgPictureReader::close() noexcept
{
    if (m_ownTransaction && m_conn.activeReader == this) {
        m_conn.activeReader = nullptr;
        if (!m_conn.idle() && PQstatus(m_conn.handle()) == CONNECTION_OK)
            PQclear(PQexec(m_conn.handle(), "COMMIT"));
    }
    m_ownTransaction = false;
    m_id = -1;
    m_slice.clear();
}
