/*
 * Checks how settings are read from Config.ini, first through AppSettings::load() and
 * LoadListViewSetting() alone, then by starting the velmoro program and the main window on the
 * same file. Before each test or data row, init() makes a new temporary folder and starts the
 * window fixture, so no row sees another's file. The table-driven tests take their rows from the
 * _data functions. The last one prepares Config.ini, takes a snapshot of it, runs velmoro,
 * compares, then opens and closes the window and compares again; that order shows which of the two
 * changed the file.
 */
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "ItemListDriver.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whoever opens the named pipe to read meets a writer there that closes at
// once: a program that waits in its open() for a writer then reads nothing
// and goes on, so the test finishes (and fails) instead of hanging.
class PipeWriter
{
public:
    // The thread starts inside the initialiser list and reads m_path and m_stop at once, so both
    // must be initialised before it; the order of the declarations below sees to that.
    explicit PipeWriter(const QString &path) : m_path(QFile::encodeName(path)), m_thread([this] { serve(); }) {}
    ~PipeWriter()
    {
        // Set before the reader is opened: a writer let go while the flag was still false would
        // loop and could block in open() again.
        m_stop = true;
        // A writer waiting in its open() is let go by a reader of our own.
        const int reader = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        // The reader stays open until the thread has ended, so a writer that tested m_stop just
        // before it was set still finds a reader in its next open() and returns.
        m_thread.join();
        if (reader >= 0)
            ::close(reader);
    }
    // The running thread holds the address of this object, so it must neither be copied nor
    // assigned.
    PipeWriter(const PipeWriter &) = delete;
    PipeWriter &operator=(const PipeWriter &) = delete;

private:
    // Runs in the thread. Opening a pipe to write blocks until somebody opens it to read; closing
    // at once then gives that reader an end of file.
    void serve()
    {
        // The flag is looked at between two opens and cannot interrupt one, which is why the
        // destructor also has to open the pipe itself.
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_WRONLY);
            if (fd >= 0)
                ::close(fd);
        }
    }

    QByteArray m_path;
    // Atomic because the destructor writes it in one thread while serve() reads it in another.
    std::atomic<bool> m_stop{false};
    // Has to stay the last member: members are initialised in the order of declaration, and the
    // thread uses the two above.
    std::thread m_thread;
};

// What the path names, for a comparison before and after: the kind of file,
// and a regular file's mode and bytes.
QByteArray Snapshot(const QString &path)
{
    struct stat st;
    // lstat() describes a link itself; stat() would follow it and report the device behind it.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode))
        return "link to " + QFile::encodeName(QFileInfo(path).symLinkTarget());
    if (S_ISFIFO(st.st_mode))
        return "named pipe";
    if (S_ISDIR(st.st_mode))
        return "folder";
    // Reached after links, pipes and folders have returned, so ReadFile() does not block on a
    // pipe. The mask drops the bits for the kind of file: 0100644 & 07777 is 0644, written in
    // octal as "644". With the mode in the text, a changed permission shows even where the bytes
    // are equal.
    return "file of mode " + QByteArray::number(st.st_mode & 07777, 8) + ": " + ReadFile(path);
}

} // namespace

// QObject has to come first among the bases, as moc requires when a class inherits from several.
class tst_AppSettings : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row of one.
    void init()
    {
        m_temp.reset(new QTemporaryDir);
        startWindowFixture();
    }
    void cleanup() { endWindowFixture(); }

    void defaultsWithoutConfigFile();
    void conversions_data();
    void conversions();
    void startsOnAnyConfigFile_data();
    void startsOnAnyConfigFile();

private:
    // The folder for the tests that call the loading functions directly; startsOnAnyConfigFile()
    // works in the fixture's m_dir instead. Replacing or destroying the object deletes the folder
    // with its files.
    std::unique_ptr<QTemporaryDir> m_temp;
};

