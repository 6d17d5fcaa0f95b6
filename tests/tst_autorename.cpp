/*
 * Drives the automatic renaming dialog with key presses and mouse clicks, then compares the titles
 * in the catalog with the rows in the list. The usual order is to add records, open the window,
 * click a category to fill the list, select rows and then open the dialog, which takes its
 * defaults from that category and selection. The dialog comes about in two ways: openDialog()
 * builds it and keeps it in m_dialog for the helper functions, while the Tools menu lets the
 * window create it and the test finds it by its object name. Messages go to the scripted prompts,
 * whose recorded calls the tests count and read.
 */
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "catalog/BatchRename.h"
#include "catalog/ItemEdits.h"
#include "ItemListDriver.h"
#include "DialogChecks.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "ui/dialogs/frmAutoRename.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <sqlite3.h>

#include <functional>

using Kind = ScriptedPrompts::Kind;

// The automatic renaming dialog over the main window's item list: opened on
// real rows of a real catalog, then driven as the user drives it, by typing
// into its boxes and clicking its buttons, and checked in the catalog and
// the rows.
class tst_AutoRename : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void runningNumberFormat_data();
    void runningNumberFormat();
    void dialogLook_data();
    void dialogLook();
    void loadRules_data();
    void loadRules();
    void beginningNumberTakesDigitsOnly();
    void previewFollowsKeysAndCheckBox();
    void numberedRenaming_data();
    void numberedRenaming();
    void sortedListKeepsItsRowsInPlace_data();
    void sortedListKeepsItsRowsInPlace();
    void emptyList();
    void cancelRenamesNothing();
    void missingRecord_data();
    void missingRecord();
    void clashingTitles_data();
    void clashingTitles();
    void failurePartWayRollsBack();
    void catalogGone();
    void anotherCatalogChosenWhileOpen();
    void categoryRenamedFromToolsMenu();
    void numberTooLarge_data();
    void numberTooLarge();
    void accessibleNames_data();
    void accessibleNames();
    void captionsWhole();

private:
    void makeWindow();
    void listEntry(const QString &entry); // a click on the category list's entry
    void addPictures(const QStringList &titles, const QString &category = QStringLiteral("c"));
    void selectRows(const QList<int> &rows); // a click on the first, Ctrl+clicks on the others
    frmAutoRename *openDialog();
    // Tools > Automatic Renaming on a listed category: the dialog it shows.
    QWidget *openFromMenu();
    void clickTitleHeader(); // a click on the "Title" column's header in Details view
    // Looks in m_dialog, so openDialog() must have run first. A dialog opened from the menu is not
    // in m_dialog and is searched through its own pointer. The result is null when no child has
    // both the name and the type.
    template <typename T> T *control(const char *name) const { return m_dialog->findChild<T *>(QLatin1String(name)); }
    void typeBase(const QString &text);
    void typeStart(const QString &digits);
    void clickOption(const char *name);
    void clickCheck1();
    void clickButton(const char *name);
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QListWidget *list1() const { return m_window->findChild<QListWidget *>(QStringLiteral("List1")); }

    // Keeps a hidden dialog alive after Start or Cancel, so that tests can still read its result.
    // The main window is its parent as well, which makes the order in cleanup() matter.
    std::unique_ptr<frmAutoRename> m_dialog;
};

namespace {

// The numbers start at 1 and are not padded: Titles(2) is pic1.jpg and pic2.jpg, and Titles(0) is
// empty.
QStringList Titles(int count, const QString &stem = QStringLiteral("pic"))
{
    QStringList titles;
    for (int i = 1; i <= count; ++i)
        titles << stem + QString::number(i) + QStringLiteral(".jpg");
    return titles;
}

} // namespace

void tst_AutoRename::init()
{
    startWindowFixture();
}

void tst_AutoRename::cleanup()
{
    // Has to go before the window: the window is the dialog's parent and would delete it, and
    // m_dialog would then delete it a second time.
    m_dialog.reset();
    endWindowFixture();
}

void tst_AutoRename::makeWindow()
{
    // View 3 is Details, the view whose column header clickTitleHeader() needs. Records are added
    // before this call or at least before the category is clicked, because that click fills the
    // list.
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}, QSize(), true, true));
}

void tst_AutoRename::listEntry(const QString &entry)
{
    const QList<QListWidgetItem *> found = list1()->findItems(entry, Qt::MatchExactly);
    // Exactly one entry must match, since the next line uses the first one without asking whether
    // there is any. A failed check leaves this helper, and the calling test goes on.
    QCOMPARE(found.size(), 1);
    // Item views take their mouse events on the viewport, and visualItemRect() gives its rectangle
    // in the viewport's coordinates.
    QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, list1()->visualItemRect(found.first()).center());
}

// Records are stored in the order of the titles, which the tests rely on when they compare by
// position. The seed counts up from 1 within a call and starts again with the next one.
void tst_AutoRename::addPictures(const QStringList &titles, const QString &category)
{
    int seed = 0;
    for (const QString &title : titles)
        AddRecord(catalog(), title, category, MakePicture(QString(), QSize(8, 8), ++seed));
}

