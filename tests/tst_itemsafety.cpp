/*
 * Runs a main window over a scratch catalog, sends it user commands, and compares the catalog's
 * records, the listed rows and the messages shown with what the command should have left. Qt Test
 * calls init and cleanup around each data row, so no window or catalog state is carried from one
 * row to the next. A test that needs records adds them first, then calls makeWindow to list them,
 * and queues answers in m_prompts before the command that asks for them. Titles and bytes are read
 * back from the catalog file itself, so a list that merely looks right is not enough to pass.
 */
#include "app/AppPaths.h"
#include "catalog/sqlite/Database.h"
#include "catalog/ImportFile.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/modDatabaseFunc.h"
#include "ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "ui/viewers/frmPreview.h"
#include "ItemListDriver.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QAbstractItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <sqlite3.h>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

using Kind = ScriptedPrompts::Kind;

// The item list's commands keep the user's pictures safe: each row reaches
// its own record, nothing acts on a row nobody chose, a failure leaves rows
// and records as they were, and an import is never cut short by a close.
// The user is driven with real mouse and key events in the Details view.
class tst_ItemSafety : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rowsReachTheirOwnRecords_data();
    void rowsReachTheirOwnRecords();
    void deleteKeyNeedsASelectedRow();
    void rightClickOnEmptySpaceOpensNoMenu();
    void refusedDeleteKeepsTheRow_data();
    void refusedDeleteKeepsTheRow();
    void staleRowTouchesNoOtherPicture_data();
    void staleRowTouchesNoOtherPicture();
    void commandsAfterTheCatalogHasGone_data();
    void commandsAfterTheCatalogHasGone();
    void exportRefusesTheProgramsFiles_data();
    void exportRefusesTheProgramsFiles();
    void closingDuringAnImport_data();
    void closingDuringAnImport();
    void importSummary();
    void importSummaryCountsKeptSources();
    void replacingACatalogDefaultsToNo();

private:
    // Opens the window in the Details view with multiple previews off, unless the settings passed
    // in say otherwise. Records must be in the catalog before this call for the tests to find them
    // as rows.
    void makeWindow(const QList<std::pair<const char *, QString>> &settings = {});
    // Looked up by object name on each call, so no pointer outlives the window that a test run
    // created. findChild gives null when the name does not match.
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QTreeView *details() const { return listView1()->detailsView(); }
    QMenu *contextMenu() const { return m_window->findChild<QMenu *>(QStringLiteral("mnuHidden")); }

    // Titles the catalog held at the moment the process-end hook ran. It stays empty when the hook
    // never runs, which is how a run starts.
    QStringList m_titlesWhenEnded;
};

