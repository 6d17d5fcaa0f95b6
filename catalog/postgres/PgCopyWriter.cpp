#include "catalog/postgres/PgCopyWriter.h"

#include "app/AppError.h"
#include "catalog/postgres/PgConnection.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <vector>

// The binary COPY format (PostgreSQL's documentation, "Binary Format"): an
// 11-byte signature, flags and header-extension length (int32 each), then
// per tuple a field count (int16) and per field its length (int32) and
// bytes, all in network order, and a trailer of -1 (int16). Rejected: a
// bytea parameter of an INSERT, which libpq needs whole in memory (and the
// text form escapes it to about twice its size).

namespace {

const QString kSource = QStringLiteral("PgCopyWriter");
constexpr int kPiece = 32768;

template <typename T>
void append(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Sends data, or throws with libpq's words.
void send(PgConnection &conn, const char *data, int count)
{
    if (PQputCopyData(conn.handle(), data, count) != 1)
        throw AppError(PQstatus(conn.handle()) == CONNECTION_OK ? AppError::CatalogEngine : AppError::Unreachable,
                       kSource,
                       QStringLiteral("The picture could not be sent to the server catalog %1: %2")
                           .arg(conn.shownName(), PgConnection::messageText(PQerrorMessage(conn.handle()))));
}

// The results that follow the end of a COPY; throws for a failed one.
void finish(PgConnection &conn)
{
    bool failed = false;
    PgResult failure;
    while (PGresult *raw = PQgetResult(conn.handle())) {
        PgResult result(raw);
        if (PQresultStatus(raw) != PGRES_COMMAND_OK && !failed) {
            failed = true;
            failure = std::move(result);
        }
    }
    if (failed)
        conn.fail(failure, kSource);
    if (PQstatus(conn.handle()) != CONNECTION_OK)
        conn.fail(PgResult(), kSource);
}

} // namespace

void PgCopyWriter::store(PgConnection &conn, qint64 id, qint64 length,
                         const std::function<void(char *buffer, int count)> &fill)
{
    conn.exec("COPY images_bin (id, bytes) FROM STDIN (FORMAT binary)", {}, false);
    try {
        QByteArray head("PGCOPY\n\377\r\n\0", 11);
        append<qint32>(head, 0); // flags
        append<qint32>(head, 0); // header extension
        append<qint16>(head, 2); // fields of the one tuple
        append<qint32>(head, 8);
        append<qint64>(head, id);
        append<qint32>(head, qint32(length));
        send(conn, head.constData(), int(head.size()));

        std::vector<char> piece(kPiece);
        qint64 sent = 0;
        while (sent < length) {
            const int n = (sent == 0 && length % kPiece != 0) ? int(length % kPiece) : kPiece;
            fill(piece.data(), n);
            send(conn, piece.data(), n);
            sent += n;
        }
        QByteArray trailer;
        append<qint16>(trailer, -1);
        send(conn, trailer.constData(), int(trailer.size()));
    } catch (...) {
        // The server discards the COPY; its error result is read here so
        // that the connection is ready for the caller's ROLLBACK.
        if (PQputCopyEnd(conn.handle(), "the picture's bytes could not be read") == 1) {
            while (PGresult *raw = PQgetResult(conn.handle()))
                PQclear(raw);
        }
        throw;
    }
    if (PQputCopyEnd(conn.handle(), nullptr) != 1)
        conn.fail(PgResult(), kSource);
    finish(conn);
}