// Rows count from 0. The first click replaces the selection and the Ctrl+clicks add to it; an
// empty list clicks nothing and leaves the selection as it was.
void tst_AutoRename::selectRows(const QList<int> &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        ClickRow(*listView1(), rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
}

frmAutoRename *tst_AutoRename::openDialog()
{
    // As the main window opens it, not modal: the category list's chosen
    // entry, the program's settings.
    const QListWidgetItem *chosen = list1()->currentItem();
    // A list can have a current entry that is not selected, so both are tested. Without a chosen
    // entry the category is empty, and the proposed base name is then just "_".
    const QString category = chosen && chosen->isSelected() ? chosen->text() : QString();
    m_dialog = std::make_unique<frmAutoRename>(*listView1(), category, m_window->appSettings(), *m_prompts,
                                               m_window.get());
    m_dialog->show();
    // A null result makes the QVERIFY around the call fail in the test itself. On success the
    // dialog still belongs to m_dialog.
    if (!QTest::qWaitForWindowExposed(m_dialog.get()))
        return nullptr;
    return m_dialog.get();
}

void tst_AutoRename::typeBase(const QString &text)
{
    auto *text1 = control<QLineEdit>("Text1");
    QTest::mouseClick(text1, Qt::LeftButton);
    QTest::keyClick(text1, Qt::Key_A, Qt::ControlModifier); // select all, then type over it
    // Deleting first makes an empty text work too: keyClicks() with nothing to type would
    // otherwise leave the old name in the box.
    QTest::keyClick(text1, Qt::Key_Delete);
    QTest::keyClicks(text1, text);
}

void tst_AutoRename::typeStart(const QString &digits)
{
    // The number is selected with Shift+Home and typed over: emptying the box
    // would put "1" back at once.
    auto *text2 = control<QLineEdit>("Text2");
    // The click gives the box the focus; End then puts the cursor behind the last digit, so that
    // Shift+Home selects the whole number. The first digit typed replaces it: "007" over "1" gives
    // "007".
    QTest::mouseClick(text2, Qt::LeftButton);
    QTest::keyClick(text2, Qt::Key_End);
    QTest::keyClick(text2, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClicks(text2, digits);
}

void tst_AutoRename::clickOption(const char *name)
{
    auto *option = control<QRadioButton>(name);
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(7, option->height() / 2)); // on its round button
}

void tst_AutoRename::clickCheck1()
{
    auto *check = control<QCheckBox>("Check1");
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(7, check->height() / 2)); // on its box
}

// The renaming is finished when the click returns, so tests look at the catalog directly
// afterwards, without waiting.
void tst_AutoRename::clickButton(const char *name)
{
    QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton);
}

// Numbers are padded with zeros to at least four digits and never cut: 1 becomes 0001, 10000 stays
// as it is. The last row is 2^31 - 1, the limit the dialog enforces.
void tst_AutoRename::runningNumberFormat_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << qint64(1) << "0001";
    QTest::newRow("0") << qint64(0) << "0000";
    QTest::newRow("9999") << qint64(9999) << "9999";
    QTest::newRow("10000 in full") << qint64(10000) << "10000";
    QTest::newRow("largest") << qint64(2147483647) << "2147483647";
}

void tst_AutoRename::runningNumberFormat()
{
    QFETCH(qint64, number);
    QFETCH(QString, text);
    QCOMPARE(RunningNumberText(number), text);
    // The last argument leaves out the extension together with its dot: 10000 gives B_10000.gif
    // with false and B_10000 with true.
    QCOMPARE(AutoRenameTitle(QStringLiteral("B_"), number, QStringLiteral("gif"), false), "B_" + text + ".gif");
    QCOMPARE(AutoRenameTitle(QStringLiteral("B_"), number, QStringLiteral("gif"), true), "B_" + text);
}

void tst_AutoRename::dialogLook_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("pixels"); // the designed twips at 96 dots per inch (15 a pixel)
    // Positions are relative to the parent, not to the dialog: Option1 at (32, 24) is measured
    // from the corner of Frame2.
    QTest::newRow("Frame2") << "Frame2" << "What images" << QRect(8, 8, 289, 57);
    QTest::newRow("Option1") << "Option1" << "All Images" << QRect(32, 24, 105, 17);
    QTest::newRow("Option2") << "Option2" << "Selected Images" << QRect(160, 24, 105, 17);
    QTest::newRow("Frame1") << "Frame1" << "Rename to Match Pattern" << QRect(8, 72, 289, 97);
    QTest::newRow("Label1") << "Label1" << "Base Name" << QRect(16, 24, 65, 17);
    QTest::newRow("Text1") << "Text1" << "" << QRect(80, 24, 193, 19);
    // Grown to the right into the free space before its box where its
    // caption needs that (see captionsWhole).
    QTest::newRow("Label2") << "Label2" << "Beginning Number" << QRect(16, 48, 89, 17);
    QTest::newRow("Text2") << "Text2" << "" << QRect(112, 48, 41, 19);
    QTest::newRow("Check1") << "Check1" << "Remove file extension " << QRect(16, 72, 129, 17);
    QTest::newRow("Frame3") << "Frame3" << "Preview" << QRect(8, 184, 289, 57);
    // The caption is left empty because this label shows the preview; dialogLook() skips the
    // comparison for a label without a caption here.
    QTest::newRow("Label4") << "Label4" << "" << QRect(8, 24, 273, 17);
    QTest::newRow("Command1") << "Command1" << "Start" << QRect(80, 256, 81, 33);
    QTest::newRow("Command2") << "Command2" << "Cancel" << QRect(184, 256, 81, 33);
}

void tst_AutoRename::dialogLook()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, pixels);
    addPictures(Titles(1));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    QVERIFY(openDialog());
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral(" Auto Renaming Utility"));
    QCOMPARE(m_dialog->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
    QWidget *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY(widget);
    // Option buttons, check boxes and push buttons are all QAbstractButtons and share one branch.
    // The text boxes match none of the branches and have just their geometry checked.
    if (auto *frame = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(frame->title(), caption);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), caption);
    else if (auto *label = qobject_cast<QLabel *>(widget); label && !caption.isEmpty())
        QCOMPARE(label->text(), caption);
    // QSKIP ends the row, so the checks that hold at any resolution stand above it and those in
    // pixels below.
    if (m_dialog->logicalDpiX() != 96 || m_dialog->logicalDpiY() != 96)
        QSKIP("The pixel figures are worked out for 96 dots per inch");
    QCOMPARE(m_dialog->size(), QSize(307, 309)); // 4605 x 4635 twips
    // Centred on the screen by its outer frame.
    const QRect screen = m_dialog->screen()->geometry();
    const QRect frame = m_dialog->frameGeometry();
    // The space on the left is compared with that on the right. A difference of one pixel is
    // allowed because an odd remainder cannot be halved: 1613 free pixels split into 806 and 807.
    QVERIFY(qAbs(frame.left() - screen.left() - (screen.right() - frame.right())) <= 1);
    QVERIFY(qAbs(frame.top() - screen.top() - (screen.bottom() - frame.bottom())) <= 1);
    QCOMPARE(m_dialog->minimumSize(), m_dialog->maximumSize()); // fixed
    // This label may be wider than designed. It must cover the designed rectangle, keep its top
    // and height, and end before Text2; the designed right edge is at 104 and the box begins at
    // 112.
    if (name == QLatin1String("Label2")) {
        QVERIFY(widget->geometry().contains(pixels));
        QCOMPARE(widget->geometry().top(), pixels.top());
        QCOMPARE(widget->geometry().height(), pixels.height());
        QVERIFY(widget->geometry().right() < control<QWidget>("Text2")->geometry().left());
    } else {
        QCOMPARE(widget->geometry(), pixels);
    }
}

