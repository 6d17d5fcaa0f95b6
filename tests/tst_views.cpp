/*
 * Tests how the item list orders, selects and presents its rows, and the image store and row model
 * behind it. Window tests fill a catalog with six records, open the main window in details view
 * and act through header clicks, row clicks and menu actions; the outcome is read back as column
 * texts and selected row numbers. Two tests do without the main window and use an ImageList and an
 * ItemListView of their own. A rule that recurs is that selection, current row and record id
 * belong to a row and move with it when its position changes.
 */
#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "ScriptedPrompts.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "ui/main/modListview.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QLocale>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QAbstractItemModel>
#include <QTemporaryDir>
#include <QAbstractItemModelTester>
#include <QTest>
#include <QTreeView>

// View modes, sorting, selection and the context menu of the item list.
class tst_Views : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // Keeps the decimal point in size texts such as "1.50 MB" independent of the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    void cleanup() { endWindowFixture(); }

    void sortSequences_data();
    void sortSequences();
    void rowsAddedLaterTakeTheirPlace();
    void renamedRowTakesItsPlace_data();
    void renamedRowTakesItsPlace();
    void selectionCommands();
    void thumbnailListGivesBackEachPictureExactly();
    void rowsKeepTheModelContract();
    void selectionCommandsOnEmptyList();
    void clickSetsStatusTexts();
    void rightClickOnRow();
    void rightClickOnEmptyList();
    void viewAndArrangeCheckMarks();

private:
    void makeWindow(bool withRows = true);
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QStringList column(int c) const;
    void select(const QList<int> &rows);
    QList<int> selectedRows() const;
    void rightClickRow(int row);
};

void tst_Views::init()
{
    startWindowFixture();
}

void tst_Views::makeWindow(bool withRows)
{
    const QString catalog = m_dir->catalog();
    if (withRows) {
        // Sizes whose texts sort differently from their numbers.
        const struct { const char *title; int size; } rows[] = {
            {"delta.gif", 9}, {"Alpha.jpg", 10240}, {"charlie.bmp", 1572864},
            {"bravo.jpg", 2048}, {"echo.ico", 500}, {"foxtrot.jpg", 99}};
        // The content is filler and what matters is its length: 1572864 bytes are 1.5 x 1024 x
        // 1024 and read "1.50 MB". Until something sorts them the rows keep this order, so row 2
        // is charlie.bmp.
        for (const auto &r : rows)
            AddRecord(catalog, QLatin1String(r.title), QStringLiteral("a"), QByteArray(r.size, 'x'));
    }
    // Mode 3 is the details view. select(), rightClickRow() and the header clicks take their
    // coordinates from it.
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}, QSize(900, 600), true, true));
    // The rows must be listed when the helper returns, because callers click on them and read them
    // at once.
    if (withRows)
        action("mnuRefresh")->trigger();
}

QStringList tst_Views::column(int c) const
{
    QStringList texts;
    // Rows are read from the top in their present order, so the result shows the effect of a sort
    // directly.
    for (int r = 0; r < listView1()->rowCount(); ++r)
        texts << listView1()->text(r, c);
    return texts;
}

void tst_Views::select(const QList<int> &rows)
{
    // As the user selects them: a click on the first, Ctrl+clicks on the rest.
    QTreeView *details = listView1()->detailsView();
    // The first click replaces an earlier selection and the later ones toggle, so a row given
    // twice would end up unselected. An empty list of rows changes nothing.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QPoint at = details->visualRect(listView1()->model()->index(rows[i], 0)).center();
        QTest::mouseClick(details->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier, at);
    }
}

QList<int> tst_Views::selectedRows() const
{
    QList<int> rows;
    // Read from the list view's selection model although select() clicks in the details view, so
    // the two have to agree on the selection. Going through the rows in order gives ascending
    // numbers.
    for (int r = 0; r < listView1()->rowCount(); ++r) {
        if (listView1()->listView()->selectionModel()->isRowSelected(r, QModelIndex()))
            rows << r;
    }
    return rows;
}

