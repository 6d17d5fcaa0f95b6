/*
 * Drives the real main window against catalog files on disk and checks what starting, closing,
 * exiting, compacting and switching catalogs leave behind in the files, the settings and the
 * lists. Each run of a test gets a fresh folder and fresh scripted prompts. A test lays out the
 * catalog and Config.ini before it creates the window, which reads them as it starts, then acts
 * and looks at the recorded prompt calls. Answers for a dialog must be queued before the call that
 * opens it. Windows are local to a test, so they are gone before the next run replaces the prompts
 * they use.
 */
#include "app/AppPaths.h"
#include "app/modFileFunc.h"
#include "app/modINIFileFunc.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/modDatabaseFunc.h"
#include "ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QAbstractItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using Kind = ScriptedPrompts::Kind;

// The main window under the offscreen platform, in a program folder of its
// own, with scripted answers for every prompt.
class tst_frmMain : public QObject
{
    Q_OBJECT
private slots:
    // The start folder is taken once, before init() moves the process into a temporary folder;
    // cleanup() returns to it.
    void initTestCase() { QLocale::setDefault(QLocale::c()); m_startFolder = QDir::currentPath(); }
    void init();
    void cleanup();

    void menuEntries_data();
    void menuEntries();
    void menuBarOrder();
    void firstStartCreatesDefaultCatalog();
    void categoryListOrder();
    void unusableCatalogAtStart_data();
    void unusableCatalogAtStart();
    void templateMissingAtFirstStart();
    void closing_data();
    void closing();
    void closingLeavesACatalogWithNothingFree();
    void closingReclaimsInPlaceWhereTheFileAllows();
    void exitEndsAtOnce();
    void escSetsCancelFlag();
    void createNewDatabase();
    void createNewDatabaseAnswers_data();
    void createNewDatabaseAnswers();
    void selectDatabase_data();
    void selectDatabase();
    void compactReport();
    void compactReportTellsWhatFailed();
    void closingWarnsOfAnUnflushedFolder();

private:
    std::unique_ptr<frmMain> makeWindow();
    QString catalog() const { return m_dir->filePath(QStringLiteral("images.mdb")); }
    QString ini() const { return m_dir->filePath(QStringLiteral("Config.ini")); }
    // A failed QVERIFY here leaves only this helper, not the calling test, though the failure is
    // recorded. Call it before makeWindow(), so that the window starts with the value.
    void setSetting(const char *key, const QString &value)
    {
        QVERIFY(WriteIniValue(ini(), QStringLiteral("Settings"), QLatin1String(key), value));
    }
    // Adds records and deletes most of them again, so compaction shrinks the file.
    void fillAndThin();
    QStringList list1Texts(frmMain &w) const;

    // The program folder of the current run. Replacing the object deletes the folder of the run
    // before, with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Handed to the window by reference, so it has to outlive the windows of the run.
    std::unique_ptr<ScriptedPrompts> m_prompts;
    QString m_startFolder;
    // Counts the calls of the process ender that makeWindow() installs; 0 means that nothing asked
    // the process to end.
    int m_exits = 0;
};

// Runs before each row of a data-driven test too, so rows share no files, answers or counts.
void tst_frmMain::init()
{
    m_dir.reset(new QTemporaryDir);
    InstallTemplate(m_dir->path());
    m_prompts.reset(new ScriptedPrompts);
    m_exits = 0;
    // Choosing a new catalog moves the current folder, as createNewDatabase() checks, so a run has
    // to start from a known one.
    QDir::setCurrent(m_dir->path());
}

// Steps out of the temporary folder, which is deleted later; Windows does not remove a folder that
// is the current one of a process.
void tst_frmMain::cleanup()
{
    QDir::setCurrent(m_startFolder);
}

// Starts the program on whatever the test has put into the folder. The ender is replaced by a
// counter, so that Exit returns to the test instead of ending its process.
std::unique_ptr<frmMain> tst_frmMain::makeWindow()
{
    auto window = std::make_unique<frmMain>(AppPaths(m_dir->path()), *m_prompts);
    window->setProcessEnder([this] { ++m_exits; });
    return window;
}