// The choice between the two options depends on how many rows are selected: none or one gives "All
// Images", two give "Selected Images". The base name is the category with an underscore, and the
// preview uses the number 1.
void tst_AutoRename::loadRules_data()
{
    QTest::addColumn<QString>("entry"); // the category list's entry clicked
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("preview");
    QTest::newRow("all images, nothing selected") << "All images" << QList<int>{} << "Option1" << "All images_"
                                                  << "All images_0001.jpg";
    QTest::newRow("one row selected") << "All images" << QList<int>{1} << "Option1" << "All images_"
                                      << "All images_0001.jpg";
    QTest::newRow("two rows selected") << "All images" << QList<int>{0, 2} << "Option2" << "All images_"
                                       << "All images_0001.jpg";
    QTest::newRow("category Birds") << "Birds" << QList<int>{} << "Option1" << "Birds_" << "Birds_0001.jpg";
}

void tst_AutoRename::loadRules()
{
    QFETCH(QString, entry);
    QFETCH(QList<int>, selected);
    QFETCH(QString, option);
    QFETCH(QString, base);
    QFETCH(QString, preview);
    addPictures(Titles(3), QStringLiteral("Birds"));
    // A picture outside Birds makes the two listings differ: "All images" shows four rows, "Birds"
    // three.
    addPictures({QStringLiteral("cat.jpg")}, QStringLiteral("Cats"));
    makeWindow();
    listEntry(entry);
    selectRows(selected);
    QVERIFY(openDialog());
    // The byte array made by toLatin1() lives until the end of the whole expression, so the
    // pointer into it stays valid during the look-up.
    QVERIFY(control<QRadioButton>(option.toLatin1().constData())->isChecked());
    QCOMPARE(control<QLineEdit>("Text1")->text(), base);
    QCOMPARE(control<QLineEdit>("Text2")->text(), QStringLiteral("1"));
    QVERIFY(!control<QCheckBox>("Check1")->isChecked());
    QCOMPARE(control<QLabel>("Label4")->text(), preview);
    QCOMPARE(m_prompts->calls.size(), 0);
}

