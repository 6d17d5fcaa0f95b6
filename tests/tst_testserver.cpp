// The throwaway server the server tests share, as they rely on it: reached
// at the address its start wrote, a database of one's own per test, the
// statement statistics loaded, and one role that must give its password.

#include "TestServer.h"

#include <libpq-fe.h>

#include <QTest>

// Each slot gets a connection URI from TestServer and checks the server behind it, by SQL whose
// rows come back as lists of strings, or by libpq directly where a refused connection is the
// expected result.
class TstTestServer : public QObject
{
    Q_OBJECT

private slots:
    void serverIsPostgres15WithStatementStatistics()
    {
        // Integer division drops the minor version: 150004 / 10000 gives 15.
        const QList<QStringList> rows = TestServer::run(
            TestServer::adminUri(),
            QStringLiteral("SELECT current_setting('server_version_num')::int / 10000, "
                           "current_setting('shared_preload_libraries'), "
                           "(SELECT count(*) FROM pg_extension WHERE extname = 'pg_stat_statements')"));
        QCOMPARE(rows, (QList<QStringList>{{QStringLiteral("15"), QStringLiteral("pg_stat_statements"),
                                            QStringLiteral("1")}}));
    }

    void freshDatabasesAreEmptyUtf8AndApart()
    {
        // Both calls pass the same label, so the label alone cannot make the two URIs differ.
        const QString first = TestServer::freshDatabase(QStringLiteral("apart"));
        const QString second = TestServer::freshDatabase(QStringLiteral("apart"));
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        TestServer::run(first, QStringLiteral("CREATE TABLE only_here (n int)"));
        const QString tablesAndEncoding = QStringLiteral(
            "SELECT (SELECT count(*) FROM pg_tables WHERE schemaname = 'public'), pg_encoding_to_char(encoding) "
            "FROM pg_database WHERE datname = current_database()");
        // The table made through the first URI counts 1 here and 0 below; one shared database
        // would give 1 twice.
        QCOMPARE(TestServer::run(first, tablesAndEncoding),
                 (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("UTF8")}}));
        QCOMPARE(TestServer::run(second, tablesAndEncoding),
                 (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("UTF8")}}));
    }

    void passwordRoleNeedsItsPassword()
    {
        const QString uri = TestServer::asPasswordRole(TestServer::freshDatabase(QStringLiteral("password")));
        qunsetenv("PGPASSWORD");
        qunsetenv("PGPASSFILE");
        // With the variable merely unset, libpq would fall back to the password file in the home
        // folder, and a matching entry there could let the connection succeed.
        qputenv("PGPASSFILE", QByteArrayLiteral("/nonexistent/pgpass"));
        PGconn *without = PQconnectdb(uri.toUtf8().constData());
        QCOMPARE(PQstatus(without), CONNECTION_BAD);
        // An unreachable server is CONNECTION_BAD too; this is 1 only when the server asked for a
        // password and none was available.
        QCOMPARE(PQconnectionNeedsPassword(without), 1);
        // libpq needs PQfinish even after a failed connection, to free the object.
        PQfinish(without);

        // The password goes in unescaped and opens the query part, so the URI must not have one
        // already.
        const QByteArray withPassword =
            (uri + QStringLiteral("?password=") + TestServer::passwordRolePassword()).toUtf8();
        PGconn *with = PQconnectdb(withPassword.constData());
        QCOMPARE(PQstatus(with), CONNECTION_OK);
        QCOMPARE(QString::fromUtf8(PQuser(with)), QStringLiteral("velmoro_pw"));
        PQfinish(with);
    }
};

QTEST_GUILESS_MAIN(TstTestServer)
#include "tst_testserver.moc"
