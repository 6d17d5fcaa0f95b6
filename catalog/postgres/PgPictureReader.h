#pragma once

#include <QByteArray>
#include <QString>

class PgConnection;

// Reads one picture after another of a server catalog in slices. Outside a
// transaction of the caller's (a write, a bulk batch) a picture of one slice
// is read with its length in one statement, and a longer one inside a
// REPEATABLE READ transaction of its own, from its size to its last byte, so
// that a picture another program replaces meanwhile reads as the old bytes
// or the new, whole, never stitched from the two. The transaction
// ends at the last byte, at the next open, at close() or when the reader
// goes: a caller that stops halfway holds it until then. One reader holds a
// transaction on a connection at a time; another's open ends it, and the
// first reader's next read then fails rather than mix versions.
class PgPictureReader
{
public:
    // Slices are read 1 MB at a time (callers read 32 KB pieces): a round
    // trip per megabyte.
    static constexpr int kSlice = 1 << 20;

    explicit PgPictureReader(PgConnection &conn) : m_conn(conn) {}
    ~PgPictureReader();
    PgPictureReader(const PgPictureReader &) = delete;
    PgPictureReader &operator=(const PgPictureReader &) = delete;

    // Starts on the picture of record id and answers its length: 0 when the
    // record holds none. Throws AppError NoCurrentRecord when no record has
    // the key (deleted by another program), else as the connection does.
    qint64 open(qint64 id);
    // count bytes from offset of the picture opened. Throws AppError past
    // its end, or when the connection fails.
    void read(qint64 offset, char *buffer, int count);
    // Ends the transaction, if any; the picture must be opened again.
    // Never throws (a failed COMMIT of a read-only transaction loses
    // nothing).
    void close() noexcept;

    bool isOpen() const { return m_id >= 0; }
    qint64 id() const { return m_id; }

private:
    void fetch(qint64 offset, int count);

    // Reads the picture's length and first slice (into m_slice) in one
    // statement; NoCurrentRecord when no record has the key.
    qint64 first(const QByteArray &key);

    PgConnection &m_conn;
    qint64 m_id = -1;
    qint64 m_size = 0;
    bool m_ownTransaction = false;
    QByteArray m_slice;
    qint64 m_sliceAt = 0;
};