// SQLite keeps the pages of deleted records in the file as free pages, so the catalog stays at its
// full size with 10 - 8 = 2 records left. The tests that expect two titles rest on these numbers.
void tst_frmMain::fillAndThin()
{
    MakeCatalog(catalog());
    const QByteArray bytes = PatternBytes(50000);
    for (int i = 0; i < 10; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"), bytes);
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    // The query has no ORDER BY, so only the number of records left is fixed, not which ones.
    // MoveNext steps past the record just deleted.
    for (int i = 0; i < 8; ++i, rs.MoveNext())
        rs.Delete();
}

// The list is found by its object name, so a renaming in the window has to be followed here.
QStringList tst_frmMain::list1Texts(frmMain &w) const
{
    auto *list = w.findChild<QListWidget *>(QStringLiteral("List1"));
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

void tst_frmMain::menuEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    const QKeySequence none;
    // The names are the object names looked up in the window, odd spellings included, and also
    // serve as row names. Captions are compared to the character, so the blank after "Copy "
    // counts.
    const struct { const char *menu, *name, *caption; QKeySequence shortcut; } entries[] = {
        {"mnuFile", "mnuNew", "New Category", none},
        {"mnuFile", "mnuImport", "Import", none},
        {"mnuFile", "mnuExport", "Export", none},
        {"mnuFile", "mnuOptions", "Options", none},
        {"mnuFile", "mnuExit", "Exit", none},
        {"mnuEdit", "mnuCut", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"mnuEdit", "mnuCopy", "Copy ", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"mnuEdit", "mnuSelectAll", "Select All", none},
        {"mnuEdit", "mnuInvert", "Invert Selection", none},
        {"mnuView", "mnuThumbs", "Thumbnails", none},
        {"mnuView", "mnuIcons", "Icons", none},
        {"mnuView", "mnuDetails", "Details", none},
        {"mnuView", "mnuList", "List", none},
        {"mnuView", "mnuRefresh", "Refresh", none},
        {"mnuArrange", "mnuArrangeName", "Title", none},
        {"mnuArrange", "mnuArrangeSize", "File Size", none},
        {"mnuArrange", "mnuArrangeType", "Type", none},
        {"mnuArrange", "mnuArrangeModified", "Modified", none},
        {"mnuTools", "mnuAutoRename", "Automatic Renaming", none},
        {"mnuTools", "mnuSlideShow", "Slide Show", none},
        {"mnuHelp", "mnuAbout", "About Velmoro View", none},
        {"mnuHidden", "mnuPreview", "Preview", none},
        {"mnuHidden", "mnuSaveAs", "Save As...", none},
        {"mnuHidden", "mnuClipboard", "Copy to Clipboard", none},
        {"mnuHidden", "mnuRename", "Rename", none},
        {"mnuHidden", "mnuDelete", "Delete", none},
        {"mnuHidden", "mnuSelectAll2", "Select All", none},
        {"mnuHidden", "mnuInvertSlection2", "Invert Selection", none},
        {"mnuHidden", "mnuRefresh5", "Refresh", none},
    };
    for (const auto &e : entries)
        QTest::newRow(e.name) << QString::fromLatin1(e.menu) << QString::fromLatin1(e.name) << QString::fromLatin1(e.caption)
                              << e.shortcut;
}

void tst_frmMain::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    auto w = makeWindow();
    auto *m = w->findChild<QMenu *>(menu);
    QVERIFY(m);
    auto *action = w->findChild<QAction *>(name);
    QVERIFY(action);
    // Finding the action only shows that it exists somewhere in the window; this shows that it
    // hangs in the right menu.
    QVERIFY(m->actions().contains(action));
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), shortcut);
}

