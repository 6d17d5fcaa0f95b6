#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "app/AppError.h"
#include "catalog/CatalogCopy.h"
#include "catalog/CatalogEngine.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/ImportFile.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/clsCRC.h"
#include "CatalogRows.h"
#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "TestSupport.h"

#include <QAction>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#endif

// The command-line program, run as a user's script runs it.
class tst_Cli : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void listMatchesTheItemList();
    void importReportsEachFile();
    void importLinesArriveAsEachFileIsDone();
    void scriptRoundTrip();
    void checkFindsAChangedByte();
    void checkGoesOnPastUnreadableBytes();
    void usageErrors_data();
    void usageErrors();
    void refusedFilesSayWhy_data();
    void refusedFilesSayWhy();
    void pictureTooLargeForTheCatalogStaysWhereItIs();
    void sourceThatCannotBeDeletedIsReported();
    void bareNamesGetTheirTitles();
    void fullDiskGivesTheSystemsReason_data();
    void fullDiskGivesTheSystemsReason();
    void titleOrKey_data();
    void titleOrKey();
    void listShowsKeys();
    void categoriesIgnoreCase();
    void protectedFilesAreNeverOverwritten_data();
    void protectedFilesAreNeverOverwritten();
    void readOnlyCatalogFolderIsNamed();
    void importCountsAsTheWindowDoes_data();
    void importCountsAsTheWindowDoes();
    void importShowsEachFileOnATerminal();
    void catalogCarryingCodeIsRefused_data();
    void catalogCarryingCodeIsRefused();
    void staleKeyReachesNoOtherPicture_data();
    void staleKeyReachesNoOtherPicture();
    void everyFormOfTheCommandLine_data();
    void everyFormOfTheCommandLine();
    void catalogCommandsNeedTheCatalog_data();
    void catalogCommandsNeedTheCatalog();
    void createMakesAnEmptyCatalog_data();
    void createMakesAnEmptyCatalog();
    void copyKeepsKeysFieldsAndBytes();
    void copyFinishesAnInterruptedCopy();
    void copyRefusesAnotherCatalog_data();
    void copyRefusesAnotherCatalog();
    void copyNamesDamagedPictures();
    void copyKeepsWhatABatchThatFailedWrote();
    void copyShowsProgressOnATerminal();

private:
    using Result = ProgramRun;
    Result run(const QStringList &args, bool withCatalog = true, bool withoutFileOverride = false,
               const QString &program = QStringLiteral(VELMORO_CLI));
    // Runs velmoro with args and its stderr on a pseudo-terminal (Linux):
    // what the terminal showed goes to shown; the result's err stays empty.
    Result runOnTerminal(const QStringList &args, QByteArray *shown);
    QString check();
    QString catalog() const { return m_dir->filePath(QStringLiteral("images.mdb")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Cli::init()
{
    m_dir.reset(new QTemporaryDir);
    MakeCatalog(catalog());
}

tst_Cli::Result tst_Cli::run(const QStringList &args, bool withCatalog, bool withoutFileOverride, const QString &program)
{
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    if (withoutFileOverride)
        WithoutFileOverride(process);
    return RunToEnd(process, program,
                    (withCatalog ? QStringList{QStringLiteral("--catalog"), catalog()} : QStringList()) + args);
}

tst_Cli::Result tst_Cli::runOnTerminal(const QStringList &args, QByteArray *shown)
{
#ifndef Q_OS_LINUX
    Q_UNUSED(args);
    Q_UNUSED(shown);
    return Result{-3, QString(), QStringLiteral("no pseudo-terminal on this system")};
#else
    int master = -1;
    int terminal = -1;
    if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
        return Result{-3, QString(), QStringLiteral("no pseudo-terminal: %1").arg(qt_error_string(errno))};
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    process.start(QStringLiteral(VELMORO_CLI), args);
    const bool finished = process.waitForFinished(60000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    // The terminal's end is closed first, so that reading stops at what
    // the program wrote.
    ::close(terminal);
    char piece[4096];
    for (ssize_t got; (got = ::read(master, piece, sizeof piece)) > 0;)
        shown->append(piece, got);
    ::close(master);
    if (!finished)
        return Result{-2, QString(), QStringLiteral("velmoro did not finish")};
    return Result{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  QString::fromLocal8Bit(process.readAllStandardOutput()),
                  QString::fromLocal8Bit(process.readAllStandardError())};
#endif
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
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("Database"), catalog()));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("3")));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("AutoCompact"), QStringLiteral("False")));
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