void tst_Views::sortSequences_data()
{
    // Each row: the header clicks in order, then the column and texts expected.
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("checkColumn");
    QTest::addColumn<QStringList>("expected");
    // Title turns to descending on its first click, whereas File Size starts with ascending.
    QTest::newRow("Title first click sorts descending") << QList<int>{0} << 0
        << QStringList{"foxtrot.jpg", "echo.ico", "delta.gif", "charlie.bmp", "bravo.jpg", "Alpha.jpg"};
    QTest::newRow("Title second click ascending, case ignored") << QList<int>{0, 0} << 0
        << QStringList{"Alpha.jpg", "bravo.jpg", "charlie.bmp", "delta.gif", "echo.ico", "foxtrot.jpg"};
    // Compared character by character: "1.50 MB" precedes "10.00 KB" because a point sorts before
    // 0, and "9 Bytes" precedes "99 Bytes" because a space sorts before 9. Sorted by number, 9
    // Bytes would come first.
    QTest::newRow("File Size sorts as text, ascending") << QList<int>{1} << 1
        << QStringList{"1.50 MB", "10.00 KB", "2.00 KB", "500 Bytes", "9 Bytes", "99 Bytes"};
    QTest::newRow("File Size twice: descending") << QList<int>{1, 1} << 1
        << QStringList{"99 Bytes", "9 Bytes", "500 Bytes", "2.00 KB", "10.00 KB", "1.50 MB"};
    // Coming back from another column sorts ascending, though File Size was last left descending.
    QTest::newRow("File Size twice, Type, File Size: ascending again") << QList<int>{1, 1, 3, 1} << 1
        << QStringList{"1.50 MB", "10.00 KB", "2.00 KB", "500 Bytes", "9 Bytes", "99 Bytes"};
}

void tst_Views::sortSequences()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, checkColumn);
    QFETCH(QStringList, expected);
    makeWindow();
    QHeaderView *header = listView1()->detailsView()->header();
    // The point lies five pixels into the section, in viewport coordinates, so the click finds the
    // column wherever the header places it.
    for (int c : clicks)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(c) + 5, 5));
    QCOMPARE(column(checkColumn), expected);
}

void tst_Views::rowsAddedLaterTakeTheirPlace()
{
    makeWindow();
    // Two calls, because the first one sorts the titles descending.
    m_window->ColumnClick(0);
    m_window->ColumnClick(0); // ascending by title
    select({2});
    // With case ignored, "Bz.png" belongs between bravo.jpg and charlie.bmp; a case-sensitive
    // order would put it at row 1, since B sorts before b. addRow() returns the row where the
    // entry landed, and charlie.bmp moves from row 2 to row 3.
    const int row = listView1()->addRow({QStringLiteral("Bz.png"), QString(), QString(), QStringLiteral("png")});
    QCOMPARE(row, 2);
    QCOMPARE(column(0).mid(0, 4), (QStringList{"Alpha.jpg", "bravo.jpg", "Bz.png", "charlie.bmp"}));
    QCOMPARE(selectedRows(), QList<int>{3}); // the selection stays with its row
    // Bz.png has no record in the catalog, so the refresh brings back the six original rows.
    // Without the sort, delta.gif would come first.
    action("mnuRefresh")->trigger(); // a new listing comes in order too
    QCOMPARE(column(0).first(), QStringLiteral("Alpha.jpg"));
    QCOMPARE(column(0).last(), QStringLiteral("foxtrot.jpg"));
}

