#include "catalog/postgres/PgBatch.h"

#include "app/AppError.h"
#include "catalog/postgres/PgConnection.h"

#include <libpq-fe.h>

PgBatch::PgBatch(PgConnection &conn, const std::optional<QString> &categoryKey, qint64 after, qint64 lastKey,
                 int limit)
    : m_conn(conn), m_lastKey(after), m_reader(conn)
{
    if (conn.activeReader)
        conn.activeReader->close(); // a picture's own snapshot gives way to the batch's
    m_ownTransaction = conn.idle();
    if (m_ownTransaction)
        conn.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        // A record without a category is in the scope of "" (as the file
        // backend reads a NULL category as "").
        QList<QByteArray> params{QByteArray::number(after), QByteArray::number(lastKey), QByteArray::number(limit)};
        if (categoryKey)
            params << categoryKey->toUtf8();
        const PgResult result = conn.exec(categoryKey ? "SELECT id, title, crc FROM images WHERE id > $1 AND id <= $2"
                                                        " AND coalesce(category_key, '') = $4 ORDER BY id LIMIT $3"
                                                      : "SELECT id, title, crc FROM images WHERE id > $1 AND id <= $2"
                                                        " ORDER BY id LIMIT $3",
                                          params);
        for (int r = 0; r < result.rows(); ++r)
            m_rows.push_back({result.integer(r, 0), result.text(r, 1), result.text(r, 2).trimmed()});
        m_full = limit > 0 && int(m_rows.size()) == limit;
        // A batch that is not full has looked at every key up to lastKey.
        m_lastKey = m_full ? m_rows.back().id : qMax(after, lastKey);
    } catch (...) {
        if (m_ownTransaction && PQstatus(conn.handle()) == CONNECTION_OK)
            PQclear(PQexec(conn.handle(), "ROLLBACK"));
        m_ownTransaction = false;
        throw;
    }
}

PgBatch::~PgBatch()
{
    m_reader.close();
    if (m_ownTransaction && PQstatus(m_conn.handle()) == CONNECTION_OK && !m_conn.idle())
        PQclear(PQexec(m_conn.handle(), "ROLLBACK"));
}

qint64 PgBatch::openPicture(qint64 id)
{
    try {
        return m_reader.open(id);
    } catch (const AppError &error) {
        // In the batch's snapshot its own records are there; one that is not
        // (read in a caller's write transaction after a delete) holds no
        // picture.
        if (error.number() == AppError::NoCurrentRecord)
            return 0;
        throw;
    }
}

void PgBatch::readPicture(char *buffer, int count, qint64 offset)
{
    m_reader.read(offset, buffer, count);
}

void PgBatch::finish()
{
    m_reader.close();
    if (m_ownTransaction) {
        m_ownTransaction = false;
        m_conn.run("COMMIT");
    }
}
