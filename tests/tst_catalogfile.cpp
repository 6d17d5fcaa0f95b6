/*
 * Checks how a file is recognised as a catalog, how new catalogs are copied from the template, and
 * how imports store, describe and decode pictures. Every data row works in a temporary folder made
 * by init, where it writes the file it needs, calls the catalog function and then looks at the
 * file again. Besides the returned value the tests compare bytes on disk, since a refusal or a
 * failed copy must not alter or leave a file. Failures are expected as AppError whose description
 * names the file concerned.
 */
#include "app/AppError.h"
#include "app/AppPaths.h"
#include "catalog/DefaultCatalog.h"
#include "catalog/ImportFile.h"
#include "catalog/ItemRowTexts.h"
#include "catalog/modDatabaseFunc.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

class tst_CatalogFile : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every data row, so the fixed names used below, such as images.mdb, cannot meet
    // files of an earlier row.
    void init() { m_dir.reset(new QTemporaryDir); }

    void isCatalogFile_data();
    void isCatalogFile();
    void categoriesInAscendingOrder();
    void emptyCatalogHasNoCategories();
    void templateCopyReplacesWholeFile();
    void templateCopyFailures_data();
    void templateCopyFailures();
    void defaultCatalogAtFirstStart_data();
    void defaultCatalogAtFirstStart();
    void defaultCatalogWithoutTemplate();
    void compactionReportText();
    void importedRowTexts();
    void importKnowsItsOwnBytes();
    void importDecodesAtTheThumbnailsScale_data();
    void importDecodesAtTheThumbnailsScale();

private:
    // Builds a path and creates nothing; the name is read as Latin-1, which suits the plain ASCII
    // names passed here.
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_CatalogFile::isCatalogFile_data()
{
    // Tells isCatalogFile what to put at the path. "missing" has no branch there, so for that row
    // nothing is written.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("expected");
    QTest::newRow("new catalog from the template") << "catalog" << true;
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("text file") << "text" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("database without images") << "otherdb" << false;
    // A table called images is not enough: the file is still refused.
    QTest::newRow("images table but no picture bytes table") << "halfdb" << false;
    QTest::newRow("folder") << "folder" << false;
}