namespace {

// The ids of the catalog's records, in the engine's order.
QList<qint64> CatalogIds(const QString &catalog)
{
    // Opens the file anew instead of asking the window, so the ids are those stored in the
    // catalog. An empty table gives an empty list. The query has no ORDER BY, so a caller
    // comparing several ids would rest on the engine's order.
    auto db = Database::OpenDatabase(catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    QList<qint64> ids;
    for (; !rs.Eof(); rs.MoveNext())
        ids << rs.Fields(QStringLiteral("id")).toLongLong();
    return ids;
}

} // namespace

void tst_ItemSafety::init()
{
    startWindowFixture();
    m_titlesWhenEnded.clear();
    // The hook reads the catalog while the process is ending, not after the test has gone on.
    // closingDuringAnImport uses this to tell whether the import had committed by then.
    m_onProcessEnd = [this] { m_titlesWhenEnded = CatalogTitles(catalog()); };
}

void tst_ItemSafety::cleanup()
{
    endWindowFixture();
}

void tst_ItemSafety::makeWindow(const QList<std::pair<const char *, QString>> &settings)
{
    // The caller's settings are appended after the defaults, so a ListView given by a test follows
    // the "3" here in the same list.
    QVERIFY(openWindow(WindowSettings{{"ListView", QStringLiteral("3")}, {"MultiPreview", QStringLiteral("False")}}
                           + settings,
                       QSize(900, 600), true, true));
    action("mnuRefresh")->trigger();
}








void tst_ItemSafety::rowsReachTheirOwnRecords_data()
{
    // Each row names either a menu action's object name, passed on unchanged to
    // ChooseFromContextMenu, or one of two special words, "double-click" and "Delete key", which
    // the test turns into direct input.
    QTest::addColumn<QString>("command");
    QTest::newRow("double-click previews") << "double-click";
    QTest::newRow("Preview") << "mnuPreview";
    QTest::newRow("Save As...") << "mnuSaveAs";
    QTest::newRow("Copy to Clipboard") << "mnuClipboard";
    QTest::newRow("Rename") << "mnuRename";
    QTest::newRow("Delete") << "mnuDelete";
    QTest::newRow("the Delete key") << "Delete key";
}

void tst_ItemSafety::rowsReachTheirOwnRecords()
{
    // Two cameras both wrote IMG_0001.JPG: the second row is the second
    // record's, whatever the engine finds first for the title.
    QFETCH(QString, command);
    // The two pictures differ in size, 16 x 16 against 40 x 20, so a preview or clipboard image
    // shows by its dimensions alone which record it came from. The titles cannot tell them apart.
    const QByteArray first = MakePicture(QString(), QSize(16, 16), 1);
    const QByteArray second = MakePicture(QString(), QSize(40, 20), 2);
    const qint64 firstId = AddRecord(catalog(), QStringLiteral("IMG_0001.JPG"), QStringLiteral("a"), first);
    const qint64 secondId = AddRecord(catalog(), QStringLiteral("IMG_0001.JPG"), QStringLiteral("b"), second);
    makeWindow();
    QCOMPARE(RowTitles(*listView1()), (QStringList{"IMG_0001.JPG", "IMG_0001.JPG"}));
    ClickRow(*listView1(), 1);

    QTemporaryDir out;
    const QString exported = out.filePath(QStringLiteral("exported.jpg"));
    // Both answers are queued whatever the command is: Save As takes the path, Rename takes the
    // new title, and the other commands leave them unused.
    m_prompts->saveAnswers << exported;
    m_prompts->inputAnswers << QStringLiteral("renamed.jpg");
    // The clipboard outlives a single data row, so it is emptied first. Otherwise an image left
    // from earlier could pass for the copy made here.
    QGuiApplication::clipboard()->clear();
    if (command == QLatin1String("double-click"))
        DoubleClickRow(*listView1(), 1);
    else if (command == QLatin1String("Delete key"))
        QTest::keyClick(details(), Qt::Key_Delete);
    else
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, command.toLatin1().constData()));

    if (command == QLatin1String("double-click") || command == QLatin1String("mnuPreview")) {
        // The preview opens some time after the command, so the check polls instead of looking
        // once. The picture label's size must be the second record's 40 x 20.
        QTRY_COMPARE(OpenPreviews().size(), 1);
        QCOMPARE(OpenPreviews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(40, 20));
    } else if (command == QLatin1String("mnuSaveAs")) {
        QCOMPARE(ReadFile(exported), second);
    } else if (command == QLatin1String("mnuClipboard")) {
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(40, 20));
    } else if (command == QLatin1String("mnuRename")) {
        // Only the second title may change. A rename that searched by title could have hit the
        // first record and given renamed.jpg, IMG_0001.JPG instead.
        QCOMPARE(CatalogTitles(catalog()), (QStringList{"IMG_0001.JPG", "renamed.jpg"}));
        QCOMPARE(RowTitles(*listView1()), (QStringList{"IMG_0001.JPG", "renamed.jpg"}));
    } else {
        // Both ways of deleting end here. Titles would not show which record went, since the two
        // are equal, so the remaining id is compared.
        QCOMPARE(CatalogIds(catalog()), QList<qint64>{firstId});
        QCOMPARE(RowTitles(*listView1()), QStringList{QStringLiteral("IMG_0001.JPG")});
        // The row left is the first record's: it previews the 16 x 16 picture.
        DoubleClickRow(*listView1(), 0);
        QTRY_COMPARE(OpenPreviews().size(), 1);
        QCOMPARE(OpenPreviews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(16, 16));
    }
    Q_UNUSED(secondId);
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 0);
}