void tst_frmMain::menuBarOrder()
{
    auto w = makeWindow();
    QStringList titles;
    // actions() also lists invisible entries, which is why Tools is among the expected titles
    // although it is not shown.
    for (QAction *action : w->menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("&File "), QStringLiteral("&Edit "), QStringLiteral("&View"),
                                  QStringLiteral("&Tools "), QStringLiteral("&Help")}));
    // There are two ways of being out of sight: Tools is in the bar but invisible, while the
    // Hidden menu is not in the bar at all.
    QVERIFY(!w->findChild<QMenu *>(QStringLiteral("mnuTools"))->menuAction()->isVisible());
    auto *hidden = w->findChild<QMenu *>(QStringLiteral("mnuHidden"));
    QVERIFY(!w->menuBar()->actions().contains(hidden->menuAction()));
    QCOMPARE(hidden->title(), QStringLiteral("Hidden"));
    // File menu separators sit between the groups of entries.
    QStringList file;
    for (QAction *action : w->findChild<QMenu *>(QStringLiteral("mnuFile"))->actions())
        file << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(file, (QStringList{"New Category", "-", "Import", "Export", "-", "Options", "-", "Exit"}));
}

void tst_frmMain::firstStartCreatesDefaultCatalog()
{
    // Makes sure the folder starts without a catalog, so the one found next was made by the
    // window.
    QVERIFY(!QFileInfo::exists(catalog()));
    auto w = makeWindow();
    QVERIFY(IsCatalogFile(catalog()));
    // The settings hold the path with the platform's separators, while catalog() returns it with
    // '/'.
    QCOMPARE(w->appSettings().Database, QDir::toNativeSeparators(catalog()));
    QCOMPARE(w->appSettings().ThumbWidth, 100);
    QCOMPARE(w->appSettings().AutoCompact, true);
    QVERIFY(m_prompts->calls.isEmpty());
    QCOMPARE(list1Texts(*w), QStringList());
    QCOMPARE(w->findChild<ItemListView *>(QStringLiteral("ListView1"))->viewMode(), 0);
    // The view entries exclude one another: with view 0 only mnuThumbs may be checked.
    for (const char *name : {"mnuThumbs", "mnuIcons", "mnuList", "mnuDetails"})
        QCOMPARE(w->findChild<QAction *>(QLatin1String(name))->isChecked(), qstrcmp(name, "mnuThumbs") == 0);
    QVERIFY(!QFileInfo::exists(ini())); // starting writes no setting
}

void tst_frmMain::categoryListOrder()
{
    MakeCatalog(catalog());
    // Added out of order, so that the sorted list cannot come from the order of insertion.
    for (const char *category : {"b", "a", "c"})
        AddRecord(catalog(), QStringLiteral("x.jpg"), QLatin1String(category));
    auto w = makeWindow();
    QCOMPARE(list1Texts(*w), (QStringList{"All images", "a", "b", "c"}));
    auto *list = w->findChild<QListWidget *>(QStringLiteral("List1"));
    QVERIFY(list->selectedItems().isEmpty());
    // Nothing is selected, so no pictures are listed, though three are stored.
    QCOMPARE(w->findChild<ItemListView *>(QStringLiteral("ListView1"))->rowCount(), 0);
    w->loadcat(); // a refill gives the same list and still selects nothing
    QCOMPARE(list1Texts(*w).size(), 4);
    QVERIFY(list->selectedItems().isEmpty());
}

void tst_frmMain::unusableCatalogAtStart_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << QByteArray() << "does not exist";
    QTest::newRow("not a catalog") << QByteArray("hello\n").repeated(300) << "is not a picture catalog";
    // A catalog from elsewhere whose trigger would wipe every picture stored
    // on the next import: the message names what is foreign.
    QTemporaryDir made;
    // The temporary folder goes when this function returns, before the test runs, so the row
    // carries the file's bytes rather than its path.
    const QString hostile = made.filePath(QStringLiteral("hostile.mdb"));
    MakeCatalog(hostile);
    RunSql(hostile, QStringLiteral("CREATE TRIGGER wipe AFTER INSERT ON images_bin BEGIN "
                                   "UPDATE images_bin SET BinData = zeroblob(length(BinData)); END;"));
    QTest::newRow("a catalog carrying a trigger") << ReadFile(hostile) << "the trigger 'wipe'";
}

