#include "ItemListDriver.h"
#include "WindowFixture.h"
#include "ui/main/ItemListView.h"
#include "ui/viewers/frmPreview.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// Which window is in front under a real window manager (openbox on a virtual
// X display, tests/x11/run-on-display.sh): the user clicks with the real
// pointer (xdotool, through the X server, as a mouse would), and the order
// is the one the manager keeps (the root window's
// _NET_CLIENT_LIST_STACKING, read with xprop), not what Qt believes.
class tst_Stacking : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindowComesInFrontOfAPreview_data();
    void mainWindowComesInFrontOfAPreview();

private:
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
};

namespace {

// The managed windows, bottom to top; empty when xprop fails.
QList<WId> StackingOrder()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(10000) || xprop.exitStatus() != QProcess::NormalExit || xprop.exitCode() != 0)
        return {};
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400007, 0x600003"
    QList<WId> order;
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
    for (const QRegularExpressionMatch &id : QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(text))
        order << WId(id.captured().toULongLong(nullptr, 16));
    return order;
}

// True when window a is above window b in the manager's order.
bool Above(const QWidget &a, const QWidget &b)
{
    const QList<WId> order = StackingOrder();
    const qsizetype ia = order.indexOf(a.winId());
    const qsizetype ib = order.indexOf(b.winId());
    return ia >= 0 && ib >= 0 && ia > ib;
}

// A press and release of the left button at global, by the X server's
// pointer.
bool RealClick(QPoint global)
{
    QProcess xdotool;
    // (No --sync: it waits for ever when the pointer is there already. The
    // server takes the move and the click in the order they are sent.)
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()), QStringLiteral("click"),
                                              QStringLiteral("1")});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

} // namespace

void tst_Stacking::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const char *tool : {"xprop", "xdotool"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is not installed (make deps installs it)").arg(QLatin1String(tool))));
}

void tst_Stacking::init()
{
    startWindowFixture();
}

void tst_Stacking::cleanup()
{
    endWindowFixture();
}

void tst_Stacking::mainWindowComesInFrontOfAPreview_data()
{
    QTest::addColumn<bool>("multiPreview");
    QTest::newRow("the shared preview") << false;
    QTest::newRow("a preview of its own") << true;
}

void tst_Stacking::mainWindowComesInFrontOfAPreview()
{
    QFETCH(bool, multiPreview);
    AddRecord(catalog(), QStringLiteral("wide.jpg"), QStringLiteral("photos"), MakePicture(QString(), QSize(40, 30), 1));
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")},
                        {"MultiPreview", multiPreview ? QStringLiteral("True") : QStringLiteral("False")}},
                       QSize(), true, true));
    QTRY_VERIFY(m_window->frameGeometry() != m_window->geometry());
    auto *list1 = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    const QList<QListWidgetItem *> all = list1->findItems(QStringLiteral("All images"), Qt::MatchExactly);
    QVERIFY(!all.isEmpty());
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualItemRect(all.first()).center());
    QTRY_COMPARE(listView1()->rowCount(), 1);

    DoubleClickRow(*listView1(), 0);
    QTRY_COMPARE(OpenPreviews().size(), 1);
    frmPreview *preview = OpenPreviews().first();
    QVERIFY(QTest::qWaitForWindowActive(preview));
    QTRY_VERIFY(Above(*preview, *m_window)); // it opens in front

    // A click on the main window's title bar, left of its middle (the
    // preview lies over the middle of the screen, lower down; the window's
    // icon is at the bar's far left).
    const QRect frame = m_window->frameGeometry();
    const QPoint titleBar(frame.left() + 100, (frame.top() + m_window->geometry().top()) / 2);
    QVERIFY(!preview->frameGeometry().contains(titleBar));
    QVERIFY(RealClick(titleBar));
    QTRY_VERIFY(m_window->isActiveWindow());
    QTRY_VERIFY(Above(*m_window, *preview));
    QVERIFY(preview->isVisible()); // behind, not gone
}

QTEST_MAIN(tst_Stacking)
#include "tst_stacking.moc"
