// Several desktops on one server catalog at once, each scenario driven step
// by step with two connections (two threads, or two programs): imports of
// one folder racing file by file, an edit meeting another desktop's delete,
// a picture replaced while another desktop extracts it, a connection ended
// by the server in the middle of an import, and the server restarted in the
// middle of a session.

#include "app/AppError.h"
#include "catalog/BatchRename.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportBatch.h"
#include "catalog/ImportFile.h"
#include "catalog/ItemEdits.h"
#include "catalog/PictureExtraction.h"
#include "catalog/StoredPicture.h"
#include "catalog/modDatabaseFunc.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>

#include <sys/stat.h>

namespace {

QString databaseOf(const QString &uri)
{
    return QUrl(uri).path().mid(1);
}

// Ends, as the server's administrator would, every connection to the
// catalog's database but the caller's own, waiting until each is gone.
int endConnections(const QString &uri)
{
    const QList<QStringList> rows = TestServer::run(
        TestServer::adminUri(),
        QStringLiteral("SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
                       "WHERE datname = $1 AND pid <> pg_backend_pid()"),
        {databaseOf(uri).toUtf8()});
    return rows.isEmpty() ? -1 : rows[0][0].toInt();
}

// Stores a record with these bytes through the engine's interface.
qint64 store(const QString &catalog, const QString &title, const QString &category, const QByteArray &bytes)
{
    qint64 id = -1;
    CatalogEngine::write(catalog, [&](CatalogEngine &db) {
        CatalogRecord fields;
        fields.title = title;
        fields.crc = ZlibChecksumText(bytes);
        fields.size = bytes.size();
        fields.type = QStringLiteral("bmp");
        fields.category = category;
        qint64 at = 0;
        id = db.addPicture(fields, bytes.size(), [&](char *buffer, int count) {
            std::memcpy(buffer, bytes.constData() + at, size_t(count));
            at += count;
        });
    });
    return id;
}

QStringList titlesOf(const QString &catalog)
{
    auto db = CatalogEngine::open(catalog);
    std::unique_ptr<CatalogRecords> all = db->listing(std::nullopt);
    QStringList titles;
    for (all->first(); !all->atEnd(); all->next())
        titles << all->record().title;
    return titles;
}

qint64 records(const QString &catalog)
{
    return CatalogEngine::open(catalog)->counts().records;
}

// A server of the test's own (the shared one serves other tests meanwhile),
// started and stopped with the tests' scripts. Its state lies beside the
// shared server's, so that the run's end stops it too should the test crash
// before it does.
class OwnServer
{
public:
    explicit OwnServer(const QString &name)
        : m_state(QFileInfo(QStringLiteral(VELMORO_TEST_PGURI_FILE)).absolutePath()
                  + QStringLiteral("/%1-%2").arg(name).arg(QCoreApplication::applicationPid()))
    {
        m_problem = script("start.sh");
    }
    ~OwnServer() { (void)script("stop.sh"); }
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    // Why the server did not start; empty when it did.
    const QString &problem() const { return m_problem; }
    // Restarts it (pg_ctl restart): empty when done, else why not.
    QString restart() const { return script("restart.sh"); }

    // A new, empty catalog in a database of that name ([a-z_] only) there.
    QString catalog(const QString &database) const
    {
        const QString admin = QString::fromUtf8(ReadFile(m_state + QStringLiteral("/uri"))).trimmed();
        TestServer::run(admin, QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(database));
        QUrl url(admin);
        url.setPath(QLatin1Char('/') + database);
        CatalogEngine::create(url.toString(), QString(), false);
        return url.toString();
    }

private:
    QString script(const char *name) const
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(VELMORO_PG_SCRIPTS) + QLatin1Char('/') + QLatin1String(name), m_state});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString::fromLocal8Bit(p.readAllStandardError()) + QStringLiteral(" (%1 failed)").arg(QLatin1String(name));
        return QString();
    }

    QString m_state;
    QString m_problem;
};

} // namespace

class tst_ServerDesktops : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void twoImportsOfOneFolderStoreEachPictureOnce();
    void twoImportCommandsAtOnceStoreEachPictureOnce();
    void editMeetsAnotherDesktopsDelete();
    void pictureReplacedWhileAnotherDesktopExtractsIt();
    void connectionEndedMidImportStoresNothingAndKeepsTheSource();
    void serverRestartedMidSession();
    void idleConnectionsGoneWithRestart();