// A script reads import's lines through a pipe as they come: each file's
// line is there before the next file is read, so a script that loses the
// program knows of every source it deleted. The second file carries a lease
// (Linux): the program's open of it waits until the test lets the lease go,
// and meanwhile the first file's line must have arrived.
void tst_Cli::importLinesArriveAsEachFileIsDone()
{
#ifndef Q_OS_LINUX
    QSKIP("file leases are Linux's");
#else
    const QString first = m_dir->filePath(QStringLiteral("first.jpg"));
    const QString second = m_dir->filePath(QStringLiteral("second.jpg"));
    MakePicture(first, QSize(30, 30), 1);
    MakePicture(second, QSize(30, 30), 2);
    // The lease's holder is told by SIGIO when another process opens the
    // file; the test looks at the lease instead.
    const auto previous = std::signal(SIGIO, SIG_IGN);
    const int fd = ::open(QFile::encodeName(second).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        ::close(fd);
        std::signal(SIGIO, previous);
        QSKIP("this file system gives no leases");
    }
    QProcess process;
    struct Release
    {
        int fd;
        QProcess &process;
        void (*previous)(int);
        ~Release()
        {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::close(fd);
            process.waitForFinished(60000);
            std::signal(SIGIO, previous);
        }
    } release{fd, process, previous};
    process.start(QStringLiteral(VELMORO_CLI), {QStringLiteral("--catalog"), catalog(), QStringLiteral("import"),
                                                QStringLiteral("--delete-source"), first, second});
    // The program has come to the second file and waits to open it.
    QTRY_VERIFY_WITH_TIMEOUT(::fcntl(fd, F_GETLEASE) != F_WRLCK, 30000);
    QCOMPARE(process.state(), QProcess::Running);
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    QCOMPARE(QString::fromLocal8Bit(process.readLine()), QStringLiteral("stored\t%1\tfirst.jpg\n").arg(first));
    QVERIFY(!QFileInfo::exists(first));
    QCOMPARE(process.state(), QProcess::Running); // still at the second file
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), QStringLiteral("stored\t%1\tsecond.jpg\n").arg(second));
#endif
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
    const QImage thumbnail(thumb);
    QCOMPARE(thumbnail.size(), QSize(80, 60));
    // The 2:1 picture keeps its proportions: 80 x 40 in the middle, white
    // bands of 10 pixels above and below.
    QCOMPARE(QColor(thumbnail.pixel(40, 2)), QColor(Qt::white));
    QCOMPARE(QColor(thumbnail.pixel(40, 57)), QColor(Qt::white));

    QCOMPARE(run({QStringLiteral("rename"), QStringLiteral("photo.jpg"), QStringLiteral("holiday")}).status, 0);
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("holiday")});
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("photo.jpg"), out}).status, 1); // gone by that name

    QCOMPARE(AutoVacuumSetting(catalog()), 0); // as the template makes it
    const Result compact = run({QStringLiteral("compact")});
    QCOMPARE(compact.status, 0);
    QVERIFY2(compact.out.startsWith(QStringLiteral("Database was successfully compacted.") + QString(31, QLatin1Char(' '))
                                    + QStringLiteral("\n\nDatabase filename: ") + catalog()
                                    + QStringLiteral("\n\n      Filesize before :  ")),
             qPrintable(compact.out));
    QVERIFY(compact.out.contains(QLatin1String("\n      Filesize after :  ")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
    QCOMPARE(AutoVacuumSetting(catalog()), 2); // free pages given back in place from now on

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

// A record whose bytes the engine cannot read is reported as damaged, and
// the records after it are still checked.
void tst_Cli::checkGoesOnPastUnreadableBytes()
{
    const qint64 id = AddRecord(catalog(), QStringLiteral("number.jpg"), QStringLiteral("a"), PatternBytes(100));
    AddRecord(catalog(), QStringLiteral("wrong.jpg"), QStringLiteral("a"), PatternBytes(5000), QStringLiteral("0"));
    {
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(catalog()).constData(), &raw), SQLITE_OK);
        const QByteArray sql = QStringLiteral("UPDATE %1 SET BinData = 5 WHERE id = %2;")
                                   .arg(CatalogSchema::bytesTable())
                                   .arg(id)
                                   .toUtf8();
        QCOMPARE(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    const Result result = run({QStringLiteral("check")});
    QCOMPARE(result.status, 1);
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QLatin1String("damaged\tnumber.jpg\t")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QLatin1String("damaged\twrong.jpg\tchecksum")), qPrintable(lines[1]));
    QVERIFY2(result.err.contains(QLatin1String("2 records checked, 2 problems found")), qPrintable(result.err));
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
    QTest::newRow("a password in --catalog")
        << QStringList{"--catalog", "postgresql://velmoro:secret@127.0.0.1:1/pictures", "list"} << false
        << "velmoro: The server catalog's address postgresql://velmoro:***@127.0.0.1:1/pictures holds a password. "
           "Passwords are never kept in Config.ini: remove it from the address and put it in libpq's password file "
           "(~/.pgpass, or the file PGPASSFILE names); the window also asks for it when the server wants one.\n";
    QTest::newRow("a password in --catalog of a command without a catalog")
        << QStringList{"--catalog=postgres://velmoro@127.0.0.1:1/pictures?password=secret", "crc", "NOTCATALOG"}
        << false << "PGPASSFILE";
    QTest::newRow("copy-catalog with one catalog") << QStringList{"copy-catalog", "a.mdb"} << false
                                                   << "velmoro: copy-catalog needs the catalog to copy and the catalog to copy it to\n";
    QTest::newRow("copy-catalog to an empty name") << QStringList{"copy-catalog", "a.mdb", ""} << false
                                                   << "velmoro: copy-catalog needs the catalog to copy and the catalog to copy it to\n";
    QTest::newRow("copy-catalog to an address with a password")
        << QStringList{"copy-catalog", "NOTCATALOG", "postgresql://velmoro:secret@127.0.0.1:1/pictures"} << false
        << "PGPASSFILE";
    QTest::newRow("an address libpq cannot read")
        << QStringList{"--catalog", "postgresql://127.0.0.1:1/pictures?frobnicate=1", "list"} << false
        << "velmoro: The server catalog's address postgresql://127.0.0.1:1/pictures?frobnicate=1 cannot be read: "
           "invalid URI query parameter: \"frobnicate\"";
    QTest::newRow("a server that does not answer")
        << QStringList{"--catalog", "postgresql://velmoro@127.0.0.1:1/pictures", "list"} << false
        << "velmoro: The server catalog postgresql://velmoro@127.0.0.1:1/pictures cannot be reached: ";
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

// What "velmoro check" prints: nothing for a sound catalog.
QString tst_Cli::check()
{
    const Result result = run({QStringLiteral("check")});
    return result.out + (result.status == 0 ? QString() : QStringLiteral("exit status %1").arg(result.status));
}

void tst_Cli::refusedFilesSayWhy_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("reason");
    QTest::newRow("import: named pipe") << "import" << "pipe" << "not a regular file";
    QTest::newRow("import: folder") << "import" << "folder" << "not a regular file";
    QTest::newRow("import: text file") << "import" << "text" << "not a picture";
    QTest::newRow("import: file it may not read") << "import" << "unreadable" << "unreadable: Permission denied";
    QTest::newRow("thumbnail: named pipe") << "thumbnail" << "pipe" << "not a regular file";
}

// A named pipe once hung import and thumbnail for ever in open(); every
// refused file said "Error loading picture" whatever the cause.
void tst_Cli::refusedFilesSayWhy()
{
    QFETCH(QString, command);
    QFETCH(QString, situation);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath(QStringLiteral("incoming.jpg"));
    if (situation == QLatin1String("pipe")) {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
        QSKIP("no named pipes in the file system here");
#endif
    } else if (situation == QLatin1String("folder")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("incoming.jpg")));
    } else if (situation == QLatin1String("text")) {
        WriteFile(path, "no picture");
    } else if (situation == QLatin1String("unreadable")) {
        MakePicture(path, QSize(20, 20), 1);
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    const QString thumb = m_dir->filePath(QStringLiteral("thumb.png"));
    const Result result = command == QLatin1String("import")
        ? run({QStringLiteral("import"), QStringLiteral("--delete-source"), path}, true, situation == QLatin1String("unreadable"))
        : run({QStringLiteral("thumbnail"), path, thumb}, false);
    QCOMPARE(result.status, 1);
    if (command == QLatin1String("import")) {
        QCOMPARE(result.out.section(QLatin1Char('\t'), 0, 1), QStringLiteral("skipped\t") + path);
        QVERIFY2(result.out.section(QLatin1Char('\t'), 2).startsWith(reason), qPrintable(result.out));
        QCOMPARE(CatalogTitles(catalog()), QStringList());
    } else {
        QVERIFY2(result.err.contains(reason), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(thumb));
    }
    QVERIFY(QFileInfo::exists(path));
}

// A picture over the engine's length limit of 1,000,000,000 bytes was
// reported stored, its source deleted, and the record held no bytes.
void tst_Cli::pictureTooLargeForTheCatalogStaysWhereItIs()
{
    const QString path = m_dir->filePath(QStringLiteral("poster.gif"));
    WriteFile(path, TinyGif());
    QFile file(path);
    QVERIFY(file.resize(1000000001)); // zeros after the picture, sparse on disk
    const Result result = run({QStringLiteral("import"), QStringLiteral("--delete-source"), path});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.out.startsWith(QStringLiteral("skipped\t%1\ttoo large").arg(path)), qPrintable(result.out));
    QCOMPARE(QFileInfo(path).size(), qint64(1000000001));
    QCOMPARE(CatalogTitles(catalog()), QStringList());
    QCOMPARE(check(), QString());
}

void tst_Cli::sourceThatCannotBeDeletedIsReported()
{
    QDir(m_dir->path()).mkdir(QStringLiteral("kept"));
    const QString folder = m_dir->filePath(QStringLiteral("kept"));
    const QString photo = folder + QStringLiteral("/photo.jpg");
    const QByteArray bytes = MakePicture(photo, QSize(60, 40), 5);
    // A folder the user may not change: its files cannot be deleted.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const Result result = run({QStringLiteral("import"), QStringLiteral("--delete-source"), photo}, true, true);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QStringLiteral("stored, source kept: Permission denied\t%1\tphoto.jpg\n").arg(photo));
    QCOMPARE(ReadFile(photo), bytes);
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("photo.jpg")});
    QCOMPARE(check(), QString());
}

// "velmoro import photo.jpg" in the picture's folder: a bare name has no
// folder part, and once gave the record an empty title.
void tst_Cli::bareNamesGetTheirTitles()
{
    MakePicture(m_dir->filePath(QStringLiteral("photo.jpg")), QSize(30, 20), 6);
    MakePicture(m_dir->filePath(QStringLiteral("scan.png")), QSize(30, 20), 7, "PNG");
    const Result result = run({QStringLiteral("import"), QStringLiteral("photo.jpg"), QStringLiteral("./scan.png")});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("stored\tphoto.jpg\tphoto.jpg\nstored\t./scan.png\tscan.png\n"));
    QCOMPARE(CatalogTitles(catalog()), (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("scan.png")}));
    QCOMPARE(check(), QString());
}

void tst_Cli::fullDiskGivesTheSystemsReason_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("export") << "export";
    QTest::newRow("thumbnail") << "thumbnail";
}