void tst_ItemSafety::deleteKeyNeedsASelectedRow()
{
    AddRecord(catalog(), QStringLiteral("keep.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 1));
    AddRecord(catalog(), QStringLiteral("also.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 2));
    makeWindow();
    // The user tabs from the category list into the item list: Qt makes its
    // first row current, but nothing is selected or highlighted.
    auto *list1 = m_window->findChild<QWidget *>(QStringLiteral("List1"));
    // Focus starts on the category list by mouse reason, so that the item list is then entered by
    // Tab and not by a click, which would select a row.
    list1->setFocus(Qt::MouseFocusReason);
    // The number of Tab presses depends on the widgets in between, so it stops as soon as the item
    // list has focus. The limit of five ends the loop if focus never gets there, and the check
    // below then fails.
    for (int tab = 0; tab < 5 && !details()->hasFocus(); ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(details()->hasFocus());
    // These two checks establish the case under test: row 0 is current while the selection is
    // empty. A Delete handler that went by the current index would remove keep.jpg here.
    QCOMPARE(details()->currentIndex().row(), 0);
    QVERIFY(details()->selectionModel()->selectedRows().isEmpty());
    QTest::keyClick(details(), Qt::Key_Delete);
    QCOMPARE(CatalogTitles(catalog()), (QStringList{"keep.jpg", "also.jpg"}));
    QCOMPARE(RowTitles(*listView1()), (QStringList{"keep.jpg", "also.jpg"}));

    // Once the user selects a row, the key deletes it.
    ClickRow(*listView1(), 1);
    QTest::keyClick(details(), Qt::Key_Delete);
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("keep.jpg")});
    QCOMPARE(RowTitles(*listView1()), QStringList{QStringLiteral("keep.jpg")});
}

void tst_ItemSafety::rightClickOnEmptySpaceOpensNoMenu()
{
    AddRecord(catalog(), QStringLiteral("keep.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 1));
    makeWindow();
    ClickRow(*listView1(), 0);
    // The right-click clicks where it is first (during its pause): on empty
    // space that clears the selection, and no menu may act on the old row.
    RightClickAt(*listView1(), QPoint(20, details()->viewport()->height() - 5));
    QVERIFY(details()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!contextMenu()->isVisible());
    // On the row it opens as before.
    QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 0, "mnuDelete"));
    // The deletion going through shows that the menu still works on a real row, so the missing
    // menu above was due to the empty space.
    QCOMPARE(CatalogTitles(catalog()), QStringList());
}

void tst_ItemSafety::refusedDeleteKeepsTheRow_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Delete") << "mnuDelete";
    QTest::newRow("the Delete key") << "Delete key";
}

void tst_ItemSafety::refusedDeleteKeepsTheRow()
{
    QFETCH(QString, command);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 1));
    AddRecord(catalog(), QStringLiteral("b.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 2));
    // The list is filled before the fault is set up, so both rows are on screen when the deletion
    // is refused.
    makeWindow();
    // The engine refuses every deletion, as a locked or failing disk would.
    const EngineFault fault(
        QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON images BEGIN SELECT RAISE(ABORT, 'the disk refused'); END;"));
    // The fault object lives until the function returns, so it covers the command below. Its
    // trigger fires on DELETE only, which leaves the reads that check the outcome unaffected.
    ClickRow(*listView1(), 1);
    if (command == QLatin1String("Delete key"))
        QTest::keyClick(details(), Qt::Key_Delete);
    else
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, "mnuDelete"));
    // RAISE(ABORT) undoes the statement that fired the trigger, so b.jpg must still be stored, and
    // the list must not have dropped its row ahead of the engine's answer.
    QCOMPARE(CatalogTitles(catalog()), (QStringList{"a.jpg", "b.jpg"}));
    QCOMPARE(RowTitles(*listView1()), (QStringList{"a.jpg", "b.jpg"}));
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    // The single message has to carry the engine's own reason and the catalog's path in native
    // form, so the user learns what failed and where.
    QVERIFY2(messages[0].text.contains(QLatin1String("the disk refused")), qPrintable(messages[0].text));
    QVERIFY2(messages[0].text.contains(QDir::toNativeSeparators(catalog())), qPrintable(messages[0].text));
    QCOMPARE(m_window->panelText(2), QString());
}

void tst_ItemSafety::staleRowTouchesNoOtherPicture_data()
{
    // While the window lists a.jpg (key 1) and b.jpg (key 2, the highest),
    // another program changes the catalog under a row; then the user acts
    // on that row.
    QTest::addColumn<QString>("view");      // the ListView setting
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("situation"); // "deleted, then an import": b.jpg went and a new one came;
                                            // "replaced...": a.jpg's key holds another picture, of another
                                            // checksum and size, or with one of the two the same
    QTest::addColumn<QString>("message");   // what the user is told
    const QList<std::pair<const char *, const char *>> views = {
        {"Details", "3"}, {"List", "2"}, {"Icons", "1"}, {"Thumbnails", "0"}};
    // Four views, three commands and four situations give 4 x 3 x 4 = 48 rows. Rename has its own
    // wording, while the menu's Delete and the Delete key must tell the user the same thing.
    for (const auto &[name, setting] : views) {
        for (const char *command : {"mnuDelete", "Delete key", "mnuRename"}) {
            QTest::addRow("%s, %s, deleted, then an import", name, command)
                << setting << command << "deleted, then an import"
                << (QLatin1String(command) == QLatin1String("mnuRename")
                        ? "b.jpg was not found in the catalog; nothing was renamed."
                        : "Error deleting b.jpg from database.");
            for (const char *replaced : {"replaced", "replaced, same size", "replaced, same checksum"})
                QTest::addRow("%s, %s, %s", name, command, replaced)
                    << setting << command << replaced
                    << (QLatin1String(command) == QLatin1String("mnuRename")
                            ? "a.jpg has changed in the catalog since it was listed; nothing was renamed. Refresh the list to see it as it is now."
                            : "a.jpg has changed in the catalog since it was listed; nothing was deleted. Refresh the list to see it as it is now.");
        }
    }
}

void tst_ItemSafety::staleRowTouchesNoOtherPicture()
{
    QFETCH(QString, view);
    QFETCH(QString, command);
    QFETCH(QString, situation);
    QFETCH(QString, message);
    const QByteArray a = MakePicture(QString(), QSize(8, 8), 1);
    // The keys are checked because the SQL further down names id 1 and id 2 literally. The
    // checksums A1 and B2 are fixed by hand so that a replacement can share one on purpose.
    QCOMPARE(AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), a, QStringLiteral("A1")), qint64(1));
    QCOMPARE(AddRecord(catalog(), QStringLiteral("b.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 2),
                       QStringLiteral("B2")),
             qint64(2));
    makeWindow({{"ListView", view}});
    QCOMPARE(RowTitles(*listView1()), (QStringList{"a.jpg", "b.jpg"}));

    // The picture that must survive the user's command on the stale row.
    QStringList expected;
    const bool replaced = situation.startsWith(QLatin1String("replaced"));
    // For the same-size case the replacement is made exactly as long as a.jpg's bytes. The other
    // cases use a 12 x 6 picture.
    const QByteArray c = situation == QLatin1String("replaced, same size") ? PatternBytes(a.size())
                                                                           : MakePicture(QString(), QSize(12, 6), 3);
    // Guards the setup: if the 12 x 6 picture happened to encode to a.jpg's length, the plain and
    // same-checksum cases would silently test something else.
    QCOMPARE(c.size() == a.size(), situation == QLatin1String("replaced, same size"));
    if (replaced) {
        // With the same checksum the size differs, and with the same size the checksum is C3
        // against A1. A command that compared just one of the two would miss one of these cases.
        const QString crc = situation == QLatin1String("replaced, same checksum") ? QStringLiteral("A1")
                                                                                   : QStringLiteral("C3");
        // The checksum and size are in images and the bytes in images_bin, so both tables are
        // updated to make key 1 a complete, different picture. Hex text holds no percent sign, so
        // the chained arg calls cannot disturb one another.
        RunSql(catalog(), QStringLiteral("UPDATE images SET title = 'c.jpg', crc = '%1', size = %2 WHERE id = 1; "
                                         "UPDATE images_bin SET BinData = x'%3' WHERE id = 1;")
                              .arg(crc)
                              .arg(c.size())
                              .arg(QString::fromLatin1(c.toHex())));
        expected = QStringList{"c.jpg", "b.jpg"};
    } else {
        // Key 2 is the highest, the one case in which SQLite may give a deleted key to the next
        // insert unless the table is AUTOINCREMENT. The expected message still says b.jpg was not
        // found, so the imported c.jpg must not be taken for it.
        RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE id = 2;"));
        const QString source = m_dir->filePath(QStringLiteral("c.jpg"));
        WriteFile(source, c);
        const ImportOutcome outcome = ImportFile(catalog(), source, ImportOptions());
        QCOMPARE(outcome.kind, ImportOutcome::Stored);
        expected = QStringList{"a.jpg", "c.jpg"};
    }
    const bool renaming = command == QLatin1String("mnuRename");
    if (renaming)
        m_prompts->inputAnswers << QStringLiteral("renamed.jpg");
    // The replaced record is a.jpg in row 0, and the deleted one is b.jpg in row 1.
    const int row = replaced ? 0 : 1;
    ClickRow(*listView1(), row);
    // The key goes to whichever widget has focus after the click, because this test also runs in
    // views other than Details.
    if (command == QLatin1String("Delete key"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    else
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), row, command.toLatin1().constData()));

    QCOMPARE(CatalogTitles(catalog()), expected);
    auto db = Database::OpenDatabase(catalog());
    // Title checks alone would miss damage to the contents, so the size and the bytes of c.jpg are
    // compared with what was put in.
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = 'c.jpg';"));
    QCOMPARE(rs.Fields(QStringLiteral("size")).toLongLong(), qint64(c.size()));
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, int(c.size())), c);
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, message);
    // A row whose record changed stays for the user to see after a refresh;
    // one whose record went, goes.
    const bool rowStays = renaming || replaced;
    QCOMPARE(RowTitles(*listView1()), rowStays ? (QStringList{"a.jpg", "b.jpg"}) : QStringList{"a.jpg"});
}

