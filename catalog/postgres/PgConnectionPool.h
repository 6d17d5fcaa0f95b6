#pragma once

#include <QString>

#include <memory>

class PgConnection;

// The process's idle connections to server catalogs, a few per address and
// password, so that a command does not log in again (a login costs a round
// trip or more and the server's fork), and the passwords the window was
// given (kept in memory only). Thread-safe.
class PgConnectionPool
{
public:
    // A connection to uri's catalog: an idle one that is still alive, else a
    // new one (with the password remembered for uri). The caller owns it
    // until it gives it back. Throws AppError as PgConnection::connect.
    static std::unique_ptr<PgConnection> acquire(const QString &uri);
    // Takes a connection back: kept for the next command when it is alive
    // and no transaction is open (an open one is rolled back first), else
    // closed. Never throws.
    static void release(std::unique_ptr<PgConnection> connection) noexcept;

    // Remembers password for connections to uri (an empty one forgets it).
    static void rememberPassword(const QString &uri, const QString &password);
    static QString password(const QString &uri);
};