void tst_Cli::fullDiskGivesTheSystemsReason()
{
    QFETCH(QString, command);
    SmallVolume volume(64 * 1024);
    if (!volume.isValid())
        QSKIP("filling a volume of its own needs root");
    const QString picture = m_dir->filePath(QStringLiteral("big.png"));
    QImage noise(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x + y * 31) % 241));
    }
    QVERIFY(noise.save(picture, "PNG"));
    QVERIFY(QFileInfo(picture).size() > 64 * 1024);
    const QString target = volume.filePath(QStringLiteral("out.png"));
    Result result;
    if (command == QLatin1String("export")) {
        QCOMPARE(run({QStringLiteral("import"), picture}).status, 0);
        result = run({QStringLiteral("export"), QStringLiteral("big.png"), target});
    } else {
        result = run({QStringLiteral("thumbnail"), picture, target, QStringLiteral("400"), QStringLiteral("400")}, false);
    }
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QLatin1String("No space left on device")), qPrintable(result.err));
    QCOMPARE(QDir(volume.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_Cli::titleOrKey_data()
{
    // The catalog holds 1 cat.jpg (bytes "first cat"), 2 dog.jpg, 3 cat.jpg
    // (bytes "second cat"); OUT is a file of the test folder.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");      // a text stderr must hold
    QTest::addColumn<QStringList>("titles");   // the catalog's titles afterwards
    QTest::addColumn<QByteArray>("written");   // what OUT holds afterwards (empty: no file)
    const QStringList all{"cat.jpg", "dog.jpg", "cat.jpg"};
    QTest::newRow("export of a title two records bear") << QStringList{"export", "cat.jpg", "OUT"} << 1
                                                       << "2 records are titled 'cat.jpg'" << all << QByteArray();
    QTest::newRow("delete of a title two records bear") << QStringList{"delete", "cat.jpg"} << 1
                                                       << "2 records are titled 'cat.jpg'" << all << QByteArray();
    QTest::newRow("rename of a title two records bear") << QStringList{"rename", "cat.jpg", "kitten.jpg"} << 1
                                                       << "2 records are titled 'cat.jpg'" << all << QByteArray();
    QTest::newRow("export by key") << QStringList{"export", "--id", "3", "OUT"} << 0 << "" << all
                                   << QByteArray("second cat");
    QTest::newRow("delete by key") << QStringList{"delete", "--id", "3"} << 0 << ""
                                   << QStringList{"cat.jpg", "dog.jpg"} << QByteArray();
    QTest::newRow("rename by key") << QStringList{"rename", "--id", "1", "first cat.jpg"} << 0 << ""
                                   << QStringList{"first cat.jpg", "dog.jpg", "cat.jpg"} << QByteArray();
    QTest::newRow("delete of a title one record bears") << QStringList{"delete", "dog.jpg"} << 0 << ""
                                                        << QStringList{"cat.jpg", "cat.jpg"} << QByteArray();
    QTest::newRow("export of a title two records bear, in capitals") << QStringList{"export", "CAT.JPG", "OUT"} << 1
                                                                    << "2 records are titled 'CAT.JPG'" << all
                                                                    << QByteArray();
    QTest::newRow("delete of a title one record bears, in capitals") << QStringList{"delete", "DOG.JPG"} << 0 << ""
                                                                    << QStringList{"cat.jpg", "cat.jpg"} << QByteArray();
    QTest::newRow("rename of a title one record bears, in another case")
        << QStringList{"rename", "Dog.jpg", "hound.jpg"} << 0 << "" << QStringList{"cat.jpg", "hound.jpg", "cat.jpg"}
        << QByteArray();
    QTest::newRow("key of no record") << QStringList{"delete", "--id", "7"} << 1 << "no picture with the key 7"
                                      << all << QByteArray();
    QTest::newRow("key that is no number") << QStringList{"export", "--id", "three", "OUT"} << 2
                                           << "the key must be a whole number" << all << QByteArray();
}

// Titles are not unique: a command given a title that several records bear
// acted on whichever the engine found first.
void tst_Cli::titleOrKey()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, titles);
    QFETCH(QByteArray, written);
    QCOMPARE(AddRecord(catalog(), QStringLiteral("cat.jpg"), QStringLiteral("a"), "first cat"), qint64(1));
    QCOMPARE(AddRecord(catalog(), QStringLiteral("dog.jpg"), QStringLiteral("a"), "dog"), qint64(2));
    QCOMPARE(AddRecord(catalog(), QStringLiteral("cat.jpg"), QStringLiteral("a"), "second cat"), qint64(3));
    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    args.replaceInStrings(QStringLiteral("OUT"), out);
    const Result result = run(args);
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QCOMPARE(CatalogTitles(catalog()), titles);
    QCOMPARE(QFileInfo::exists(out), !written.isEmpty());
    if (!written.isEmpty())
        QCOMPARE(ReadFile(out), written);
}

void tst_Cli::listShowsKeys()
{
    AddRecord(catalog(), QStringLiteral("cat.jpg"), QStringLiteral("a"), "first cat");
    AddRecord(catalog(), QStringLiteral("dog.jpg"), QStringLiteral("b"), "dog");
    AddRecord(catalog(), QStringLiteral("cat.jpg"), QStringLiteral("a"), "second cat");
    const Result plain = run({QStringLiteral("list")});
    const Result keyed = run({QStringLiteral("list"), QStringLiteral("--ids")});
    QCOMPARE(keyed.status, 0);
    const QStringList lines = plain.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(keyed.out, QStringLiteral("1\t%1\n2\t%2\n3\t%3\n").arg(lines[0], lines[1], lines[2]));
    QCOMPARE(run({QStringLiteral("list"), QStringLiteral("--ids"), QStringLiteral("a")}).out,
             QStringLiteral("1\t%1\n3\t%2\n").arg(lines[0], lines[2]));
}

// "Cats", "cats" and "CATS" are one category: listed once, under the
// spelling of its first record, and listed with the records of every
// spelling. An import keeps the category as given.
void tst_Cli::categoriesIgnoreCase()
{
    AddRecord(catalog(), QStringLiteral("tabby.jpg"), QStringLiteral("Cats"), "tabby");
    AddRecord(catalog(), QStringLiteral("rex.jpg"), QStringLiteral("dogs"), "rex");
    AddRecord(catalog(), QStringLiteral("felix.jpg"), QStringLiteral("cats"), "felix");
    const QString picture = m_dir->filePath(QStringLiteral("tom.jpg"));
    MakePicture(picture, QSize(20, 20), 4);
    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--category"), QStringLiteral("CATS"), picture}).status, 0);

    QCOMPARE(run({QStringLiteral("categories")}).out, QStringLiteral("All images\nCats\ndogs\n"));
    QStringList keys;
    for (const QString &line : run({QStringLiteral("list"), QStringLiteral("--ids"), QStringLiteral("CATS")}).out.split(
             QLatin1Char('\n'), Qt::SkipEmptyParts))
        keys << line.section(QLatin1Char('\t'), 0, 1);
    QCOMPARE(keys, (QStringList{"1\ttabby.jpg", "3\tfelix.jpg", "4\ttom.jpg"}));
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id = 4;"));
    QCOMPARE(rs.Fields(QStringLiteral("category")).toString(), QStringLiteral("CATS"));
}

