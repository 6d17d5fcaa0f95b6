/*
 * Opens the tool windows through the main window's menu bar with simulated input and checks which
 * window appears and what it shows first. The fixture starts and ends around each test; a test
 * fills or spoils the catalog where it needs to, opens the main window, chooses a menu entry and
 * then polls for a visible top-level window by its object name. Messages are recorded by
 * ScriptedPrompts, so a test can read them afterwards.
 */
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "ItemListDriver.h"
#include "ui/main/ItemListView.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using Kind = ScriptedPrompts::Kind;

// The tool windows reached from the main window's menus, opened as a user
// opens them: a click on the menu's title in the bar, then on the entry.
class tst_ToolWindows : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init() { startWindowFixture(); }
    void cleanup();

    void slideShowFromToolsMenu();
    void automaticRenamingFromToolsMenu();
    void optionsAndAboutFromMenus_data();
    void optionsAndAboutFromMenus();
    void unusableCatalogLeadsToOptions();

private:
    void openWithPictures();
    static QWidget *topLevel(const char *name);
};

void tst_ToolWindows::cleanup()
{
    // Tool windows are top-level windows of their own, so they are closed here before the fixture
    // ends; one left visible could be found by topLevel() in the next test.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window != m_window.get())
            window->close();
    }
    endWindowFixture();
}

QWidget *tst_ToolWindows::topLevel(const char *name)
{
    // Hidden windows of the same name are passed over. Null means that the window is not open yet,
    // so the callers poll.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(name) && window->isVisible())
            return window;
    }
    return nullptr;
}

void tst_ToolWindows::openWithPictures()
{
    // The records go in before the window opens, so that its category list already has "holiday"
    // to click on.
    AddRecord(catalog(), QStringLiteral("one.jpg"), QStringLiteral("holiday"),
              MakePicture(QString(), QSize(40, 30), 1));
    AddRecord(catalog(), QStringLiteral("two.jpg"), QStringLiteral("holiday"),
              MakePicture(QString(), QSize(30, 40), 2));
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}, QSize(), true, true));
    auto *list1 = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    QCOMPARE(list1->count(), 2); // "All images", "holiday"
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualItemRect(list1->item(1)).center());
    auto *items = m_window->findChild<ItemListView *>(QStringLiteral("ListView1"));
    QTRY_COMPARE(RowTitles(*items), QStringList({QStringLiteral("one.jpg"), QStringLiteral("two.jpg")}));
}

void tst_ToolWindows::slideShowFromToolsMenu()
{
    openWithPictures();
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuTools", "mnuSlideShow"));
    QWidget *show = nullptr;
    // The assignment is part of the polled expression, so show is looked up again on each try and
    // holds the window once the wait succeeds.
    QTRY_VERIFY((show = topLevel("frmSlideShow")) != nullptr);
    QVERIFY(show->isFullScreen() || show->isMaximized());
    auto *label = show->findChild<QLabel *>(QStringLiteral("Label1"));
    QCOMPARE(label->text(), QStringLiteral("one.jpg"));
    QTest::keyClick(show, Qt::Key_Space);
    QTRY_VERIFY(!show->isVisible());
}

void tst_ToolWindows::automaticRenamingFromToolsMenu()
{
    openWithPictures();
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuTools", "mnuAutoRename"));
    QWidget *dialog = nullptr;
    QTRY_VERIFY((dialog = topLevel("frmAutoRename")) != nullptr);
    // The text proposed is the chosen category followed by an underscore, so it depends on the
    // click in openWithPictures().
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), QStringLiteral("holiday_"));
    // Not modal: the main window stays usable while it is open.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void tst_ToolWindows::optionsAndAboutFromMenus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("window");
    QTest::newRow("Options") << "mnuFile" << "mnuOptions" << "frmOptions";
    QTest::newRow("About Velmoro View") << "mnuHelp" << "mnuAbout" << "frmAbout";
}

void tst_ToolWindows::optionsAndAboutFromMenus()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(QString, window);
    QVERIFY(openWindow({}, QSize(), true, true));
    // The temporaries from toLatin1() live until the end of the full expression, so both pointers
    // stay valid throughout the call.
    QVERIFY(ChooseFromMenuBar(*m_window, menu.toLatin1().constData(), entry.toLatin1().constData()));
    QTRY_VERIFY(topLevel(window.toLatin1().constData()) != nullptr);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void tst_ToolWindows::unusableCatalogLeadsToOptions()
{
    // Plain text takes the place of the catalog before the window opens. One message is expected,
    // and then the options window without a menu click.
    WriteFile(catalog(), QByteArray("not a catalog"));
    QVERIFY(openWindow({}, QSize(), true, true));
    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    // Compared by its ending, which leaves the start of the message free to change.
    QVERIFY(messages.first().text.endsWith(
        QStringLiteral("Choose Options to create a new catalog or to select another one.")));
    QTRY_VERIFY(topLevel("frmOptions") != nullptr);
}

QTEST_MAIN(tst_ToolWindows)
#include "tst_toolwindows.moc"
