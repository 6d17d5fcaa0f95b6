#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class tst_AppSettings : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_dir.reset(new QTemporaryDir); }

    void defaultsWithoutConfigFile();
    void conversions_data();
    void conversions();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_AppSettings::defaultsWithoutConfigFile()
{
    const AppPaths paths(m_dir->path());
    const AppSettings s = AppSettings::load(paths);
    QCOMPARE(s.Database, QDir::toNativeSeparators(m_dir->path() + QStringLiteral("/images.mdb")));
    QCOMPARE(s.ThumbWidth, 100);
    QCOMPARE(s.ThumbHeight, 100);
    QCOMPARE(s.DelImport, false);
    QCOMPARE(s.DelExport, false);
    QCOMPARE(s.MultiPreview, false);
    QCOMPARE(s.AutoCompact, true);
    QCOMPARE(LoadListViewSetting(paths), 0);
    QVERIFY(!QFile::exists(paths.configFile())); // reading creates nothing
}

// Each row stores one key and reads all settings back; "field" names the
// setting that must change, and what it must read.
void tst_AppSettings::conversions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("AutoCompact 0 is false") << "AutoCompact" << "0" << "AutoCompact" << QVariant(false);
    QTest::newRow("AutoCompact true in small letters") << "AutoCompact" << "true" << "AutoCompact" << QVariant(true);
    QTest::newRow("AutoCompact FALSE") << "AutoCompact" << "FALSE" << "AutoCompact" << QVariant(false);
    QTest::newRow("DelImport -1 is true") << "DelImport" << "-1" << "DelImport" << QVariant(true);
    QTest::newRow("DelImport unreadable keeps default") << "DelImport" << "maybe" << "DelImport" << QVariant(false);
    QTest::newRow("AutoCompact unreadable keeps default") << "AutoCompact" << "yes" << "AutoCompact" << QVariant(true);
    QTest::newRow("MultiPreview True") << "MultiPreview" << "True" << "MultiPreview" << QVariant(true);
    QTest::newRow("DelExport 1") << "DelExport" << "1" << "DelExport" << QVariant(true);
    QTest::newRow("ThumbWidth with blanks") << "ThumbWidth" << " 120 " << "ThumbWidth" << QVariant(120);
    QTest::newRow("ThumbHeight 80") << "ThumbHeight" << "80" << "ThumbHeight" << QVariant(80);
    QTest::newRow("ThumbWidth unreadable keeps default") << "ThumbWidth" << "wide" << "ThumbWidth" << QVariant(100);
    QTest::newRow("Database empty stays empty") << "Database" << "" << "Database" << QVariant(QString());
    QTest::newRow("Database as written") << "Database" << "/data/My 'Pics'.mdb" << "Database" << QVariant("/data/My 'Pics'.mdb");
    QTest::newRow("ListView 2") << "ListView" << "2" << "ListView" << QVariant(2);
    QTest::newRow("ListView 3 with blanks") << "ListView" << " 3" << "ListView" << QVariant(3);
    QTest::newRow("ListView outside 0 to 3") << "ListView" << "7" << "ListView" << QVariant(0);
    QTest::newRow("ListView negative") << "ListView" << "-1" << "ListView" << QVariant(0);
    QTest::newRow("ListView unreadable") << "ListView" << "Details" << "ListView" << QVariant(0);
}

void tst_AppSettings::conversions()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    const AppPaths paths(m_dir->path());
    WriteFile(paths.configFile(), QStringLiteral("[Settings]\n%1=%2\n").arg(key, stored).toUtf8());
    const AppSettings s = AppSettings::load(paths);
    const QVariantMap actual = {
        {QStringLiteral("Database"), s.Database},        {QStringLiteral("ThumbWidth"), s.ThumbWidth},
        {QStringLiteral("ThumbHeight"), s.ThumbHeight},  {QStringLiteral("DelImport"), s.DelImport},
        {QStringLiteral("DelExport"), s.DelExport},      {QStringLiteral("MultiPreview"), s.MultiPreview},
        {QStringLiteral("AutoCompact"), s.AutoCompact},  {QStringLiteral("ListView"), LoadListViewSetting(paths)},
    };
    QCOMPARE(actual.value(field), expected);
}

QTEST_GUILESS_MAIN(tst_AppSettings)
#include "tst_appsettings.moc"
