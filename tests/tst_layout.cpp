#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/StatusPanel.h"
#include "ui/main/Twips.h"
#include "ui/main/WindowLayout.h"
#include "ui/main/frmMain.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSizeGrip>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

// The main window's layout: the rules in twips, then the window under the
// offscreen platform following them.
class tst_Layout : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { endWindowFixture(); }

    void windowRules_data();
    void windowRules();
    void paneRules_data();
    void paneRules();
    void splitterRules_data();
    void splitterRules();
    void progressBarRule();

    void tooSmallWindowSpringsBack();
    void splitterDrag();
    void progressBarFollowsFourthPanel();
    void designedOuterSizeCentred();
    void firstLayoutEqualsLaterLayout();
    void narrowestWindow();
    void statusTextsFitTheDesignedWindow();
    void statusTextCutInTheMiddleWhenNarrow();
    void textSetRightAfterAnotherGetsItsRoom();
    void progressBarIsFlat();
    void statusBarEndsInItsFourthPanel();

private:
    int twipsX(int pixels) const { return PixelsToTwipsX(pixels, m_window.get()); }
    QWidget *child(const char *name) const { return m_window->findChild<QWidget *>(QLatin1String(name)); }
};

void tst_Layout::init()
{
    startWindowFixture();
    QVERIFY(openWindow({}, QSize(), true, true));
}

void tst_Layout::windowRules_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("listViewLeft");
    QTest::addColumn<QSize>("expectedWindow");
    QTest::addColumn<int>("listViewWidth");
    QTest::addColumn<int>("listViewHeight");
    QTest::newRow("designed window") << QSize(9360, 6570) << 1800 << QSize(9360, 6570) << 7335 << 5400;
    QTest::newRow("too narrow and too low") << QSize(3000, 2000) << 1800 << QSize(3650, 3650) << 1625 << 2480;
    QTest::newRow("only too low") << QSize(9000, 3649) << 1800 << QSize(9000, 3650) << 6975 << 2480;
    QTest::newRow("no room for the item list") << QSize(3650, 5000) << 3500 << QSize(3650, 5000) << 0 << 3830;
    QTest::newRow("pane at its right stop") << QSize(12000, 8000) << 7450 << QSize(12000, 8000) << 4325 << 6830;
}

void tst_Layout::windowRules()
{
    QFETCH(QSize, window);
    QFETCH(int, listViewLeft);
    QFETCH(QSize, expectedWindow);
    QFETCH(int, listViewWidth);
    QFETCH(int, listViewHeight);
    const WindowLayoutTwips layout = LayoutWindow(window, 270, listViewLeft);
    QCOMPARE(layout.window, expectedWindow);
    QCOMPARE(layout.listViewWidth, listViewWidth);
    QCOMPARE(layout.listViewHeight, listViewHeight);
    QCOMPARE(layout.paneHeight, listViewHeight);
}

void tst_Layout::paneRules_data()
{
    QTest::addColumn<QSize>("pane");
    QTest::addColumn<int>("list1Width");
    QTest::addColumn<int>("list1Height");
    QTest::addColumn<int>("handleLeft");
    QTest::newRow("designed pane") << QSize(1800, 6105) << 1575 << 6130 << 1700;
    QTest::newRow("left stop: List1 775") << QSize(1000, 5400) << 775 << 5425 << 900;
    QTest::newRow("right stop") << QSize(7450, 5400) << 7225 << 5425 << 7350;
}

void tst_Layout::paneRules()
{
    QFETCH(QSize, pane);
    QFETCH(int, list1Width);
    QFETCH(int, list1Height);
    QFETCH(int, handleLeft);
    const PaneLayoutTwips layout = LayoutPane(pane, 100);
    QCOMPARE(layout.list1Width, list1Width);
    QCOMPARE(layout.list1Height, list1Height);
    QCOMPARE(layout.handleLeft, handleLeft);
}