void tst_frmMain::unusableCatalogAtStart()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString named = m_dir->filePath(QStringLiteral("elsewhere.mdb"));
    if (!content.isEmpty())
        WriteFile(named, content);
    setSetting("Database", named);
    auto w = makeWindow();
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.contains(named) && messages[0].text.contains(reason), qPrintable(messages[0].text));
    QCOMPARE(list1Texts(*w), QStringList());
    // For the missing file both sides are empty, so the next check is what tells a file never made
    // from an empty one.
    QCOMPARE(ReadFile(named), content); // nothing overwritten
    QCOMPARE(QFileInfo::exists(named), !content.isEmpty());
    QVERIFY(!QFileInfo::exists(catalog())); // nothing created elsewhere
}

void tst_frmMain::templateMissingAtFirstStart()
{
    // A new catalog is copied from the file "shell", so the first start now has nothing to copy.
    QFile::remove(m_dir->filePath(QStringLiteral("shell")));
    auto w = makeWindow();
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    // The message has to name both ends of the copy: the catalog to be made and the template.
    QVERIFY2(messages[0].text.contains(catalog()) && messages[0].text.contains(QLatin1String("shell")),
             qPrintable(messages[0].text));
    QCOMPARE(list1Texts(*w), QStringList());
}

// An empty autoCompact leaves the setting out of Config.ini, which tests the default. The stored
// numbers are 3 for Details, 2 for List and 1 for Icons; 0 is Thumbnails, the view of a first
// start.
void tst_frmMain::closing_data()
{
    QTest::addColumn<QString>("autoCompact");
    QTest::addColumn<QString>("viewEntry");
    QTest::addColumn<QString>("storedView");
    QTest::newRow("AutoCompact on, Details") << "True" << "mnuDetails" << "3";
    QTest::newRow("AutoCompact off, List") << "False" << "mnuList" << "2";
    QTest::newRow("AutoCompact default, Icons") << "" << "mnuIcons" << "1";
}

void tst_frmMain::closing()
{
    QFETCH(QString, autoCompact);
    QFETCH(QString, viewEntry);
    QFETCH(QString, storedView);
    fillAndThin();
    if (!autoCompact.isEmpty())
        setSetting("AutoCompact", autoCompact);
    // Taken before the window opens, so that a change in size belongs to the session.
    const qint64 before = QFileInfo(catalog()).size();
    {
        // The inner block destroys the window before the files are read, so the checks see what a
        // finished session leaves.
        auto w = makeWindow();
        w->show();
        w->findChild<QAction *>(viewEntry)->trigger();
        QVERIFY(w->close());
        // Closing raises the same flag as Esc.
        QVERIFY(w->bCancel);
        QCOMPARE(w->panelText(1), QString());
    }
    QCOMPARE(ReadIniValue(ini(), QStringLiteral("Settings"), QStringLiteral("ListView"), QString()), storedView);
    // Only "False" turns compaction off here; the empty value counts as on.
    const bool compacted = autoCompact != QLatin1String("False");
    // Two booleans are compared, so the row with compaction off fails if the file did shrink.
    QCOMPARE(QFileInfo(catalog()).size() < before, compacted);
    QCOMPARE(CatalogTitles(catalog()).size(), 2);
    // This is the name of the compaction's working copy, which must not be left behind.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
    // An ordinary close does not go through the process ender, in contrast to Exit in
    // exitEndsAtOnce().
    QCOMPARE(m_exits, 0);

    // The next start shows the stored view, with its check mark alone.
    auto again = makeWindow();
    QCOMPARE(again->findChild<ItemListView *>(QStringLiteral("ListView1"))->viewMode(), storedView.toInt());
    for (const char *name : {"mnuThumbs", "mnuIcons", "mnuList", "mnuDetails"})
        QCOMPARE(again->findChild<QAction *>(QLatin1String(name))->isChecked(), viewEntry == QLatin1String(name));
}

