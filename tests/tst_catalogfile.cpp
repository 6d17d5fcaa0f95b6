#include "app/AppError.h"
#include "catalog/modDatabaseFunc.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

class tst_CatalogFile : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_dir.reset(new QTemporaryDir); }

    void isCatalogFile_data();
    void isCatalogFile();
    void categoriesInAscendingOrder();
    void emptyCatalogHasNoCategories();
    void templateCopyReplacesWholeFile();
    void templateCopyFailures_data();
    void templateCopyFailures();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_CatalogFile::isCatalogFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("expected");
    QTest::newRow("new catalog from the template") << "catalog" << true;
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("text file") << "text" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("database without images") << "otherdb" << false;
    QTest::newRow("images table but no picture bytes table") << "halfdb" << false;
    QTest::newRow("folder") << "folder" << false;
}

void tst_CatalogFile::isCatalogFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, expected);
    const QString file = path("test.mdb");
    if (kind == QLatin1String("catalog")) {
        MakeCatalog(file);
    } else if (kind == QLatin1String("text")) {
        WriteFile(file, QByteArray("not a database\n").repeated(100));
    } else if (kind == QLatin1String("empty")) {
        WriteFile(file, QByteArray());
    } else if (kind == QLatin1String("folder")) {
        QDir(m_dir->path()).mkdir(QStringLiteral("test.mdb"));
    } else if (kind == QLatin1String("otherdb") || kind == QLatin1String("halfdb")) {
        sqlite3 *db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        sqlite3_exec(db, kind == QLatin1String("otherdb") ? "CREATE TABLE photos (x);" : "CREATE TABLE images (id INTEGER PRIMARY KEY, title);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const QByteArray before = ReadFile(file);
    QCOMPARE(IsCatalogFile(file), expected);
    QCOMPARE(ReadFile(file), before); // looking changes nothing
    if (kind == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(file));
}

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
    QCOMPARE(CatalogCategories(catalog), QStringList());
    QVERIFY_THROWS_EXCEPTION(AppError, CatalogCategories(path("missing.mdb")));
}

void tst_CatalogFile::templateCopyReplacesWholeFile()
{
    const QString shell = path("shell");
    MakeCatalog(shell);
    const QString target = path("new.mdb");
    WriteFile(target, QByteArray(200000, 'x'));
    CopyCatalogTemplate(shell, target);
    QCOMPARE(ReadFile(target), ReadFile(shell));
    QVERIFY(IsCatalogFile(target));
}

void tst_CatalogFile::templateCopyFailures_data()
{
    QTest::addColumn<bool>("templatePresent");
    QTest::addColumn<QString>("target");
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
    if (templatePresent)
        MakeCatalog(shell);
    try {
        CopyCatalogTemplate(shell, m_dir->filePath(target));
        QFAIL("the copy succeeded");
    } catch (const AppError &error) {
        QVERIFY2(error.description().contains(m_dir->filePath(named)), qPrintable(error.description()));
    }
    QVERIFY(!QFileInfo::exists(m_dir->filePath(target)));
}

QTEST_GUILESS_MAIN(tst_CatalogFile)
#include "tst_catalogfile.moc"
