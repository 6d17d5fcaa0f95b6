/*
 * Owns a libpq result and decodes its cells into Qt types. The numeric getters test for NULL, then
 * the column's format: a text cell is parsed as digits, and a binary one is read big-endian by the
 * column's type oid.
 */
#include "catalog/postgres/PgResult.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <cstring>

namespace {

// The type oids of pg_type.h the program's statements answer.
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;

} // namespace

PgResult::~PgResult()
{
    // PQclear does nothing with a null pointer, so an empty or moved-from result needs no test.
    PQclear(m_result);
}

PgResult &PgResult::operator=(PgResult &&other) noexcept
{
    // Without this test a self-move would free the result and then keep the pointer to it.
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

int PgResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

qint64 PgResult::changed() const
{
    // libpq answers the count as text, empty for a command that counts no rows, which converts to
    // 0.
    return m_result ? QByteArray(PQcmdTuples(m_result)).toLongLong() : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

qint64 PgResult::integer(int row, int column) const
{
    if (isNull(row, column))
        return 0;
    const char *value = PQgetvalue(m_result, row, column);
    // Format 0 is text and 1 is binary.
    if (PQfformat(m_result, column) == 0)
        return QByteArray(value).toLongLong();
    switch (PQftype(m_result, column)) {
    case kInt8:
        return qFromBigEndian<qint64>(value);
    case kInt4:
        return qFromBigEndian<qint32>(value);
    case kInt2:
        return qFromBigEndian<qint16>(value);
    default:
        // An oid not listed has no known width here, so its bytes are not read.
        return 0;
    }
}

double PgResult::real(int row, int column) const
{
    if (isNull(row, column))
        return 0;
    const char *value = PQgetvalue(m_result, row, column);
    if (PQfformat(m_result, column) == 0)
        return QByteArray(value).toDouble();
    if (PQftype(m_result, column) == kFloat4) {
        // The byte order is turned on an integer and the bits are then copied: 1.5 arrives as 3F
        // C0 00 00, becomes 0x3FC00000 and is read as a float.
        const quint32 bits = qFromBigEndian<quint32>(value);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    if (PQftype(m_result, column) == kFloat8) {
        const quint64 bits = qFromBigEndian<quint64>(value);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Integer columns end here and are decoded by their own width.
    return double(integer(row, column));
}

QString PgResult::text(int row, int column) const
{
    // A text's binary form is its bytes in the client encoding, UTF8.
    if (isNull(row, column))
        return QString();
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QByteArrayView PgResult::bytes(int row, int column) const
{
    // Nothing is copied: the view points into libpq's memory.
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}