void tst_ItemSafety::commandsAfterTheCatalogHasGone_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("double-click previews") << "double-click";
    QTest::newRow("Preview") << "mnuPreview";
    QTest::newRow("Copy to Clipboard") << "mnuClipboard";
    QTest::newRow("Save As...") << "mnuSaveAs";
    QTest::newRow("Rename") << "mnuRename";
    QTest::newRow("Delete") << "mnuDelete";
}

void tst_ItemSafety::commandsAfterTheCatalogHasGone()
{
    // The catalog was moved, or lay on a drive that has been removed.
    QFETCH(QString, command);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 1));
    makeWindow();
    // The row is already listed when the file moves away. SQLite's default open creates a missing
    // file, so each command has to notice the absence instead of carrying on with an empty
    // catalog.
    QVERIFY(QFile::rename(catalog(), m_dir->filePath(QStringLiteral("moved.mdb"))));
    ClickRow(*listView1(), 0);
    QTemporaryDir out;
    const QString exported = out.filePath(QStringLiteral("a.jpg"));
    m_prompts->saveAnswers << exported;
    m_prompts->inputAnswers << QStringLiteral("b.jpg");
    if (command == QLatin1String("double-click"))
        DoubleClickRow(*listView1(), 0);
    else
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 0, command.toLatin1().constData()));
    QTRY_COMPARE(m_prompts->callsOf(Kind::Message).size(), 1); // a preview's comes once its decode ends
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.contains(QDir::toNativeSeparators(catalog())), qPrintable(messages[0].text));
    QVERIFY2(messages[0].text.contains(QLatin1String("Could not find file")), qPrintable(messages[0].text));
    QCOMPARE(OpenPreviews().size(), 0);
    QCOMPARE(RowTitles(*listView1()), QStringList{QStringLiteral("a.jpg")});
    QVERIFY(!QFileInfo::exists(exported));
    QVERIFY(!QFileInfo::exists(catalog())); // nothing made a new, empty catalog in its place
    // A failed command must not leave a working file behind in the temporary folder either.
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

