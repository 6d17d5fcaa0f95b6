/*
 * Drives the commands of the main window's item list as a user would, then checks what they leave
 * in the catalog, on disk, on the clipboard, in the panels and in the recorded prompts. A test
 * usually adds records, opens the window with makeWindow, fills the list with listAll, selects
 * rows and triggers an action. Answers to dialogs go into m_prompts before the action that asks
 * for them. Pictures for a preview are decoded on another thread, so those results are awaited
 * with QTRY_COMPARE. The window, folder, catalog and prompts come from WindowFixture and are set
 * up anew for each run.
 */
#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "catalog/ItemEdits.h"
#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "ui/viewers/PreviewPlacement.h"
#include "ui/viewers/frmPreview.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QAbstractItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTest>

using Kind = ScriptedPrompts::Kind;

// The commands on the item list's rows: preview, new category, export,
// clipboard, drop, delete and rename, on real catalogs.
class tst_ItemCommands : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void previewPlacement_data();
    void previewPlacement();
    void previewSharedOrMultiple_data();
    void previewSharedOrMultiple();
    void previewOfUnreadablePicture();
    void newCategory();
    void exportToChosenPath();
    void exportCancelled();
    void copyToClipboard_data();
    void copyToClipboard();
    void dropOfText();
    void deleteSelectedRows();
    void deleteKeyTakesCurrentRowOnly();
    void deleteUnknownTitle();
    void pictureGoneMeanwhile_data();
    void pictureGoneMeanwhile();
    void rename_data();
    void rename();
    void damagedPictureIsToldAndKept_data();
    void damagedPictureIsToldAndKept();
    void unreadableBytesAreNoFailedWrite_data();
    void unreadableBytesAreNoFailedWrite();

private:
    void makeWindow(bool multiPreview = false);
    void listAll();
    void selectRows(const QList<int> &rows, int current);
    // Looked up by object name at each call, so the pointer belongs to the window open at the
    // moment; makeWindow must have run before.
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QListWidget *list1() const { return m_window->findChild<QListWidget *>(QStringLiteral("List1")); }
    QStringList rows() const;
    QList<frmPreview *> previews() const;
};

void tst_ItemCommands::init()
{
    startWindowFixture();
}

// Qt Test calls this after a failed test too, so a check that returns early from a test does not
// skip the teardown.
void tst_ItemCommands::cleanup()
{
    endWindowFixture();
}

// Opens the window with settings given as text, the preview mode as "True" or "False". The item
// list is still empty afterwards; tests that need rows call listAll next.
void tst_ItemCommands::makeWindow(bool multiPreview)
{
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")},
                        {"MultiPreview", multiPreview ? QStringLiteral("True") : QStringLiteral("False")}}));
}

void tst_ItemCommands::listAll()
{
    m_window->findChild<QAction *>(QStringLiteral("mnuRefresh"))->trigger();
}

void tst_ItemCommands::selectRows(const QList<int> &selected, int current)
{
    // As the user selects them: a click on the first, Ctrl+clicks on the
    // others, the row that is to be current clicked last.
    QList<int> order = selected;
    // The current row is moved to the end of the order: selectRows({1, 2, 4}, 2) clicks row 1,
    // then Ctrl+clicks 4 and 2. The first click has no modifier and so drops an earlier selection.
    order.removeAll(current);
    order << current;
    QTreeView *details = listView1()->detailsView();
    for (qsizetype i = 0; i < order.size(); ++i) {
        // visualRect answers in viewport coordinates, which is why the click goes to the viewport
        // and not to the view itself.
        const QPoint at = details->visualRect(listView1()->model()->index(order[i], 0)).center();
        QTest::mouseClick(details->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier, at);
    }
}

QStringList tst_ItemCommands::rows() const
{
    QStringList titles;
    for (int r = 0; r < listView1()->rowCount(); ++r)
        titles << listView1()->text(r);
    return titles;
}

// Searches all top-level windows of the application and counts only visible ones. Their order is
// not fixed, so the tests look at first() only where a single preview is expected.
QList<frmPreview *> tst_ItemCommands::previews() const
{
    QList<frmPreview *> open;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *preview = qobject_cast<frmPreview *>(w); preview && preview->isVisible())
            open << preview;
    }
    return open;
}

