#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "catalog/ImportFile.h"
#include "catalog/clsCRC.h"
#include "platform/ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The command-line program, run as a user's script runs it.
class tst_Cli : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void listMatchesTheItemList();
    void importReportsEachFile();
    void scriptRoundTrip();
    void checkFindsAChangedByte();
    void usageErrors_data();
    void usageErrors();

private:
    struct Result
    {
        int status;
        QString out;
        QString err;
    };
    Result run(const QStringList &args, bool withCatalog = true);
    QString catalog() const { return m_dir->filePath(QStringLiteral("images.mdb")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Cli::init()
{
    m_dir.reset(new QTemporaryDir);
    MakeCatalog(catalog());
}

tst_Cli::Result tst_Cli::run(const QStringList &args, bool withCatalog)
{
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(VELMORO_CLI), (withCatalog ? QStringList{QStringLiteral("--catalog"), catalog()} : QStringList()) + args);
    if (!process.waitForFinished(60000))
        qFatal("velmoro did not finish");
    return Result{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  QString::fromLocal8Bit(process.readAllStandardOutput()),
                  QString::fromLocal8Bit(process.readAllStandardError())};
}

void tst_Cli::listMatchesTheItemList()
{
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << m_dir->filePath(QStringLiteral("pic%1.%2").arg(i).arg(i == 1 ? "png" : "jpg"));
        MakePicture(files.last(), QSize(50 + i * 300, 40 + i), i, i == 1 ? "PNG" : "JPEG");
    }
    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--category"), QStringLiteral("b"), files[0], files[1]}).status, 0);
    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--category"), QStringLiteral("a"), files[2]}).status, 0);

    const Result categories = run({QStringLiteral("categories")});
    QCOMPARE(categories.out, QStringLiteral("All images\na\nb\n"));

    // The window, on the same catalog, in Details view.
    QTemporaryDir app;
    InstallTemplate(app.path());
    const QString ini = app.filePath(QStringLiteral("Config.ini"));
    WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("Database"), catalog());
    WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("3"));
    WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("AutoCompact"), QStringLiteral("False"));
    ScriptedPrompts prompts;
    frmMain window(AppPaths(app.path()), prompts);
    window.findChild<QAction *>(QStringLiteral("mnuRefresh"))->trigger();
    auto *items = window.findChild<ItemListView *>(QStringLiteral("ListView1"));
    QStringList expected;
    for (int r = 0; r < items->rowCount(); ++r) {
        QStringList texts;
        for (int c = 0; c < 4; ++c)
            texts << items->text(r, c);
        expected << texts.join(QLatin1Char('\t'));
    }
    QCOMPARE(items->rowCount(), 3);
    QCOMPARE(run({QStringLiteral("list")}).out, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    QCOMPARE(run({QStringLiteral("list"), QStringLiteral("b")}).out.count(QLatin1Char('\n')), 2);
    QCOMPARE(run({QStringLiteral("list"), QStringLiteral("All images")}).out.count(QLatin1Char('\n')), 3);
}

void tst_Cli::importReportsEachFile()
{
    const QString first = m_dir->filePath(QStringLiteral("first.jpg"));
    const QString copy = m_dir->filePath(QStringLiteral("copy.jpg"));
    const QString text = m_dir->filePath(QStringLiteral("notes.jpg"));
    WriteFile(copy, MakePicture(first, QSize(30, 30), 1));
    WriteFile(text, "not a picture");
    const Result result = run({QStringLiteral("import"), first, copy, text});
    QCOMPARE(result.status, 1); // one file failed
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("stored\t%1\tfirst.jpg").arg(first));
    QCOMPARE(lines[1], QStringLiteral("duplicate\t%1\tfirst.jpg").arg(copy));
    QVERIFY2(lines[2].startsWith(QStringLiteral("skipped\t%1\t").arg(text)), qPrintable(lines[2]));
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("first.jpg")});
    QCOMPARE(run({QStringLiteral("categories")}).out, QStringLiteral("All images\nunsorted\n"));
}

