#include "WindowFixture.h"

#include <QGuiApplication>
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
};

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
    endWindowFixture();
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

QTEST_MAIN(tst_Placement)
#include "tst_placement.moc"
