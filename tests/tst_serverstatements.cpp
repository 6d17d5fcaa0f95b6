// A listing of a server catalog costs no round trip per row: the statements
// a Details listing of 10,000 records sends, counted by the server itself
// (pg_stat_statements, every statement of the catalog's database, set-up and
// transaction statements included), stay under 1 + rows / 500.

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"
#include "TestServer.h"

#include <QTest>
#include <QUrl>

#include <cstring>

class tst_ServerStatements : public QObject
{
    Q_OBJECT
private slots:
    void detailsListingSendsFewStatements();
};

void tst_ServerStatements::detailsListingSendsFewStatements()
{
    const QString catalog = TestServer::freshCatalog(QStringLiteral("statements"));
    QVERIFY(!catalog.isEmpty());
    const QByteArray database = QUrl(catalog).path().mid(1).toUtf8();
    constexpr int kRows = 10000;
    try {
        CatalogEngine::write(catalog, [&](CatalogEngine &db) {
            for (int i = 1; i <= kRows; ++i) {
                const QByteArray bytes = QByteArray("picture ") + QByteArray::number(i);
                CatalogRecord fields;
                fields.title = QStringLiteral("p%1.jpg").arg(i);
                fields.crc = QStringLiteral("%1").arg(i, 0, 16).toUpper();
                fields.size = bytes.size();
                fields.width = 640;
                fields.height = 480;
                fields.type = QStringLiteral("jpg");
                fields.category = i % 2 ? QStringLiteral("Odd") : QStringLiteral("Even");
                (void)db.addPicture(fields, bytes.size(),
                                    [&](char *buffer, int count) { std::memcpy(buffer, bytes.constData(), size_t(count)); });
            }
        });
    } catch (const AppError &error) {
        QFAIL(qPrintable(error.description()));
    }

    // Only this database's statements are forgotten and counted: other
    // tests use the server meanwhile.
    const QString databaseOid = QStringLiteral("(SELECT oid FROM pg_database WHERE datname = $1)");
    TestServer::run(TestServer::adminUri(), QStringLiteral("SELECT pg_stat_statements_reset(0, %1, 0)").arg(databaseOid),
                    {database});

    // As the window lists the pictures in Details view (ItemListing): the
    // catalog opened, every picture listed, its count, the last and the
    // first record, then each row's fields.
    int listed = 0;
    QString lastTitle;
    try {
        auto db = CatalogEngine::open(catalog);
        const std::unique_ptr<CatalogRecords> rs = db->listing(std::nullopt);
        QCOMPARE(rs->count(), kRows);
        rs->last();
        rs->first();
        for (int i = 1; i <= rs->count(); ++i, rs->next()) {
            const CatalogRecord record = rs->record();
            if (record.title != QStringLiteral("p%1.jpg").arg(i))
                QFAIL(qPrintable(QStringLiteral("row %1 is %2").arg(i).arg(record.title)));
            lastTitle = record.title;
            ++listed;
        }
    } catch (const AppError &error) {
        QFAIL(qPrintable(error.description()));
    }
    QCOMPARE(listed, kRows);
    QCOMPARE(lastTitle, QStringLiteral("p10000.jpg"));

    const QList<QStringList> statements = TestServer::run(
        TestServer::adminUri(),
        QStringLiteral("SELECT calls, query FROM pg_stat_statements WHERE dbid = %1 ORDER BY calls DESC").arg(databaseOid),
        {database});
    int calls = 0;
    QStringList seen;
    for (const QStringList &s : statements) {
        calls += s[0].toInt();
        seen << s[0] + QStringLiteral(" x ") + s[1].simplified().left(100);
    }
    qInfo().noquote() << calls << "statements for" << kRows << "rows";
    QVERIFY2(calls > 0, "the server counted no statement of the listing");
    QVERIFY2(calls < 1 + kRows / 500,
             qPrintable(QStringLiteral("%1 statements:\n").arg(calls) + seen.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_ServerStatements)
#include "tst_serverstatements.moc"