void tst_Views::renamedRowTakesItsPlace_data()
{
    // Header clicks on Title (one: descending, two: ascending), the row
    // renamed, its new title, then the titles and the selected row after.
    QTest::addColumn<int>("titleClicks");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("newTitle");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("selected");
    // bravo.jpg at row 1 becomes zulu.jpg. The four rows behind it move up by one, so its new
    // place is row 5.
    QTest::newRow("ascending: down to the end") << 2 << 1 << "zulu.jpg"
        << QStringList{"Alpha.jpg", "charlie.bmp", "delta.gif", "echo.ico", "foxtrot.jpg", "zulu.jpg"} << 5;
    QTest::newRow("ascending: up to the top") << 2 << 4 << "aardvark.ico"
        << QStringList{"aardvark.ico", "Alpha.jpg", "bravo.jpg", "charlie.bmp", "delta.gif", "foxtrot.jpg"} << 0;
    QTest::newRow("ascending: stays") << 2 << 2 << "charlie2.bmp"
        << QStringList{"Alpha.jpg", "bravo.jpg", "charlie2.bmp", "delta.gif", "echo.ico", "foxtrot.jpg"} << 2;
    // Alpha.jpg leaves row 0, which moves the existing delta.gif from row 3 to row 2; the renamed
    // one goes behind its equal, at row 3.
    QTest::newRow("ascending: after an equal title") << 2 << 0 << "delta.gif"
        << QStringList{"bravo.jpg", "charlie.bmp", "delta.gif", "delta.gif", "echo.ico", "foxtrot.jpg"} << 3;
    // In descending order foxtrot.jpg is at row 0. "Cobra" comes before "charlie" because o is
    // greater than h; if case counted, it would fall behind bravo.jpg, at row 4.
    QTest::newRow("descending: between, case ignored") << 1 << 0 << "Cobra.jpg"
        << QStringList{"echo.ico", "delta.gif", "Cobra.jpg", "charlie.bmp", "bravo.jpg", "Alpha.jpg"} << 2;
}

void tst_Views::renamedRowTakesItsPlace()
{
    QFETCH(int, titleClicks);
    QFETCH(int, row);
    QFETCH(QString, newTitle);
    QFETCH(QStringList, expected);
    QFETCH(int, selected);
    makeWindow();
    QHeaderView *header = listView1()->detailsView()->header();
    for (int i = 0; i < titleClicks; ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
    select({row});
    // Queued first, because the prompt asks for the title during trigger().
    m_prompts->inputAnswers << newTitle;
    action("mnuRename")->trigger();
    QCOMPARE(column(0), expected);
    QCOMPARE(selectedRows(), QList<int>{selected});
    // Qt keeps the current row apart from the selection, so it is checked on its own; keyboard
    // moves start from it.
    QCOMPARE(listView1()->listView()->selectionModel()->currentIndex().row(), selected);
}

void tst_Views::thumbnailListGivesBackEachPictureExactly()
{
    // The thumbnails are kept compressed and drawn again when shown: more of
    // them than are kept drawn, in noise that compresses badly, come back
    // pixel for pixel, at their density, in any order.
    ImageList list;
    QList<QImage> added;
    // A fixed seed gives the same noise on each run.
    quint32 seed = 12345;
    for (int i = 0; i < 300; ++i) {
        // The first picture is lower than the rest, so imageSize() shows whether it reports the
        // first one or a later one.
        QImage image(100, i == 0 ? 60 : 100, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Unsigned overflow wraps, which the generator depends on. Shifting by 8 leaves 24
                // bits; they fill red, green and blue and cannot disturb the opaque alpha.
                seed = seed * 1103515245u + 12345u;
                image.setPixel(x, y, 0xff000000u | (seed >> 8));
            }
        }
        image.setDevicePixelRatio(i % 2 ? 2.0 : 1.0);
        // Positions count from 1, so the picture with index i is found at i + 1.
        QCOMPARE(list.add(image), i + 1);
        added << image;
    }
    QCOMPARE(list.count(), 300);
    QCOMPARE(list.imageSize(), QSize(100, 60)); // the first one's
    // Kept compressed once the workers are done: noise compresses badly, but
    // every picture has its PNG.
    QVERIFY(list.compressedBytes() > 300 * 100 * 60);
    // Both ends, the middle and some neighbours, with position 1 asked for again after others have
    // been drawn. Odd positions hold even indices, hence their density of 1.0; position 300 is
    // index 299, at 2.0.
    for (int position : {300, 1, 2, 150, 299, 1}) {
        const QPixmap shown = list.picture(position);
        QCOMPARE(shown.devicePixelRatio(), position % 2 ? 1.0 : 2.0);
        QCOMPARE(shown.toImage().convertToFormat(QImage::Format_RGB32), added[position - 1]);
    }
    // Outside 1 to count() the answer is a null pixmap, and after clear() that holds for position
    // 1 too.
    QVERIFY(list.picture(0).isNull());
    QVERIFY(list.picture(301).isNull());
    list.clear();
    QCOMPARE(list.count(), 0);
    QVERIFY(list.picture(1).isNull());
}