// Closing with AutoCompact (the default) where the catalog has no free page:
// nothing to give back, so the file is left as it was, byte for byte and
// the same file, and no copy is made beside it.
void tst_frmMain::closingLeavesACatalogWithNothingFree()
{
    MakeCatalog(catalog());
    const QByteArray bytes = PatternBytes(50000);
    for (int i = 0; i < 3; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"), bytes);
    {
        // Confirms the starting condition. The block lets go of the database before the file's
        // bytes and time are recorded.
        auto db = Database::OpenDatabase(catalog());
        QCOMPARE(db->pageCounts().free, 0);
    }
    const QByteArray before = ReadFile(catalog());
    const QString identity = FileIdentity(catalog());
    const QDateTime modified = QFileInfo(catalog()).lastModified();
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(w->close());
    }
    // The three checks catch different things: the identity a copy renamed into place, the time a
    // rewrite with the same content, the bytes a change in place.
    QCOMPARE(FileIdentity(catalog()), identity);
    QCOMPARE(QFileInfo(catalog()).lastModified(), modified);
    QCOMPARE(ReadFile(catalog()), before);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
    QVERIFY(m_prompts->calls.isEmpty());
    QCOMPARE(m_exits, 0);
}

// Closing with AutoCompact where another program set the catalog to give
// pages back in place (auto_vacuum INCREMENTAL): the same file, smaller,
// nothing free, both pictures kept.
void tst_frmMain::closingReclaimsInPlaceWhereTheFileAllows()
{
    MakeCatalog(catalog());
    {
        sqlite3 *db = nullptr;
        // Opened through the SQLite library itself, in the role of the other program.
        QCOMPARE(sqlite3_open(catalog().toUtf8().constData(), &db), SQLITE_OK);
        // In a database that already has tables, SQLite switches auto_vacuum on only with the next
        // VACUUM, so the two go together.
        QCOMPARE(sqlite3_exec(db, "PRAGMA auto_vacuum = INCREMENTAL; VACUUM;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const QByteArray bytes = PatternBytes(50000);
    for (int i = 0; i < 10; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"), bytes);
    {
        auto db = Database::OpenDatabase(catalog());
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
        for (int i = 0; i < 8; ++i, rs.MoveNext())
            rs.Delete();
        // In incremental mode SQLite gives free pages back when asked, not at each commit, so the
        // deleted records leave them in the file. The count returns in the expected size below.
        QCOMPARE(db->pageCounts().free, 26);
    }
    const qint64 before = QFileInfo(catalog()).size();
    const QString identity = FileIdentity(catalog());
    {
        auto w = makeWindow();
        w->show();
        QVERIFY(w->close());
    }
    // The same identity rules out a copy renamed into place, which would make the file smaller
    // too.
    QCOMPARE(FileIdentity(catalog()), identity);
    // Each page given back shortens the file by its 16384 bytes: 26 x 16384 = 425984.
    QCOMPARE(QFileInfo(catalog()).size(), before - 26 * 16384);
    QCOMPARE(Database::OpenDatabase(catalog())->pageCounts().free, 0);
    QCOMPARE(CatalogTitles(catalog()).size(), 2);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
    QVERIFY(m_prompts->calls.isEmpty());
}

// Exit skips the steps that closing() checks: the view is not stored and the catalog not
// compacted, although AutoCompact is on by default and there are free pages.
void tst_frmMain::exitEndsAtOnce()
{
    fillAndThin();
    // Differs from the view triggered below, so that a write at exit would show as 3.
    setSetting("ListView", QStringLiteral("2"));
    const QByteArray before = ReadFile(catalog());
    auto w = makeWindow();
    w->show();
    w->findChild<QAction *>(QStringLiteral("mnuDetails"))->trigger();
    w->findChild<QAction *>(QStringLiteral("mnuExit"))->trigger();
    // The counting ender returns, so the test can go on after Exit.
    QCOMPARE(m_exits, 1);
    QCOMPARE(ReadIniValue(ini(), QStringLiteral("Settings"), QStringLiteral("ListView"), QString()), QStringLiteral("2"));
    QCOMPARE(ReadFile(catalog()), before); // not compacted
    // Hidden rather than closed, as close() would run the very steps that Exit is shown to skip.
    w->hide();
}

void tst_frmMain::escSetsCancelFlag()
{
    auto w = makeWindow();
    w->show();
    // Esc has to work from the category list, from the picture list and from the window itself.
    for (const char *name : {"List1", "ListView1Items", "frmMain"}) {
        // Set back in each round, or the flag raised in the round before would let the next one
        // pass.
        w->bCancel = false;
        // findChild() looks only at descendants, so the window itself has to be taken directly.
        QWidget *target = qstrcmp(name, "frmMain") == 0 ? w.get() : w->findChild<QWidget *>(QLatin1String(name));
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY2(w->bCancel, name);
    }
    w->hide();
}

void tst_frmMain::createNewDatabase()
{
    MakeCatalog(catalog());
    AddRecord(catalog(), QStringLiteral("x.jpg"), QStringLiteral("a"));
    auto w = makeWindow();
    ItemListView *items = w->findChild<ItemListView *>(QStringLiteral("ListView1"));
    // A row put in by hand, so that the empty list below proves it was cleared.
    items->addRow({QStringLiteral("x.jpg")});
    QDir(m_dir->path()).mkdir(QStringLiteral("new"));
    const QString chosen = QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("new/second.mdb")));
    m_prompts->saveAnswers << chosen;
    // Connected after the window has started, so only signals of the switch are counted.
    QSignalSpy changed(w.get(), &frmMain::catalogChanged);

    QVERIFY(w->CreateNewDatabase());

    const auto save = m_prompts->callsOf(Kind::Save);
    QCOMPARE(save.size(), 1);
    QCOMPARE(save[0].request.title, QStringLiteral("Select new database"));
    QCOMPARE(save[0].request.filter, QStringLiteral("Image Database|*.mdb"));
    QCOMPARE(save[0].request.flags, 0x80004);
    QCOMPARE(save[0].request.fileName, QString());
    QVERIFY(IsCatalogFile(chosen));
    QCOMPARE(w->appSettings().Database, chosen);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(list1Texts(*w), QStringList()); // a new catalog has no category, not even "All images"
    QCOMPARE(items->rowCount(), 0);
    // The current folder follows the chosen file, which is why the target lies in a subfolder of
    // its own.
    QCOMPARE(QDir::currentPath(), QDir(m_dir->filePath(QStringLiteral("new"))).absolutePath());
    QVERIFY(!QFileInfo::exists(ini())); // the path reaches Config.ini only through the options
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("x.jpg")}); // the old catalog is untouched
}

