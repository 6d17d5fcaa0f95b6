/*
 * Gives tests databases of their own on one PostgreSQL server, through libpq. adminUri finds the
 * server, freshDatabase creates a database there and puts its name into the address, and
 * freshCatalog goes on to have the tables made in it. Plain SQL goes through run, which opens and
 * closes a connection per call, so a temporary table or an open transaction does not last from one
 * call to the next.
 */
#include "TestServer.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"

#include <libpq-fe.h>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QRegularExpression>
#include <QUrl>

#include <memory>
#include <vector>

namespace TestServer {

namespace {

// Recording a failure does not by itself leave the calling function, so callers still have to
// return a value. The place reported is the line below, so the message must say what went wrong.
void fail(const QString &message)
{
    QTest::qFail(message.toUtf8().constData(), __FILE__, __LINE__);
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Connection connect(const QString &uri)
{
    Connection conn(PQconnectdb(uri.toUtf8().constData()), &PQfinish);
    // libpq hands back an object even when connecting fails, and the error text lives in it: read
    // the text before the object is released.
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
        fail(QStringLiteral("the test server at %1 cannot be reached: %2")
                 .arg(uri, conn ? QString::fromUtf8(PQerrorMessage(conn.get())).trimmed() : QStringLiteral("no memory")));
        return Connection(nullptr, &PQfinish);
    }
    return conn;
}

// uri with its database replaced by database.
QString withDatabase(const QString &uri, const QString &database)
{
    // The database is the path of the address; user, host, port and options stay.
    QUrl url(uri);
    url.setPath(QLatin1Char('/') + database);
    return url.toString();
}

} // namespace

QString adminUri()
{
    QString uri = qEnvironmentVariable("VELMORO_TEST_PGURI");
#ifdef VELMORO_TEST_PGURI_FILE
    // A variable that is set but empty counts as unset.
    if (uri.isEmpty()) {
        QFile file(QStringLiteral(VELMORO_TEST_PGURI_FILE));
        if (file.open(QIODevice::ReadOnly))
            uri = QString::fromUtf8(file.readAll()).trimmed();
    }
#endif
    if (uri.isEmpty())
        fail(QStringLiteral("no test server: VELMORO_TEST_PGURI is not set and the server's start wrote no address "
                            "(run the tests through \"make test\" or ctest, which start it)"));
    return uri;
}

QString freshDatabase(const QString &tag)
{
    const QString admin = adminUri();
    if (admin.isEmpty())
        return QString();
    static QAtomicInt counter;
    // The tag "Import-1" in process 4711 gives t_import_1_4711_0 at first. The process number
    // keeps test programs running side by side apart, the counter the databases of one program.
    const QString name = QStringLiteral("t_%1_%2_%3")
                             .arg(tag.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]")), QStringLiteral("_")))
                             .arg(QCoreApplication::applicationPid())
                             .arg(counter.fetchAndAddRelaxed(1));
    // A database name cannot be a parameter; this one is made of [a-z0-9_].
    run(admin, QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'UTF8' TEMPLATE template0").arg(name));
    return withDatabase(admin, name);
}

QString freshCatalog(const QString &tag)
{
    const QString uri = freshDatabase(tag);
    if (uri.isEmpty())
        return uri;
    try {
        CatalogEngine::create(uri, QString(), false);
    } catch (const AppError &error) {
        fail(QStringLiteral("the catalog %1 cannot be made: %2").arg(uri, error.description()));
        return QString();
    }
    return uri;
}

QString asPasswordRole(const QString &uri)
{
    QUrl url(uri);
    url.setUserName(QStringLiteral("velmoro_pw"));
    return url.toString();
}

QString passwordRolePassword()
{
    // Set by tests/pg/start.sh.
    return QStringLiteral("velmoro-test-password");
}

QList<QStringList> run(const QString &uri, const QString &sql, const QList<QByteArray> &params)
{
    Connection conn = connect(uri);
    if (!conn)
        return {};
    std::vector<const char *> values;
    // The pointers reach into params, which outlives the query. A null array becomes SQL NULL, an
    // empty one an empty text.
    for (const QByteArray &p : params)
        values.push_back(p.isNull() ? nullptr : p.constData());
    Result result(PQexecParams(conn.get(), sql.toUtf8().constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0),
                  &PQclear);
    // A null result reads as a fatal error, so it takes the failure path too.
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        fail(QStringLiteral("the test server refused \"%1\": %2")
                 .arg(sql, QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed()));
        return {};
    }
    // A command that returns no rows also ends in an empty list, so emptiness alone does not tell
    // of a failure.
    QList<QStringList> rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        QStringList row;
        for (int c = 0; c < PQnfields(result.get()); ++c)
            row << (PQgetisnull(result.get(), r, c) ? QString() : QString::fromUtf8(PQgetvalue(result.get(), r, c)));
        rows << row;
    }
    return rows;
}

} // namespace TestServer