void tst_Views::rowsKeepTheModelContract()
{
    // Qt's own model checker watches the rows through additions in batches,
    // sorting, moves by renaming and removals; ranges outside the rows are
    // refused and change nothing.
    ItemListView list;
    // Declared after the list, so it is destroyed before the model it watches. In this mode a
    // broken rule counts as a test failure.
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<ItemModel::Row> batch(3);
    batch[0].texts = {QStringLiteral("b.jpg"), QStringLiteral("1 KB"), QString(), QStringLiteral("jpg")};
    batch[1].texts = {QStringLiteral("a.jpg"), QStringLiteral("2 KB"), QString(), QStringLiteral("jpg")};
    batch[2].texts = {QStringLiteral("c.jpg"), QStringLiteral("3 KB"), QString(), QStringLiteral("jpg")};
    // The id marks a.jpg so that it can be followed: row 1 after adding, row 0 after sorting, row
    // 2 after the rename.
    batch[1].recordId = 7;
    list.addRows(std::move(batch));
    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(list.recordId(1), qint64(7));
    list.sortBy(ItemListView::TitleColumn, Qt::AscendingOrder);
    QCOMPARE(list.text(0), QStringLiteral("a.jpg"));
    QCOMPARE(list.recordId(0), qint64(7));
    // In ascending order d.jpg belongs behind b.jpg and c.jpg, so the row moves. The return value
    // is its new position, not the 0 passed in, and a caller that goes on with the row has to use
    // it.
    QCOMPARE(list.setSubItem(0, ItemListView::TitleColumn, QStringLiteral("d.jpg")), 2);
    QCOMPARE(list.text(2), QStringLiteral("d.jpg"));
    QCOMPARE(list.recordId(2), qint64(7));
    QAbstractItemModel *model = list.model();
    // With three rows, 2 + 2 reaches past the end and -1 lies before the start; a count of 0 is
    // refused as well.
    QVERIFY(!model->removeRows(2, 2));
    QVERIFY(!model->removeRows(-1, 1));
    QVERIFY(!model->removeRows(0, 0));
    QCOMPARE(list.rowCount(), 3);
    QVERIFY(model->removeRows(0, 2));
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.text(0), QStringLiteral("d.jpg"));
    // Row 1 no longer exists. Reading it gives an empty text and the id -1.
    QCOMPARE(list.text(1), QString());
    QCOMPARE(list.recordId(1), qint64(-1));
    list.clear();
    QCOMPARE(list.rowCount(), 0);
}

void tst_Views::selectionCommands()
{
    makeWindow();
    select({1, 4}); // rows 2 and 5 of 6
    // Inverting turns rows 1 and 4 of six into the other four. The second entry, under another
    // name, turns them back, so both work on the same selection.
    action("mnuInvert")->trigger();
    QCOMPARE(selectedRows(), (QList<int>{0, 2, 3, 5}));
    QCOMPARE(SelectedCount(*listView1()), 4);
    action("mnuInvertSlection2")->trigger();
    QCOMPARE(selectedRows(), (QList<int>{1, 4}));
    action("mnuSelectAll2")->trigger();
    QCOMPARE(SelectedCount(*listView1()), 6);
    // Selecting all once more leaves the six rows selected and does not toggle them.
    action("mnuSelectAll")->trigger();
    QCOMPARE(selectedRows().size(), 6);
    QCOMPARE(m_window->panelText(1), QStringLiteral("echo.ico")); // the status texts stay those of the last click
}