void tst_AppSettings::defaultsWithoutConfigFile()
{
    // The folder has just been made and is empty, so load() finds no file and each value below is
    // a built-in default.
    const AppPaths paths(m_temp->path());
    const AppSettings s = AppSettings::load(paths);
    QCOMPARE(s.Database, QDir::toNativeSeparators(m_temp->path() + QStringLiteral("/images.mdb")));
    QCOMPARE(s.ThumbWidth, 100);
    QCOMPARE(s.ThumbHeight, 100);
    QCOMPARE(s.DelImport, false);
    QCOMPARE(s.DelExport, false);
    QCOMPARE(s.MultiPreview, false);
    QCOMPARE(s.AutoCompact, true);
    QCOMPARE(s.CacheThumbnails, true);
    QCOMPARE(s.ThumbnailCacheMB, qint64(1536));
    // The view is no field of AppSettings but is read by a function of its own, so it needs its
    // own check.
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
    // A QVariant lets one column hold truth values, numbers and texts; each literal is given in
    // the type of its setting, as in qint64(200).
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("AutoCompact 0 is false") << "AutoCompact" << "0" << "AutoCompact" << QVariant(false);
    QTest::newRow("AutoCompact true in small letters") << "AutoCompact" << "true" << "AutoCompact" << QVariant(true);
    QTest::newRow("AutoCompact FALSE") << "AutoCompact" << "FALSE" << "AutoCompact" << QVariant(false);
    QTest::newRow("DelImport -1 is true") << "DelImport" << "-1" << "DelImport" << QVariant(true);
    // Together with the next row this shows that an unreadable truth value is not simply taken as
    // false or true: "maybe" leaves DelImport at false and "yes" leaves AutoCompact at true.
    QTest::newRow("DelImport unreadable keeps default") << "DelImport" << "maybe" << "DelImport" << QVariant(false);
    QTest::newRow("AutoCompact unreadable keeps default") << "AutoCompact" << "yes" << "AutoCompact" << QVariant(true);
    QTest::newRow("MultiPreview True") << "MultiPreview" << "True" << "MultiPreview" << QVariant(true);
    QTest::newRow("DelExport 1") << "DelExport" << "1" << "DelExport" << QVariant(true);
    QTest::newRow("ThumbWidth with blanks") << "ThumbWidth" << " 120 " << "ThumbWidth" << QVariant(120);
    QTest::newRow("ThumbHeight 80") << "ThumbHeight" << "80" << "ThumbHeight" << QVariant(80);
    // A text that is no number gives the default, 100, while a number out of range goes to the
    // nearest limit, as in the rows below.
    QTest::newRow("ThumbWidth unreadable keeps default") << "ThumbWidth" << "wide" << "ThumbWidth" << QVariant(100);
    // The sizes the options dialog can set, 20 to 500: a larger one made
    // thumbnails of gigabytes.
    QTest::newRow("ThumbWidth 30000 held to 500") << "ThumbWidth" << "30000" << "ThumbWidth" << QVariant(500);
    QTest::newRow("ThumbWidth 501 held to 500") << "ThumbWidth" << "501" << "ThumbWidth" << QVariant(500);
    QTest::newRow("ThumbWidth 500 stays") << "ThumbWidth" << "500" << "ThumbWidth" << QVariant(500);
    // This value does not fit in 32 bits, yet it counts as a number that is too large (500) and
    // not as an unreadable one (100).
    QTest::newRow("ThumbWidth beyond whole numbers held to 500")
        << "ThumbWidth" << "99999999999" << "ThumbWidth" << QVariant(500);
    QTest::newRow("ThumbHeight 20 stays") << "ThumbHeight" << "20" << "ThumbHeight" << QVariant(20);
    QTest::newRow("ThumbHeight 19 held to 20") << "ThumbHeight" << "19" << "ThumbHeight" << QVariant(20);
    QTest::newRow("ThumbHeight negative held to 20") << "ThumbHeight" << "-7" << "ThumbHeight" << QVariant(20);
    // An empty value is kept as it is; a missing key gives the path of images.mdb in the program's
    // folder instead.
    QTest::newRow("Database empty stays empty") << "Database" << "" << "Database" << QVariant(QString());
    QTest::newRow("Database as written") << "Database" << "/data/My 'Pics'.mdb" << "Database" << QVariant("/data/My 'Pics'.mdb");
    QTest::newRow("ListView 2") << "ListView" << "2" << "ListView" << QVariant(2);
    QTest::newRow("ListView 3 with blanks") << "ListView" << " 3" << "ListView" << QVariant(3);
    // Unlike the thumbnail sizes, a view out of range goes back to 0 and not to the nearest limit:
    // 7 gives 0, not 3.
    QTest::newRow("ListView outside 0 to 3") << "ListView" << "7" << "ListView" << QVariant(0);
    QTest::newRow("ListView negative") << "ListView" << "-1" << "ListView" << QVariant(0);
    QTest::newRow("ListView unreadable") << "ListView" << "Details" << "ListView" << QVariant(0);
    QTest::newRow("CacheThumbnails False") << "CacheThumbnails" << "False" << "CacheThumbnails" << QVariant(false);
    QTest::newRow("CacheThumbnails 0") << "CacheThumbnails" << "0" << "CacheThumbnails" << QVariant(false);
    QTest::newRow("CacheThumbnails unreadable keeps default") << "CacheThumbnails" << "off" << "CacheThumbnails" << QVariant(true);
    QTest::newRow("ThumbnailCacheMB 200") << "ThumbnailCacheMB" << " 200 " << "ThumbnailCacheMB" << QVariant(qint64(200));
    QTest::newRow("ThumbnailCacheMB 1 stays") << "ThumbnailCacheMB" << "1" << "ThumbnailCacheMB" << QVariant(qint64(1));
    // Zero is treated like an unreadable value and gives 1536; the row above shows that 1 is the
    // smallest size tested that is kept.
    QTest::newRow("ThumbnailCacheMB 0 keeps default") << "ThumbnailCacheMB" << "0" << "ThumbnailCacheMB" << QVariant(qint64(1536));
    QTest::newRow("ThumbnailCacheMB unreadable keeps default") << "ThumbnailCacheMB" << "1 GB" << "ThumbnailCacheMB" << QVariant(qint64(1536));
}