void tst_AutoRename::beginningNumberTakesDigitsOnly()
{
    addPictures(Titles(1));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    QVERIFY(openDialog());
    auto *text2 = control<QLineEdit>("Text2");
    auto *label4 = control<QLabel>("Label4");
    QTest::mouseClick(text2, Qt::LeftButton);
    QTest::keyClick(text2, Qt::Key_End);
    // The cursor stands behind the "1" already there. Of these characters only 2 and 3 are digits,
    // so the box reads 123 and the preview pads that to 0123.
    QTest::keyClicks(text2, QStringLiteral("2a-b 3.e"));
    QCOMPARE(text2->text(), QStringLiteral("123"));
    QCOMPARE(label4->text(), QStringLiteral("All images_0123.jpg"));
    // Pasting with Ctrl+V types the paste key's character: dropped too.
    QGuiApplication::clipboard()->setText(QStringLiteral("x9"));
    QTest::keyClick(text2, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(text2->text(), QStringLiteral("123"));
    // Backspace works; emptying the box puts "1" back at once.
    QTest::keyClick(text2, Qt::Key_Backspace);
    // The three Backspaces take 123 to 12, then to 1, then to nothing, which the box replaces with
    // "1"; the preview follows to 0001.
    QCOMPARE(text2->text(), QStringLiteral("12"));
    QCOMPARE(label4->text(), QStringLiteral("All images_0012.jpg"));
    QTest::keyClick(text2, Qt::Key_Backspace);
    QTest::keyClick(text2, Qt::Key_Backspace);
    QCOMPARE(text2->text(), QStringLiteral("1"));
    QCOMPARE(label4->text(), QStringLiteral("All images_0001.jpg"));
    // Keys that type nothing still move the cursor: Home, then a digit in front.
    QTest::keyClick(text2, Qt::Key_Home);
    // The cursor is now between 4 and 1, so the Delete that follows removes the 1 and leaves 4.
    QTest::keyClick(text2, Qt::Key_4);
    QCOMPARE(text2->text(), QStringLiteral("41"));
    QTest::keyClick(text2, Qt::Key_Delete);
    QCOMPARE(text2->text(), QStringLiteral("4"));
    QCOMPARE(label4->text(), QStringLiteral("All images_0004.jpg"));
    // Pasted through the box's context menu: a text that is no number
    // becomes "1" at once, digits stay; the preview waits for a key.
    const auto pasteFromMenu = [text2](const QString &clip) {
        QGuiApplication::clipboard()->setText(clip);
        // Through the window, as the window system delivers a right click:
        // the press opens the box's context menu.
        QWidget *window = text2->window();
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                          text2->mapTo(window, QPoint(text2->width() - 4, text2->height() / 2)));
        QMenu *menu = nullptr;
        // The menu appears while events are processed, so the test waits for it. The condition
        // also stores the menu, or null while no menu is open.
        QVERIFY(QTest::qWaitFor([&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
        QAction *paste = nullptr;
        // Compares just the beginning, because the text of a menu action can carry the shortcut
        // behind a tab. The ampersand marks the access key and is part of the text.
        for (QAction *action : menu->actions())
            if (action->text().startsWith(QLatin1String("&Paste")))
                paste = action;
        QVERIFY(paste);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    };
    // Pasting "x9" beside the 4 makes the whole content no number, so the box falls back to "1"
    // and does not keep the 4 or the 9.
    pasteFromMenu(QStringLiteral("x9"));
    QCOMPARE(text2->text(), QStringLiteral("1"));
    // The cursor is behind that "1", so pasting 56 gives 156.
    pasteFromMenu(QStringLiteral("56"));
    QCOMPARE(text2->text(), QStringLiteral("156"));
    // Still the number from before both pastes; the End key below, which types nothing, is what
    // brings the preview up to date.
    QCOMPARE(label4->text(), QStringLiteral("All images_0004.jpg"));
    QTest::keyClick(text2, Qt::Key_End);
    QCOMPARE(label4->text(), QStringLiteral("All images_0156.jpg"));
    // Tab and Shift+Tab still move on from the box, and leave it as it is.
    QTest::keyClick(text2, Qt::Key_Tab);
    // Tab goes from the number to the check box, and Shift+Tab from the number back to the base
    // name. Both have to get through although the box drops characters that are no digits.
    QCOMPARE(QApplication::focusWidget(), control<QCheckBox>("Check1"));
    QTest::mouseClick(text2, Qt::LeftButton);
    QTest::keyClick(text2, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), control<QLineEdit>("Text1"));
    QCOMPARE(text2->text(), QStringLiteral("156"));
}

void tst_AutoRename::previewFollowsKeysAndCheckBox()
{
    addPictures(Titles(1));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    QVERIFY(openDialog());
    auto *label4 = control<QLabel>("Label4");
    typeBase(QStringLiteral("Trip "));
    QCOMPARE(label4->text(), QStringLiteral("Trip 0001.jpg"));
    // Five digits are shown in full; the four-digit padding is a minimum.
    typeStart(QStringLiteral("12345"));
    QCOMPARE(label4->text(), QStringLiteral("Trip 12345.jpg"));
    // A click alone must change the preview, without any key pressed afterwards.
    clickCheck1();
    QVERIFY(control<QCheckBox>("Check1")->isChecked());
    QCOMPARE(label4->text(), QStringLiteral("Trip 12345"));
    clickCheck1();
    QCOMPARE(label4->text(), QStringLiteral("Trip 12345.jpg"));
}

void tst_AutoRename::numberedRenaming_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("types");    // the Type column; empty: all jpg
    QTest::addColumn<QList<int>>("selected");  // rows clicked before the dialog opens
    QTest::addColumn<bool>("chooseSelected");  // the user clicks "Selected Images"
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("removeExtension");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QStringList>("expected"); // the rows and the records afterwards

    QTest::newRow("one row from 1") << Titles(1) << QStringList() << QList<int>{} << false << "Holiday_" << "1" << false
                                    << "Holiday_0001.jpg" << QStringList{"Holiday_0001.jpg"};
    QTest::newRow("five rows from 1")
        << Titles(5) << QStringList() << QList<int>{} << false << "Holiday_" << "1" << false << "Holiday_0001.jpg"
        << QStringList{"Holiday_0001.jpg", "Holiday_0002.jpg", "Holiday_0003.jpg", "Holiday_0004.jpg", "Holiday_0005.jpg"};
    // The number grows a digit in the middle of a run: 9998, 9999, 10000.
    QTest::newRow("three rows from 9998")
        << Titles(3) << QStringList() << QList<int>{} << false << "Holiday_" << "9998" << false << "Holiday_9998.jpg"
        << QStringList{"Holiday_9998.jpg", "Holiday_9999.jpg", "Holiday_10000.jpg"};
    // A row's number is the start plus its position in the list, not a count of renamed rows.
    // Positions 1, 4 and 6 therefore get 0002, 0005 and 0007, and the rows between them leave
    // gaps.
    QTest::newRow("rows 2, 5 and 7 selected")
        << Titles(7) << QStringList() << QList<int>{1, 4, 6} << false << "Holiday_" << "1" << false
        << "Holiday_0001.jpg"
        << QStringList{"pic1.jpg", "Holiday_0002.jpg", "pic3.jpg", "pic4.jpg", "Holiday_0005.jpg", "pic6.jpg",
                       "Holiday_0007.jpg"};
    // One selected row still leaves "All Images" as the default, so the user has to click the
    // other option for the choice to count.
    QTest::newRow("one row selected, Selected Images chosen")
        << Titles(3) << QStringList() << QList<int>{1} << true << "Holiday_" << "1" << false << "Holiday_0001.jpg"
        << QStringList{"pic1.jpg", "Holiday_0002.jpg", "pic3.jpg"};
    QTest::newRow("file extension removed")
        << Titles(3) << QStringList() << QList<int>{} << false << "Holiday_" << "1" << true << "Holiday_0001"
        << QStringList{"Holiday_0001", "Holiday_0002", "Holiday_0003"};
    // The extension comes from each row's type and not from its old title: all three titles end in
    // .jpg, yet the second becomes .gif and the third .bmp.
    QTest::newRow("extensions from the Type column")
        << Titles(3) << QStringList{"jpg", "gif", "bmp"} << QList<int>{} << false << "Mixed " << "1" << false
        << "Mixed 0001.jpg" << QStringList{"Mixed 0001.jpg", "Mixed 0002.gif", "Mixed 0003.bmp"};
    QTest::newRow("apostrophe in the base name")
        << Titles(2) << QStringList() << QList<int>{} << false << "O'Brien's " << "1" << false << "O'Brien's 0001.jpg"
        << QStringList{"O'Brien's 0001.jpg", "O'Brien's 0002.jpg"};
    QTest::newRow("empty base name") << Titles(2) << QStringList() << QList<int>{} << false << "" << "1" << false
                                     << "0001.jpg" << QStringList{"0001.jpg", "0002.jpg"};
    QTest::newRow("leading zeros typed") << Titles(2) << QStringList() << QList<int>{} << false << "Holiday_" << "007"
                                         << false << "Holiday_0007.jpg"
                                         << QStringList{"Holiday_0007.jpg", "Holiday_0008.jpg"};
    // What matters is the value and not the length: these digits amount to 5 and must not be
    // refused as too large.
    QTest::newRow("more leading zeros than a number has digits")
        << Titles(2) << QStringList() << QList<int>{} << false << "Holiday_" << "0000000000000000000000000005" << false
        << "Holiday_0005.jpg" << QStringList{"Holiday_0005.jpg", "Holiday_0006.jpg"};
    QTest::newRow("from 0") << Titles(2) << QStringList() << QList<int>{} << false << "H" << "0" << false
                            << "H0000.jpg" << QStringList{"H0000.jpg", "H0001.jpg"};
    QTest::newRow("the largest number") << Titles(1) << QStringList() << QList<int>{} << false << "H" << "2147483647"
                                        << false << "H2147483647.jpg" << QStringList{"H2147483647.jpg"};
    // Just row 1 is renamed, to 2147483646. Row 3 would get 2147483648, past the limit, but since
    // it is not selected the limit does not stop the renaming.
    QTest::newRow("the largest number on the last selected row")
        << Titles(3) << QStringList() << QList<int>{0} << true << "H" << "2147483646" << false << "H2147483646.jpg"
        << QStringList{"H2147483646.jpg", "pic2.jpg", "pic3.jpg"};
}

void tst_AutoRename::numberedRenaming()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, types);
    QFETCH(QList<int>, selected);
    QFETCH(bool, chooseSelected);
    QFETCH(QString, base);
    QFETCH(QString, start);
    QFETCH(bool, removeExtension);
    QFETCH(QString, preview);
    QFETCH(QStringList, expected);
    addPictures(titles);
    // Changed before the window lists the records, so that the rows carry these types. The update
    // goes by title, which works because the titles in these rows are distinct.
    for (int i = 0; i < types.size(); ++i)
        RunSql(catalog(), QStringLiteral("UPDATE images SET type = '%1' WHERE title = '%2';").arg(types[i], titles[i]));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    // Confirms that the rows appear in the order stored, on which both the numbers and the
    // comparisons by position depend.
    QCOMPARE(RowTitles(*listView1()), titles);
    selectRows(selected);
    QVERIFY(openDialog());
    if (chooseSelected)
        clickOption("Option2");
    // The proposed base name and number are replaced in each row, so the result depends on the
    // table and not on the defaults.
    typeBase(base);
    typeStart(start);
    if (removeExtension)
        clickCheck1();
    QCOMPARE(control<QLabel>("Label4")->text(), preview);
    clickButton("Command1");

    // The dialog is hidden but still exists in m_dialog, so its result can be read.
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_prompts->calls.size(), 0);
    // List and catalog are compared separately: a title changed in just one of them would go
    // unnoticed if the test read the other.
    QCOMPARE(RowTitles(*listView1()), expected);
    QCOMPARE(CatalogTitles(catalog()), expected);
    // Every new title is found again by a look-up by title, apostrophes and all.
    for (const QString &title : expected)
        QCOMPARE(CountRecordsTitled(catalog(), title), 1);
    // Nothing but the title changed: the other columns stay.
    for (int row = 0; row < listView1()->rowCount(); ++row)
        QCOMPARE(listView1()->text(row, ItemListView::TypeColumn), types.isEmpty() ? QStringLiteral("jpg") : types[row]);
}