void tst_ItemSafety::exportRefusesTheProgramsFiles_data()
{
    QTest::addColumn<QString>("target"); // in the program's folder
    QTest::newRow("the catalog") << "images.mdb";
    QTest::newRow("the catalog through a symbolic link") << "link.mdb";
    QTest::newRow("the catalog spelt another way") << "./sub/../images.mdb";
    QTest::newRow("the template") << "shell";
    QTest::newRow("the settings file") << "Config.ini";
}

void tst_ItemSafety::exportRefusesTheProgramsFiles()
{
    QFETCH(QString, target);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 1));
    makeWindow();
    // The folder sub has to exist, because the file system resolves "./sub/../images.mdb" step by
    // step and would fail on a missing part.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(catalog(), m_dir->filePath(QStringLiteral("link.mdb"))));
    const QString path = m_dir->filePath(target);
    // Reading through the target path follows the link and the roundabout spelling, so the bytes
    // are those of the real file. The check for non-empty content proves the target exists,
    // without which comparing before and after would mean nothing.
    const QByteArray before = ReadFile(path);
    QVERIFY(!before.isEmpty());
    ClickRow(*listView1(), 0);
    m_prompts->saveAnswers << path; // the user confirmed the dialog's "replace?"
    QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 0, "mnuSaveAs"));
    QCOMPARE(ReadFile(path), before);
    // Checked for every target, so an export aimed at the template or the settings file must leave
    // the catalog whole as well.
    QVERIFY(IsCatalogFile(catalog()));
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("a.jpg")});
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.contains(QLatin1String("nothing was written")), qPrintable(messages[0].text));
    QVERIFY(!m_window->panelText(1).startsWith(QLatin1String("Saved")));
}

