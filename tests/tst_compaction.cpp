#include "app/AppError.h"
#include "app/modFileFunc.h"
#include "catalog/Database.h"
#include "catalog/Recordset.h"
#include "catalog/modDatabaseFunc.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

class tst_Compaction : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); m_startFolder = QDir::currentPath(); }
    void init();
    void cleanup() { QDir::setCurrent(m_startFolder); }

    void fileLengthText_data();
    void fileLengthText();
    void fileLengthTextOfFiles();
    void fileLengthTextUsesLocaleSeparator();

    void compactsSoundCatalog();
    void failuresLeaveCatalogUsable_data();
    void failuresLeaveCatalogUsable();
    void tempOnAnotherFileSystem();
    void linkedCatalogKeepsItsLink();

private:
    // A catalog with 12 records of which 9 were deleted again: free pages to reclaim.
    void fillAndThin();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_catalog;
    QString m_startFolder;
    QByteArray m_bytes;
};

void tst_Compaction::init()
{
    m_dir.reset(new QTemporaryDir);
    m_catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(m_catalog);
    QDir::setCurrent(m_dir->path());
    m_bytes = PatternBytes(60000);
}

void tst_Compaction::fillAndThin()
{
    for (int i = 0; i < 12; ++i)
        AddRecord(m_catalog, QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c%1").arg(i % 3), m_bytes);
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    for (int i = 0; i < 9; ++i, rs.MoveNext())
        rs.Delete();
}

void tst_Compaction::fileLengthText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << qint64(0) << "0B";
    QTest::newRow("600") << qint64(600) << "600B";
    QTest::newRow("1023") << qint64(1023) << "1023B";
    QTest::newRow("1024") << qint64(1024) << "1KB";
    QTest::newRow("1536") << qint64(1536) << "1.5KB";
    QTest::newRow("1056: a half to the even 2") << qint64(1056) << "1.0312KB";
    QTest::newRow("1120: a half to the even 8") << qint64(1120) << "1.0938KB";
    QTest::newRow("1025") << qint64(1025) << "1.001KB";
    QTest::newRow("3 MB") << qint64(3 * 1048576) << "3072KB";
    QTest::newRow("five million") << qint64(5000000) << "4882.8125KB";
    QTest::newRow("6 GB") << qint64(6) * 1073741824 << "6291456KB";
}

void tst_Compaction::fileLengthText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(FileLengthText(bytes), expected);
}

void tst_Compaction::fileLengthTextOfFiles()
{
    WriteFile(m_dir->filePath(QStringLiteral("six")), QByteArray(600, 'x'));
    QCOMPARE(FileLengthText(m_dir->filePath(QStringLiteral("six"))), QStringLiteral("600B"));
    QCOMPARE(FileLengthText(m_dir->filePath(QStringLiteral("missing"))), QStringLiteral("0B"));
}

void tst_Compaction::fileLengthTextUsesLocaleSeparator()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = FileLengthText(qint64(1536));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(text, QStringLiteral("1,5KB"));
}

void tst_Compaction::compactsSoundCatalog()
{
    fillAndThin();
    const QStringList titles = CatalogTitles(m_catalog);
    const qint64 before = QFileInfo(m_catalog).size();
    QStringList statuses;
    CompactCatalog(m_catalog, [&](const QString &text) { statuses << text; });

    QCOMPARE(statuses, (QStringList{QStringLiteral("Compacting Database..."),
                                    QStringLiteral("Compacting Database...   Writing database."),
                                    QStringLiteral("Checking database integrity"), QString()}));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
    QVERIFY(QFileInfo(m_catalog).size() < before / 2);
    QVERIFY(IsCatalogFile(m_catalog));
    QCOMPARE(CatalogTitles(m_catalog), titles);
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {titles.last()});
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, int(m_bytes.size())), m_bytes);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), (QStringList{QStringLiteral("images.mdb")}));
}

void tst_Compaction::failuresLeaveCatalogUsable_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("mentioned"); // a text the error must hold
    QTest::newRow("leftover temp_0000.mdb") << "leftover" << "temp_0000.mdb";
    QTest::newRow("missing catalog") << "missing" << "images.mdb";
    QTest::newRow("current folder cannot be written") << "nofolder" << "temp_0000.mdb";
    QTest::newRow("catalog is not a catalog") << "garbage" << "images.mdb";
}

void tst_Compaction::failuresLeaveCatalogUsable()
{
    QFETCH(QString, failure);
    QFETCH(QString, mentioned);
    fillAndThin();
    const QString leftover = m_dir->filePath(QStringLiteral("temp_0000.mdb"));
    if (failure == QLatin1String("leftover")) {
        WriteFile(leftover, "an earlier run's copy");
    } else if (failure == QLatin1String("missing")) {
        QFile::remove(m_catalog);
    } else if (failure == QLatin1String("garbage")) {
        WriteFile(m_catalog, QByteArray("not a catalog at all\n").repeated(300));
    } else if (failure == QLatin1String("nofolder")) {
        // A current folder that has gone: nothing can be created in it.
        QDir(m_dir->path()).mkdir(QStringLiteral("gone"));
        QDir::setCurrent(m_dir->filePath(QStringLiteral("gone")));
        QDir(m_dir->path()).rmdir(QStringLiteral("gone"));
    }
    const QByteArray before = ReadFile(m_catalog);
    QStringList statuses;
    try {
        CompactCatalog(m_catalog, [&](const QString &text) { statuses << text; });
        QFAIL("the compaction reported success");
    } catch (const AppError &error) {
        QVERIFY2(error.description().contains(mentioned), qPrintable(error.description()));
    }
    QCOMPARE(ReadFile(m_catalog), before);
    QCOMPARE(statuses.last(), QString());
    if (failure == QLatin1String("leftover"))
        QCOMPARE(ReadFile(leftover), QByteArray("an earlier run's copy")); // never ours to delete
    else
        QVERIFY(!QFileInfo::exists(leftover));
    if (failure == QLatin1String("nofolder"))
        QCOMPARE(CatalogTitles(m_catalog).size(), 3);
}

void tst_Compaction::tempOnAnotherFileSystem()
{
    const QStorageInfo catalogVolume(m_dir->path());
    QString otherRoot;
    for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/run/user"), QStringLiteral("/tmp")}) {
        const QStorageInfo volume(candidate);
        if (QFileInfo(candidate).isWritable() && volume.isValid() && volume.device() != catalogVolume.device()) {
            otherRoot = candidate;
            break;
        }
    }
    if (otherRoot.isEmpty())
        QSKIP("no second writable file system here");
    QTemporaryDir other(otherRoot + QStringLiteral("/velmoro-XXXXXX"));
    QVERIFY(other.isValid());
    QDir::setCurrent(other.path());
    fillAndThin();
    const QStringList titles = CatalogTitles(m_catalog);
    CompactCatalog(m_catalog, {});
    QCOMPARE(CatalogTitles(m_catalog), titles);
    QCOMPARE(QDir(other.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), (QStringList{QStringLiteral("images.mdb")}));
}

void tst_Compaction::linkedCatalogKeepsItsLink()
{
    fillAndThin();
    const QString link = m_dir->filePath(QStringLiteral("link.mdb"));
    if (!QFile::link(m_catalog, link))
        QSKIP("no symbolic links here");
    CompactCatalog(link, {});
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(CatalogTitles(link).size(), 3);
}

QTEST_GUILESS_MAIN(tst_Compaction)
#include "tst_compaction.moc"
