#include "catalog/postgres/PgConnection.h"

#include "catalog/postgres/PgWatch.h"
#include "catalog/postgres/ServerName.h"

#include <libpq-fe.h>

#include <vector>

// How the program connects. Everything about reaching the server is
// libpq's: the URI is expanded by libpq (expand_dbname), so host lists,
// sslmode, service files, the environment (PGHOST, PGSSLMODE, ...) and
// ~/.pgpass work as in psql. The program adds only what it needs of the
// session, all in the start-up packet, so that a connection costs no
// statement (a Details listing counts its statements, set-up included):
// - client_encoding UTF8: texts travel as the program's UTF-8.
// - idle_in_transaction_session_timeout: a desktop stopped (or its user
//   away at a prompt) inside a write transaction holds the writers' lock;
//   after a minute idle the server ends its session, its transaction rolls
//   back, and the others go on. Its next command meets a lost connection.
// - lock_timeout: a desktop stopped in the middle of a COPY is not "idle"
//   to the server and keeps the lock; the others then give up after two
//   minutes with the server's words rather than wait for ever.
// - tcp_keepalives_idle: a desktop that vanished from the network is
//   noticed in about a minute instead of the system's two hours.
// - connect_timeout of 10 seconds unless the URI or PGCONNECT_TIMEOUT
//   says otherwise (see kConnectTimeout).
// Rejected: statement_timeout, which would end a long VACUUM or the COPY of
// a large picture over a slow link.

namespace {

const QString kSource = QStringLiteral("PgConnection");

// Seconds a connection may take per host: without it libpq waits as long
// as the system's TCP does for a host that says nothing (minutes), with the
// window held at its start or its command.
const char kConnectTimeout[] = "10";

const char kSessionOptions[] = "-c idle_in_transaction_session_timeout=60000 -c lock_timeout=120000 "
                               "-c tcp_keepalives_idle=60";

// The options the user gave (the URI's "options", else PGOPTIONS), which
// ours must not replace: libpq keeps the last value of a repeated keyword.
QByteArray userOptions(const QByteArray &uri)
{
    QByteArray found;
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(uri.constData(), &message);
    PQfreemem(message);
    if (options) {
        for (const PQconninfoOption *o = options; o->keyword; ++o) {
            if (qstrcmp(o->keyword, "options") == 0 && o->val && *o->val)
                found = o->val;
        }
        PQconninfoFree(options);
    }
    if (found.isEmpty())
        found = qgetenv("PGOPTIONS");
    return found;
}

void ignoreNotice(void *, const char *) {}

QString connectionMessage(pg_conn *conn)
{
    return PgConnection::messageText(PQerrorMessage(conn));
}

} // namespace

