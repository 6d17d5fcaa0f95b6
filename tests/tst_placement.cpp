#include "ItemListDriver.h"
#include "WindowFixture.h"
#include "platform/MemoryRegistry.h"
#include "ui/main/ItemListView.h"
#include "ui/viewers/PreviewDecoder.h"
#include "ui/viewers/frmPreview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QTest>

// Where the windows stand under a real window manager (openbox on a virtual
// 1280 x 1024 screen at 96 dots per inch, tests/x11/run-on-display.sh): the
// manager adds its frame after the window is shown, and the designed sizes
// and places are those of the outer frame.
class tst_Placement : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindowByItsOuterFrame();
    void dialogCentredByItsOuterFrame_data();
    void dialogCentredByItsOuterFrame();
    void previewByItsOuterFrame_data();
    void previewByItsOuterFrame();
    void movedByTheUserStaysThere_data();
    void movedByTheUserStaysThere();

private:
    // The main window on the screen, framed, with two pictures listed.
    void openListedWindow(bool multiPreview);
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }

    // Previews the row titled title by a double-click; the preview window
    // showing it, once it is framed on the screen.
    frmPreview *preview(const QString &title);

    MemoryRegistry m_registry;
};

namespace {

// Asks the X server to move window's inside (its client window, as a pager
// or a script does; the window manager moves the frame with it) to to
// (xdotool).
bool MoveFromOutside(const QWidget &window, QPoint to)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(window.winId()),
                                              QString::number(to.x()), QString::number(to.y())});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

QWidget *ShownWindow(const QString &name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

void tst_Placement::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 1024));
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96.0);
}

void tst_Placement::init()
{
    startWindowFixture();
}

void tst_Placement::cleanup()
{
    for (const char *name : {"frmOptions", "frmAbout", "frmAutoRename"}) {
        if (QWidget *window = ShownWindow(QLatin1String(name)))
            window->close();
    }
    endWindowFixture();
}

void tst_Placement::openListedWindow(bool multiPreview)
{
    AddRecord(catalog(), QStringLiteral("wide.jpg"), QStringLiteral("photos"), MakePicture(QString(), QSize(40, 30), 1));
    AddRecord(catalog(), QStringLiteral("tall.jpg"), QStringLiteral("photos"), MakePicture(QString(), QSize(30, 40), 2));
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")},
                        {"MultiPreview", multiPreview ? QStringLiteral("True") : QStringLiteral("False")}},
                       QSize(), true, true));
    m_window->setRegistry(m_registry);
    QTRY_VERIFY(m_window->frameGeometry() != m_window->geometry());
    auto *list1 = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    const QList<QListWidgetItem *> all = list1->findItems(QStringLiteral("All images"), Qt::MatchExactly);
    QVERIFY(!all.isEmpty());
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualItemRect(all.first()).center());
    QTRY_COMPARE(listView1()->rowCount(), 2);
}

void tst_Placement::mainWindowByItsOuterFrame()
{
    // 9360 x 6570 twips at 96 dpi are 624 x 438 pixels, frame included,
    // centred on the 1280 x 1024 screen: left (1280 - 624) / 2 = 328, top
    // (1024 - 438) / 2 = 293.
    QVERIFY(openWindow({}, QSize(), true, true));
    QTRY_VERIFY(m_window->frameGeometry() != m_window->geometry()); // the frame is there
    QTRY_COMPARE(m_window->frameGeometry(), QRect(328, 293, 624, 438));
}

void tst_Placement::dialogCentredByItsOuterFrame_data()
{
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("options") << QByteArray("mnuFile") << QByteArray("mnuOptions") << QStringLiteral("frmOptions");
    QTest::newRow("about box") << QByteArray("mnuHelp") << QByteArray("mnuAbout") << QStringLiteral("frmAbout");
    QTest::newRow("renaming") << QByteArray("mnuTools") << QByteArray("mnuAutoRename") << QStringLiteral("frmAutoRename");
}

void tst_Placement::dialogCentredByItsOuterFrame()
{
    QFETCH(QByteArray, menu);
    QFETCH(QByteArray, entry);
    QFETCH(QString, dialog);
    openListedWindow(false);
    QVERIFY(ChooseFromMenuBar(*m_window, menu.constData(), entry.constData()));
    QWidget *window = ShownWindow(dialog);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->frameGeometry() != window->geometry());
    // The frame's middle on the screen's middle: as much room left of it as
    // right, above as below (a pixel more right or below for an odd size).
    QTRY_COMPARE(window->frameGeometry().topLeft(), QPoint((1280 - window->frameGeometry().width()) / 2,
                                                           (1024 - window->frameGeometry().height()) / 2));
}