void tst_AutoRename::clickTitleHeader()
{
    // Section 0 is the Title column. The point lies five pixels inside it, given in the header
    // viewport's coordinates.
    QHeaderView *header = listView1()->detailsView()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
}

void tst_AutoRename::sortedListKeepsItsRowsInPlace_data()
{
    // Three rows sorted by a click on "Title": descending, c, b, a. The
    // renaming dialog comes from the Tools menu; Start is clicked.
    QTest::addColumn<QList<int>>("selected");     // rows selected before; two or more: "Selected Images"
    QTest::addColumn<QStringList>("renamed");     // the rows on the screen after Start, top to bottom
    QTest::addColumn<QStringList>("records");     // titles of a, b, c's records
    QTest::addColumn<QString>("then");            // what orders the list again
    QTest::addColumn<QStringList>("reordered");
    // The numbers follow the screen and the records follow the order stored. With c, b, a on the
    // screen, c becomes S0001 and a becomes S0003, so the records of a, b and c read S0003, S0002,
    // S0001.
    QTest::newRow("All Images; a second click on Title: ascending, the same order")
        << QList<int>{} << QStringList{"S0001.jpg", "S0002.jpg", "S0003.jpg"}
        << QStringList{"S0003.jpg", "S0002.jpg", "S0001.jpg"} << "one click"
        << QStringList{"S0001.jpg", "S0002.jpg", "S0003.jpg"};
    QTest::newRow("All Images; two clicks on Title: descending again")
        << QList<int>{} << QStringList{"S0001.jpg", "S0002.jpg", "S0003.jpg"}
        << QStringList{"S0003.jpg", "S0002.jpg", "S0001.jpg"} << "two clicks"
        << QStringList{"S0003.jpg", "S0002.jpg", "S0001.jpg"};
    QTest::newRow("All Images; a new listing, still descending")
        << QList<int>{} << QStringList{"S0001.jpg", "S0002.jpg", "S0003.jpg"}
        << QStringList{"S0003.jpg", "S0002.jpg", "S0001.jpg"} << "listing"
        << QStringList{"S0003.jpg", "S0002.jpg", "S0001.jpg"};
    // The middle row keeps b.jpg and its place. Sorted ascending, b.jpg comes before S0001.jpg,
    // which shows that the order ignores case: by plain character codes a capital S would come
    // first.
    QTest::newRow("Selected Images, rows 1 and 3; a click on Title: ascending")
        << QList<int>{0, 2} << QStringList{"S0001.jpg", "b.jpg", "S0003.jpg"}
        << QStringList{"S0003.jpg", "b.jpg", "S0001.jpg"} << "one click"
        << QStringList{"b.jpg", "S0001.jpg", "S0003.jpg"};
}