private:
    // n pictures in the folder "in" of the test's folder, in name order.
    QStringList makePictures(int n);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ServerDesktops::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QStringList tst_ServerDesktops::makePictures(int n)
{
    QDir(m_dir->path()).mkpath(QStringLiteral("in"));
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString path = m_dir->filePath(QStringLiteral("in/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        MakePicture(path, QSize(24 + i, 16), 100 + i, "JPEG");
        paths << path;
    }
    return paths;
}

// Two desktops import the same files in the same order, meeting before
// every file, so that each file's duplicate check and store run at once on
// both: every picture is stored once, and the other desktop meets it as a
// duplicate.
void tst_ServerDesktops::twoImportsOfOneFolderStoreEachPictureOnce()
{
    const QString catalog = TestServer::freshCatalog(QStringLiteral("race"));
    QVERIFY(!catalog.isEmpty());
    const QStringList paths = makePictures(8);

    std::barrier meet(2);
    ImportSummary summaries[2];
    auto desktop = [&](int n) {
        ImportBatch::Options options;
        options.category = [] { return QStringLiteral("Race"); };
        ImportBatch::Callbacks callbacks;
        callbacks.starting = [&](int, const QString &) { meet.arrive_and_wait(); };
        summaries[n] = ImportBatch(catalog, options, callbacks).run(paths);
        // A desktop that ends early leaves the other to go on alone.
        meet.arrive_and_drop();
    };
    std::thread first(desktop, 0);
    std::thread second(desktop, 1);
    first.join();
    second.join();

    QCOMPARE(summaries[0].stored + summaries[1].stored, 8);
    QCOMPARE(summaries[0].duplicates + summaries[1].duplicates, 8);
    QCOMPARE(summaries[0].skipped.size() + summaries[1].skipped.size(), 0);
    QCOMPARE(titlesOf(catalog), (QStringList{QStringLiteral("p00.jpg"), QStringLiteral("p01.jpg"), QStringLiteral("p02.jpg"),
                                             QStringLiteral("p03.jpg"), QStringLiteral("p04.jpg"), QStringLiteral("p05.jpg"),
                                             QStringLiteral("p06.jpg"), QStringLiteral("p07.jpg")}));
}

// The same with two "velmoro import" programs started at once.
void tst_ServerDesktops::twoImportCommandsAtOnceStoreEachPictureOnce()
{
    const QString catalog = TestServer::freshCatalog(QStringLiteral("race_cli"));
    QVERIFY(!catalog.isEmpty());
    const QStringList paths = makePictures(12);
    QProcess programs[2];
    for (QProcess &p : programs)
        p.start(QStringLiteral(VELMORO_CLI), QStringList{QStringLiteral("--catalog"), catalog, QStringLiteral("import"),
                                                         QStringLiteral("--category"), QStringLiteral("Race")}
                                                 + paths);
    int stored = 0;
    int duplicates = 0;
    for (QProcess &p : programs) {
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            stored += line.startsWith("stored\t");
            duplicates += line.startsWith("duplicate\t");
        }
    }
    QCOMPARE(stored, 12);
    QCOMPARE(duplicates, 12);
    QCOMPARE(records(catalog), 12);
    QCOMPARE(titlesOf(catalog).size(), 12);
    QCOMPARE(titlesOf(catalog).removeDuplicates(), 0);
}

// Desktop A lists a category; desktop B deletes A's first row's record;
// every change A then makes to that row meets a missing record, as on a
// file catalog, and changes to the other rows go on.
void tst_ServerDesktops::editMeetsAnotherDesktopsDelete()
{
    const QString catalog = TestServer::freshCatalog(QStringLiteral("edit_delete"));
    QVERIFY(!catalog.isEmpty());
    store(catalog, QStringLiteral("a.bmp"), QStringLiteral("Cats"), QByteArray("bytes of a"));
    store(catalog, QStringLiteral("b.bmp"), QStringLiteral("Cats"), QByteArray("bytes of b"));

    // Desktop A's listing.
    QList<BatchRenameRow> rows;
    QList<RecordStamp> stamps;
    {
        auto db = CatalogEngine::open(catalog);
        std::unique_ptr<CatalogRecords> listed = db->listing(QStringLiteral("cats"));
        for (listed->first(); !listed->atEnd(); listed->next()) {
            const CatalogRecord r = listed->record();
            rows << BatchRenameRow{r.id, r.title, r.type, true};
            stamps << RecordStamp{r.crc, r.size.value_or(0)};
        }
    }
    QCOMPARE(rows.size(), 2);
    const qint64 gone = rows[0].id;

    // Desktop B.
    QVERIFY(DeleteRecordById(catalog, gone));

    // Desktop A again.
    QStringList got;
    got << QStringLiteral("rename by key: %1").arg(RenameRecordById(catalog, gone, QStringLiteral("x.bmp")) ? "done" : "missing");
    got << QStringLiteral("rename stamped: %1").arg(int(RenameRecordStamped(catalog, gone, stamps[0], QStringLiteral("x.bmp"))));
    got << QStringLiteral("delete stamped: %1").arg(int(DeleteRecordStamped(catalog, gone, stamps[0])));
    got << QStringLiteral("delete by key: %1").arg(DeleteRecordById(catalog, gone) ? "done" : "missing");
    const BatchRenameResult batch = RenameBatch(catalog, rows, {QStringLiteral("cat"), QStringLiteral("1"), false, false});
    got << QStringLiteral("batch: status %1, renamed %2, not found %3, outcomes %4 %5")
               .arg(int(batch.status)).arg(batch.renamed).arg(batch.notFound)
               .arg(int(batch.outcomes.value(0, BatchRenameResult::Skipped)))
               .arg(int(batch.outcomes.value(1, BatchRenameResult::Skipped)));
    got << titlesOf(catalog);
    QCOMPARE(got, (QStringList{QStringLiteral("rename by key: missing"), QStringLiteral("rename stamped: 1"),
                               QStringLiteral("delete stamped: 1"), QStringLiteral("delete by key: missing"),
                               QStringLiteral("batch: status 0, renamed 1, not found 1, outcomes 2 1"),
                               QStringLiteral("cat0002.bmp")}));
}