void tst_Layout::splitterRules_data()
{
    QTest::addColumn<int>("cursorX");
    QTest::addColumn<double>("twipsPerPixel");
    QTest::addColumn<int>("windowLeft");
    QTest::addColumn<int>("paneWidth");
    QTest::newRow("cursor 200 px, window at 1500") << 200 << 15.0 << 1500 << 1500;
    QTest::newRow("far left stops at 1000") << 10 << 15.0 << 0 << 1000;
    QTest::newRow("left of the window stops at 1000") << 10 << 15.0 << 3000 << 1000;
    QTest::newRow("far right stops at 7450") << 2000 << 15.0 << 0 << 7450;
    QTest::newRow("a half goes to the even 1234") << 823 << 1.5 << 0 << 1234;
    QTest::newRow("an odd half goes up to the even 1236") << 823 << 1.5 << -1 << 1236;
}

void tst_Layout::splitterRules()
{
    QFETCH(int, cursorX);
    QFETCH(double, twipsPerPixel);
    QFETCH(int, windowLeft);
    QFETCH(int, paneWidth);
    QCOMPARE(SplitterPaneWidth(cursorX, twipsPerPixel, windowLeft), paneWidth);
}

void tst_Layout::progressBarRule()
{
    // The designed fourth panel and status bar give the designed bar.
    QCOMPARE(ProgressBarPlace(7600, 1440, 6300, 270), QRect(7625, 6345, 1395, 195));
}

void tst_Layout::tooSmallWindowSpringsBack()
{
    m_window->resize(40, 40);
    // 3650 twips are 243.3 pixels at 96 dots per inch: the window springs
    // back to 244 (3660 twips), never to 243 (3645, under the minimum).
    QTRY_COMPARE(m_window->frameGeometry().width(), 244);
    QTRY_COMPARE(m_window->frameGeometry().height(), 244);
    // And the layout ran for the corrected size: the item list ends 900
    // twips plus the status bar above the window's lower edge.
    const int statusTwips = PixelsToTwipsY(m_window->statusBar()->height(), m_window.get());
    QTRY_COMPARE(child("ListView1")->height(), TwipsToPixelsY(3660 - statusTwips - 900, m_window.get()));
}

void tst_Layout::splitterDrag()
{
    QWidget *handle = child("picHandle");
    auto *timer = m_window->findChild<QTimer *>(QStringLiteral("timResize"));
    QVERIFY(!timer->isActive());
    QTest::mousePress(handle, Qt::LeftButton);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 50);

    const int left = m_window->frameGeometry().left();
    // Far to the left: the pane stops at 1000 twips, List1 at 775.
    QCursor::setPos(left + 2, m_window->geometry().center().y());
    QTRY_COMPARE(m_window->paneWidthTwips(), 1000);
    QTRY_COMPARE(child("List1")->width(), TwipsToPixelsX(775, m_window.get()));
    QCOMPARE(child("ListView1")->x(), TwipsToPixelsX(1000, m_window.get()));

    // A held-still cursor changes nothing more; nor does a move up or down.
    const QRect listView = child("ListView1")->geometry();
    child("ListView1")->move(listView.topLeft() + QPoint(3, 0)); // any later change would undo this
    QCursor::setPos(QCursor::pos() + QPoint(0, 40));
    QSignalSpy ticks(timer, &QTimer::timeout);
    QTRY_VERIFY(ticks.size() >= 2); // the timer looked at the cursor twice since it moved
    QCOMPARE(child("ListView1")->geometry(), listView.translated(3, 0));
    child("ListView1")->setGeometry(listView);

    // Far to the right: 7450 twips, whatever the window's width.
    QCursor::setPos(left + 3000, m_window->geometry().center().y());
    QTRY_COMPARE(m_window->paneWidthTwips(), 7450);

    QTest::mouseRelease(handle, Qt::LeftButton);
    QVERIFY(!timer->isActive());
    m_window->resize(m_window->width() + 200, m_window->height() + 50);
    QTRY_COMPARE(child("ListView1")->x(), TwipsToPixelsX(7450, m_window.get())); // the pane keeps its width
    QCOMPARE(m_window->paneWidthTwips(), 7450);
}