void tst_ItemSafety::closingDuringAnImport_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closing the window") << "close";
    QTest::newRow("Exit") << "mnuExit";
}

void tst_ItemSafety::closingDuringAnImport()
{
    QFETCH(QString, how);
    // AutoCompact is on so that closing has compaction to do as well, which must wait for the
    // import and leave no temporary file.
    makeWindow({{"AutoCompact", QStringLiteral("True")}});
    QTemporaryDir sources;
    QStringList files;
    for (const char *name : {"one.bmp", "two.bmp", "three.bmp"}) {
        // Over 32768 bytes each, so the import lets window events run.
        files << sources.filePath(QLatin1String(name));
        // The path is appended first, so files.last() is this file and files.size() gives 1, 2 and
        // 3, a different picture each time. At 200 x 200 there are 40000 pixels, which exceeds
        // 32768 bytes even at one byte each.
        MakePicture(files.last(), QSize(200, 200), int(files.size()), "BMP");
    }
    // The user acts as soon as the import first lets events through, while
    // the first file is being stored.
    QTimer::singleShot(0, m_window.get(), [&] {
        if (how == QLatin1String("close"))
            m_window->close();
        else
            action("mnuExit")->trigger();
    });
    // The timer was set before this call and can fire only when events are processed, which
    // happens inside it. The lambda's references stay valid because they belong to this function.
    m_window->ImportFiles(files);

    // The file being stored was stored whole; no further file was imported.
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("one.bmp")});
    QVERIFY(m_window->panelText(1).startsWith(QLatin1String("Import stopped: 1 stored")));
    if (how == QLatin1String("close")) {
        QTRY_VERIFY(!m_window->isVisible()); // closed once the import stopped, compacted then
        QCOMPARE(m_processEnded, 0);
    } else {
        // Exit must end the process exactly once, whereas closing the window above must not do so
        // at all. By the time the hook read the catalog, one.bmp had to be there.
        QCOMPARE(m_processEnded, 1);
        QCOMPARE(m_titlesWhenEnded, QStringList{QStringLiteral("one.bmp")}); // ended after the commit
    }
    QVERIFY(IsCatalogFile(catalog()));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(CompactionTempName())));
}