void tst_ItemCommands::previewPlacement_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("window");
    // The window is 70 wider and 380 higher than the picture and is centred across the screen:
    // 4860 + 70 = 4930, 3660 + 380 = 4040, and (15360 - 4930) / 2 = 5215 on the left.
    QTest::newRow("4860 x 3660 on 1024 x 768") << QSize(4860, 3660) << QSize(15360, 11520) << QRect(5215, 3226, 4930, 4040);
    QTest::newRow("taller than the screen: top held at 50") << QSize(1000, 11000) << QSize(15360, 11520)
                                                            << QRect(7145, 50, 1070, 11380);
    // The boundary of the rule in the row above: a computed top of exactly 50 is not moved.
    QTest::newRow("top exactly computed as 50 stays") << QSize(1000, 10292) << QSize(15360, 11520)
                                                      << QRect(7145, 50, 1070, 10672);
}

void tst_ItemCommands::previewPlacement()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, screen);
    QFETCH(QRect, window);
    // The screen's size is an argument, so the result does not depend on the display the test runs
    // on.
    QCOMPARE(PreviewPlacement(picture, screen), window);
}

void tst_ItemCommands::previewSharedOrMultiple_data()
{
    QTest::addColumn<bool>("multiple");
    QTest::newRow("one shared window") << false;
    QTest::newRow("a window per preview") << true;
}