void tst_AppSettings::conversions()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    const AppPaths paths(m_temp->path());
    // Blanks in the stored value reach the file unchanged: the row " 120 " writes "ThumbWidth= 120
    // ", so the reading code has to trim it.
    WriteFile(paths.configFile(), QStringLiteral("[Settings]\n%1=%2\n").arg(key, stored).toUtf8());
    const AppSettings s = AppSettings::load(paths);
    // Maps the names used in the table to the values read. A name that is missing here yields an
    // invalid QVariant and fails the comparison, so a new setting needs an entry before it can
    // have rows.
    const QVariantMap actual = {
        {QStringLiteral("Database"), s.Database},        {QStringLiteral("ThumbWidth"), s.ThumbWidth},
        {QStringLiteral("ThumbHeight"), s.ThumbHeight},  {QStringLiteral("DelImport"), s.DelImport},
        {QStringLiteral("DelExport"), s.DelExport},      {QStringLiteral("MultiPreview"), s.MultiPreview},
        {QStringLiteral("AutoCompact"), s.AutoCompact},  {QStringLiteral("ListView"), LoadListViewSetting(paths)},
        {QStringLiteral("CacheThumbnails"), s.CacheThumbnails}, {QStringLiteral("ThumbnailCacheMB"), s.ThumbnailCacheMB},
    };
    QCOMPARE(actual.value(field), expected);
}