void tst_Cli::protectedFilesAreNeverOverwritten_data()
{
    QTest::addColumn<QStringList>("args");
    // In the program's folder: images.mdb (the catalog Config.ini names),
    // shell, Config.ini; other.mdb, a second catalog; photo.jpg, a picture.
    QTest::newRow("export over the catalog in use") << QStringList{"export", "cat.jpg", "images.mdb"};
    QTest::newRow("export over the catalog, spelt another way") << QStringList{"export", "cat.jpg", "./sub/../images.mdb"};
    QTest::newRow("export over the template") << QStringList{"export", "cat.jpg", "shell"};
    QTest::newRow("export over the settings") << QStringList{"export", "cat.jpg", "Config.ini"};
    QTest::newRow("export over the catalog named by --catalog")
        << QStringList{"--catalog", "other.mdb", "export", "dog.jpg", "other.mdb"};
    QTest::newRow("export by key over the catalog") << QStringList{"export", "--id", "1", "images.mdb"};
    QTest::newRow("export over the catalog named by --catalog after the command")
        << QStringList{"export", "dog.jpg", "other.mdb", "--catalog", "other.mdb"};
    QTest::newRow("thumbnail over the catalog named by --catalog=PATH after the command")
        << QStringList{"thumbnail", "photo.jpg", "other.mdb", "--catalog=other.mdb"};
    QTest::newRow("thumbnail over the catalog in use") << QStringList{"thumbnail", "photo.jpg", "images.mdb"};
    QTest::newRow("thumbnail over the template") << QStringList{"thumbnail", "photo.jpg", "shell"};
    QTest::newRow("thumbnail over the settings") << QStringList{"thumbnail", "photo.jpg", "Config.ini"};
}

// "velmoro export TITLE images.mdb" once wrote a picture over the catalog.
// The program runs from a folder of its own here, as installed: its
// template and settings lie beside it.
void tst_Cli::protectedFilesAreNeverOverwritten()
{
    QFETCH(QStringList, args);
    ProgramFolder folder;
    const QString program = folder.filePath(QStringLiteral("velmoro"));
    QVERIFY(QFile::copy(QStringLiteral(VELMORO_CLI), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    folder.setSetting("Database", folder.catalog());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    MakeCatalog(folder.filePath(QStringLiteral("other.mdb")));
    AddRecord(folder.catalog(), QStringLiteral("cat.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(20, 20), 1));
    AddRecord(folder.filePath(QStringLiteral("other.mdb")), QStringLiteral("dog.jpg"), QStringLiteral("a"),
              MakePicture(QString(), QSize(20, 20), 2));
    MakePicture(folder.filePath(QStringLiteral("photo.jpg")), QSize(30, 30), 3);
    QStringList files{QStringLiteral("images.mdb"), QStringLiteral("shell"), QStringLiteral("Config.ini"),
                      QStringLiteral("other.mdb")};
    QList<QByteArray> before;
    for (const QString &name : files)
        before << ReadFile(folder.filePath(name));

    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(program, args);
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains(QLatin1String("cannot be saved over it")), qPrintable(err));
    for (int i = 0; i < files.size(); ++i)
        QVERIFY2(ReadFile(folder.filePath(files[i])) == before[i], qPrintable(files[i]));
}

// A catalog in a folder the user may not write: the engine cannot make its
// journal beside it, and its own words were "attempt to write a readonly
// database". Both programs name the folder. Root may write any folder
// whatever its mode, so both run without that right.
void tst_Cli::readOnlyCatalogFolderIsNamed()
{
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkdir(QStringLiteral("pictures")));
    const QString folder = data.filePath(QStringLiteral("pictures"));
    const QString catalogPath = folder + QStringLiteral("/images.mdb");
    MakeCatalog(catalogPath);
    const QString photo = m_dir->filePath(QStringLiteral("photo.jpg"));
    const QByteArray bytes = MakePicture(photo, QSize(20, 20), 1);
    QTemporaryDir app;
    InstallTemplate(app.path());
    const QString ini = app.filePath(QStringLiteral("Config.ini"));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("Database"), catalogPath));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("AutoCompact"), QStringLiteral("False")));
    const QByteArray before = ReadFile(catalogPath);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(folder, readOnly));
    const QString said = QStringLiteral("The folder '%1' of the catalog cannot be written.").arg(folder);

    const Result result = run({QStringLiteral("--catalog"), catalogPath, QStringLiteral("import"),
                               QStringLiteral("--delete-source"), photo},
                              false, true);
    QCOMPARE(result.out, QStringLiteral("skipped\t%1\t%2\n").arg(photo, said));
    QCOMPARE(result.status, 1);

    QStringList messages;
    QString summary;
    {
        FileOverrideDropped dropped;
        QVERIFY(dropped.isValid());
        ScriptedPrompts prompts;
        frmMain window(AppPaths(app.path()), prompts);
        window.show();
        prompts.openAnswers << QStringList{photo};
        QVERIFY(ChooseFromMenuBar(window, "mnuFile", "mnuImport"));
        for (const ScriptedPrompts::Call &call : prompts.callsOf(ScriptedPrompts::Kind::Message))
            messages << call.text;
        summary = window.panelText(1);
    }
    QVERIFY(QFile::setPermissions(folder, readOnly | QFileDevice::WriteOwner));
    QCOMPARE(messages, QStringList{QStringLiteral("The pictures were not imported into %1.\r\n\r\n%2")
                                       .arg(catalogPath, said)});
    QCOMPARE(summary, QStringLiteral("Import stopped: 0 stored, 0 refused as duplicates, 0 skipped as unreadable"));
    QCOMPARE(ReadFile(photo), bytes);
    QCOMPARE(ReadFile(catalogPath), before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("images.mdb")});
}

void tst_Cli::importCountsAsTheWindowDoes_data()
{
    QTest::addColumn<bool>("readOnlyFolder"); // the catalog's folder takes no file
    QTest::addColumn<QString>("summary");     // the window's panel 1 and the program's last words
    QTest::addColumn<QStringList>("lines");   // the kinds of the program's lines, in order
    QTest::newRow("stored, duplicate, no picture, cut picture")
        << false << "Import done: 1 stored, 1 refused as duplicates, 2 skipped as unreadable, 0 sources kept"
        << QStringList{"stored", "duplicate", "skipped", "skipped"};
    // The window tells of the catalog once and tries no further file.
    QTest::newRow("catalog folder read-only")
        << true << "Import stopped: 0 stored, 0 refused as duplicates, 0 skipped as unreadable, 0 sources kept"
        << QStringList{"skipped", "skipped", "skipped", "skipped"};
}

// The same files, deleted once imported, through the window's Import and
// through "velmoro import": both give the same account.
void tst_Cli::importCountsAsTheWindowDoes()
{
    QFETCH(bool, readOnlyFolder);
    QFETCH(QString, summary);
    QFETCH(QStringList, lines);
    // A picture, a copy of its bytes, a text and the first half of a JPEG.
    const auto makeFiles = [](const QString &folder) {
        const QString photo = folder + QStringLiteral("/photo.jpg");
        const QByteArray bytes = MakePicture(photo, QSize(40, 30), 3);
        WriteFile(folder + QStringLiteral("/copy.jpg"), bytes);
        WriteFile(folder + QStringLiteral("/notes.jpg"), "not a picture");
        const QString cut = folder + QStringLiteral("/cut.jpg");
        const QByteArray whole = MakePicture(cut, QSize(64, 48), 4);
        WriteFile(cut, whole.left(whole.size() / 2));
        return QStringList{photo, folder + QStringLiteral("/copy.jpg"), folder + QStringLiteral("/notes.jpg"), cut};
    };
    QTemporaryDir data;
    for (const char *name : {"window", "program", "windowFiles", "programFiles"})
        QVERIFY(QDir(data.path()).mkdir(QLatin1String(name)));
    const QString windowCatalog = data.filePath(QStringLiteral("window/images.mdb"));
    const QString programCatalog = data.filePath(QStringLiteral("program/images.mdb"));
    MakeCatalog(windowCatalog);
    MakeCatalog(programCatalog);
    const QStringList windowFiles = makeFiles(data.filePath(QStringLiteral("windowFiles")));
    const QStringList programFiles = makeFiles(data.filePath(QStringLiteral("programFiles")));
    QTemporaryDir app;
    InstallTemplate(app.path());
    const QString ini = app.filePath(QStringLiteral("Config.ini"));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("Database"), windowCatalog));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("DelImport"), QStringLiteral("True")));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("AutoCompact"), QStringLiteral("False")));
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(data.filePath(QStringLiteral("window")), readOnly));
        QVERIFY(QFile::setPermissions(data.filePath(QStringLiteral("program")), readOnly));
    }

    QString shown;
    {
        FileOverrideDropped dropped;
        QVERIFY(dropped.isValid());
        ScriptedPrompts prompts;
        frmMain window(AppPaths(app.path()), prompts);
        window.show();
        prompts.openAnswers << windowFiles;
        QVERIFY(ChooseFromMenuBar(window, "mnuFile", "mnuImport"));
        shown = window.panelText(1);
    }
    const Result result = run(QStringList{QStringLiteral("--catalog"), programCatalog, QStringLiteral("import"),
                                          QStringLiteral("--delete-source")}
                                  + programFiles,
                              false, true);
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(data.filePath(QStringLiteral("window")), readOnly | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(data.filePath(QStringLiteral("program")), readOnly | QFileDevice::WriteOwner));
    }
    QCOMPARE(shown, summary);
    QCOMPARE(result.err, summary + QLatin1Char('\n'));
    QStringList kinds;
    for (const QString &line : result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        kinds << line.section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(kinds, lines);
    QCOMPARE(result.status, 1);
}