// The situation word steers the set-up in the test; changes tells whether the window should end up
// on the new catalog.
void tst_frmMain::createNewDatabaseAnswers_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("changes");
    QTest::newRow("cancelled dialog") << "cancel" << false;
    QTest::newRow("existing file, replacement refused") << "existing-no" << false;
    QTest::newRow("existing file, replacement confirmed") << "existing-yes" << true;
    QTest::newRow("template missing") << "no-template" << false;
    QTest::newRow("folder missing") << "no-folder" << false;
}

void tst_frmMain::createNewDatabaseAnswers()
{
    QFETCH(QString, situation);
    QFETCH(bool, changes);
    MakeCatalog(catalog());
    AddRecord(catalog(), QStringLiteral("x.jpg"), QStringLiteral("a"));
    auto w = makeWindow();
    QString chosen = m_dir->filePath(QStringLiteral("other.mdb"));
    if (situation == QLatin1String("existing-no") || situation == QLatin1String("existing-yes")) {
        MakeCatalog(chosen);
        AddRecord(chosen, QStringLiteral("precious.jpg"), QStringLiteral("b"));
        m_prompts->messageAnswers << (situation == QLatin1String("existing-yes") ? Prompts::Answer::Yes : Prompts::Answer::No);
    } else if (situation == QLatin1String("no-template")) {
        QFile::remove(m_dir->filePath(QStringLiteral("shell")));
    } else if (situation == QLatin1String("no-folder")) {
        chosen = m_dir->filePath(QStringLiteral("missing/other.mdb"));
    }
    // With no answer queued, the scripted dialog acts as cancelled.
    if (situation != QLatin1String("cancel"))
        m_prompts->saveAnswers << chosen;
    // Empty where the chosen file does not exist yet; after a cancelled or failed call it has to
    // read the same.
    const QByteArray before = ReadFile(chosen);

    QCOMPARE(w->CreateNewDatabase(), changes);
    QCOMPARE(w->appSettings().Database, changes ? chosen : QDir::toNativeSeparators(catalog()));
    // Without a change the old category list has to stay, not just the old path.
    QCOMPARE(list1Texts(*w), changes ? QStringList() : (QStringList{"All images", "a"}));
    if (!changes)
        QCOMPARE(ReadFile(chosen), before);
    const auto messages = m_prompts->callsOf(Kind::Message);
    if (situation == QLatin1String("no-template") || situation == QLatin1String("no-folder")) {
        // A failed copy names the file and the reason.
        QCOMPARE(messages.size(), 1);
        // The file to be named is the one at fault: the template if that is gone, the target if
        // its folder is missing.
        const QString named = situation == QLatin1String("no-template") ? m_dir->filePath(QStringLiteral("shell")) : chosen;
        QVERIFY2(messages[0].text.contains(named), qPrintable(messages[0].text));
    } else if (situation.startsWith(QLatin1String("existing"))) {
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].text.contains(chosen));
        QCOMPARE(messages[0].buttons, Prompts::Buttons::YesNo);
    } else {
        // Cancelling brings no message.
        QCOMPARE(messages.size(), 0);
    }
}

