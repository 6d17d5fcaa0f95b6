/*
 * Drives the item list with mouse and key events in each of its four views and checks that a
 * command acts on the row it was aimed at. The main test crosses view modes with actions: it fills
 * a catalog with three pictures of different sizes, opens the window in the wanted mode, clicks
 * the middle row and then runs one action. Results are read from the catalog, the list, the status
 * panels, the clipboard, a saved file or a preview, whichever the action changes. Two further
 * tests cover listing a category again and the names given to assistive technology.
 */
#include "app/AppPaths.h"
#include "ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "ui/main/modListview.h"
#include "ui/viewers/frmPreview.h"
#include "ItemListDriver.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QAbstractItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using Kind = ScriptedPrompts::Kind;

// What a user does to the item list, in each of its four views, with real
// mouse and key events at the rows' rectangles: every command reaches the
// row the user pointed at.
class tst_ViewActions : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // The C locale fixes the decimal point, so that the expected "2.00 KB" does not depend on the
    // machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    void cleanup();

    void userActions_data();
    void userActions();
    void clickOnTheChosenCategoryListsItAgain();
    void accessibleNames();

private:
    void makeWindow(int viewMode);
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QListWidget *list1() const { return m_window->findChild<QListWidget *>(QStringLiteral("List1")); }
    // The widget of the current view mode. Key events and selection queries go through it, so it
    // has to be asked for again after a change of mode.
    QAbstractItemView *view() const { return qobject_cast<QAbstractItemView *>(listView1()->currentView()); }
    void chooseCategory(int entry);
    QList<int> selectedRows() const;
};

namespace {

// A real JPEG of the given size, padded to 2048 bytes (decoders stop at its
// end marker), so that every row's size text reads "2.00 KB".
QByteArray Picture(QSize size, int seed)
{
    // The bytes must come out the same for the same size and seed, because the save test builds
    // the picture a second time to compare it with the exported file.
    QByteArray bytes = MakePicture(QString(), size, seed);
    if (bytes.size() > 2048)
        qFatal("test picture larger than its padding");
    bytes.append(QByteArray(2048 - bytes.size(), '\0'));
    return bytes;
}

// Indexed by view mode, so the order has to follow the mode numbers: mode 3 is Details.
const char *const kViews[] = {"Thumbnails", "Icons", "List", "Details"};

} // namespace

void tst_ViewActions::init()
{
    startWindowFixture();
}

void tst_ViewActions::cleanup()
{
    endWindowFixture();
}

void tst_ViewActions::makeWindow(int viewMode)
{
    // The three pictures differ in width and height, so the size seen in a preview or on the
    // clipboard tells which row was reached: 40 x 10 can be bravo alone. The records go in before
    // the window opens, so that its listing finds them.
    AddRecord(m_dir->catalog(), QStringLiteral("alpha.jpg"), QStringLiteral("a"), Picture(QSize(30, 20), 1));
    AddRecord(m_dir->catalog(), QStringLiteral("bravo.jpg"), QStringLiteral("a"), Picture(QSize(40, 10), 2));
    AddRecord(m_dir->catalog(), QStringLiteral("charlie.jpg"), QStringLiteral("a"), Picture(QSize(12, 34), 3));
    QVERIFY(openWindow({{"ListView", QString::number(viewMode)}, {"MultiPreview", QStringLiteral("False")}},
                       QSize(900, 600), true, true));
}

void tst_ViewActions::chooseCategory(int entry)
{
    // Entry 0 is "All images" and entry 1 the category "a". The listing must be complete when the
    // click returns, since callers compare the titles without waiting.
    QListWidget *list = list1();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(entry)).center());
}




QList<int> tst_ViewActions::selectedRows() const
{
    QList<int> selected;
    // The selection model promises no order, so the rows are sorted before callers compare them
    // with a list.
    for (const QModelIndex &index : view()->selectionModel()->selectedRows())
        selected << index.row();
    std::sort(selected.begin(), selected.end());
    return selected;
}