void tst_ItemCommands::previewSharedOrMultiple()
{
    QFETCH(bool, multiple);
    // The two pictures differ in size, so the size of the label shows which one a window holds,
    // independently of its title.
    AddRecord(catalog(), QStringLiteral("small.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(64, 48), 1));
    AddRecord(catalog(), QStringLiteral("wide.png"), QStringLiteral("a"), MakePicture(QString(), QSize(120, 30), 2, "PNG"));
    makeWindow(multiple);
    listAll();
    selectRows({0}, 0);
    action("mnuPreview")->trigger();
    QTRY_COMPARE(previews().size(), 1); // shown once decoded, on another thread
    QCOMPARE(previews().first()->windowTitle(), QStringLiteral("small.jpg"));
    QCOMPARE(previews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(64, 48));
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList()); // gone once the window shows

    selectRows({1}, 1);
    action("mnuPreview")->trigger();
    // With a window per preview the growing count shows that the second one has arrived. The
    // shared window keeps the count at 1 throughout, so there the new title is awaited and the
    // count checked afterwards.
    if (multiple) {
        QTRY_COMPARE(previews().size(), 2);
    } else {
        QTRY_COMPARE(previews().first()->windowTitle(), QStringLiteral("wide.png"));
        QCOMPARE(previews().size(), 1);
        QCOMPARE(previews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(120, 30));
    }
    // The double-click does the same (on the first row, clicked first as the
    // system delivers a double-click: the shared window then shows its title).
    DoubleClickRow(*listView1(), 0);
    if (multiple)
        QTRY_COMPARE(previews().size(), 3);
    else
        QTRY_COMPARE(previews().first()->windowTitle(), QStringLiteral("small.jpg"));
    // Checked again after the wait, so that the shared mode is also shown to have opened no second
    // window on the double-click.
    QCOMPARE(previews().size(), multiple ? 3 : 1);
    QVERIFY(m_prompts->calls.isEmpty());
    // previews() searches the whole application, so a window left open could be counted in the
    // next data row. The loop runs over a list already collected, which closing a window does not
    // change.
    for (frmPreview *p : previews())
        p->close();
}

void tst_ItemCommands::previewOfUnreadablePicture()
{
    // The stored bytes are plain text that no decoder accepts. The failure is known only after the
    // decode, so the message is awaited, and then neither a preview window nor a temporary file
    // may exist.
    AddRecord(catalog(), QStringLiteral("broken.jpg"), QStringLiteral("a"), "no picture in here");
    makeWindow();
    listAll();
    selectRows({0}, 0);
    action("mnuPreview")->trigger();
    QTRY_COMPARE(m_prompts->callsOf(Kind::Message).size(), 1);
    QCOMPARE(previews().size(), 0);
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.contains(QLatin1String("broken.jpg")));
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

void tst_ItemCommands::newCategory()
{
    AddRecord(catalog(), QStringLiteral("x.jpg"), QStringLiteral("Birds"), MakePicture(QString(), QSize(8, 8), 1));
    makeWindow();
    // One answer for each of the next three prompts: a name already in use, an empty optional for
    // Cancel, and an empty string for OK with nothing typed.
    m_prompts->inputAnswers << QStringLiteral("Birds") << std::optional<QString>() << QStringLiteral("");
    action("mnuNew")->trigger();
    const auto input = m_prompts->callsOf(Kind::Input);
    QCOMPARE(input.size(), 1);
    QCOMPARE(input[0].title, QStringLiteral("New Category"));
    QCOMPARE(input[0].text, QStringLiteral("Name of new category\r\n\r\nNote: If you do not store any images into the new "
                                           "category then the category will not be saved."));
    QCOMPARE(input[0].defaultText, QString());
    // A second entry of the same name, chosen and listed (its namesake's picture).
    QCOMPARE(list1()->count(), 3);
    QCOMPARE(list1()->item(2)->text(), QStringLiteral("Birds"));
    QCOMPARE(list1()->currentRow(), 2);
    QCOMPARE(rows(), QStringList{QStringLiteral("x.jpg")});
    action("mnuNew")->trigger(); // cancelled
    action("mnuNew")->trigger(); // nothing typed
    // Neither the cancelled prompt nor the empty name added an entry.
    QCOMPARE(list1()->count(), 3);
    m_prompts->inputAnswers << QStringLiteral("Fish");
    action("mnuNew")->trigger();
    QCOMPARE(list1()->currentItem()->text(), QStringLiteral("Fish"));
    QCOMPARE(rows(), QStringList()); // a new name lists nothing
    // Fills the category list again from the catalog. No record was stored under "Fish", so the
    // entry has nothing to bring it back.
    m_window->loadcat();
    QVERIFY(list1()->findItems(QStringLiteral("Fish"), Qt::MatchExactly).isEmpty()); // gone at the next filling
}

void tst_ItemCommands::exportToChosenPath()
{
    const QByteArray bytes = MakePicture(QString(), QSize(64, 48), 3);
    AddRecord(catalog(), QStringLiteral("cat.jpg"), QStringLiteral("a"), bytes);
    makeWindow();
    listAll();
    selectRows({0}, 0);
    QTemporaryDir out;
    // The file name differs from the record's title on purpose: the file must appear under the
    // name chosen, while the suggested name and the panel text use the title "cat.jpg".
    const QString chosen = QDir::toNativeSeparators(out.filePath(QStringLiteral("renamed by the user.jpg")));
    m_prompts->saveAnswers << chosen;
    action("mnuExport")->trigger();
    const auto save = m_prompts->callsOf(Kind::Save);
    QCOMPARE(save.size(), 1);
    QCOMPARE(save[0].request.title, QStringLiteral("Save file"));
    QCOMPARE(save[0].request.fileName, QStringLiteral("cat.jpg"));
    QCOMPARE(save[0].request.defaultExt, QStringLiteral(".jpg"));
    QCOMPARE(ReadFile(chosen), bytes); // the row's record, whatever the name
    QCOMPARE(m_window->panelText(1), QStringLiteral("Saved cat.jpg"));
    // Only the folder of the chosen path is remembered, without the file name.
    QCOMPARE(ReadIniValue(m_dir->filePath(QStringLiteral("Config.ini")), QStringLiteral("Settings"),
                          QStringLiteral("ExportDir"), QString()),
             QDir::toNativeSeparators(out.path()));
    // Save As... opens in the folder of the last export.
    m_prompts->saveAnswers << QString();
    // The empty answer cancels this dialog; only the folder it was asked to open in matters.
    // callsOf returns the earlier export's call as well, hence last().
    action("mnuSaveAs")->trigger();
    const auto saves = m_prompts->callsOf(Kind::Save);
    QVERIFY(!saves.isEmpty());
    QCOMPARE(saves.last().request.initialDir, QDir::toNativeSeparators(out.path()));
}

void tst_ItemCommands::exportCancelled()
{
    AddRecord(catalog(), QStringLiteral("cat.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 3));
    makeWindow();
    action("mnuExport")->trigger(); // an empty list: no dialog at all
    QVERIFY(m_prompts->callsOf(Kind::Save).isEmpty());
    listAll();
    selectRows({0}, 0);
    action("mnuExport")->trigger(); // cancelled
    QCOMPARE(m_prompts->callsOf(Kind::Save).size(), 1);
    // The default "unset" comes back only if the key is missing. A key written with an empty value
    // would read as an empty string, so this shows that cancelling stores nothing at all.
    QCOMPARE(ReadIniValue(m_dir->filePath(QStringLiteral("Config.ini")), QStringLiteral("Settings"),
                          QStringLiteral("ExportDir"), QStringLiteral("unset")),
             QStringLiteral("unset"));
    QCOMPARE(m_window->panelText(1), QStringLiteral("cat.jpg")); // the click's text, no "Saved"
}

void tst_ItemCommands::copyToClipboard_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("copied");
    // JPEG and BMP pictures are copied; an icon is refused with a message.
    QTest::newRow("JPEG") << QByteArray("JPEG") << true;
    QTest::newRow("BMP") << QByteArray("BMP") << true;
    QTest::newRow("icon") << QByteArray("ICO") << false;
}

void tst_ItemCommands::copyToClipboard()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, copied);
    // The title "pic" has no extension, so nothing in it gives away the format.
    AddRecord(catalog(), QStringLiteral("pic"), QStringLiteral("a"), MakePicture(QString(), QSize(32, 32), 4, format.constData()));
    makeWindow();
    listAll();
    selectRows({0}, 0);
    // Puts a known text on the clipboard first: a refused copy must leave it there, a successful
    // one must replace it with the image.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    action("mnuClipboard")->trigger();
    if (copied) {
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(32, 32));
        QCOMPARE(m_window->panelText(1), QStringLiteral("pic copied to clipboard"));
        QVERIFY(m_prompts->calls.isEmpty());
    } else {
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        const auto messages = m_prompts->callsOf(Kind::Message);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QStringLiteral(" Clipboard Error"));
        QCOMPARE(messages[0].icon, Prompts::Icon::Exclamation);
        QCOMPARE(messages[0].text, QStringLiteral("Cannot copy selected image to clipboard.\r\n\r\nWrong image type."));
    }
    // Holds for both outcomes: neither a copy nor a refusal leaves a temporary file behind.
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