// On a terminal import shows which file it is at, on stderr, and clears
// that line at the end; stdout keeps the files' lines.
void tst_Cli::importShowsEachFileOnATerminal()
{
#ifndef Q_OS_LINUX
    QSKIP("the pseudo-terminal is opened the Linux way");
#else
    const QString first = m_dir->filePath(QStringLiteral("first.jpg"));
    const QString second = m_dir->filePath(QStringLiteral("second.png"));
    MakePicture(first, QSize(30, 30), 1);
    MakePicture(second, QSize(30, 30), 2, "PNG");
    QByteArray shown;
    const Result result = runOnTerminal({QStringLiteral("--catalog"), catalog(), QStringLiteral("import"), first, second},
                                        &shown);
    QCOMPARE(result.status, 0);
    QCOMPARE(shown, QByteArray("\r[1/2] first.jpg\033[K\r[2/2] second.png\033[K\r\033[K"));
    QCOMPARE(result.out, QStringLiteral("stored\t%1\tfirst.jpg\nstored\t%2\tsecond.png\n").arg(first, second));
    QCOMPARE(result.err, QString());
#endif
}

void tst_Cli::catalogCarryingCodeIsRefused_data()
{
    QTest::addColumn<QStringList>("args"); // PICTURE: a picture file to import
    QTest::newRow("import") << QStringList{"import", "--delete-source", "PICTURE"};
    QTest::newRow("list") << QStringList{"list", "--ids"};
    QTest::newRow("delete by key") << QStringList{"delete", "--id", "1"};
    QTest::newRow("rename by key") << QStringList{"rename", "--id", "1", "b.jpg"};
    QTest::newRow("export by key") << QStringList{"export", "--id", "1", "out.jpg"};
}

void tst_Cli::catalogCarryingCodeIsRefused()
{
    // The catalog came from someone else: a trigger of its own deletes every
    // other record on the next insert.
    QFETCH(QStringList, args);
    QCOMPARE(AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), PatternBytes(3000)), qint64(1));
    RunSql(catalog(), QStringLiteral("CREATE TRIGGER prune AFTER INSERT ON images BEGIN "
                                     "DELETE FROM images WHERE id <> new.id; END;"));
    const QByteArray before = ReadFile(catalog());
    const QString picture = m_dir->filePath(QStringLiteral("new.jpg"));
    MakePicture(picture, QSize(30, 20), 7);
    args.replaceInStrings(QStringLiteral("PICTURE"), picture);
    const Result result = run(args);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(QLatin1String("the trigger 'prune'")), qPrintable(result.err));
    QCOMPARE(result.out, QString());
    QCOMPARE(ReadFile(catalog()), before);
    QVERIFY(QFileInfo::exists(picture));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("out.jpg"))));
}

void tst_Cli::staleKeyReachesNoOtherPicture_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("delete") << QStringList{"delete", "--id", "3"};
    QTest::newRow("rename") << QStringList{"rename", "--id", "3", "renamed.jpg"};
    QTest::newRow("export") << QStringList{"export", "--id", "3", "out.jpg"};
}

void tst_Cli::staleKeyReachesNoOtherPicture()
{
    // A script lists the keys, another program deletes the picture with the
    // highest, an import stores a new one; the script then acts on the key
    // it listed, which must reach nothing.
    QFETCH(QStringList, args);
    for (const char *title : {"a.jpg", "b.jpg", "c.jpg"})
        (void)AddRecord(catalog(), QLatin1String(title), QStringLiteral("a"));
    QVERIFY(run({QStringLiteral("list"), QStringLiteral("--ids")}).out.startsWith(QLatin1String("1\t")));
    RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE id = 3;"));
    const QString picture = m_dir->filePath(QStringLiteral("new.jpg"));
    MakePicture(picture, QSize(30, 20), 7);
    QCOMPARE(run({QStringLiteral("import"), picture}).status, 0);

    const Result result = run(args);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QLatin1String("no picture with the key 3")), qPrintable(result.err));
    QCOMPARE(CatalogTitles(catalog()), (QStringList{"a.jpg", "b.jpg", "new.jpg"}));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("out.jpg"))));
    QVERIFY(run({QStringLiteral("list"), QStringLiteral("--ids")}).out.contains(QLatin1String("\n4\tnew.jpg")));
}