std::unique_ptr<PgConnection> PgConnection::begin(const QString &uri, const QString &password, bool wait)
{
    const QByteArray dbname = uri.toUtf8();
    QByteArray options = userOptions(dbname);
    if (!options.isEmpty())
        options += ' ';
    options += kSessionOptions;
    // The process's token, for the change notices its commits send (see
    // PgCatalog::commit): the commit then names it without a parameter.
    options += " -c velmoro.token=" + PgWatch::processToken().toLatin1();
    const QByteArray secret = password.toUtf8();
    // Before dbname: the URI's own connect_timeout (and PGCONNECT_TIMEOUT,
    // left alone when set) win over the program's default.
    std::vector<const char *> keys;
    std::vector<const char *> values;
    if (qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT")) {
        keys.push_back("connect_timeout");
        values.push_back(kConnectTimeout);
    }
    keys.insert(keys.end(), {"dbname", "options", "client_encoding", "fallback_application_name"});
    values.insert(values.end(), {dbname.constData(), options.constData(), "UTF8", "velmoro"});
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(secret.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    pg_conn *conn = wait ? PQconnectdbParams(keys.data(), values.data(), 1)
                         : PQconnectStartParams(keys.data(), values.data(), 1);
    if (!conn)
        throw AppError(AppError::Unreachable, kSource,
                       QStringLiteral("The server catalog %1 cannot be reached: out of memory.")
                           .arg(ServerName::displayed(uri)));
    // The server's notices (a session ended by an administrator, told on an
    // idle connection) would go to stderr by libpq's default: the program
    // reports what a command meets itself, and the compaction collects the
    // warnings it needs with a receiver of its own.
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    return std::unique_ptr<PgConnection>(new PgConnection(conn, uri, password));
}

std::unique_ptr<PgConnection> PgConnection::connect(const QString &uri, const QString &password)
{
    std::unique_ptr<PgConnection> connection = begin(uri, password, true);
    connection->completed();
    return connection;
}

std::unique_ptr<PgConnection> PgConnection::start(const QString &uri, const QString &password)
{
    return begin(uri, password, false);
}

void PgConnection::completed() const
{
    pg_conn *conn = m_conn;
    const QString shown = shownName();
    const QString &password = m_password;
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = connectionMessage(conn);
        // A password the window remembered that the server refuses asks
        // for another as a missing one does.
        const bool refusedPassword = !password.isEmpty() && PQconnectionUsedPassword(conn)
            && message.contains(QLatin1String("password authentication failed"));
        if (PQconnectionNeedsPassword(conn) || refusedPassword)
            throw AppError(AppError::NeedsPassword, kSource,
                           QStringLiteral("The server of the catalog %1 asks for a password%2: %3")
                               .arg(shown, refusedPassword ? QStringLiteral(" (the one given was refused)") : QString(),
                                    message));
        throw AppError(AppError::Unreachable, kSource,
                       QStringLiteral("The server catalog %1 cannot be reached: %2").arg(shown, message));
    }
    const int version = PQserverVersion(conn);
    if (version < 130000)
        throw PgRefused(kSource, QStringLiteral("The server of the catalog %1 runs PostgreSQL %2.%3; a server catalog "
                                                "needs PostgreSQL 13 or later.")
                                     .arg(shown)
                                     .arg(version / 10000)
                                     .arg(version >= 100000 ? version % 10000 : (version / 100) % 100));
    const char *encoding = PQparameterStatus(conn, "server_encoding");
    if (!encoding || qstrcmp(encoding, "UTF8") != 0)
        throw PgRefused(kSource, QStringLiteral("The database of the catalog %1 has the encoding %2, not UTF8; a "
                                                "server catalog needs a database whose encoding is UTF8.")
                                     .arg(shown, QString::fromUtf8(encoding ? encoding : "unknown")));
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

QString PgConnection::shownName() const
{
    return ServerName::displayed(m_uri);
}

PgResult PgConnection::exec(const char *sql, const QList<QByteArray> &params, bool binary)
{
    std::vector<const char *> values;
    values.reserve(size_t(params.size()));
    for (const QByteArray &p : params)
        values.push_back(p.isNull() ? nullptr : p.constData());
    PgResult result(PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr,
                                 binary ? 1 : 0));
    const ExecStatusType status = result.get() ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
        fail(result, kSource);
    return result;
}

PgResult PgConnection::run(const char *sql)
{
    PgResult result(PQexec(m_conn, sql));
    const ExecStatusType status = result.get() ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, kSource);
    return result;
}

bool PgConnection::alive()
{
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    // Reads what has come without waiting: a server that ended the session
    // (a restart, pg_terminate_backend, the idle timeout) has sent its last
    // words and closed the socket. One read takes the words only (libpq
    // returns as soon as it got bytes); the second meets the end of the
    // stream and leaves the connection bad. Two reads of nothing cost two
    // system calls, no round trip.
    for (int read = 0; read < 2; ++read) {
        if (PQconsumeInput(m_conn) == 0)
            return false;
        while (PGnotify *n = PQnotifies(m_conn))
            PQfreemem(n);
    }
    return PQstatus(m_conn) == CONNECTION_OK;
}

QString PgConnection::messageText(const char *message)
{
    // "connection to server at ... failed: Connection refused\n\tIs the
    // server running ...?": in a message box the tab is a wide gap before a
    // sentence that belongs to the line above.
    QString text = QString::fromUtf8(message ? message : "");
    text.replace(QStringLiteral("\n\t"), QStringLiteral(" "));
    return text.trimmed();
}

bool PgConnection::idle() const
{
    return PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

void PgConnection::fail(const PgResult &result, const QString &source) const
{
    const QString shown = shownName();
    const QString message = result.get() ? messageText(PQresultErrorMessage(result.get())) : connectionMessage(m_conn);
    // A session the server ended (a restart, pg_terminate_backend, the idle
    // timeout) has closed the connection by the time its last words are
    // read: this, not the SQLSTATE, tells a lost connection.
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw AppError(AppError::Unreachable, source,
                       QStringLiteral("The connection to the server catalog %1 was lost: %2").arg(shown, message));
    const char *stateText = result.get() ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray state(stateText ? stateText : "");
    const char *primaryText = result.get() ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString primary = primaryText ? QString::fromUtf8(primaryText) : message;
    int number = AppError::CatalogEngine;
    if (state == "23505")
        number = AppError::TargetExists;
    else if (state == "53100")
        number = AppError::DiskFull;
    else if (state == "54000")
        number = AppError::TooLarge;
    else if (state == "42501" || state == "25006")
        number = AppError::NotWritable;
    throw AppError(number, source, QStringLiteral("The server catalog %1 answered: %2").arg(shown, primary));
}