// Puts one kind of file at the same path, then asks both IsCatalogFile and CheckCatalogFile, which
// must agree with the row and with each other. The reason must be empty exactly when the file is
// accepted.
void tst_CatalogFile::isCatalogFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, expected);
    const QString file = path("test.mdb");
    if (kind == QLatin1String("catalog")) {
        MakeCatalog(file);
    } else if (kind == QLatin1String("text")) {
        // 15 bytes repeated 100 times make 1500, well past the 100 bytes of an SQLite header, so
        // the file has to be refused for what it holds and not for being short.
        WriteFile(file, QByteArray("not a database\n").repeated(100));
    } else if (kind == QLatin1String("empty")) {
        // SQLite opens a file of zero bytes as a valid database without tables, so an open that
        // succeeds does not prove a catalog.
        WriteFile(file, QByteArray());
    } else if (kind == QLatin1String("folder")) {
        // The folder takes the very name of the file, so the path exists but cannot be read as a
        // database.
        QDir(m_dir->path()).mkdir(QStringLiteral("test.mdb"));
    } else if (kind == QLatin1String("otherdb") || kind == QLatin1String("halfdb")) {
        sqlite3 *db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        // Both files are real SQLite databases, so they can be told from a catalog only by the
        // tables they hold.
        sqlite3_exec(db, kind == QLatin1String("otherdb") ? "CREATE TABLE photos (x);" : "CREATE TABLE images (id INTEGER PRIMARY KEY, title);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Taken before the first check, because merely opening a database can write to it.
    const QByteArray before = ReadFile(file);
    QCOMPARE(IsCatalogFile(file), expected);
    const CatalogCheck check = CheckCatalogFile(file);
    QCOMPARE(check.ok, expected);
    QCOMPARE(check.reason.isEmpty(), expected); // a file that is no catalog says why
    QCOMPARE(ReadFile(file), before); // looking changes nothing
    // SQLite's plain open creates a file that is not there, so the missing file is looked for by
    // itself.
    if (kind == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(file));
}

// Five records in three categories, stored out of order, show both that repeats are merged and
// that the result is sorted and not in stored order.
void tst_CatalogFile::categoriesInAscendingOrder()
{
    const QString catalog = path("images.mdb");
    MakeCatalog(catalog);
    for (const char *category : {"b", "a", "c", "a", "b"})
        AddRecord(catalog, QStringLiteral("x.jpg"), QLatin1String(category));
    QCOMPARE(CatalogCategories(catalog), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

void tst_CatalogFile::emptyCatalogHasNoCategories()
{
    const QString catalog = path("images.mdb");
    MakeCatalog(catalog);
    // No category at all is an ordinary answer, an empty list, while a file that is not there must
    // throw AppError. The two cases have to stay apart.
    QCOMPARE(CatalogCategories(catalog), QStringList());
    QVERIFY_THROWS_EXCEPTION(AppError, CatalogCategories(path("missing.mdb")));
}

void tst_CatalogFile::templateCopyReplacesWholeFile()
{
    const QString shell = path("shell");
    MakeCatalog(shell);
    const QString target = path("new.mdb");
    // The target already exists with other contents. Were it written over without being cut to the
    // template's length, old bytes past the template's end would remain and the comparison below
    // would fail.
    WriteFile(target, QByteArray(200000, 'x'));
    CopyCatalogTemplate(shell, target);
    QCOMPARE(ReadFile(target), ReadFile(shell));
    QVERIFY(IsCatalogFile(target));
}

void tst_CatalogFile::templateCopyFailures_data()
{
    QTest::addColumn<bool>("templatePresent");
    QTest::addColumn<QString>("target");
    // Given relative to the test's folder; the message must hold the full path built from it, so
    // the bare file name is not enough.
    QTest::addColumn<QString>("named"); // the file the message must name
    QTest::newRow("template missing") << false << "new.mdb" << "shell";
    QTest::newRow("target folder missing") << true << "no/such/folder/new.mdb" << "no/such/folder/new.mdb";
}

void tst_CatalogFile::templateCopyFailures()
{
    QFETCH(bool, templatePresent);
    QFETCH(QString, target);
    QFETCH(QString, named);
    const QString shell = path("shell");
    // Without this step the source of the copy does not exist, which is the first row's failure;
    // in the second row the source is there and the target's folder is not.
    if (templatePresent)
        MakeCatalog(shell);
    try {
        CopyCatalogTemplate(shell, m_dir->filePath(target));
        // Reached only when nothing was thrown. It also leaves the function, so a copy that
        // wrongly succeeds is reported once.
        QFAIL("the copy succeeded");
    } catch (const AppError &error) {
        QVERIFY2(error.description().contains(m_dir->filePath(named)), qPrintable(error.description()));
    }
    // Holds for both rows: a copy that failed must not leave a target that could later be taken
    // for a catalog.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(target)));
}

// The default catalog "images.mdb" is made from the template at the first
// start; any other catalog, or one that is there, is left alone.
void tst_CatalogFile::defaultCatalogAtFirstStart_data()
{
    QTest::addColumn<QString>("catalog");
    // When true, a file is put at the catalog's path before the call.
    QTest::addColumn<bool>("there");
    QTest::addColumn<bool>("created");
    QTest::newRow("first start") << "images.mdb" << false << true;
    QTest::newRow("default catalog there") << "images.mdb" << true << false;
    QTest::newRow("another catalog missing") << "other.mdb" << false << false;
}

void tst_CatalogFile::defaultCatalogAtFirstStart()
{
    QFETCH(QString, catalog);
    QFETCH(bool, there);
    QFETCH(bool, created);
    // The template is installed in the same folder that AppPaths is built on, so
    // paths.shellTemplate() leads to it.
    InstallTemplate(m_dir->path());
    const AppPaths paths(m_dir->path());
    const QString file = m_dir->filePath(catalog);
    if (there)
        WriteFile(file, "the user's own file");
    // False covers two cases, a file that was there already and a missing file that is not the
    // default catalog; the branches below tell them apart on disk.
    QCOMPARE(CreateDefaultCatalog(paths, file), created);
    if (created) {
        QCOMPARE(ReadFile(file), ReadFile(paths.shellTemplate()));
        QVERIFY(IsCatalogFile(file));
    } else if (there) {
        QCOMPARE(ReadFile(file), QByteArray("the user's own file"));
    } else {
        QVERIFY(!QFileInfo::exists(file));
    }
}

void tst_CatalogFile::defaultCatalogWithoutTemplate()
{
    const AppPaths paths(m_dir->path()); // no template installed
    try {
        // A plain false would fail the QVERIFY and true would reach the QFAIL, so the test passes
        // only if the call throws.
        QVERIFY(CreateDefaultCatalog(paths, paths.defaultCatalog()));
        QFAIL("made a catalog without its template");
    } catch (const AppError &error) {
        QVERIFY2(error.description().contains(QLatin1String("shell")), qPrintable(error.description()));
    }
    QVERIFY(!QFileInfo::exists(paths.defaultCatalog()));
}

// The report after a compaction the user asked for, line by line.
void tst_CatalogFile::compactionReportText()
{
    // The sizes arrive as finished text and are inserted as they are, so "3072KB" is not turned
    // into megabytes. Without a fourth argument the lines end in "\r\n"; the spaces after
    // "compacted." belong to the expected text.
    QCOMPARE(CompactionReportText(QStringLiteral("C:\\Pictures\\images.mdb"), QStringLiteral("600B"),
                                  QStringLiteral("3072KB")),
             QStringLiteral("Database was successfully compacted.                               \r\n"
                            "\r\n"
                            "Database filename: C:\\Pictures\\images.mdb\r\n"
                            "\r\n"
                            "      Filesize before :  600B\r\n"
                            "      Filesize after :  3072KB\r\n"
                            "\r\n"));
    // The fourth argument replaces every line ending, the blank lines' included; the rest of the
    // wording stays the same.
    QCOMPARE(CompactionReportText(QStringLiteral("/p/images.mdb"), QStringLiteral("1.5KB"), QStringLiteral("1000B"),
                                  QStringLiteral("\n")),
             QStringLiteral("Database was successfully compacted.                               \n\n"
                            "Database filename: /p/images.mdb\n\n"
                            "      Filesize before :  1.5KB\n"
                            "      Filesize after :  1000B\n\n"));
}

// The row an import adds shows the file's byte count as plain digits and
// the measured size with its fractions.
void tst_CatalogFile::importedRowTexts()
{
    ImportOutcome imported;
    imported.kind = ImportOutcome::Stored;
    imported.title = QStringLiteral("cat.jpg");
    imported.size = 70000;
    // 644.5 and 484.0 can both be held exactly by a float, so the text needs no rounding. The
    // expected "644.5 x 484" shows that a fraction is kept and a whole number gets no ".0".
    imported.width = 644.5f;
    imported.height = 484.0f;
    imported.type = QStringLiteral("jpg");
    QCOMPARE(ItemRowTexts(imported),
             (QStringList{QStringLiteral("cat.jpg"), QStringLiteral("70000"), QStringLiteral("644.5 x 484"),
                          QStringLiteral("jpg")}));
}

// The same file imported twice is a duplicate of the first record; a file
// whose bytes differ is stored, whatever its checksum.
void tst_CatalogFile::importKnowsItsOwnBytes()
{
    const QString catalog = path("images.mdb");
    MakeCatalog(catalog);
    const QString picture = path("p.png");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture, "PNG"));
    const QByteArray bytes = ReadFile(picture);
    ImportOptions options;
    options.category = QStringLiteral("unsorted");
    const ImportOutcome first = ImportFile(catalog, picture, options);
    QCOMPARE(first.kind, ImportOutcome::Stored);
    // The same path is read again, so the first import must have left the source file in place.
    const ImportOutcome again = ImportFile(catalog, picture, options);
    QCOMPARE(again.kind, ImportOutcome::Duplicate);
    // Holds the title under which the first import stored the picture, here its file name.
    QCOMPARE(again.duplicateOf, QStringLiteral("p.png"));
    // One byte changed at the end (after the picture's end marker): the
    // same length, other bytes.
    QByteArray changed = bytes;
    // A PNG ends with its IEND chunk, so the added byte leaves the picture as it was while the
    // file is one byte longer than p.png. Being stored shows that equal pixels do not make a
    // duplicate.
    changed.append('x');
    const QString other = path("q.png");
    WriteFile(other, changed);
    QCOMPARE(ImportFile(catalog, other, options).kind, ImportOutcome::Stored);
}

// Import decodes a JPEG only as large as the thumbnail it draws needs: the
// smallest of libjpeg's eighths whose size covers twice the thumbnail's
// fitted size (a 1600 x 200 picture fits a 96 x 96 thumbnail as 96 x 12,
// so 192 x 24 is wanted and one eighth, 200 x 25, covers it). A stretched
// fit would want 192 x 192 and decode the whole picture.
void tst_CatalogFile::importDecodesAtTheThumbnailsScale_data()
{
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("thumbnail");
    // The size of the image in memory, not that of the file's picture, which DecodeForImport
    // reports separately.
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("wide picture, square thumbnail") << QSize(1600, 200) << QSize(96, 96) << QSize(200, 25);
    // The first row turned on its side: the picture fits as 12 x 96, so 24 x 192 is wanted and one
    // eighth, 25 x 200, covers it.
    QTest::newRow("tall picture, square thumbnail") << QSize(200, 1600) << QSize(96, 96) << QSize(25, 200);
    // A default QSize is invalid and asks for no thumbnail, so nothing has to be covered and the
    // smallest scale, one eighth, is expected.
    QTest::newRow("no thumbnail (Details view)") << QSize(1600, 200) << QSize() << QSize(200, 25);
}

void tst_CatalogFile::importDecodesAtTheThumbnailsScale()
{
    QFETCH(QSize, natural);
    QFETCH(QSize, thumbnail);
    QFETCH(QSize, decoded);
    const QString picture = path("p.jpg");
    QImage plain(natural, QImage::Format_RGB32);
    // Only sizes are compared, so one flat colour will do.
    plain.fill(Qt::darkCyan);
    QVERIFY(plain.save(picture, "JPEG"));
    QSize size;
    const QImage image = DecodeForImport(picture, thumbnail, &size);
    // The natural size must come back whole although the image is decoded smaller: 1600 x 200 is
    // reported next to an image of 200 x 25.
    QCOMPARE(size, natural);
    QCOMPARE(image.size(), decoded);
}

// QImage can load and save without a GUI application, so a core application is enough here too.
QTEST_GUILESS_MAIN(tst_CatalogFile)
#include "tst_catalogfile.moc"