// Desktop A extracts a picture of 3 MB into a pipe the test reads; once
// the first bytes have come out (A has read part of the picture from the
// server and waits for the pipe), desktop B replaces the record's picture
// under the same key. A's file holds the old or the new picture whole, never
// pieces of both, and is not taken for damaged.
void tst_ServerDesktops::pictureReplacedWhileAnotherDesktopExtractsIt()
{
    const QString catalog = TestServer::freshCatalog(QStringLiteral("replace"));
    QVERIFY(!catalog.isEmpty());
    const QByteArray before = NoiseBmp(1024, 1024, 7);  // 3 MB
    const QByteArray after = NoiseBmp(1000, 1024, 8);
    QVERIFY(before.size() > 3000000 && after.size() != before.size());
    const qint64 id = store(catalog, QStringLiteral("photo.bmp"), QStringLiteral("Pets"), before);

    const QString pipe = m_dir->filePath(QStringLiteral("picture.pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    std::atomic<int> status{-1};
    std::thread reader([&] {
        status = int(ExtractPictureById(catalog, id, pipe, QStringLiteral("photo.bmp"), ExtractTarget::TemporaryFile).status);
    });
    auto joinReader = qScopeGuard([&] { reader.join(); });
    QFile out(pipe);
    QVERIFY(out.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QByteArray got = out.read(65536);
    QCOMPARE(got.size(), 65536);

    std::atomic<bool> replaced{false};
    std::thread writer([&] {
        try {
            CatalogEngine::write(catalog, [&](CatalogEngine &db) {
                if (!db.deleteRecord(id))
                    throw AppError(AppError::NoCurrentRecord, QStringLiteral("test"), QStringLiteral("no record to replace"));
                CatalogRecord fields;
                fields.id = id;
                fields.title = QStringLiteral("photo.bmp");
                fields.crc = ZlibChecksumText(after);
                fields.size = after.size();
                fields.type = QStringLiteral("bmp");
                fields.category = QStringLiteral("Pets");
                qint64 at = 0;
                db.addCopy(fields, after.size(), [&](char *buffer, int count) {
                    std::memcpy(buffer, after.constData() + at, size_t(count));
                    at += count;
                });
            });
        } catch (const AppError &error) {
            qWarning() << "the replacement failed:" << error.description();
        }
        replaced = true;
    });
    auto joinWriter = qScopeGuard([&] { writer.join(); });
    // B's commit, or B waiting on a lock A holds: then A's picture stays
    // the old one until A is done.
    auto waitsOnLock = [&] {
        return TestServer::run(TestServer::adminUri(),
                               QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = $1 "
                                              "AND wait_event_type = 'Lock'"),
                               {databaseOf(catalog).toUtf8()})
                   .value(0).value(0) != QLatin1String("0");
    };
    QTRY_VERIFY_WITH_TIMEOUT(replaced || waitsOnLock(), 30000);

    for (;;) {
        const QByteArray more = out.read(1 << 20);
        if (more.isEmpty())
            break;
        got += more;
    }
    out.close();
    joinReader.dismiss();
    reader.join();
    joinWriter.dismiss();
    writer.join();
    QCOMPARE(status.load(), int(ExtractResult::Written));
    QVERIFY2(got == before || got == after,
             qPrintable(QStringLiteral("%1 bytes, neither picture whole").arg(got.size())));

    // A's next view of the picture is the new one.
    const StoredPicture now = LoadStoredPicture(catalog, id, QStringLiteral("photo.bmp"));
    QVERIFY2(now.ok(), qPrintable(now.message));
    QVERIFY(!now.damaged);
    QCOMPARE(now.image.size(), QSize(1000, 1024));
}

// The server ends the import's connection while the picture's pieces are
// streamed in: nothing of the record stays, the source file stays on disk
// although it was to be deleted, and the next import connects again.
void tst_ServerDesktops::connectionEndedMidImportStoresNothingAndKeepsTheSource()
{
    const QString catalog = TestServer::freshCatalog(QStringLiteral("ended"));
    QVERIFY(!catalog.isEmpty());
    const QString source = m_dir->filePath(QStringLiteral("big.bmp"));
    const QByteArray bytes = MakePicture(source, QSize(1200, 900), 5, "BMP"); // about 3 MB
    QVERIFY(bytes.size() > 40 * 32768);

    ImportOptions options;
    options.category = QStringLiteral("Big");
    options.deleteSource = true;
    ImportHooks hooks;
    int pumps = 0;
    int ended = 0;
    hooks.pumpEvents = [&] {
        // The first call comes before the file is read, the next ones after
        // each piece stored: this one is in the middle of the picture.
        if (++pumps == 45)
            ended = endConnections(catalog);
    };
    const ImportOutcome broken = ImportFile(catalog, source, options, hooks);
    QVERIFY(pumps >= 45);
    QVERIFY2(ended >= 1, "no connection was ended");
    QCOMPARE(int(broken.kind), int(ImportOutcome::Skipped));
    QVERIFY(!broken.reason.isEmpty());
    QVERIFY(!broken.sourceDeleted);
    QVERIFY(QFileInfo::exists(source));
    QCOMPARE(ReadFile(source), bytes);
    QCOMPARE(records(catalog), 0);

    const ImportOutcome again = ImportFile(catalog, source, options);
    QCOMPARE(int(again.kind), int(ImportOutcome::Stored));
    QVERIFY(again.sourceDeleted);
    QCOMPARE(records(catalog), 1);
}

// A server of this test's own is restarted while a desktop holds the
// catalog open: the command that meets the lost connection reports it or
// answers rightly, and the next commands connect again and work.
void tst_ServerDesktops::serverRestartedMidSession()
{
    const OwnServer server(QStringLiteral("restart"));
    QVERIFY2(server.problem().isEmpty(), qPrintable(server.problem()));
    const QString catalog = server.catalog(QStringLiteral("restarted"));
    const qint64 id = store(catalog, QStringLiteral("a.bmp"), QStringLiteral("Before"), QByteArray("bytes of a"));

    auto held = CatalogEngine::open(catalog);
    QCOMPARE(held->categories(), QStringList{QStringLiteral("Before")});

    const QString restarted = server.restart();
    QVERIFY2(restarted.isEmpty(), qPrintable(restarted));

    // The held connection is gone: its next command says so, or connects
    // anew and answers rightly.
    try {
        QCOMPARE(held->categories(), QStringList{QStringLiteral("Before")});
    } catch (const AppError &error) {
        QVERIFY(!error.description().isEmpty());
    }
    held.reset();

    QVERIFY(RenameRecordById(catalog, id, QStringLiteral("b.bmp")));
    store(catalog, QStringLiteral("c.bmp"), QStringLiteral("After"), QByteArray("bytes of c"));
    QCOMPARE(CatalogCategories(catalog), (QStringList{QStringLiteral("After"), QStringLiteral("Before")}));
    QCOMPARE(titlesOf(catalog), (QStringList{QStringLiteral("b.bmp"), QStringLiteral("c.bmp")}));
}

// Several commands ran at once before the restart (a listing beside the
// decode-ahead service), so several connections wait idle in the pool when
// the server restarts: the first command after it, and each after that,
// connects anew rather than meeting one of the connections the server ended.
void tst_ServerDesktops::idleConnectionsGoneWithRestart()
{
    const OwnServer server(QStringLiteral("idle-restart"));
    QVERIFY2(server.problem().isEmpty(), qPrintable(server.problem()));
    const QString catalog = server.catalog(QStringLiteral("idle_restart"));
    store(catalog, QStringLiteral("a.bmp"), QStringLiteral("Before"), QByteArray("bytes of a"));
    {
        auto first = CatalogEngine::open(catalog);
        auto second = CatalogEngine::open(catalog);
        auto third = CatalogEngine::open(catalog);
        for (auto *engine : {first.get(), second.get(), third.get()})
            QCOMPARE(engine->categories(), QStringList{QStringLiteral("Before")});
    } // all three go back to the pool, idle

    const QString restarted = server.restart();
    QVERIFY2(restarted.isEmpty(), qPrintable(restarted));

    for (int command = 1; command <= 4; ++command) {
        try {
            QCOMPARE(CatalogCategories(catalog), QStringList{QStringLiteral("Before")});
        } catch (const AppError &error) {
            QFAIL(qPrintable(QStringLiteral("command %1 after the restart: %2").arg(command).arg(error.description())));
        }
    }
}

QTEST_MAIN(tst_ServerDesktops)
#include "tst_serverdesktops.moc"
