#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Where the program's files lie: beside the executable in a build folder or
// a portable copy, in the user's data folder when installed. Every case
// lays out real folders under a temporary root, with the user's data folder
// ($XDG_DATA_HOME) in a temporary home.
class tst_AppPaths : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rule_data();
    void rule();
    void templateNamedWhereItBelongsWhenMissing();
    void writableFolder_data();
    void writableFolder();
    void dataFolderMadeOnFirstStart();
    void dataFolderThatCannotBeMade();
    void settingsComeFromTheDataFolder();

private:
    // A folder with the given mode bits (and, while the test runs, kept so).
    void makeFolder(const QString &path, QFile::Permissions mode = {});
    QString root() const { return m_root->path(); }
    QString userData() const { return root() + QStringLiteral("/home/.local/share/velmoro-view"); }

    std::unique_ptr<QTemporaryDir> m_root;
    QStringList m_lockedFolders;
    QByteArray m_oldDataHome;
};

const QFile::Permissions kReadOnly =
    QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

void tst_AppPaths::init()
{
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (root() + QStringLiteral("/home/.local/share")).toLocal8Bit());
}

void tst_AppPaths::cleanup()
{
    // Writable again, so that the temporary root can be removed.
    for (const QString &folder : std::as_const(m_lockedFolders))
        QFile::setPermissions(folder, kReadOnly | QFile::WriteOwner);
    m_lockedFolders.clear();
    m_root.reset();
    qputenv("XDG_DATA_HOME", m_oldDataHome);
}

void tst_AppPaths::makeFolder(const QString &path, QFile::Permissions mode)
{
    QVERIFY(QDir().mkpath(path));
    if (mode) {
        QVERIFY(QFile::setPermissions(path, mode));
        m_lockedFolders.prepend(path);
    }
}

// layout: "portable" puts the executables and the template "shell" in
// <root>/prog; "installed" puts the executables in <root>/usr/bin and the
// template in <root>/usr/share/velmoro-view, as `cmake --install` does;
// "installed, shell beside" has a template in both places.
void tst_AppPaths::rule_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("dataFolder");   // relative to the root, or "user"
    QTest::addColumn<QString>("shellTemplate"); // relative to the root

    QTest::newRow("build folder or portable copy keeps its data beside it")
        << "portable" << false << "prog" << "prog/shell";
    QTest::newRow("read-only portable copy keeps its data in the user's folder")
        << "portable" << true << "user" << "prog/shell";
    QTest::newRow("installed with a writable bin (as ~/.local/bin)")
        << "installed" << false << "user" << "usr/share/velmoro-view/shell";
    QTest::newRow("installed with a read-only bin") << "installed" << true << "user" << "usr/share/velmoro-view/shell";
    QTest::newRow("installed, a template beside the read-only bin is taken first")
        << "installed, shell beside" << true << "user" << "usr/bin/shell";
}

void tst_AppPaths::rule()
{
    QFETCH(QString, layout);
    QFETCH(bool, readOnly);
    QFETCH(QString, dataFolder);
    QFETCH(QString, shellTemplate);

    const QString program = root() + (layout == QLatin1String("portable") ? "/prog" : "/usr/bin");
    makeFolder(program);
    if (layout != QLatin1String("portable")) {
        makeFolder(root() + "/usr/share/velmoro-view");
        InstallTemplate(root() + "/usr/share/velmoro-view");
    }
    if (layout != QLatin1String("installed"))
        InstallTemplate(program);
    if (readOnly)
        makeFolder(program, kReadOnly);

    const AppPaths paths = AppPaths::locate(program);

    const QString data = dataFolder == QLatin1String("user") ? userData() : root() + '/' + dataFolder;
    QCOMPARE(paths.appFolder(), program);
    QCOMPARE(QDir::fromNativeSeparators(paths.dataFolder()), data);
    QCOMPARE(QDir::fromNativeSeparators(paths.configFile()), data + "/Config.ini");
    QCOMPARE(QDir::fromNativeSeparators(paths.defaultCatalog()), data + "/images.mdb");
    QCOMPARE(QDir::fromNativeSeparators(paths.shellTemplate()), root() + '/' + shellTemplate);
    QVERIFY(!QFile::exists(userData())); // looking creates nothing
}

void tst_AppPaths::templateNamedWhereItBelongsWhenMissing()
{
    // A broken install: messages then name the place the template belongs.
    makeFolder(root() + "/usr/bin");
    const AppPaths paths = AppPaths::locate(root() + "/usr/bin");
    QCOMPARE(QDir::fromNativeSeparators(paths.shellTemplate()), root() + "/usr/share/velmoro-view/shell");
    QCOMPARE(QDir::fromNativeSeparators(paths.dataFolder()), userData());
}

void tst_AppPaths::writableFolder_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("writable");
    QTest::newRow("folder of mode 755") << "folder" << true;
    QTest::newRow("folder of mode 555 (also for the superuser)") << "read-only folder" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("nothing there") << "missing" << false;
}

void tst_AppPaths::writableFolder()
{
    QFETCH(QString, what);
    QFETCH(bool, writable);
    const QString path = root() + "/x";
    if (what == QLatin1String("folder"))
        makeFolder(path, kReadOnly | QFile::WriteOwner);
    else if (what == QLatin1String("read-only folder"))
        makeFolder(path, kReadOnly);
    else if (what == QLatin1String("file"))
        WriteFile(path, "not a folder");
    QCOMPARE(AppPaths::isWritableFolder(path), writable);
}

void tst_AppPaths::dataFolderMadeOnFirstStart()
{
    makeFolder(root() + "/usr/bin", kReadOnly);
    const AppPaths paths = AppPaths::locate(root() + "/usr/bin");
    QVERIFY(!QFile::exists(root() + "/home"));
    QVERIFY(paths.makeDataFolder()); // parents included
    QVERIFY(QFileInfo(userData()).isDir());
    QVERIFY(paths.makeDataFolder()); // there already: fine
    QCOMPARE(QDir(root() + "/usr/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void tst_AppPaths::dataFolderThatCannotBeMade()
{
    makeFolder(root() + "/home/.local");
    WriteFile(root() + "/home/.local/share", "a file where the folder belongs");
    const AppPaths paths = AppPaths::locate(root() + "/usr/bin");
    QVERIFY(!paths.makeDataFolder());
}

void tst_AppPaths::settingsComeFromTheDataFolder()
{
    // The installed program reads the Config.ini of the user's data folder,
    // and its default catalog lies there too.
    makeFolder(root() + "/usr/bin", kReadOnly);
    const AppPaths paths = AppPaths::locate(root() + "/usr/bin");
    QVERIFY(paths.makeDataFolder());
    WriteFile(userData() + "/Config.ini", "[Settings]\nThumbWidth=120\n");
    const AppSettings settings = AppSettings::load(paths);
    QCOMPARE(settings.ThumbWidth, 120);
    QCOMPARE(QDir::fromNativeSeparators(settings.Database), userData() + "/images.mdb");
}

QTEST_GUILESS_MAIN(tst_AppPaths)
#include "tst_apppaths.moc"