void tst_AutoRename::sortedListKeepsItsRowsInPlace()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, renamed);
    QFETCH(QStringList, records);
    QFETCH(QString, then);
    QFETCH(QStringList, reordered);
    addPictures({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    makeWindow();
    listEntry(QStringLiteral("All images"));
    clickTitleHeader();
    // The first click on Title after the start sorts descending, the opposite of the order stored;
    // without this check the numbering below would prove little.
    QCOMPARE(RowTitles(*listView1()), (QStringList{"c.jpg", "b.jpg", "a.jpg"}));
    selectRows(selected);
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuTools", "mnuAutoRename"));
    // The dialog deletes itself after renaming. A QPointer turns null when that happens, where a
    // plain pointer would be left dangling.
    QPointer<QWidget> dialog;
    // The menu gives no pointer back, so the dialog is looked for among the visible top-level
    // windows by its object name.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmAutoRename") && window->isVisible())
            dialog = window;
    QVERIFY(dialog);
    auto *text1 = dialog->findChild<QLineEdit *>(QStringLiteral("Text1"));
    QTest::mouseClick(text1, Qt::LeftButton);
    QTest::keyClick(text1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text1, QStringLiteral("S"));
    // Two or more selected rows must have preset "Selected Images"; the test does not click the
    // option itself.
    QCOMPARE(dialog->findChild<QRadioButton *>(QStringLiteral("Option2"))->isChecked(), selected.size() >= 2);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    // The deletion may come some time after the click, so the test processes events until the
    // pointer is null.
    QTRY_VERIFY(dialog.isNull());
    // Each row kept its place: the numbers run down the rows on the screen.
    QCOMPARE(RowTitles(*listView1()), renamed);
    QCOMPARE(CatalogTitles(catalog()), records);
    QCOMPARE(m_prompts->calls.size(), 0);

    if (then == QLatin1String("listing")) {
        // Clicking the entry lists the records afresh. The chosen order survives that, so the new
        // titles now appear in descending order.
        listEntry(QStringLiteral("All images"));
    } else {
        clickTitleHeader();
        if (then == QLatin1String("two clicks"))
            clickTitleHeader();
    }
    QCOMPARE(RowTitles(*listView1()), reordered);
}

void tst_AutoRename::emptyList()
{
    // No record is added and no category is clicked, so the dialog opens over a list without rows.
    makeWindow();
    QCOMPARE(listView1()->rowCount(), 0);
    QVERIFY(openDialog());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral("_")); // no category chosen
    // With nothing to rename, Start just closes the dialog and shows no message.
    clickButton("Command1");
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_prompts->calls.size(), 0);
    QCOMPARE(CatalogTitles(catalog()), QStringList());
}

void tst_AutoRename::cancelRenamesNothing()
{
    addPictures(Titles(2));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    QVERIFY(openDialog());
    // A changed base name makes sure that Cancel is tested with something to discard.
    typeBase(QStringLiteral("X"));
    clickButton("Command2");
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QCOMPARE(CatalogTitles(catalog()), Titles(2));
    QCOMPARE(RowTitles(*listView1()), Titles(2));
    QCOMPARE(m_prompts->calls.size(), 0);
}

void tst_AutoRename::missingRecord_data()
{
    QTest::addColumn<bool>("selectedImages");
    QTest::addColumn<QStringList>("gone");    // records deleted behind the list
    QTest::addColumn<int>("messages");
    QTest::addColumn<QStringList>("expected");
    // Missing records do not close up the numbering: with pic2 gone, row 3 is still N0003 and not
    // N0002.
    QTest::newRow("All Images: one message, the rows after it renamed")
        << false << QStringList{"pic2.jpg"} << 1 << QStringList{"N0001.jpg", "pic2.jpg", "N0003.jpg", "N0004.jpg"};
    QTest::newRow("All Images: one message per row not found")
        << false << QStringList{"pic1.jpg", "pic3.jpg"} << 2
        << QStringList{"pic1.jpg", "N0002.jpg", "pic3.jpg", "N0004.jpg"};
    // The same missing record as in the first row, but with the rows selected no message appears.
    QTest::newRow("Selected Images: skipped without a message")
        << true << QStringList{"pic2.jpg"} << 0 << QStringList{"N0001.jpg", "pic2.jpg", "N0003.jpg", "N0004.jpg"};
}

void tst_AutoRename::missingRecord()
{
    QFETCH(bool, selectedImages);
    QFETCH(QStringList, gone);
    QFETCH(int, messages);
    QFETCH(QStringList, expected);
    addPictures(Titles(4));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    // Deleted after the listing, so the rows are still on the screen while their records are gone.
    for (const QString &title : gone)
        RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE title = '%1';").arg(title));
    if (selectedImages)
        selectRows({0, 1, 2, 3});
    QVERIFY(openDialog());
    QCOMPARE(control<QRadioButton>("Option2")->isChecked(), selectedImages);
    typeBase(QStringLiteral("N"));
    QList<bool> dialogShown; // at each message: the dialog hides before it renames
    m_prompts->whileMessageOpen = [&] { dialogShown << m_dialog->isVisible(); };
    clickButton("Command1");
    // Compares two things at once: the number of messages by the length of the list, and that the
    // dialog was hidden at each of them.
    QCOMPARE(dialogShown, QList<bool>(messages, false));
    const auto calls = m_prompts->callsOf(Kind::Message);
    QCOMPARE(calls.size(), messages);
    for (const auto &call : calls) {
        QCOMPARE(call.text, QStringLiteral("Could not find to rename"));
        QCOMPARE(call.title, QStringLiteral("Velmoro View"));
        QVERIFY(call.buttons == Prompts::Buttons::OK);
    }
    // A row whose record is missing keeps its old title in the list.
    QCOMPARE(RowTitles(*listView1()), expected);
    // The catalog should hold the expected rows without the deleted titles. For the first data row
    // that leaves N0001, N0003 and N0004.
    QStringList stored = expected;
    for (const QString &title : gone)
        stored.removeOne(title);
    QCOMPARE(CatalogTitles(catalog()), stored);
}