void tst_AppSettings::startsOnAnyConfigFile_data()
{
    QTest::addColumn<QString>("config");     // what Config.ini is
    QTest::addColumn<QByteArray>("content"); // the bytes of a file
    QTest::addColumn<QString>("problem");    // what the start says of it; empty: nothing
    QTest::addColumn<int>("thumbWidth");     // the sizes in use
    QTest::addColumn<int>("thumbHeight");
    QTest::addColumn<QByteArray>("stored");  // the file after the close; empty: as before
    QTest::addColumn<bool>("notSaved");      // the close says the settings were not saved

    // The first lines are valid settings and the bulk is one comment line. A reader that took in
    // just the beginning would use 150 and elsewhere.mdb, so the expected defaults prove that
    // nothing of the file was used.
    const QByteArray large = "[Settings]\nThumbWidth=150\nDatabase=elsewhere.mdb\n;" + QByteArray(2 * 1024 * 1024, 'x') + '\n';
    QTest::newRow("named pipe") << "pipe" << QByteArray() << "is a named pipe, not a regular file" << 100 << 100
                                << QByteArray() << false;
    QTest::newRow("link to /dev/zero") << "device" << QByteArray() << "is a device, not a regular file" << 100 << 100
                                       << QByteArray() << false;
    QTest::newRow("file of 2 MiB") << "file" << large << "is larger than 1 MiB" << 100 << 100 << QByteArray() << false;
    QTest::newRow("folder") << "folder" << QByteArray() << "is a folder, not a regular file" << 100 << 100
                            << QByteArray() << false;
    // The limit applies to the value in use, not to the file: 500 is in use while the file still
    // says 30000 after the close, which merely adds ListView=3.
    QTest::newRow("ThumbWidth 30000") << "file" << QByteArray("[Settings]\nAutoCompact=False\nThumbWidth=30000\n") << ""
                                      << 500 << 100
                                      << QByteArray("[Settings]\nAutoCompact=False\nThumbWidth=30000\nListView=3\n")
                                      << false;
    QTest::newRow("ThumbHeight 5") << "file" << QByteArray("[Settings]\nAutoCompact=False\nThumbHeight=5\n") << ""
                                   << 100 << 20 << QByteArray("[Settings]\nAutoCompact=False\nThumbHeight=5\nListView=3\n")
                                   << false;
    QTest::newRow("negative sizes") << "file"
                                    << QByteArray("[Settings]\nAutoCompact=False\nThumbWidth=-40\nThumbHeight=-1\n")
                                    << "" << 20 << 20
                                    << QByteArray("[Settings]\nAutoCompact=False\nThumbWidth=-40\nThumbHeight=-1\nListView=3\n")
                                    << false;
    // A number followed by letters is no number: "12px" gives the default 100, not 12 held to 20.
    QTest::newRow("sizes that are no numbers")
        << "file" << QByteArray("[Settings]\nAutoCompact=False\nThumbWidth=wide\nThumbHeight=12px\n") << "" << 100 << 100
        << QByteArray("[Settings]\nAutoCompact=False\nThumbWidth=wide\nThumbHeight=12px\nListView=3\n") << false;
    // The file is still read, so 150 applies. Storing the Details view would turn ListView=2 into
    // 3; with "stored" empty the old bytes and mode must remain.
    QTest::newRow("read-only file") << "read-only"
                                    << QByteArray("[Settings]\nAutoCompact=False\nThumbWidth=150\nListView=2\n") << ""
                                    << 150 << 100 << QByteArray() << true;
}