// Another running copy deleted the record after this window listed it: the
// command tells so in the exclamation box titled "Error".
void tst_ItemCommands::pictureGoneMeanwhile_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Save As") << QStringLiteral("mnuSaveAs");
    QTest::newRow("Preview") << QStringLiteral("mnuPreview");
}

void tst_ItemCommands::pictureGoneMeanwhile()
{
    QFETCH(QString, command);
    AddRecord(catalog(), QStringLiteral("pic.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 1));
    makeWindow();
    listAll();
    selectRows({0}, 0);
    // Deletes straight from the catalog, without telling the window, so its list still shows the
    // row when the command runs.
    QVERIFY(DeleteRecord(catalog(), QStringLiteral("pic.jpg")));
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("pic.jpg"));
    // Only Save As uses this answer; for Preview it stays in the queue.
    m_prompts->saveAnswers << target;
    action(command.toLatin1().constData())->trigger();
    QTRY_COMPARE(m_prompts->callsOf(Kind::Message).size(), 1); // the preview's comes once its decode ends
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].title, QStringLiteral("Error"));
    QCOMPARE(messages[0].icon, Prompts::Icon::Exclamation);
    QCOMPARE(messages[0].buttons, Prompts::Buttons::OK);
    // The message names the path the picture was meant for: the file chosen in the dialog for Save
    // As, and a file of the record's title in the fixture's folder for Preview.
    const QString named = command == QLatin1String("mnuSaveAs") ? target : m_dir->path() + QStringLiteral("/pic.jpg");
    QCOMPARE(messages[0].text, QDir::toNativeSeparators(named) + QStringLiteral(" not found in database."));
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(previews().isEmpty());
}