void tst_ItemSafety::importSummary()
{
    makeWindow();
    QTemporaryDir sources;
    const QString a = sources.filePath(QStringLiteral("a.jpg"));
    const QString b = sources.filePath(QStringLiteral("b.jpg"));
    const QString copyOfA = sources.filePath(QStringLiteral("copy of a.jpg"));
    const QString notes = sources.filePath(QStringLiteral("notes.jpg"));
    // MakePicture both writes a.jpg and returns its bytes, so the copy is identical in content and
    // differs only in name.
    WriteFile(copyOfA, MakePicture(a, QSize(10, 10), 1));
    MakePicture(b, QSize(10, 10), 2);
    // The name ends in .jpg but the content is plain text, so the file has to be judged by what it
    // holds.
    WriteFile(notes, "a shopping list, not a picture");
    // In order: a.jpg is stored, notes.jpg is unreadable, the copy is a duplicate of a.jpg, and
    // b.jpg is stored. That gives 2 stored, 1 refused and 1 skipped, and shows that neither
    // refusal stops the files after it.
    m_window->ImportFiles({a, notes, copyOfA, b});
    QCOMPARE(m_window->panelText(1),
             QStringLiteral("Import done: 2 stored, 1 refused as duplicates, 1 skipped as unreadable"));
    QCOMPARE(RowTitles(*listView1()), (QStringList{"a.jpg", "b.jpg"}));
}

void tst_ItemSafety::importSummaryCountsKeptSources()
{
    // DelImport makes the import delete a source once it is stored, so the test can look at which
    // sources remain.
    makeWindow({{"DelImport", QStringLiteral("True")}});
    // A source that cannot be deleted: on a read-only file system when the
    // tests run as root (who may delete anything else), otherwise in a
    // folder the user may not write.
    std::unique_ptr<SmallVolume> volume;
    QTemporaryDir sources;
    QString folder = sources.path();
    if (RunsAsRoot()) {
        volume = std::make_unique<SmallVolume>(1024 * 1024);
        if (!volume->isValid())
            QSKIP("a read-only file system of its own needs a tmpfs mount");
        folder = volume->path();
    }
    const QString kept = folder + QStringLiteral("/kept.jpg");
    MakePicture(kept, QSize(10, 10), 7);
    const QString gone = sources.filePath(QStringLiteral("gone.jpg"));
    MakePicture(gone, QSize(10, 10), 8);
    const QString alsoGone = sources.filePath(QStringLiteral("also gone.jpg"));
    MakePicture(alsoGone, QSize(10, 10), 9);
#ifdef Q_OS_LINUX
    // The remount comes after kept.jpg has been written, since nothing can be created there
    // afterwards. MS_REMOUNT changes the flags of the existing mount and keeps its files.
    if (volume)
        QVERIFY(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0);
#endif
    if (!volume)
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    m_window->ImportFiles({kept, gone, alsoGone});
    if (!volume)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The counts overlap: kept.jpg is among the 3 stored and is also the 1 kept, because failing
    // to delete a source does not undo its import.
    QCOMPARE(m_window->panelText(1),
             QStringLiteral("Import done: 3 stored, 0 refused as duplicates, 0 skipped as unreadable, 1 sources kept"));
    QVERIFY(QFileInfo::exists(kept));
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(!QFileInfo::exists(alsoGone));
}

void tst_ItemSafety::replacingACatalogDefaultsToNo()
{
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 1));
    makeWindow();
    // The user picks the open catalog's own path as the place for the new one, which is what
    // brings up the question.
    m_prompts->saveAnswers << catalog();
    QVERIFY(!m_window->CreateNewDatabase());
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    // With No as the default, pressing Enter without reading keeps the existing catalog. The call
    // returns false and a.jpg must still be stored.
    QCOMPARE(messages[0].buttons, Prompts::Buttons::YesNo);
    QCOMPARE(messages[0].defaultAnswer, std::optional<Prompts::Answer>(Prompts::Answer::No));
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("a.jpg")});
}

// The Q_OBJECT class is defined in this source file and not in a header, so the code moc generates
// for it has to be included after the class.
QTEST_MAIN(tst_ItemSafety)
#include "tst_itemsafety.moc"
