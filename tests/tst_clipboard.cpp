#include "ItemListDriver.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "ui/main/ItemListView.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTest>

// A picture copied in the window and pasted by another program: xclip on a
// real X display (the offscreen platform has no clipboard another program
// can read). Runs under tests/x11/run-on-display.sh.
class tst_Clipboard : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void anotherProgramPastesWhatItWants_data();
    void anotherProgramPastesWhatItWants();

private:
    // What xclip pastes from the clipboard as target; the window keeps
    // handling events meanwhile, since it is the one that answers.
    QByteArray paste(const QString &target);
};

void tst_Clipboard::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void tst_Clipboard::init()
{
    startWindowFixture();
}

void tst_Clipboard::cleanup()
{
    endWindowFixture();
}

QByteArray tst_Clipboard::paste(const QString &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                          target, QStringLiteral("-o")});
    if (!xclip.waitForStarted())
        return "xclip did not start";
    // Not waitForFinished: it would stop this program's events, and with
    // them the answer xclip waits for.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 30000))
        return "xclip did not end";
    return xclip.readAllStandardOutput();
}

void tst_Clipboard::anotherProgramPastesWhatItWants_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ownType");
    QTest::addColumn<QImage>("pixels"); // what the PNG copy must hold; null: not checked here

    QImage bitmap(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            bitmap.setPixel(x, y, qRgb(x * 6, y * 11, (x * y) % 256));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    bitmap.save(&buffer, "BMP");
    QTest::newRow("BMP") << bmp << QStringLiteral("image/bmp") << bitmap;
    QTest::newRow("JPEG") << MakePicture(QString(), QSize(64, 48), 3) << QStringLiteral("image/jpeg") << QImage();
    const QString gif = QString::fromLocal8Bit(VELMORO_CORPUS) + QStringLiteral("/gif/gdkpixbuf-gts-interlace.gif");
    QFile file(gif);
    if (file.open(QIODevice::ReadOnly))
        QTest::newRow("GIF") << file.readAll() << QStringLiteral("image/gif") << QImage();
}

void tst_Clipboard::anotherProgramPastesWhatItWants()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ownType);
    QFETCH(QImage, pixels);
    AddRecord(catalog(), QStringLiteral("pic"), QStringLiteral("a"), bytes);
    QVERIFY(openWindow({{"ListView", QString::number(ItemListView::Details)}}, QSize(), true, true));
    m_window->findChild<QAction *>(QStringLiteral("mnuRefresh"))->trigger();
    auto *items = m_window->findChild<ItemListView *>(QStringLiteral("ListView1"));
    QCOMPARE(items->rowCount(), 1);
    ClickRow(*items, 0);
    QVERIFY(ChooseFromContextMenu(m_window.get(), *items, 0, "mnuClipboard"));
    QTRY_COMPARE(m_window->panelText(1), QStringLiteral("pic copied to clipboard"));

    // The picture is offered as its own bytes and as one lossless copy, not
    // under every image type Qt can write.
    QStringList images;
    for (const QByteArray &target : paste(QStringLiteral("TARGETS")).split('\n'))
        if (target.startsWith("image/"))
            images << QString::fromLatin1(target);
    images.sort();
    QStringList expected{ownType, QStringLiteral("image/png")};
    expected.sort();
    QCOMPARE(images, expected);
    // The own bytes are the stored file, byte for byte.
    QCOMPARE(paste(ownType), bytes);
    // The lossless copy is a PNG of the picture's pixels.
    const QByteArray png = paste(QStringLiteral("image/png"));
    QVERIFY(png.startsWith("\x89PNG"));
    const QImage pasted = QImage::fromData(png, "PNG");
    QCOMPARE(pasted.size(), QImage::fromData(bytes).size());
    if (!pixels.isNull())
        QCOMPARE(pasted.convertToFormat(QImage::Format_RGB32), pixels);
}

QTEST_MAIN(tst_Clipboard)
#include "tst_clipboard.moc"