void tst_ItemCommands::dropOfText()
{
    AddRecord(catalog(), QStringLiteral("x.jpg"), QStringLiteral("Birds"), MakePicture(QString(), QSize(8, 8), 1));
    makeWindow();
    // Item views receive drag and drop events through their viewport. sendEvent delivers at once,
    // and the events do not own the data, so mime data on the test's stack is enough.
    auto drop = [&](QMimeData *data) {
        // A drag enters the list, then drops (as a real drag delivers them).
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list1()->viewport(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list1()->viewport(), &event);
    };
    QMimeData text;
    text.setText(QStringLiteral("Birds"));
    drop(&text);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Birds"));
    QCOMPARE(list1()->count(), 2); // no entry added or moved
    // Data that offers no text must change nothing: the title stays the one set by the first drop.
    QMimeData noText;
    noText.setData(QStringLiteral("application/octet-stream"), "bytes");
    drop(&noText);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Birds"));
    QCOMPARE(CatalogTitles(catalog()).size(), 1);
}

void tst_ItemCommands::deleteSelectedRows()
{
    for (int i = 0; i < 5; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), i));
    makeWindow();
    listAll();
    // The rows have a gap and the current one lies in the middle, which catches row numbers that
    // go stale during deletion. Once p1.jpg is gone, p3.jpg has moved up to row 2, so deleting by
    // the old numbers would take the wrong record.
    selectRows({1, 2, 4}, 2);
    action("mnuDelete")->trigger();
    QCOMPARE(rows(), (QStringList{"p0.jpg", "p3.jpg"}));
    QCOMPARE(CatalogTitles(catalog()), (QStringList{"p0.jpg", "p3.jpg"}));
    QVERIFY(m_prompts->calls.isEmpty()); // no confirmation
    QCOMPARE(m_window->panelText(2), QString());
}

void tst_ItemCommands::deleteKeyTakesCurrentRowOnly()
{
    for (int i = 0; i < 5; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), i));
    makeWindow();
    listAll();
    selectRows({1, 2, 4}, 2);
    // Sends only the release of the key, so the deletion has to answer to that event. The
    // selection is the same as in deleteSelectedRows, yet only the current row, p2.jpg, goes.
    QTest::keyRelease(listView1()->detailsView(), Qt::Key_Delete);
    QCOMPARE(rows(), (QStringList{"p0.jpg", "p1.jpg", "p3.jpg", "p4.jpg"}));
    QCOMPARE(CatalogTitles(catalog()), (QStringList{"p0.jpg", "p1.jpg", "p3.jpg", "p4.jpg"}));
}

void tst_ItemCommands::deleteUnknownTitle()
{
    makeWindow();
    // DeleteItem is called directly, past the list, because the catalog is empty and there is no
    // row to select. The failure must end in a message, not pass unnoticed.
    m_window->DeleteItem(QStringLiteral("ghost.jpg"), 999); // a record that is no longer there
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, QStringLiteral("Error deleting ghost.jpg from database."));
    QCOMPARE(messages[0].buttons, Prompts::Buttons::OK);
    QCOMPARE(messages[0].title, QStringLiteral("Velmoro View"));
    QCOMPARE(m_window->panelText(2), QString());
}

void tst_ItemCommands::rename_data()
{
    QTest::addColumn<QString>("answer"); // "<cancel>" cancels
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("cat.jpg to cat keeps the type") << "cat" << QStringList{"cat", "dog.jpg"};
    // Titles need not be unique: the rename goes through and leaves two records called "dog.jpg".
    QTest::newRow("to another record's title") << "dog.jpg" << QStringList{"dog.jpg", "dog.jpg"};
    QTest::newRow("cancelled") << "<cancel>" << QStringList{"cat.jpg", "dog.jpg"};
    // An empty answer counts as a cancel and does not blank the title.
    QTest::newRow("nothing typed") << "" << QStringList{"cat.jpg", "dog.jpg"};
}