void tst_AutoRename::clashingTitles_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("expected"); // by record, in the order stored
    // Renaming row 1 to Holiday_0001.jpg gives it row 3's present title: a
    // look-up of row 3 by title would reach row 1's record again.
    QTest::newRow("a new title equal to a later row's title")
        << QStringList{"a.jpg", "b.jpg", "Holiday_0001.jpg"}
        << QStringList{"Holiday_0001.jpg", "Holiday_0002.jpg", "Holiday_0003.jpg"};
    // Two records share a title here, so a look-up by title could not tell them apart and might
    // rename one of them twice.
    QTest::newRow("two rows with one title") << QStringList{"IMG_0001.JPG", "IMG_0001.JPG", "c.jpg"}
                                             << QStringList{"Holiday_0001.jpg", "Holiday_0002.jpg", "Holiday_0003.jpg"};
    // These would count as one title in a look-up that ignores case.
    QTest::newRow("titles differing in case") << QStringList{"cat.jpg", "CAT.JPG"}
                                              << QStringList{"Holiday_0001.jpg", "Holiday_0002.jpg"};
    // While row 1 becomes Holiday_0001.jpg, row 3 still has that title. The duplicate in between
    // must not be refused, and at the end the titles have changed places.
    QTest::newRow("the new titles of rows further down, in reverse")
        << QStringList{"Holiday_0003.jpg", "Holiday_0002.jpg", "Holiday_0001.jpg"}
        << QStringList{"Holiday_0001.jpg", "Holiday_0002.jpg", "Holiday_0003.jpg"};
}

void tst_AutoRename::clashingTitles()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, expected);
    addPictures(titles);
    makeWindow();
    listEntry(QStringLiteral("All images"));
    QCOMPARE(RowTitles(*listView1()), titles);
    QVERIFY(openDialog());
    typeBase(QStringLiteral("Holiday_"));
    clickButton("Command1");
    QCOMPARE(m_prompts->calls.size(), 0);
    QCOMPARE(CatalogTitles(catalog()), expected);
    QCOMPARE(RowTitles(*listView1()), expected);
}