void tst_ViewActions::userActions_data()
{
    QTest::addColumn<int>("viewMode");
    QTest::addColumn<QString>("action");
    // The strings are matched again one by one in userActions(), so a new entry needs a branch of
    // its own there. 11 actions in 4 modes make 44 rows.
    const char *const actions[] = {"click", "double-click", "mnuPreview", "mnuSaveAs", "mnuClipboard", "mnuRename",
                                   "mnuDelete", "Delete key", "mnuSelectAll2", "mnuInvertSlection2", "ESC"};
    for (int mode = 0; mode < 4; ++mode) {
        for (const char *action : actions)
            QTest::addRow("%s: %s", kViews[mode], action) << mode << QString::fromLatin1(action);
    }
}

void tst_ViewActions::userActions()
{
    QFETCH(int, viewMode);
    QFETCH(QString, action);
    makeWindow(viewMode);
    if (action == QLatin1String("ESC")) {
        // ESC pressed while the listing lets events run before its second
        // row: that row still comes, the third does not.
        connect(m_window.get(), &frmMain::rowEventPoint, this, [this](int row) {
            // The signal counts rows from 1, so 2 is bravo. The key is sent from inside the
            // listing, while chooseCategory() below is still running, so the connection has to be
            // in place before that click.
            if (row == 2)
                QTest::keyClick(list1(), Qt::Key_Escape);
        });
        chooseCategory(0);
        QCOMPARE(RowTitles(*listView1()), (QStringList{"alpha.jpg", "bravo.jpg"}));
        return;
    }
    chooseCategory(0); // "All images"
    QCOMPARE(RowTitles(*listView1()), (QStringList{"alpha.jpg", "bravo.jpg", "charlie.jpg"}));
    QCOMPARE(listView1()->viewMode(), viewMode);

    // Row 1 is bravo.jpg, with a neighbour on each side, so an action that is off by one row in
    // either direction shows up.
    ClickRow(*listView1(), 1);
    QCOMPARE(SelectedCount(*listView1()), 1);
    QTemporaryDir out;
    const QString exported = out.filePath(QStringLiteral("saved.jpg"));
    // Answers are queued before the action, because a prompt asks for one while the command is
    // still running. Actions that open no prompt leave them unused.
    m_prompts->saveAnswers << exported;
    m_prompts->inputAnswers << QStringLiteral("renamed.jpg");
    // Emptied so that a picture left by an earlier row cannot pass for this one.
    QGuiApplication::clipboard()->clear();

    if (action == QLatin1String("click")) {
        QCOMPARE(m_window->panelText(1), QStringLiteral("bravo.jpg"));
        // The 640 x 480 is not measured from the picture, which is really 40 x 10; the text in
        // brackets follows from its 2048 bytes.
        QCOMPARE(m_window->panelText(2), QStringLiteral("640 x 480 (2.00 KB)"));
        QCOMPARE(m_window->panelText(3), QStringLiteral("2 of 3 images"));
    } else if (action == QLatin1String("double-click")) {
        DoubleClickRow(*listView1(), 1);
        QTRY_COMPARE(OpenPreviews().size(), 1);
        QCOMPARE(OpenPreviews().first()->windowTitle(), QStringLiteral("bravo.jpg"));
        QCOMPARE(OpenPreviews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(40, 10));
    } else if (action == QLatin1String("mnuPreview")) {
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, "mnuPreview"));
        QTRY_COMPARE(OpenPreviews().size(), 1);
        QCOMPARE(OpenPreviews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(40, 10));
    } else if (action == QLatin1String("mnuSaveAs")) {
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, "mnuSaveAs"));
        // The export has to be the stored bytes, padding included, and not a picture encoded
        // again.
        QCOMPARE(ReadFile(exported), Picture(QSize(40, 10), 2));
        QCOMPARE(m_window->panelText(1), QStringLiteral("Saved bravo.jpg"));
    } else if (action == QLatin1String("mnuClipboard")) {
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, "mnuClipboard"));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(40, 10));
    } else if (action == QLatin1String("mnuRename")) {
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, "mnuRename"));
        // A rename has to reach both the catalog and the list, so they are checked separately. The
        // row keeps its middle place here, where no sorting was asked for.
        QCOMPARE(CatalogTitles(m_dir->catalog()), (QStringList{"alpha.jpg", "renamed.jpg", "charlie.jpg"}));
        QCOMPARE(RowTitles(*listView1()), (QStringList{"alpha.jpg", "renamed.jpg", "charlie.jpg"}));
    } else if (action == QLatin1String("mnuDelete")) {
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, "mnuDelete"));
        QCOMPARE(CatalogTitles(m_dir->catalog()), (QStringList{"alpha.jpg", "charlie.jpg"}));
        QCOMPARE(RowTitles(*listView1()), (QStringList{"alpha.jpg", "charlie.jpg"}));
    } else if (action == QLatin1String("Delete key")) {
        // The key removes the current row and not the whole selection: bravo stays although it is
        // selected too.
        ClickRow(*listView1(), 2, Qt::ControlModifier); // both selected, charlie current
        QTest::keyClick(view(), Qt::Key_Delete);
        QCOMPARE(CatalogTitles(m_dir->catalog()), (QStringList{"alpha.jpg", "bravo.jpg"}));
        QCOMPARE(RowTitles(*listView1()), (QStringList{"alpha.jpg", "bravo.jpg"}));
    } else if (action == QLatin1String("mnuSelectAll2")) {
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, "mnuSelectAll2"));
        QCOMPARE(selectedRows(), (QList<int>{0, 1, 2}));
        QCOMPARE(SelectedCount(*listView1()), 3);
    } else if (action == QLatin1String("mnuInvertSlection2")) {
        // Had the selection of bravo and charlie survived the right-click, inverting would leave
        // row 0 alone instead of rows 0 and 1.
        ClickRow(*listView1(), 2, Qt::ControlModifier);
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 2, "mnuInvertSlection2")); // the right-click made charlie the only selected row
        QCOMPARE(selectedRows(), (QList<int>{0, 1}));
    }
    // An error reported in a message need not show in the checks above, so the absence of messages
    // is checked after the branches. The ESC case has already returned.
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 0);
}

