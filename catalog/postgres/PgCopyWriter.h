#pragma once

#include <QtGlobal>

#include <functional>

class PgConnection;

// Stores a picture's bytes as the images_bin row of record id with one
// binary COPY ... FROM STDIN, streamed: the bytes come from fill piece by
// piece (the length modulo 32768 first when not 0, then pieces of 32768)
// and go out as they come, so that memory holds one piece and libpq's send
// buffer, never the picture. Runs in the caller's transaction. A throw from
// fill ends the COPY with an error (the server keeps nothing of it, and the
// transaction must roll back) and is thrown on; the server's refusal
// throws AppError.
class PgCopyWriter
{
public:
    static void store(PgConnection &conn, qint64 id, qint64 length,
                      const std::function<void(char *buffer, int count)> &fill);
};