// Config.ini as a careless world leaves it, met by the start of velmoro
// ("categories") and of the window, which is then put in Details view and
// closed (the close stores the view). A file that is not read says so at
// the start and is never written; sizes are held to the options dialog's
// 20 to 500; a file made read-only stays so, also for root.
void tst_AppSettings::startsOnAnyConfigFile()
{
    QFETCH(QString, config);
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    QFETCH(int, thumbWidth);
    QFETCH(int, thumbHeight);
    QFETCH(QByteArray, stored);
    QFETCH(bool, notSaved);

    // A single picture in "default" fixes what velmoro must print further down: "All images" and
    // that one category.
    AddRecord(catalog(), QStringLiteral("harbour.jpg"), QStringLiteral("default"),
              MakePicture(QString(), QSize(8, 8), 1));
    const QString ini = m_dir->configFile();
    // Lives until the test function returns, so the pipe has a writer for velmoro and for the
    // window, and the thread is also ended when a check fails early.
    std::unique_ptr<PipeWriter> writer;
    if (config == QLatin1String("pipe")) {
        // mkfifo() fails where the name already exists, so this also requires that no Config.ini
        // is there yet.
        QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0644), 0);
        writer = std::make_unique<PipeWriter>(ini);
    } else if (config == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), ini));
    } else if (config == QLatin1String("folder")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Config.ini")));
    } else {
        WriteFile(ini, content);
        const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // The permissions come after the writing, since a read-only file could not be filled any
        // more. They are 0444 for "read-only" and 0644 otherwise.
        QVERIFY(QFile::setPermissions(ini, config == QLatin1String("read-only") ? readable
                                                                               : readable | QFileDevice::WriteOwner));
    }
    const QByteArray before = Snapshot(ini);
    const QString said = problem.isEmpty()
        ? QString()
        : QStringLiteral("The settings file %1 %2. It was not read: the default settings apply.").arg(ini, problem);

    // velmoro, installed in the same folder, on the catalog Config.ini names.
    const QString program = m_dir->filePath(QStringLiteral("velmoro"));
    QVERIFY(QFile::copy(QStringLiteral(VELMORO_CLI), program));
    // Sets the right to execute on the copy explicitly, whatever permissions came with the copied
    // file.
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcess velmoro;
    velmoro.setWorkingDirectory(m_dir->path());
    velmoro.start(program, {QStringLiteral("categories")});
    if (!velmoro.waitForFinished(60000)) {
        // Ended and waited for before QFAIL returns from the function, so that the QProcess is not
        // destroyed with its program still running.
        velmoro.kill();
        velmoro.waitForFinished();
        QFAIL("velmoro did not finish");
    }
    QCOMPARE(QString::fromLocal8Bit(velmoro.readAllStandardError()),
             said.isEmpty() ? QString() : QStringLiteral("velmoro: ") + said + QLatin1Char('\n'));
    QCOMPARE(velmoro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmoro.exitCode(), 0);
    QCOMPARE(velmoro.readAllStandardOutput(), QByteArray("All images\ndefault\n"));
    // Compared before the window starts, so a change found at the end can be laid to the window
    // alone.
    QCOMPARE(Snapshot(ini), before);

    // The window, closed after a change of view; a compaction there (the
    // default of a file not read) works in the program's folder.
    QDir::setCurrent(m_dir->path());
    QVERIFY(openWindow({}, QSize(), true, true));
    QStringList expected;
    if (!said.isEmpty())
        expected << said + QStringLiteral("\r\n\r\nThe settings will not be saved in it.");
    // Collects the messages since the beginning, not just new ones. Therefore "expected" is
    // extended after the close and not started again.
    const auto messages = [this] {
        QStringList texts;
        for (const ScriptedPrompts::Call &call : m_prompts->callsOf(ScriptedPrompts::Kind::Message))
            texts << call.text;
        return texts;
    };
    QCOMPARE(messages(), expected);
    const AppSettings &inUse = m_window->appSettings();
    QCOMPARE(inUse.ThumbWidth, thumbWidth);
    QCOMPARE(inUse.ThumbHeight, thumbHeight);
    // Holds in each row, also for the large file that names another database.
    QCOMPARE(inUse.Database, catalog());
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuView", "mnuDetails"));
    QVERIFY(m_window->close());
    if (notSaved)
        expected << QStringLiteral("The settings were not saved in %1: the file is read-only.").arg(ini);
    QCOMPARE(messages(), expected);
    // An empty "stored" asks for the same kind, mode and bytes as before; otherwise the bytes must
    // match exactly, including the order of the keys.
    if (stored.isEmpty())
        QCOMPARE(Snapshot(ini), before);
    else
        QCOMPARE(ReadFile(ini), stored);
}

// Supplies main(). The .moc file has to be included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(tst_AppSettings)
#include "tst_appsettings.moc"
