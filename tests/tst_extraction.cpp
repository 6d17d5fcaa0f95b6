#include "catalog/PictureExtraction.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class tst_Extraction : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void roundTrip_data();
    void roundTrip();
    void replacedFileKeepsNoOldTail();
    void firstOfEqualTitlesIsWritten();
    void notFoundMessage();
    void writeFailure();
    void titlesNeverSteerThePath_data();
    void titlesNeverSteerThePath();
    void tempFilesAreUniqueAndGoAway();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_catalog;
};

void tst_Extraction::init()
{
    m_dir.reset(new QTemporaryDir);
    m_catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(m_catalog);
}

void tst_Extraction::roundTrip_data()
{
    QTest::addColumn<qint64>("length");
    QTest::newRow("empty: no file") << qint64(0);
    QTest::newRow("100 bytes: one short piece") << qint64(100);
    QTest::newRow("32768: one whole piece, empty short piece") << qint64(32768);
    QTest::newRow("3 x 32768") << qint64(3 * 32768);
    QTest::newRow("70000: 4464 then two whole pieces") << qint64(70000);
}

void tst_Extraction::roundTrip()
{
    QFETCH(qint64, length);
    const QByteArray bytes = PatternBytes(length);
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("a"), bytes);
    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    const ExtractResult result = ExtractPicture(m_catalog, QStringLiteral("cat.jpg"), out, out);
    QVERIFY(result.ok());
    QCOMPARE(QFileInfo::exists(out), length > 0);
    QCOMPARE(ReadFile(out), bytes);
}

void tst_Extraction::replacedFileKeepsNoOldTail()
{
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("a"), PatternBytes(100));
    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    WriteFile(out, QByteArray(200000, 'x'));
    QVERIFY(ExtractPicture(m_catalog, QStringLiteral("cat.jpg"), out, out).ok());
    QCOMPARE(ReadFile(out), PatternBytes(100));
}

void tst_Extraction::firstOfEqualTitlesIsWritten()
{
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("a"), "first");
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("b"), "second");
    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    QVERIFY(ExtractPicture(m_catalog, QStringLiteral("cat.jpg"), out, out).ok());
    QCOMPARE(ReadFile(out), QByteArray("first"));
}

void tst_Extraction::notFoundMessage()
{
    const QString appFolder = m_dir->path();
    const QString knownAs = TempPictureKnownAs(appFolder, QStringLiteral("dog.jpg"));
    QCOMPARE(knownAs, QDir::toNativeSeparators(appFolder + QStringLiteral("/dog.jpg")));
    TempPictureFile temp;
    const ExtractResult result = ExtractPicture(m_catalog, QStringLiteral("dog.jpg"), temp.path(), knownAs);
    QCOMPARE(result.status, ExtractResult::NotFound);
    QCOMPARE(result.message, knownAs + QStringLiteral(" not found in database."));
    QVERIFY(!result.message.contains(temp.path()));
    QCOMPARE(QFileInfo(temp.path()).size(), 0); // nothing written
}

void tst_Extraction::writeFailure()
{
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("a"), PatternBytes(1000));
    const QString out = m_dir->filePath(QStringLiteral("no/such/folder/out.jpg"));
    const ExtractResult result = ExtractPicture(m_catalog, QStringLiteral("cat.jpg"), out, out);
    QCOMPARE(result.status, ExtractResult::WriteFailed);
    QVERIFY2(result.message.contains(out), qPrintable(result.message));
    QVERIFY(!QFileInfo::exists(out));
}

void tst_Extraction::titlesNeverSteerThePath_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("backslashes") << "..\\..\\x.jpg";
    QTest::newRow("slashes and dots") << "../../Config.ini";
    QTest::newRow("the settings file") << "Config.ini";
    QTest::newRow("the catalog") << "images.mdb";
    QTest::newRow("the template") << "shell";
    QTest::newRow("dots only") << "..";
}

void tst_Extraction::titlesNeverSteerThePath()
{
    QFETCH(QString, title);
    // The program's folder holds its own files; a catalog record bears
    // their names as its title.
    const QString appFolder = m_dir->path();
    WriteFile(m_dir->filePath(QStringLiteral("Config.ini")), "[Settings]\n");
    WriteFile(m_dir->filePath(QStringLiteral("shell")), "template");
    const QByteArray catalogBefore = ReadFile(m_catalog);
    AddRecord(m_catalog, title, QStringLiteral("a"), PatternBytes(40000));
    const QByteArray catalogAfterImport = ReadFile(m_catalog);
    const QStringList before = QDir(appFolder).entryList(QDir::Files | QDir::Hidden);

    QString tempPath;
    {
        TempPictureFile temp;
        tempPath = temp.path();
        QVERIFY(!tempPath.isEmpty());
        QVERIFY(!tempPath.contains(title));
        QCOMPARE(QFileInfo(tempPath).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(ExtractPicture(m_catalog, title, tempPath, TempPictureKnownAs(appFolder, title)).ok());
        QCOMPARE(ReadFile(tempPath), PatternBytes(40000));
    }
    QVERIFY(!QFileInfo::exists(tempPath));
    QCOMPARE(QDir(appFolder).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("Config.ini"))), QByteArray("[Settings]\n"));
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("shell"))), QByteArray("template"));
    QCOMPARE(ReadFile(m_catalog), catalogAfterImport);
    QVERIFY(catalogBefore != catalogAfterImport);
}

void tst_Extraction::tempFilesAreUniqueAndGoAway()
{
    QStringList paths;
    {
        TempPictureFile a;
        TempPictureFile b;
        paths << a.path() << b.path();
        QVERIFY(QFileInfo::exists(a.path()));
        QVERIFY(a.path() != b.path());
    }
    for (const QString &path : paths)
        QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(tst_Extraction)
#include "tst_extraction.moc"