void tst_Placement::previewByItsOuterFrame_data()
{
    QTest::addColumn<bool>("multiPreview");
    QTest::addColumn<QStringList>("titles"); // previewed in turn (or "close"); the last is measured
    QTest::addColumn<QPoint>("frameTopLeft");
    // The 1280 x 1024 screen is 19200 x 15360 twips. 40 x 30 pixels are
    // 600 x 450 twips: a window of 670 x 830, top 15360 x 0.85 / 2 - 415 +
    // 350 = 6463 twips = 430.9 pixels, left 9600 - 335 = 9265 = 617.7.
    QTest::newRow("the shared preview") << false << QStringList{QStringLiteral("wide.jpg")} << QPoint(618, 431);
    QTest::newRow("a preview of its own") << true << QStringList{QStringLiteral("wide.jpg")} << QPoint(618, 431);
    // 30 x 40 pixels are 450 x 600 twips: 520 x 980, top 6528 - 490 + 350 =
    // 6388 = 425.9, left 9600 - 260 = 9340 = 622.7.
    QTest::newRow("the shared preview, shown again")
        << false << QStringList{QStringLiteral("wide.jpg"), QStringLiteral("tall.jpg")} << QPoint(623, 426);
    QTest::newRow("the shared preview, closed and shown again")
        << false << QStringList{QStringLiteral("wide.jpg"), QStringLiteral("close"), QStringLiteral("tall.jpg")}
        << QPoint(623, 426);
    QTest::newRow("a second preview of its own")
        << true << QStringList{QStringLiteral("wide.jpg"), QStringLiteral("tall.jpg")} << QPoint(623, 426);
}

frmPreview *tst_Placement::preview(const QString &title)
{
    const auto titled = [&title]() -> frmPreview * {
        for (frmPreview *open : OpenPreviews()) {
            if (open->windowTitle() == title)
                return open;
        }
        return nullptr;
    };
    DoubleClickRow(*listView1(), RowTitles(*listView1()).indexOf(title));
    // The picture decodes on another thread and the preview shows when it is
    // there; a preview already showing this title (the shared one, asked for
    // again) is placed again only then. Its decoder goes once it has shown.
    if (!QTest::qWaitFor([&] { return m_window->findChildren<PreviewDecoder *>().isEmpty() && titled() != nullptr; }))
        return nullptr;
    frmPreview *window = titled();
    if (!QTest::qWaitForWindowExposed(window)
        || !QTest::qWaitFor([window] { return window->frameGeometry() != window->geometry(); }))
        return nullptr;
    return window;
}

void tst_Placement::previewByItsOuterFrame()
{
    QFETCH(bool, multiPreview);
    QFETCH(QStringList, titles);
    QFETCH(QPoint, frameTopLeft);
    openListedWindow(multiPreview);
    frmPreview *shown = nullptr;
    for (const QString &title : titles) {
        if (title == QLatin1String("close")) { // by Esc, from the X server's keyboard
            QVERIFY(QTest::qWaitForWindowActive(shown));
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            QVERIFY(xdotool.waitForFinished(10000) && xdotool.exitCode() == 0);
            QTRY_VERIFY(OpenPreviews().isEmpty());
            continue;
        }
        shown = preview(title);
        QVERIFY(shown);
    }
    QCOMPARE(OpenPreviews().size(), multiPreview ? titles.size() : 1);
    QTRY_COMPARE(shown->frameGeometry().topLeft(), frameTopLeft);
}

void tst_Placement::movedByTheUserStaysThere_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("the main window") << QStringLiteral("frmMain");
    // Shown again for a picture of the size it has: the placement moves
    // nothing this time.
    QTest::newRow("the shared preview, shown again in its place") << QStringLiteral("frmPreview");
}

void tst_Placement::movedByTheUserStaysThere()
{
    // Placed by the rules, then moved from outside the program (as the
    // user's drag through the window manager, or a pager, moves it): it
    // stays there.
    QFETCH(QString, window);
    openListedWindow(false);
    QWidget *moved = m_window.get();
    QPoint placed(328, 293);
    if (window == QLatin1String("frmPreview")) {
        QVERIFY(preview(QStringLiteral("wide.jpg")));
        QVERIFY(preview(QStringLiteral("tall.jpg")));
        placed = QPoint(623, 426); // as previewByItsOuterFrame has it
        QTRY_COMPARE(OpenPreviews().first()->frameGeometry().topLeft(), placed);
        moved = preview(QStringLiteral("tall.jpg"));
        QVERIFY(moved);
    }
    QTRY_COMPARE(moved->frameGeometry().topLeft(), placed);
    QVERIFY(MoveFromOutside(*moved, QPoint(100, 400)));
    QTRY_COMPARE(moved->geometry().topLeft(), QPoint(100, 400));
    // Once more round the window manager: nothing puts it back.
    QVERIFY(MoveFromOutside(*moved, QPoint(120, 420)));
    QTRY_COMPARE(moved->geometry().topLeft(), QPoint(120, 420));
}

QTEST_MAIN(tst_Placement)
#include "tst_placement.moc"