void tst_Layout::progressBarFollowsFourthPanel()
{
    auto *bar = m_window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    auto *status = m_window->findChild<QStatusBar *>(QStringLiteral("StatusBar1"));
    auto *panel = m_window->findChild<QLabel *>(QStringLiteral("StatusBar1Panel4"));
    for (int grow : {0, 300}) {
        m_window->resize(m_window->width() + grow, m_window->height() + grow / 3);

        QTRY_COMPARE(bar->x(), panel->geometry().translated(status->pos()).left() + TwipsToPixelsX(25, m_window.get()));
        QCOMPARE(bar->width(), panel->width() - TwipsToPixelsX(45, m_window.get()));
        QCOMPARE(bar->y(), status->y() + TwipsToPixelsY(45, m_window.get()));
    }
    QVERIFY(bar->parentWidget() == m_window.get()); // laid over the status bar, not inside it
}

void tst_Layout::designedOuterSizeCentred()
{
    // 9360 x 6570 twips are 624 x 438 pixels at 96 dots per inch, frame
    // included, and the frame is centred on the screen.
    QCOMPARE(m_window->logicalDpiX(), 96);
    QCOMPARE(m_window->frameGeometry().size(), QSize(624, 438));
    const QPoint centre = m_window->screen()->availableGeometry().center();
    QVERIFY(qAbs(m_window->frameGeometry().center().x() - centre.x()) <= 1);
    QVERIFY(qAbs(m_window->frameGeometry().center().y() - centre.y()) <= 1);
}

void tst_Layout::firstLayoutEqualsLaterLayout()
{
    const QRect listView = child("ListView1")->geometry();
    const QRect pane = child("picPlane")->geometry();
    const QRect status = m_window->statusBar()->geometry();
    // The item list's lower edge keeps the designed distance to the status
    // bar from the first show on: 900 twips of the outer height less the
    // 120-twip top and the frame, menu bar and status bar.
    QCOMPARE(listView.height(), TwipsToPixelsY(6570 - PixelsToTwipsY(status.height(), m_window.get()) - 900,
                                               m_window.get()));
    const QSize size = m_window->size();
    m_window->resize(size + QSize(40, 30));
    QTRY_COMPARE(child("ListView1")->width(), listView.width() + 40);
    m_window->resize(size);
    QTRY_COMPARE(child("ListView1")->geometry(), listView);
    QCOMPARE(child("picPlane")->geometry(), pane);
    QCOMPARE(m_window->statusBar()->geometry(), status);
}

void tst_Layout::narrowestWindow()
{
    // The window can be made exactly as narrow as its minimum: the status
    // bar's panels give way.
    const QSize frame = m_window->frameGeometry().size() - m_window->size();
    m_window->resize(QSize(244, 300) - frame);
    QTRY_COMPARE(m_window->frameGeometry().width(), 244);
    QCOMPARE(m_window->frameGeometry().height(), 300);
    QVERIFY(m_window->statusBar()->width() <= 244);
}

