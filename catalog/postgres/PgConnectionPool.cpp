#include "catalog/postgres/PgConnectionPool.h"

#include "catalog/postgres/PgConnection.h"

#include <libpq-fe.h>

#include <QHash>

#include <map>
#include <mutex>
#include <vector>

// Idle connections wait in the pool keyed by address and password, so that
// a password typed since never reuses a connection made without it. At most
// kIdlePerKey stay per key: a window and its decode-ahead service use two
// or three at once; more would hold server slots for nothing. A connection
// the server ended while idle (a restart, the idle timeout) is noticed at
// acquire without a statement (PgConnection::alive) and replaced.

namespace {

constexpr int kIdlePerKey = 4;

struct Pool
{
    std::mutex mutex;
    std::map<QString, std::vector<std::unique_ptr<PgConnection>>> idle;
    QHash<QString, QString> passwords;
};

Pool &pool()
{
    static Pool instance;
    return instance;
}

QString poolKey(const QString &uri, const QString &password)
{
    return uri + QChar(0) + password;
}

} // namespace

std::unique_ptr<PgConnection> PgConnectionPool::acquire(const QString &uri)
{
    const QString secret = password(uri);
    const QString key = poolKey(uri, secret);
    for (;;) {
        std::unique_ptr<PgConnection> found;
        {
            std::lock_guard lock(pool().mutex);
            auto it = pool().idle.find(key);
            if (it == pool().idle.end() || it->second.empty())
                break;
            found = std::move(it->second.back());
            it->second.pop_back();
        }
        if (found->alive() && found->idle())
            return found;
        // A connection lost while idle is closed (outside the lock).
    }
    return PgConnection::connect(uri, secret);
}

void PgConnectionPool::release(std::unique_ptr<PgConnection> connection) noexcept
{
    if (!connection)
        return;
    try {
        if (connection->activeReader)
            return; // a reader still holds it: it closes with the connection
        if (PQstatus(connection->handle()) != CONNECTION_OK)
            return;
        if (!connection->idle()) {
            PGresult *result = PQexec(connection->handle(), "ROLLBACK");
            const bool rolledBack = result && PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
            if (!rolledBack || !connection->idle())
                return;
        }
        const QString key = poolKey(connection->uri(), connection->password());
        std::lock_guard lock(pool().mutex);
        auto &idle = pool().idle[key];
        if (int(idle.size()) < kIdlePerKey)
            idle.push_back(std::move(connection));
    } catch (...) {
        // Out of memory for the pool's bookkeeping: the connection closes.
    }
}

void PgConnectionPool::rememberPassword(const QString &uri, const QString &password)
{
    std::lock_guard lock(pool().mutex);
    if (password.isEmpty())
        pool().passwords.remove(uri);
    else
        pool().passwords.insert(uri, password);
}

QString PgConnectionPool::password(const QString &uri)
{
    std::lock_guard lock(pool().mutex);
    return pool().passwords.value(uri);
}