void tst_Views::selectionCommandsOnEmptyList()
{
    makeWindow(false);
    // With no rows the commands can still be triggered, and they have to leave the count at 0.
    action("mnuSelectAll")->trigger();
    action("mnuInvert")->trigger();
    QCOMPARE(SelectedCount(*listView1()), 0);
}

void tst_Views::clickSetsStatusTexts()
{
    makeWindow();
    QTreeView *details = listView1()->detailsView();
    QTest::mouseClick(details->viewport(), Qt::LeftButton, {}, details->visualRect(listView1()->model()->index(2, 0)).center());
    QCOMPARE(m_window->panelText(1), QStringLiteral("charlie.bmp"));
    // The 640 x 480 cannot be measured from the content, which is filler; the size in brackets
    // follows from its length. The count in the next panel starts at 1, so row 2 reads as 3 of 6.
    QCOMPARE(m_window->panelText(2), QStringLiteral("640 x 480 (1.50 MB)"));
    QCOMPARE(m_window->panelText(3), QStringLiteral("3 of 6 images"));
}

void tst_Views::rightClickRow(int row)
{
    QTreeView *details = listView1()->detailsView();
    // In an empty list row 0 has no rectangle. The centre of an empty one is (0, 0), so the press
    // still lands in the viewport, but on no row.
    const QPoint local = details->visualRect(listView1()->model()->index(row, 0)).center();
    // sendEvent() does not move the pointer, so the cursor is put at the same spot as the event.
    QCursor::setPos(details->viewport()->mapToGlobal(local));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(details->viewport()->mapToGlobal(local)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(details->viewport(), &press);
}

void tst_Views::rightClickOnRow()
{
    makeWindow();
    select({0, 1, 5});
    auto *menu = m_window->findChild<QMenu *>(QStringLiteral("mnuHidden"));
    // Row 3 lies outside the selected rows 0, 1 and 5, so the right-click has to replace the
    // selection; otherwise the menu's commands would meet rows the user did not point at.
    rightClickRow(3);
    QCOMPARE(selectedRows(), QList<int>{3});
    QCOMPARE(m_window->panelText(1), QStringLiteral("bravo.jpg")); // the click ran during the pause
    // Polled for, as the menu may open after the press has returned. It is hidden again so that it
    // does not stay open past the test.
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
}

void tst_Views::rightClickOnEmptyList()
{
    makeWindow(false);
    auto *menu = m_window->findChild<QMenu *>(QStringLiteral("mnuHidden"));
    rightClickRow(0);
    // The press is handled whole before sendEvent returns (a menu would be
    // open by then); the events it may have posted run here.
    QCoreApplication::processEvents();
    QVERIFY(!menu->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void tst_Views::viewAndArrangeCheckMarks()
{
    makeWindow();
    const QStringList before = column(0);
    const char *views[] = {"mnuThumbs", "mnuIcons", "mnuList", "mnuDetails"};
    // The window starts in details view, so that entry goes last and each step is a real change.
    for (const char *chosen : {"mnuList", "mnuIcons", "mnuDetails"}) {
        action(chosen)->trigger();
        // The four entries are compared together, so the mark has to be on the chosen one and gone
        // from the one before.
        for (const char *view : views)
            QCOMPARE(action(view)->isChecked(), qstrcmp(view, chosen) == 0);
        QCOMPARE(column(0), before); // the rows stay
    }
    const char *arrange[] = {"mnuArrangeName", "mnuArrangeSize", "mnuArrangeType", "mnuArrangeModified"};
    for (const char *entry : arrange)
        QVERIFY(!action(entry)->isChecked());
    // Two choices in a row, so that the second shows the mark moving from one entry to the other.
    for (const char *chosen : {"mnuArrangeSize", "mnuArrangeModified"}) {
        action(chosen)->trigger();
        for (const char *entry : arrange)
            QCOMPARE(action(entry)->isChecked(), qstrcmp(entry, chosen) == 0);
    }
    QCOMPARE(column(0), before); // nothing re-ordered
}

QTEST_MAIN(tst_Views)
#include "tst_views.moc"