void tst_Layout::statusTextsFitTheDesignedWindow()
{
    // What a listing of 48 pictures shows while it runs, then after a click.
    const QStringList running = {QStringLiteral("Loading images from database... Press ESC to Cancel"), QString(),
                                 QStringLiteral("  Loading 10 of 48  ")};
    const QStringList clicked = {QStringLiteral("IMG_20260614_183045.jpg"), QStringLiteral("4032 x 3024 (3.21 MB)"),
                                 QStringLiteral("34 of 48 images")};
    for (const QStringList &texts : {running, clicked}) {
        for (int i = 0; i < 3; ++i)
            m_window->setPanelText(i + 1, texts[i]);
        for (int i = 0; i < 3; ++i) {
            auto *panel = m_window->findChild<StatusPanel *>(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
            QTRY_COMPARE(panel->displayedText(), texts[i]);
            QCOMPARE(panel->toolTip(), QString());
        }
    }
}

void tst_Layout::statusTextCutInTheMiddleWhenNarrow()
{
    const QString text = QStringLiteral("Loading images from database... Press ESC to Cancel");
    m_window->setPanelText(1, text);
    m_window->resize(300, 300);
    auto *panel = m_window->findChild<StatusPanel *>(QStringLiteral("StatusBar1Panel1"));
    QTRY_VERIFY(panel->displayedText() != text);
    const QString shown = panel->displayedText();
    QVERIFY2(shown.startsWith(QLatin1String("Load")) && shown.endsWith(QLatin1String("ncel")) && shown.contains(QChar(0x2026)),
             qPrintable(shown));
    QCOMPARE(panel->toolTip(), text);
}

void tst_Layout::textSetRightAfterAnotherGetsItsRoom()
{
    // A listing sets a text per row, faster than the panel shows them; the
    // last one still gets its room and is shown whole.
    auto *panel = m_window->findChild<StatusPanel *>(QStringLiteral("StatusBar1Panel3"));
    m_window->setPanelText(3, QStringLiteral("  Loading 1 of 100000  "));
    QCoreApplication::processEvents(); // the status bar gives it its room
    const QString last = QStringLiteral("  Loading 100000 of 100000: the last row of a long listing  ");
    m_window->setPanelText(3, last);
    QCOMPARE(m_window->panelText(3), last);
    QTRY_COMPARE(panel->displayedText(), last);
    QCOMPARE(panel->toolTip(), QString());
}

void tst_Layout::progressBarIsFlat()
{
    // Flat and borderless: at 0 the bar shows nothing but what lies under it,
    // no frame line at its edges.
    auto *bar = m_window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    bar->setValue(0);
    const QImage image = bar->grab().toImage();
    const QRgb corner = image.pixel(0, 0);
    const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
    QCOMPARE(corner, middle);
    QCOMPARE(image.pixel(image.width() - 1, image.height() - 1), middle);
}

void tst_Layout::statusBarEndsInItsFourthPanel()
{
    // The status bar holds its four panels and nothing else: no size grip in
    // its corner, where the fourth panel with the progress bar ends; a drag
    // from that corner does not size the window.
    auto *status = m_window->findChild<QStatusBar *>(QStringLiteral("StatusBar1"));
    auto *panel = m_window->findChild<QLabel *>(QStringLiteral("StatusBar1Panel4"));
    const QPoint corner(status->width() - 2, status->height() / 2);
    for (QWidget *under = status->childAt(corner); under; under = under->parentWidget()) {
        QVERIFY2(!qobject_cast<QSizeGrip *>(under), "a size grip in the status bar's corner");
        if (under == status)
            break;
    }
    for (const QSizeGrip *grip : m_window->findChildren<QSizeGrip *>())
        QVERIFY(!grip->isVisible());
    const int gap = status->width() - panel->geometry().right();
    QVERIFY2(gap < 8, qPrintable(QStringLiteral("%1 pixels right of the fourth panel").arg(gap)));

    // Pressed, moved and let go as the system delivers them to the window,
    // which gives them to whatever lies at the point.
    const QSize before = m_window->size();
    const QPoint from = status->mapTo(m_window.get(), QPoint(status->width() - 3, status->height() - 3));
    QWindow *window = m_window->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, from + QPoint(20, 15));
    QTest::mouseMove(window, from + QPoint(40, 30));
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(40, 30));
    QCOMPARE(m_window->size(), before);
}

QTEST_MAIN(tst_Layout)
#include "tst_layout.moc"