void tst_frmMain::selectDatabase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("changes");
    QTest::newRow("a catalog") << "catalog" << true;
    QTest::newRow("a database without images") << "otherdb" << false;
    QTest::newRow("a typed name of no file") << "missing" << false;
    QTest::newRow("a text file") << "text" << false;
    QTest::newRow("cancelled") << "cancel" << false;
}

void tst_frmMain::selectDatabase()
{
    QFETCH(QString, kind);
    QFETCH(bool, changes);
    MakeCatalog(catalog());
    AddRecord(catalog(), QStringLiteral("x.jpg"), QStringLiteral("a"));
    auto w = makeWindow();
    QDir(m_dir->path()).mkdir(QStringLiteral("sub"));
    const QString chosen = m_dir->filePath(QStringLiteral("sub/chosen.mdb"));
    if (kind == QLatin1String("catalog")) {
        MakeCatalog(chosen);
        AddRecord(chosen, QStringLiteral("y.jpg"), QStringLiteral("z"));
    } else if (kind == QLatin1String("otherdb")) {
        // A valid SQLite database without the images table: being a database is not enough to be
        // accepted.
        sqlite3 *db = nullptr;
        sqlite3_open(chosen.toUtf8().constData(), &db);
        sqlite3_exec(db, "CREATE TABLE photos (x);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    } else if (kind == QLatin1String("text")) {
        WriteFile(chosen, "text");
    }
    if (kind != QLatin1String("cancel"))
        m_prompts->openAnswers << QStringList{chosen};

    QCOMPARE(w->SelectDatabase(), changes);
    const auto open = m_prompts->callsOf(Kind::Open);
    QCOMPARE(open.size(), 1);
    QCOMPARE(open[0].request.title, QStringLiteral("Select new database"));
    QCOMPARE(open[0].request.filter, QStringLiteral("Image Database|*.mdb"));
    QCOMPARE(open[0].request.flags, 0x80004);
    QCOMPARE(w->appSettings().Database, changes ? chosen : QDir::toNativeSeparators(catalog()));
    // "z" can only come from the chosen catalog and "a" only from the first, so the list shows
    // which one is really open, beyond the path in the settings.
    QCOMPARE(list1Texts(*w), changes ? (QStringList{"All images", "z"}) : (QStringList{"All images", "a"}));
    QVERIFY(m_prompts->callsOf(Kind::Message).isEmpty()); // a file that is no catalog is refused silently
    // SQLite's plain open creates a missing file, so this makes sure that testing the typed name
    // has not left one.
    if (kind == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(chosen));
}

void tst_frmMain::compactReport()
{
    fillAndThin();
    auto w = makeWindow();
    // Has to be taken before the compaction, as the old size cannot be had afterwards.
    const QString before = FileLengthText(catalog());
    w->CompactDatabaseReport();
    const QString after = FileLengthText(catalog());
    // If the two texts were equal, the comparison below could not show that before and after stand
    // in the right places.
    QVERIFY(before != after);
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].title, QStringLiteral(" Compact Database"));
    QCOMPARE(messages[0].icon, Prompts::Icon::None);
    QCOMPARE(messages[0].buttons, Prompts::Buttons::OK);
    // The whole text is compared, with the 31 blanks after the first sentence and the CR LF line
    // ends, so a change in spacing alone fails here.
    QCOMPARE(messages[0].text, QStringLiteral("Database was successfully compacted.") + QString(31, QLatin1Char(' '))
                                   + QStringLiteral("\r\n\r\nDatabase filename: ") + w->appSettings().Database
                                   + QStringLiteral("\r\n\r\n      Filesize before :  ") + before
                                   + QStringLiteral("\r\n      Filesize after :  ") + after + QStringLiteral("\r\n\r\n"));
    // Panel 1 has to be empty again once the report is done.
    QCOMPARE(w->panelText(1), QString());
}