void tst_Cli::scriptRoundTrip()
{
    const QString photo = m_dir->filePath(QStringLiteral("photo.jpg"));
    const QByteArray bytes = MakePicture(photo, QSize(200, 100), 7);
    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--delete-source"), photo}).status, 0);
    QVERIFY(!QFileInfo::exists(photo));

    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("photo.jpg"), out}).status, 0);
    QCOMPARE(ReadFile(out), bytes);

    clsCRC crc;
    QCOMPARE(run({QStringLiteral("crc"), out}, false).out, ChecksumText(crc.CalculateBytes(bytes)) + QLatin1Char('\n'));

    const QString thumb = m_dir->filePath(QStringLiteral("thumb.png"));
    QCOMPARE(run({QStringLiteral("thumbnail"), out, thumb, QStringLiteral("80"), QStringLiteral("60")}, false).status, 0);
    QCOMPARE(QImage(thumb).size(), QSize(80, 60));

    QCOMPARE(run({QStringLiteral("rename"), QStringLiteral("photo.jpg"), QStringLiteral("holiday")}).status, 0);
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("holiday")});
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("photo.jpg"), out}).status, 1); // gone by that name

    const Result compact = run({QStringLiteral("compact")});
    QCOMPARE(compact.status, 0);
    QVERIFY(compact.out.contains(QLatin1String("Filesize before :  ")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));

    QCOMPARE(run({QStringLiteral("delete"), QStringLiteral("holiday")}).status, 0);
    QCOMPARE(run({QStringLiteral("delete"), QStringLiteral("holiday")}).status, 1);
    QCOMPARE(run({QStringLiteral("list")}).out, QString());
}

void tst_Cli::checkFindsAChangedByte()
{
    // A picture with a run of bytes found nowhere else in the file.
    QByteArray bytes = PatternBytes(100000);
    const QByteArray marker("VELMORO-MARKER-0123456789");
    bytes.replace(50000, marker.size(), marker);
    clsCRC crc;
    AddRecord(catalog(), QStringLiteral("good.jpg"), QStringLiteral("a"), PatternBytes(3000),
              ChecksumText(crc.CalculateBytes(PatternBytes(3000))));
    AddRecord(catalog(), QStringLiteral("rotting.jpg"), QStringLiteral("a"), bytes, ChecksumText(crc.CalculateBytes(bytes)));
    const Result sound = run({QStringLiteral("check")});
    QCOMPARE(sound.status, 0);
    QCOMPARE(sound.out, QString());

    QByteArray file = ReadFile(catalog());
    const qsizetype at = file.indexOf(marker);
    QVERIFY(at > 0);
    file[at + 3] = 'x';
    WriteFile(catalog(), file);
    const Result rotten = run({QStringLiteral("check")});
    QCOMPARE(rotten.status, 1);
    const QStringList lines = rotten.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QLatin1String("damaged\trotting.jpg\tchecksum")), qPrintable(lines[0]));
}

void tst_Cli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withCatalog");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << true << "unknown command 'frobnicate'";
    QTest::newRow("no command") << QStringList{} << true << "no command given";
    QTest::newRow("missing catalog") << QStringList{"--catalog", "/no/such/folder/pics.mdb", "list"} << false
                                     << "the catalog /no/such/folder/pics.mdb does not exist";
    QTest::newRow("not a catalog") << QStringList{"--catalog", "NOTCATALOG", "list"} << false << "is not a picture catalog";
    QTest::newRow("export without a path") << QStringList{"export", "x"} << true << "export needs a title and a path";
    QTest::newRow("bad thumbnail size") << QStringList{"thumbnail", "a", "b", "0", "x"} << false << "the size must be";
}

void tst_Cli::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withCatalog);
    QFETCH(QString, message);
    const QString notCatalog = m_dir->filePath(QStringLiteral("notes.txt"));
    WriteFile(notCatalog, QByteArray("just words\n").repeated(200));
    args.replaceInStrings(QStringLiteral("NOTCATALOG"), notCatalog);
    const Result result = run(args, withCatalog);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Every command describes itself.
    const Result help = run({QStringLiteral("import"), QStringLiteral("--help")});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith(QLatin1String("velmoro import")));
}

QTEST_MAIN(tst_Cli)
#include "tst_cli.moc"