void tst_ItemCommands::rename()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, titles);
    // The contents are no pictures, since a rename does not depend on the bytes being readable.
    AddRecord(catalog(), QStringLiteral("cat.jpg"), QStringLiteral("a"), "1");
    AddRecord(catalog(), QStringLiteral("dog.jpg"), QStringLiteral("a"), "2");
    makeWindow();
    listAll();
    selectRows({0}, 0);
    // A data column of type QString has no value for Cancel, so the marker text is turned into an
    // empty optional here.
    if (answer == QLatin1String("<cancel>"))
        m_prompts->inputAnswers << std::nullopt;
    else
        m_prompts->inputAnswers << answer;
    action("mnuRename")->trigger();
    const auto input = m_prompts->callsOf(Kind::Input);
    QCOMPARE(input.size(), 1);
    QCOMPARE(input[0].title, QStringLiteral("Rename"));
    QCOMPARE(input[0].text, QStringLiteral("Rename: \r\n\r\ncat.jpg"));
    // The catalog and the list must agree without a refresh by the test.
    QCOMPARE(CatalogTitles(catalog()), titles);
    QCOMPARE(rows(), titles);
    QCOMPARE(m_window->panelText(2), QString());
    // The renamed row stays selected, so a following command still applies to it.
    QVERIFY(listView1()->listView()->selectionModel()->isRowSelected(0, QModelIndex()));
    // The type stays whatever the new title says.
    QCOMPARE(listView1()->text(0, ItemListView::TypeColumn), QStringLiteral("jpg"));
}

void tst_ItemCommands::unreadableBytesAreNoFailedWrite_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Save As... from the context menu") << "mnuSaveAs";
    QTest::newRow("Export from the File menu") << "mnuExport";
    QTest::newRow("Preview from the context menu") << "mnuPreview";
}

// Another program put a number where the picture's bytes belong: the engine
// cannot hand them out, and the user is told that the stored picture could
// not be read, not that the chosen file could not be written.
void tst_ItemCommands::unreadableBytesAreNoFailedWrite()
{
    QFETCH(QString, command);
    AddRecord(catalog(), QStringLiteral("pic.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(8, 8), 1));
    // The statement has no WHERE clause and so touches every row of the table; only one record was
    // added.
    RunSql(catalog(), QStringLiteral("UPDATE images_bin SET BinData = 7;"));
    makeWindow();
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuView", "mnuDetails"));
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuView", "mnuRefresh"));
    QCOMPARE(RowTitles(*listView1()), QStringList{"pic.jpg"});
    QTemporaryDir out;
    const QString chosen = out.filePath(QStringLiteral("pic.jpg"));
    // Queued for all three commands, though Preview asks for no file name.
    m_prompts->saveAnswers << chosen;
    if (command == QLatin1String("mnuExport")) {
        ClickRow(*listView1(), 0);
        QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuExport"));
    } else {
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 0, command.toLatin1().constData()));
    }
    const bool saved = command != QLatin1String("mnuPreview");
    // The dialog comes before the bytes are read, so saving asks for a name once even though the
    // read then fails.
    QCOMPARE(m_prompts->callsOf(Kind::Save).size(), saved ? 1 : 0);
    QTRY_COMPARE(m_prompts->callsOf(Kind::Message).size(), 1); // the preview's comes once its decode ends
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].title, QStringLiteral("Velmoro View"));
    QCOMPARE(messages[0].icon, Prompts::Icon::Exclamation);
    QCOMPARE(messages[0].text, QStringLiteral("The stored picture \"pic.jpg\" could not be read from the catalog; nothing "
                                              "was written (The picture of record 1 cannot be read: cannot open value of "
                                              "type integer)."));
    // The failed read must not leave an empty or partial file under the chosen name.
    QVERIFY(!QFileInfo::exists(chosen));
    QVERIFY2(!m_window->panelText(1).startsWith(QLatin1String("Saved")), qPrintable(m_window->panelText(1)));
}