void tst_ViewActions::clickOnTheChosenCategoryListsItAgain()
{
    makeWindow(ItemListView::Details);
    chooseCategory(1); // "a"
    QCOMPARE(RowTitles(*listView1()).size(), 3);
    // Written to the catalog without telling the window. The second click lands on the entry that
    // is already current, so the list widget signals no change of current item; the listing has to
    // run on the click itself.
    AddRecord(m_dir->catalog(), QStringLiteral("delta.jpg"), QStringLiteral("a"), Picture(QSize(5, 5), 4));
    chooseCategory(1);
    QCOMPARE(RowTitles(*listView1()), (QStringList{"alpha.jpg", "bravo.jpg", "charlie.jpg", "delta.jpg"}));
}

void tst_ViewActions::accessibleNames()
{
    makeWindow(ItemListView::Details);
    // An object without an accessible interface gives an empty name, so the comparison fails
    // instead of a null pointer being followed. The interface belongs to Qt and is not deleted
    // here.
    auto name = [](QObject *object) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
        return iface ? iface->text(QAccessible::Name) : QString();
    };
    QCOMPARE(name(list1()), QStringLiteral("Categories"));
    // Both view widgets carry the same name, so changing between them does not change what is
    // announced.
    QCOMPARE(name(listView1()->detailsView()), QStringLiteral("Pictures"));
    QCOMPARE(name(listView1()->listView()), QStringLiteral("Pictures"));
    QCOMPARE(name(m_window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))), QStringLiteral("Progress"));
    QCOMPARE(name(m_window->findChild<QWidget *>(QStringLiteral("picHandle"))),
             QStringLiteral("Splitter between categories and pictures"));
    const char *const panels[] = {"Activity", "Picture size", "Picture count", "Progress"};
    // The panels' object names count from 1, the array from 0.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(name(m_window->findChild<QLabel *>(QStringLiteral("StatusBar1Panel%1").arg(i + 1))),
                 QLatin1String(panels[i]));
}

QTEST_MAIN(tst_ViewActions)
#include "tst_viewactions.moc"