void tst_Cli::everyFormOfTheCommandLine_data()
{
    // The program runs from a folder of its own whose Config.ini names a
    // catalog of its own, which no row may touch. NAMED is the catalog a row
    // names, holding record 1, "-draft.jpg" of the category "drafts" (bytes
    // "draft bytes"). The working folder holds the pictures x.gif and -x.gif;
    // OUT is a file there.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QStringList>("filed");  // NAMED's records afterwards: title, tab, category
    QTest::addColumn<QByteArray>("written"); // what OUT holds afterwards (empty: no file)
    const QStringList draft{"-draft.jpg\tdrafts"};
    const QStringList draftAndX{"-draft.jpg\tdrafts", "x.gif\tunsorted"};
    const QString stored = "stored\tx.gif\tx.gif\n";
    const QString importUsage = "velmoro import [--category NAME] [--delete-source] FILE...\n"
                                "See: velmoro import --help\n";
    const QString usage = "usage: velmoro [--catalog PATH] COMMAND [ARGUMENTS]\n";
    const QString crcHelp = "velmoro crc FILE\n"
                            "  The checksum text import stores for FILE (CRC-32, upper-case hexadecimal).\n";

    QTest::newRow("--catalog=PATH before the command")
        << QStringList{"--catalog=NAMED", "import", "x.gif"} << 0 << stored << "" << draftAndX << QByteArray();
    QTest::newRow("--catalog PATH after the command")
        << QStringList{"import", "x.gif", "--catalog", "NAMED"} << 0 << stored << "" << draftAndX << QByteArray();
    QTest::newRow("--catalog=PATH after the command")
        << QStringList{"import", "--catalog=NAMED", "x.gif"} << 0 << stored << "" << draftAndX << QByteArray();
    QTest::newRow("--catalog PATH among the command's options")
        << QStringList{"import", "--category", "holidays", "--catalog", "NAMED", "x.gif"} << 0 << stored << ""
        << QStringList{"-draft.jpg\tdrafts", "x.gif\tholidays"} << QByteArray();
    QTest::newRow("--category=NAME")
        << QStringList{"--catalog", "NAMED", "import", "--category=holidays", "x.gif"} << 0 << stored << ""
        << QStringList{"-draft.jpg\tdrafts", "x.gif\tholidays"} << QByteArray();
    QTest::newRow("--category NAME after the file")
        << QStringList{"--catalog", "NAMED", "import", "x.gif", "--category", "holidays"} << 0 << stored << ""
        << QStringList{"-draft.jpg\tdrafts", "x.gif\tholidays"} << QByteArray();
    QTest::newRow("-- before a file that begins with a dash")
        << QStringList{"--catalog", "NAMED", "import", "--category", "a", "--", "-x.gif"} << 0
        << "stored\t-x.gif\t-x.gif\n" << "" << QStringList{"-draft.jpg\tdrafts", "-x.gif\ta"} << QByteArray();
    QTest::newRow("-- before a title that begins with a dash")
        << QStringList{"--catalog", "NAMED", "export", "--", "-draft.jpg", "OUT"} << 0 << "" << "" << draft
        << QByteArray("draft bytes");
    QTest::newRow("--id=KEY") << QStringList{"--catalog", "NAMED", "export", "--id=1", "OUT"} << 0 << "" << ""
                              << draft << QByteArray("draft bytes");

    QTest::newRow("--category followed by --")
        << QStringList{"--catalog", "NAMED", "import", "--category", "--", "x.gif"} << 2 << ""
        << "velmoro: --category needs a value (--category NAME, or --category=NAME when it begins with '-')\n"
               + importUsage
        << draft << QByteArray();
    QTest::newRow("--category followed by another option")
        << QStringList{"--catalog", "NAMED", "import", "--category", "--delete-source", "x.gif"} << 2 << ""
        << "velmoro: --category needs a value (--category NAME, or --category=NAME when it begins with '-')\n"
               + importUsage
        << draft << QByteArray();
    QTest::newRow("--category at the end")
        << QStringList{"--catalog", "NAMED", "import", "--category"} << 2 << ""
        << "velmoro: --category needs a value (--category NAME, or --category=NAME when it begins with '-')\n"
               + importUsage
        << draft << QByteArray();
    QTest::newRow("--catalog without its path")
        << QStringList{"--catalog"} << 2 << ""
        << "velmoro: --catalog needs a value (--catalog PATH, or --catalog=PATH when it begins with '-')\n" + usage
        << draft << QByteArray();
    QTest::newRow("--catalog without its path after the command")
        << QStringList{"import", "x.gif", "--catalog"} << 2 << ""
        << "velmoro: --catalog needs a value (--catalog PATH, or --catalog=PATH when it begins with '-')\n"
               + importUsage
        << draft << QByteArray();
    QTest::newRow("--catalog twice")
        << QStringList{"--catalog", "NAMED", "import", "--catalog", "images.mdb", "x.gif"} << 2 << ""
        << "velmoro: --catalog is given more than once\n" + importUsage << draft << QByteArray();
    QTest::newRow("--catalog twice before the command")
        << QStringList{"--catalog", "NAMED", "--catalog=images.mdb", "import", "x.gif"} << 2 << ""
        << "velmoro: --catalog is given more than once\n" + usage << draft << QByteArray();
    QTest::newRow("--category twice")
        << QStringList{"--catalog", "NAMED", "import", "--category", "a", "--category", "b", "x.gif"} << 2 << ""
        << "velmoro: --category is given more than once\n" + importUsage << draft << QByteArray();
    QTest::newRow("a long option after one dash")
        << QStringList{"-catalog", "NAMED", "import", "x.gif"} << 2 << ""
        << "velmoro: unknown option '-catalog'\n" + usage << draft << QByteArray();
    QTest::newRow("a value given to an option that takes none")
        << QStringList{"--catalog", "NAMED", "import", "--delete-source=yes", "x.gif"} << 2 << ""
        << "velmoro: --delete-source takes no value\n" + importUsage << draft << QByteArray();
    QTest::newRow("a file that begins with a dash, without --")
        << QStringList{"--catalog", "NAMED", "import", "-x.gif"} << 2 << ""
        << "velmoro: unknown option '-x.gif' (names that begin with '-' go after --)\n" + importUsage << draft
        << QByteArray();
    QTest::newRow("an option of no command before the command")
        << QStringList{"--verbose", "--catalog", "NAMED", "list"} << 2 << ""
        << "velmoro: unknown option '--verbose'\n" + usage << draft << QByteArray();

    QTest::newRow("-h after --catalog=PATH") << QStringList{"--catalog=NAMED", "crc", "-h"} << 0 << crcHelp << ""
                                              << draft << QByteArray();
    QTest::newRow("help COMMAND") << QStringList{"help", "crc"} << 0 << crcHelp << "" << draft << QByteArray();
    QTest::newRow("help of no command") << QStringList{"help", "frob"} << 2 << ""
                                        << "velmoro: unknown command 'frob'\n" + usage << draft << QByteArray();
    QTest::newRow("--help COMMAND") << QStringList{"--help", "crc"} << 0 << crcHelp << "" << draft << QByteArray();
}

// The records of a catalog as "title<tab>category", in the engine's order.
static QStringList Filed(const QString &catalog)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    QStringList filed;
    if (sqlite3_open_v2(QFile::encodeName(catalog).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT title, category FROM images;", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            filed << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))
                    + QLatin1Char('\t')
                    + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
    } else {
        filed << QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return filed;
}

// "--catalog=PATH" was refused, "--catalog PATH" after the command silently
// ignored (the default catalog was used), "import --category -- x.gif"
// filed the picture under the category "--", and a missing value read as an
// unknown option.
void tst_Cli::everyFormOfTheCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QStringList, filed);
    QFETCH(QByteArray, written);
    ProgramFolder folder;
    const QString program = folder.filePath(QStringLiteral("velmoro"));
    QVERIFY(QFile::copy(QStringLiteral(VELMORO_CLI), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    folder.setSetting("Database", folder.catalog());
    QCOMPARE(AddRecord(catalog(), QStringLiteral("-draft.jpg"), QStringLiteral("drafts"), "draft bytes"), qint64(1));
    WriteFile(m_dir->filePath(QStringLiteral("x.gif")), TinyGif());
    WriteFile(m_dir->filePath(QStringLiteral("-x.gif")), TinyGif());
    const QString target = m_dir->filePath(QStringLiteral("out.jpg"));
    args.replaceInStrings(QStringLiteral("NAMED"), catalog());
    args.replaceInStrings(QStringLiteral("OUT"), target);

    const Result result = run(args, false, false, program);
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, status);
    QCOMPARE(Filed(catalog()), filed);
    QCOMPARE(Filed(folder.catalog()), QStringList());
    QCOMPARE(QFileInfo::exists(target), !written.isEmpty());
    if (!written.isEmpty())
        QCOMPARE(ReadFile(target), written);
    QCOMPARE(QFileInfo::exists(m_dir->filePath(QStringLiteral("x.gif"))), true);
}

void tst_Cli::catalogCommandsNeedTheCatalog_data()
{
    // MISSING is a catalog that does not exist; the working folder holds the
    // picture x.gif.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    const QString missing = "velmoro: the catalog MISSING does not exist\n";
    QTest::newRow("categories") << QStringList{"categories"} << 2 << missing;
    QTest::newRow("list") << QStringList{"list"} << 2 << missing;
    QTest::newRow("import") << QStringList{"import", "x.gif"} << 2 << missing;
    QTest::newRow("export") << QStringList{"export", "x.gif", "out.gif"} << 2 << missing;
    QTest::newRow("export --all") << QStringList{"export", "--all", "."} << 2 << missing;
    QTest::newRow("delete") << QStringList{"delete", "--id", "1"} << 2 << missing;
    QTest::newRow("rename") << QStringList{"rename", "x.gif", "y.gif"} << 2 << missing;
    QTest::newRow("compact") << QStringList{"compact"} << 2 << missing;
    QTest::newRow("check") << QStringList{"check"} << 2 << missing;
    QTest::newRow("copy-catalog from a missing catalog") << QStringList{"copy-catalog", "MISSING", "copy.mdb"} << 2
                                                         << missing;
    QTest::newRow("thumbnail") << QStringList{"thumbnail", "x.gif", "out.png"} << 0 << "";
    QTest::newRow("crc") << QStringList{"crc", "x.gif"} << 0 << "";
}