void tst_ItemCommands::damagedPictureIsToldAndKept_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Save As... from the context menu") << "mnuSaveAs";
    QTest::newRow("Export from the File menu") << "mnuExport";
    QTest::newRow("Preview from the context menu") << "mnuPreview";
    QTest::newRow("double-click") << "double-click";
    QTest::newRow("Copy to Clipboard from the context menu") << "mnuClipboard";
}

// Random bytes in one page of a stored picture: every way out says so in a
// message naming the picture, and still gives the user what the bytes are:
// the file (under the chosen name), the preview, the clipboard's image.
void tst_ItemCommands::damagedPictureIsToldAndKept()
{
    QFETCH(QString, command);
    // Both versions of the bytes are kept: the intact ones give the checksum recorded at storing,
    // the damaged ones the checksum found now and the content expected in an exported file.
    const QByteArray intact = NoiseBmp(200, 100, 5);
    AddRecord(catalog(), QStringLiteral("noise.bmp"), QStringLiteral("a"), intact);
    const QByteArray damaged = DamagePicturePage(catalog(), intact);
    // Makes sure that the damage was really done; otherwise the checks below would compare against
    // nothing.
    QVERIFY(!damaged.isEmpty());
    makeWindow();
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuView", "mnuRefresh"));
    QCOMPARE(RowTitles(*listView1()), QStringList{"noise.bmp"});
    QCOMPARE(m_window->panelText(1), QString()); // Details view reads no picture
    QTemporaryDir out;
    const QString chosen = out.filePath(QStringLiteral("kept.bmp"));
    m_prompts->saveAnswers << chosen;
    // Emptied first, so that an image found there later can only come from this run's command.
    QGuiApplication::clipboard()->clear();
    if (command == QLatin1String("double-click")) {
        ClickRow(*listView1(), 0);
        DoubleClickRow(*listView1(), 0);
    } else if (command == QLatin1String("mnuExport")) {
        ClickRow(*listView1(), 0);
        QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuExport"));
    } else {
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 0, command.toLatin1().constData()));
    }

    // Only these two commands write a file the user chose, so only their message goes on to name
    // it.
    const bool exported = command == QLatin1String("mnuSaveAs") || command == QLatin1String("mnuExport");
    // The first checksum is that of the bytes as they are now, the second the one recorded at
    // storing.
    QString expected = QStringLiteral("The picture \"noise.bmp\" is damaged: its stored bytes have the checksum %1, not %2 "
                                      "as recorded when it was stored.")
                           .arg(ZlibChecksumText(damaged), ZlibChecksumText(intact));
    if (exported)
        expected += QStringLiteral(" They were written to %1 as they are.").arg(QDir::toNativeSeparators(chosen));
    // A preview's picture is decoded on another thread: its message comes
    // when the decode is done.
    QTRY_COMPARE(m_prompts->callsOf(Kind::Message).size(), qsizetype(1));
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages[0].text, expected);
    QCOMPARE(messages[0].icon, Prompts::Icon::Exclamation);
    QCOMPARE(messages[0].title, QStringLiteral("Velmoro View"));
    if (exported) {
        // The damaged bytes are written out unchanged, neither repaired nor held back.
        QCOMPARE(ReadFile(chosen), damaged);
        QCOMPARE(m_window->panelText(1), QStringLiteral("Saved noise.bmp"));
    } else if (command == QLatin1String("mnuClipboard")) {
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(200, 100));
        QCOMPARE(m_window->panelText(1), QStringLiteral("noise.bmp copied to clipboard"));
    } else {
        // The damage leaves the picture's dimensions readable, so the preview still opens at the
        // full 200 x 100.
        QTRY_COMPARE(previews().size(), 1);
        QTRY_COMPARE(previews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(200, 100));
        previews().first()->close();
    }
    // Whichever way the picture went out, no temporary file may remain.
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

// The tests need real widgets, a clipboard and mouse events, hence the main function that creates
// a QApplication.
QTEST_MAIN(tst_ItemCommands)
#include "tst_itemcommands.moc"