void tst_AutoRename::failurePartWayRollsBack()
{
    // The refused title is in the middle, so one renaming comes before the failure and one would
    // come after it.
    addPictures({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    makeWindow();
    listEntry(QStringLiteral("All images"));
    // The engine refuses to change b.jpg, after a.jpg has been renamed in
    // the same batch, as a failing disk or a locked page would.
    const EngineFault fault(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF title ON images "
                                           "WHEN old.title = 'b.jpg' BEGIN SELECT RAISE(ABORT, 'the disk refused'); END;"));
    QVERIFY(openDialog());
    typeBase(QStringLiteral("F"));
    clickButton("Command1");
    // The change to a.jpg has to be undone along with the rest, and the list below must not show a
    // title that the catalog no longer has.
    QCOMPARE(CatalogTitles(catalog()), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    QCOMPARE(RowTitles(*listView1()), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    const auto calls = m_prompts->callsOf(Kind::Message);
    QCOMPARE(calls.size(), 1);
    // The message has to name the row that failed, pass on the engine's own text and give the
    // catalog's path in the platform's form.
    QCOMPARE(calls[0].text, QStringLiteral("Renaming b.jpg failed: the disk refused. Nothing was renamed; the catalog %1 is as it was.")
                                .arg(QDir::toNativeSeparators(catalog())));
    QVERIFY(!m_dialog->isVisible());
}

void tst_AutoRename::catalogGone()
{
    addPictures(Titles(2));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    // The rows are on the screen already, so the dialog opens as usual and the missing file is met
    // at Start.
    QVERIFY(QFile::rename(catalog(), m_dir->filePath(QStringLiteral("moved.mdb"))));
    QVERIFY(openDialog());
    clickButton("Command1");
    const auto calls = m_prompts->callsOf(Kind::Message);
    QCOMPARE(calls.size(), 1);
    // The beginning and the end are compared on their own because the reason between them is left
    // open here.
    QVERIFY2(calls[0].text.startsWith(QStringLiteral("The catalog %1 cannot be used: ").arg(QDir::toNativeSeparators(catalog()))),
             qPrintable(calls[0].text));
    QVERIFY2(calls[0].text.endsWith(QLatin1String("Nothing was renamed.")), qPrintable(calls[0].text));
    QCOMPARE(RowTitles(*listView1()), Titles(2));
    QVERIFY(!QFileInfo::exists(catalog())); // no new, empty catalog in its place
}

void tst_AutoRename::anotherCatalogChosenWhileOpen()
{
    // The dialog is open over the rows of one catalog; the user chooses
    // another catalog in the options, lists it and presses Start. Its rows'
    // records are renamed, not the records of the same keys in the first.
    addPictures(Titles(3));
    const QString other = m_dir->filePath(QStringLiteral("other.mdb"));
    MakeCatalog(other);
    AddRecord(other, QStringLiteral("x1.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(8, 8), 1));
    // The second catalog has two records against three in the first, so the listing shows beyond
    // doubt which one is in use.
    AddRecord(other, QStringLiteral("x2.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(8, 8), 2));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    QVERIFY(openDialog());
    typeBase(QStringLiteral("N"));

    QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuOptions"));
    QWidget *options = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmOptions") && window->isVisible())
            options = window;
    QVERIFY(options);
    // Has to be queued before the click below, which asks for a file and takes this answer.
    m_prompts->openAnswers << QStringList{other};
    QTest::mouseClick(options->findChild<QWidget *>(QStringLiteral("Command5")), Qt::LeftButton); // "Select Database"
    // The choice of the database has taken effect already and is not undone by Cancel, as the rows
    // listed next show.
    QTest::mouseClick(options->findChild<QPushButton *>(QStringLiteral("Command3")), Qt::LeftButton); // "Cancel"
    listEntry(QStringLiteral("All images"));
    QCOMPARE(RowTitles(*listView1()), (QStringList{"x1.jpg", "x2.jpg"}));

    // The dialog was opened over three rows of the first catalog, but the two rows now listed are
    // renamed, so it must use the rows as they are at Start.
    clickButton("Command1");
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 0);
    QCOMPARE(RowTitles(*listView1()), (QStringList{"N0001.jpg", "N0002.jpg"}));
    QCOMPARE(CatalogTitles(other), (QStringList{"N0001.jpg", "N0002.jpg"}));
    QCOMPARE(CatalogTitles(catalog()), Titles(3));
}

void tst_AutoRename::categoryRenamedFromToolsMenu()
{
    // As the user does it: a category listed, Tools > Automatic Renaming,
    // Start. The dialog goes once it has renamed.
    addPictures(Titles(2), QStringLiteral("holiday"));
    // A record outside the listed category, which must keep its title. It appears as the third
    // title in the check of the catalog below.
    addPictures({QStringLiteral("cat.jpg")}, QStringLiteral("pets"));
    makeWindow();
    listEntry(QStringLiteral("holiday"));
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuTools", "mnuAutoRename"));
    QPointer<QWidget> dialog;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmAutoRename") && window->isVisible())
            dialog = window;
    QVERIFY(dialog);
    // The proposed name is taken unchanged, so the preview already gives the title the first row
    // will have.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("Label4"))->text(), QStringLiteral("holiday_0001.jpg"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(RowTitles(*listView1()), (QStringList{"holiday_0001.jpg", "holiday_0002.jpg"}));
    QCOMPARE(CatalogTitles(catalog()), (QStringList{"holiday_0001.jpg", "holiday_0002.jpg", "cat.jpg"}));
    QCOMPARE(m_prompts->calls.size(), 0);
}

void tst_AutoRename::numberTooLarge_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("message");
    // The start itself is allowed, but the second row would need 2147483647 + 1. That is found
    // before the first row is renamed, so pic1.jpg keeps its title too.
    QTest::newRow("2,147,483,647 as the start with two rows")
        << 2 << "2147483647"
        << "Beginning at 2147483647, pic2.jpg would be numbered 2147483648, past the largest number, 2147483647. "
           "Nothing was renamed.";
    QTest::newRow("2,147,483,648 as the start") << 1 << "2147483648"
                                                << "The beginning number 2147483648 is too large: the numbers go up "
                                                   "to 2147483647. Nothing was renamed.";
    // This number does not fit in 64 bits either, and the message must still repeat the digits as
    // they were typed.
    QTest::newRow("twenty digits") << 1 << "99999999999999999999"
                                   << "The beginning number 99999999999999999999 is too large: the numbers go up "
                                      "to 2147483647. Nothing was renamed.";
}

void tst_AutoRename::numberTooLarge()
{
    QFETCH(int, rows);
    QFETCH(QString, start);
    QFETCH(QString, message);
    addPictures(Titles(rows));
    makeWindow();
    listEntry(QStringLiteral("All images"));
    QVERIFY(openDialog());
    typeBase(QStringLiteral("Big"));
    typeStart(start);
    // The box takes any number of digits; the limit is applied when Start is clicked and not while
    // typing.
    QCOMPARE(control<QLineEdit>("Text2")->text(), start);
    clickButton("Command1");
    const auto calls = m_prompts->callsOf(Kind::Message);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].text, message);
    // Both the catalog and the list must be unchanged, since the message promises that nothing was
    // renamed.
    QCOMPARE(CatalogTitles(catalog()), Titles(rows));
    QCOMPARE(RowTitles(*listView1()), Titles(rows));
}

// Adds its own records and opens the window itself, so a test calls it first and once. The dialog
// is not put into m_dialog: callers hold it in a QPointer and close it at the end. The result is
// null if the menu entry or the dialog is not found.
QWidget *tst_AutoRename::openFromMenu()
{
    addPictures(Titles(2), QStringLiteral("holiday"));
    makeWindow();
    listEntry(QStringLiteral("holiday"));
    if (!ChooseFromMenuBar(*m_window, "mnuTools", "mnuAutoRename"))
        return nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmAutoRename") && window->isVisible())
            return window;
    return nullptr;
}

// The accessibility tree of the dialog opened from the menu: a dialog, its
// boxes named by their labels, not by their frame.
void tst_AutoRename::accessibleNames_data()
{
    QTest::addColumn<QByteArray>("control"); // empty: the dialog itself
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");

    // The leading space belongs to the window's title and therefore to its accessible name; the
    // trailing space in the last row comes from the caption in the same way.
    QTest::newRow("the dialog") << QByteArray() << int(QAccessible::Dialog) << " Auto Renaming Utility";
    QTest::newRow("base name box") << QByteArray("Text1") << int(QAccessible::EditableText) << "Base Name";
    QTest::newRow("number box") << QByteArray("Text2") << int(QAccessible::EditableText) << "Beginning Number";
    QTest::newRow("Remove file extension") << QByteArray("Check1") << int(QAccessible::CheckBox)
                                           << "Remove file extension ";
}

void tst_AutoRename::accessibleNames()
{
    // This local name hides the member template control(), which would look in the empty m_dialog
    // anyway; the widget is searched through the dialog instead.
    QFETCH(QByteArray, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QPointer<QWidget> dialog = openFromMenu();
    QVERIFY(dialog);
    QWidget *widget = control.isEmpty() ? dialog.data() : dialog->findChild<QWidget *>(QLatin1String(control));
    QVERIFY(widget);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(node);
    QCOMPARE(int(node->role()), role);
    QCOMPARE(node->text(QAccessible::Name), name);
    // Examines the whole dialog in each data row, not just the widget the row names.
    const QStringList problems = AccessibilityProblems(*dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    dialog->close();
}

// Every caption of the dialog opened from the menu is whole, in the font of
// 8 points the package brings, with the dialog at its designed size.
void tst_AutoRename::captionsWhole()
{
    QPointer<QWidget> dialog = openFromMenu();
    QVERIFY(dialog);
    // Makes sure that a doubled scale asked for in the environment has really taken effect;
    // otherwise the run would test the normal size again.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QCOMPARE(dialog->devicePixelRatio(), 2.0);
    for (QWidget *widget : dialog->findChildren<QWidget *>()) {
        // QFontInfo tells which font is really in use, while font() tells which one was asked for.
        // A missing font replaced by another would be noticed here.
        QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(widget->font().pointSizeF(), 8.0);
    }
    const QStringList cut = CutCaptions(*dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    // The size holds at 96 dots per inch, where a pixel is 15 twips: 4605 / 15 is 307 and 4635 /
    // 15 is 309.
    if (dialog->logicalDpiX() == 96 && dialog->logicalDpiY() == 96)
        QCOMPARE(dialog->size(), QSize(307, 309)); // 4605 x 4635 twips
    dialog->close();
}

// Supplies main() with the application object that the widgets need. The .moc file follows because
// the test class is defined in this source file.
QTEST_MAIN(tst_AutoRename)
#include "tst_autorename.moc"