// Every command but thumbnail and crc works on the catalog: without one it
// is refused before it starts, and no catalog is made.
void tst_Cli::catalogCommandsNeedTheCatalog()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, err);
    const QString missing = m_dir->filePath(QStringLiteral("missing.mdb"));
    WriteFile(m_dir->filePath(QStringLiteral("x.gif")), TinyGif());
    args.replaceInStrings(QStringLiteral("MISSING"), missing);
    const Result result = run(QStringList{QStringLiteral("--catalog"), missing} + args, false);
    QCOMPARE(result.err, QString(err).replace(QStringLiteral("MISSING"), missing));
    QCOMPARE(result.status, status);
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("copy.mdb"))));
}

void tst_Cli::createMakesAnEmptyCatalog_data()
{
    // NAME is the catalog the row makes; OTHER a file elsewhere in the folder.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::newRow("a new file") << "" << "new.mdb" << 0 << "";
    QTest::newRow("an existing file") << "file" << "new.mdb" << 1 << "velmoro: NAME exists already.\n";
    QTest::newRow("a link to no file yet") << "link" << "new.mdb" << 1 << "velmoro: NAME exists already.\n";
    QTest::newRow("a missing folder") << "" << "no/such/new.mdb" << 1 << "velmoro: Cannot write 'NAME': ";
    QTest::newRow("a password in the address")
        << "" << "postgresql://velmoro:secret@127.0.0.1:1/pictures" << 2
        << "velmoro: The server catalog's address postgresql://velmoro:***@127.0.0.1:1/pictures holds a password. "
           "Passwords are never kept in Config.ini: remove it from the address and put it in libpq's password file "
           "(~/.pgpass, or the file PGPASSFILE names); the window also asks for it when the server wants one.\n";
    QTest::newRow("no name") << "" << "" << 2 << "velmoro: create needs the name of the catalog to make\n";
}

// "velmoro create" makes a catalog that every command can use, and never
// replaces a file: one that is there, or a link that leads elsewhere (the
// check-then-copy before wrote the catalog through the link).
void tst_Cli::createMakesAnEmptyCatalog()
{
    QFETCH(QString, situation);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, err);
    const QString path = name.contains(QLatin1Char(':')) || name.isEmpty() ? name : m_dir->filePath(name);
    const QString other = m_dir->filePath(QStringLiteral("other.txt"));
    if (situation == QLatin1String("file"))
        WriteFile(path, "a file of the user's");
    if (situation == QLatin1String("link"))
        QVERIFY(QFile::link(other, path));
    const Result result = run(name.isEmpty() ? QStringList{QStringLiteral("create")} : QStringList{QStringLiteral("create"), path}, false);
    // A row whose message ends in ": " is followed by the system's reason;
    // a usage error by the usage.
    err.replace(QStringLiteral("NAME"), path);
    if (err.endsWith(QLatin1String(": ")) || name.isEmpty())
        QVERIFY2(result.err.startsWith(err), qPrintable(result.err));
    else
        QCOMPARE(result.err, err);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, QString());
    QVERIFY(!QFileInfo::exists(other));
    if (situation == QLatin1String("file"))
        QCOMPARE(ReadFile(path), QByteArray("a file of the user's"));
    if (status == 0) {
        const Result listed = run({QStringLiteral("--catalog"), path, QStringLiteral("list")}, false);
        QCOMPARE(listed.err, QString());
        QCOMPARE(listed.out, QString());
        QCOMPARE(listed.status, 0);
        QCOMPARE(run({QStringLiteral("--catalog"), path, QStringLiteral("check")}, false).status, 0);
    }
    // Nothing of the copy is left beside it.
    QStringList left = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    left.removeAll(QStringLiteral("images.mdb"));
    left.removeAll(QFileInfo(path).fileName());
    QCOMPARE(left, QStringList());
}

// A file catalog copied to a new one holds the same records under the same
// keys, with the same fields and bytes; a picture of several pieces, one
// without a width and a gap in the keys included. New records of the copy
// get keys above every key copied.
void tst_Cli::copyKeepsKeysFieldsAndBytes()
{
    const QString from = m_dir->filePath(QStringLiteral("from.mdb"));
    const QString to = m_dir->filePath(QStringLiteral("to.mdb"));
    MakeCatalog(from);
    const QByteArray big = PatternBytes(100000);
    PutRecord(from, 1, QStringLiteral("Été.jpg"), "small picture", QStringLiteral("holidays"));
    PutRecord(from, 7, QStringLiteral("big.jpg"), big, QStringLiteral("Work"), std::nullopt);
    PutRecord(from, 12, QStringLiteral("empty.jpg"), QByteArray(), QStringLiteral(""));
    const QStringList expected{Row(1, QStringLiteral("Été.jpg"), "small picture", QStringLiteral("holidays")),
                               Row(7, QStringLiteral("big.jpg"), big, QStringLiteral("Work"), QStringLiteral("NULL")),
                               Row(12, QStringLiteral("empty.jpg"), QByteArray(), QString())};
    QCOMPARE(StoredRows(from), expected);

    const Result copied = run({QStringLiteral("copy-catalog"), from, to}, false);
    QCOMPARE(copied.err, QString());
    QCOMPARE(copied.out, QStringLiteral("Copied 3 records from %1 to the new catalog %2; 0 were there already; none is damaged.\n")
                             .arg(from, to));
    QCOMPARE(copied.status, 0);
    QCOMPARE(StoredRows(to), expected);
    QCOMPARE(StoredRows(from), expected);
    QCOMPARE(VelmoroCheck(to), QString());

    WriteFile(m_dir->filePath(QStringLiteral("x.gif")), TinyGif());
    QCOMPARE(run({QStringLiteral("--catalog"), to, QStringLiteral("import"), m_dir->filePath(QStringLiteral("x.gif"))}, false).status, 0);
    QVERIFY2(run({QStringLiteral("--catalog"), to, QStringLiteral("list"), QStringLiteral("--ids")}, false).out.contains(QLatin1String("\n13\tx.gif")),
             "the new record's key follows the copied ones");
}

// A target that holds the first records of the source by key, as a copy
// stopped between two batches leaves it, gets the rest and none twice.
void tst_Cli::copyFinishesAnInterruptedCopy()
{
    const QString from = m_dir->filePath(QStringLiteral("from.mdb"));
    const QString to = m_dir->filePath(QStringLiteral("to.mdb"));
    MakeCatalog(from);
    PutRecord(from, 3, QStringLiteral("a.jpg"), "first", QStringLiteral("x"));
    PutRecord(from, 4, QStringLiteral("b.jpg"), "second", QStringLiteral("x"));
    MakeCatalog(to);
    PutRecord(to, 3, QStringLiteral("a.jpg"), "first", QStringLiteral("x"));
    PutRecord(from, 9, QStringLiteral("c.jpg"), "third", QStringLiteral("y"));

    const Result resumed = run({QStringLiteral("copy-catalog"), from, to}, false);
    QCOMPARE(resumed.err, QString());
    QCOMPARE(resumed.out, QStringLiteral("Copied 2 records from %1 to %2; 1 were there already; none is damaged.\n").arg(from, to));
    QCOMPARE(resumed.status, 0);
    const QStringList all{Row(3, QStringLiteral("a.jpg"), "first", QStringLiteral("x")),
                          Row(4, QStringLiteral("b.jpg"), "second", QStringLiteral("x")),
                          Row(9, QStringLiteral("c.jpg"), "third", QStringLiteral("y"))};
    QCOMPARE(StoredRows(to), all);

    const Result again = run({QStringLiteral("copy-catalog"), from, to}, false);
    QCOMPARE(again.out, QStringLiteral("Copied 0 records from %1 to %2; 3 were there already; none is damaged.\n").arg(from, to));
    QCOMPARE(again.status, 0);
    QCOMPARE(StoredRows(to), all);
}