void tst_frmMain::compactReportTellsWhatFailed()
{
    fillAndThin();
    auto w = makeWindow();
    // A folder where the compaction's copy goes: the compaction cannot start.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("temp_0000.mdb")));
    // The catalog must come through a failed compaction byte for byte, so it is read first.
    const QByteArray before = ReadFile(catalog());
    w->CompactDatabaseReport();
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    // The message has to name the path in the way and must not claim success as well.
    QVERIFY2(messages[0].text.contains(QLatin1String("temp_0000.mdb")) && !messages[0].text.contains(QLatin1String("successfully")),
             qPrintable(messages[0].text));
    QCOMPARE(ReadFile(catalog()), before);
    QCOMPARE(CatalogTitles(catalog()).size(), 2);
}

// AutoCompact at close on a catalog whose folder cannot be flushed after the
// rename (it may be written and searched, not opened): the compacted catalog
// is in place, and the window says the old one may yet come back.
void tst_frmMain::closingWarnsOfAnUnflushedFolder()
{
    fillAndThin();
    const qint64 before = QFileInfo(catalog()).size();
    {
        auto w = makeWindow();
        w->show();
        // Set only after the window has started. Without read permission files in the folder can
        // still be reached by name, created and renamed, but the folder itself cannot be opened to
        // be flushed.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        {
            FileOverrideDropped dropped; // root would open any folder whatever its mode
            QVERIFY(dropped.isValid());
            // The close still succeeds: the compaction is done, and only its lasting through a
            // power cut is in doubt.
            QVERIFY(w->close());
        }
        // Read permission comes back before the checks and before the temporary folder is deleted,
        // since QTemporaryDir has to list the folder to empty it.
        QVERIFY(QFile::setPermissions(m_dir->path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].title, QStringLiteral(" Compact Database"));
    QCOMPARE(messages[0].icon, Prompts::Icon::Exclamation);
    QCOMPARE(messages[0].text, QStringLiteral("The catalog ") + QDir::toNativeSeparators(catalog())
                                   + QStringLiteral(" was compacted, but its folder could not be flushed to disk.\r\n"
                                                    "\r\n"
                                                    "A power cut in the next moments may bring back the catalog as it "
                                                    "was before the compaction (whole, with every picture)."));
    // Despite the warning the compaction took effect: the file is smaller and holds the two
    // pictures that were left.
    QVERIFY(QFileInfo(catalog()).size() < before);
    QCOMPARE(CatalogTitles(catalog()).size(), 2);
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