void tst_Cli::copyRefusesAnotherCatalog_data()
{
    // The source holds records 3 "a.jpg" and 4 "b.jpg"; the row gives the
    // target (TO) its records.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("err");
    QTest::newRow("a record the source lacks")
        << "3 a.jpg, 4 b.jpg, 5 c.jpg"
        << "velmoro: TO holds 1 record(s) that FROM lacks (the first 5 \"c.jpg\"): it is another catalog, not an "
           "unfinished copy of it. Nothing was written.\n";
    QTest::newRow("a record the source lacks, below the source's keys")
        << "1 z.jpg"
        << "velmoro: TO holds 1 record(s) that FROM lacks (the first 1 \"z.jpg\"): it is another catalog, not an "
           "unfinished copy of it. Nothing was written.\n";
    QTest::newRow("a key with another title")
        << "3 a.jpg, 4 B.jpg"
        << "velmoro: TO holds the record 4 \"B.jpg\" with other fields than in FROM: it is another catalog, not an "
           "unfinished copy of it. Nothing was written.\n";
    QTest::newRow("a file that is no catalog")
        << "text"
        << "velmoro: TO is not a picture catalog (Cannot open 'TO': file is not a database), nor a missing file or an empty database to "
           "make one in; nothing was written.\n";
}

// A target that is not an unfinished copy of the source is left as it was.
void tst_Cli::copyRefusesAnotherCatalog()
{
    QFETCH(QString, target);
    QFETCH(QString, err);
    const QString from = m_dir->filePath(QStringLiteral("from.mdb"));
    const QString to = m_dir->filePath(QStringLiteral("to.mdb"));
    MakeCatalog(from);
    PutRecord(from, 3, QStringLiteral("a.jpg"), "first", QStringLiteral("x"));
    PutRecord(from, 4, QStringLiteral("b.jpg"), "second", QStringLiteral("x"));
    if (target == QLatin1String("text")) {
        WriteFile(to, QByteArray("just words\n").repeated(200));
    } else {
        MakeCatalog(to);
        for (const QString &record : target.split(QStringLiteral(", "))) {
            const QStringList parts = record.split(QLatin1Char(' '));
            PutRecord(to, parts[0].toLongLong(), parts[1], parts[1] == QLatin1String("b.jpg") || parts[1] == QLatin1String("B.jpg") ? "second" : "first", QStringLiteral("x"));
        }
    }
    const QByteArray before = ReadFile(to);
    const Result result = run({QStringLiteral("copy-catalog"), from, to}, false);
    QCOMPARE(result.err, QString(err).replace(QStringLiteral("FROM"), from).replace(QStringLiteral("TO"), to));
    QCOMPARE(result.out, QString());
    QCOMPARE(result.status, 1);
    QCOMPARE(ReadFile(to), before);
}

// A picture whose bytes in the source no longer match its checksum is
// copied as it is (it may be the only copy there is) and named.
void tst_Cli::copyNamesDamagedPictures()
{
    const QString from = m_dir->filePath(QStringLiteral("from.mdb"));
    const QString to = m_dir->filePath(QStringLiteral("to.mdb"));
    MakeCatalog(from);
    const QByteArray noise = NoiseBmp(120, 120, 5);
    PutRecord(from, 2, QStringLiteral("sound.jpg"), "sound", QStringLiteral("x"));
    PutRecord(from, 5, QStringLiteral("noise.bmp"), noise, QStringLiteral("x"));
    const QByteArray damaged = DamagePicturePage(from, noise);
    QVERIFY(!damaged.isEmpty());
    QVERIFY(damaged != noise);

    const Result result = run({QStringLiteral("copy-catalog"), from, to}, false);
    QCOMPARE(result.status, 3);
    QCOMPARE(result.out, QStringLiteral("Copied 2 records from %1 to the new catalog %2; 0 were there already; 1 damaged in "
                                        "%1, copied as they are: 5 \"noise.bmp\".\n")
                             .arg(from, to));
    QCOMPARE(result.err, QStringLiteral("velmoro: warning: record 5 \"noise.bmp\": copied as it is, but its bytes in %1 are "
                                        "damaged: checksum %2, recorded %3\n")
                             .arg(from, ZlibChecksumText(damaged), ZlibChecksumText(noise)));
    QCOMPARE(StoredRows(to), (QStringList{Row(2, QStringLiteral("sound.jpg"), "sound", QStringLiteral("x")),
                                          Row(5, QStringLiteral("noise.bmp"), damaged, QStringLiteral("x"),
                                              QStringLiteral("640.0"), ZlibChecksumText(noise))}));
}

// Batches are committed one by one: a batch that fails leaves the batches
// before it in the target and nothing of itself, and the next run copies
// the rest.
void tst_Cli::copyKeepsWhatABatchThatFailedWrote()
{
    const QString from = m_dir->filePath(QStringLiteral("from.mdb"));
    const QString to = m_dir->filePath(QStringLiteral("to.mdb"));
    MakeCatalog(from);
    QStringList rows;
    for (int id = 1; id <= 5; ++id) {
        const QByteArray bytes = PatternBytes(40000 + id);
        PutRecord(from, id * 2, QStringLiteral("p%1.jpg").arg(id), bytes, QStringLiteral("x"));
        rows << Row(id * 2, QStringLiteral("p%1.jpg").arg(id), bytes, QStringLiteral("x"));
    }
    MakeCatalog(to);
    // The engine's reference schema, which every open compares with, is made
    // before the fault, which it would not survive (it has no tables).
    QVERIFY(CatalogEngine::check(to).ok);
    QList<qint64> progress;
    {
        // The fifth record's bytes cannot be stored, as on a failing disk.
        EngineFault fault(QStringLiteral("CREATE TEMP TRIGGER failing BEFORE INSERT ON images_bin WHEN new.id = 10 "
                                         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"));
        CatalogCopy copy(from, to, QString());
        copy.setBatchLimits(10, 100000); // by bytes: three pictures of about 40 KB, then the rest
        copy.setProgressHandler([&](qint64 done, qint64 total) { progress << done << total; });
        try {
            (void)copy.run();
            QFAIL("the copy went on past the failing batch");
        } catch (const AppError &error) {
            QVERIFY2(error.description().contains(QLatin1String("disk I/O error")), qPrintable(error.description()));
        }
    }
    QCOMPARE(progress, (QList<qint64>{0, 5, 3, 5}));
    QCOMPARE(StoredRows(to), rows.mid(0, 3));
    progress.clear();
    CatalogCopy again(from, to, QString());
    again.setBatchLimits(1, 64 * 1024 * 1024);
    again.setProgressHandler([&](qint64 done, qint64 total) { progress << done << total; });
    const CatalogCopyResult result = again.run();
    QCOMPARE(result.copied, qint64(2));
    QCOMPARE(result.alreadyThere, qint64(3));
    QVERIFY(!result.created);
    QVERIFY(result.damaged.isEmpty());
    QCOMPARE(progress, (QList<qint64>{3, 5, 4, 5, 5, 5}));
    QCOMPARE(StoredRows(to), rows);
}

void tst_Cli::copyShowsProgressOnATerminal()
{
#ifndef Q_OS_LINUX
    QSKIP("the pseudo-terminal is opened the Linux way");
#else
    const QString from = m_dir->filePath(QStringLiteral("from.mdb"));
    const QString to = m_dir->filePath(QStringLiteral("to.mdb"));
    MakeCatalog(from);
    PutRecord(from, 1, QStringLiteral("a.jpg"), "first", QStringLiteral("x"));
    PutRecord(from, 2, QStringLiteral("b.jpg"), "second", QStringLiteral("x"));
    QByteArray shown;
    const Result result = runOnTerminal({QStringLiteral("copy-catalog"), from, to}, &shown);
    QCOMPARE(result.status, 0);
    QCOMPARE(shown, QByteArray("\rCopied 0 of 2 records\033[K\rCopied 2 of 2 records\033[K\r\033[K"));
    QCOMPARE(result.out,
             QStringLiteral("Copied 2 records from %1 to the new catalog %2; 0 were there already; none is damaged.\n").arg(from, to));
#endif
}

QTEST_MAIN(tst_Cli)
#include "tst_cli.moc"
