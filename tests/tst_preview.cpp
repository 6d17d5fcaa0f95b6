#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "ui/main/ItemListView.h"
#include "ui/viewers/frmPreview.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using Kind = ScriptedPrompts::Kind;

// The preview decodes its picture on another thread: the window handles the
// user's clicks while a slow picture decodes, the preview shows when it is
// there, and closing a window meanwhile harms nothing. The slow picture is a
// metafile whose helper waits for the test's word before it draws (a script
// standing in for the helper, then running the build's own); and a JPEG of
// more scans than any encoder writes is refused in the preview with that
// reason.
class tst_Preview : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowGoesOnWhileThePictureDecodes_data();
    void windowGoesOnWhileThePictureDecodes();
    void closedBeforeTheDecodeEnds_data();
    void closedBeforeTheDecodeEnds();
    void tooManyScansRefusedInPreview();
    void escapeClosesThePreview_data();
    void escapeClosesThePreview();

private:
    // Records "slow.wmf" (drawn once release() is called) and "quick.jpg",
    // and the window in the Details view (no thumbnails drawn) listing both.
    void openWithSlowPicture(bool multiPreview);
    void release() { WriteFile(m_go, "go"); }
    void chooseAllImages();
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    int rowOf(const QString &title) const { return RowTitles(*listView1()).indexOf(title); }
    void previewRow(const QString &how, const QString &title);

    QByteArray m_realHelper;
    std::unique_ptr<QTemporaryDir> m_scripts;
    QString m_go;
};

void tst_Preview::initTestCase()
{
    m_realHelper = qgetenv("VELMORO_METAFILE_HELPER");
    QVERIFY2(!m_realHelper.isEmpty(), "run by ctest, which names the build's helper");
}

void tst_Preview::init()
{
    startWindowFixture();
    m_scripts = std::make_unique<QTemporaryDir>();
    m_go = m_scripts->filePath(QStringLiteral("go"));
    qputenv("VELMORO_METAFILE_HELPER", m_realHelper);
}

void tst_Preview::cleanup()
{
    release();
    // Decodes still running end before the next test's folder is made.
    QThreadPool::globalInstance()->waitForDone();
    endWindowFixture();
    qputenv("VELMORO_METAFILE_HELPER", m_realHelper);
}

void tst_Preview::chooseAllImages()
{
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("All images"), Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    QTRY_COMPARE(listView1()->rowCount(), 2);
}

void tst_Preview::openWithSlowPicture(bool multiPreview)
{
    // The caller has skipped without the corpus: a skip here would end only
    // this function, and the test would go on without a window.
    const QString wmf = CorpusPath(QStringLiteral("wmf/libwmf-2doorvan.wmf"));
    QVERIFY(!wmf.isEmpty());
    AddRecord(catalog(), QStringLiteral("slow.wmf"), QStringLiteral("drawings"), ReadFile(wmf));
    AddRecord(catalog(), QStringLiteral("quick.jpg"), QStringLiteral("photos"), MakePicture(QString(), QSize(40, 30), 1));
    const QString script = m_scripts->filePath(QStringLiteral("helper.sh"));
    WriteFile(script, "#!/bin/sh\nwhile [ ! -e '" + QFile::encodeName(m_go) + "' ]; do sleep 0.02; done\nexec '"
                          + m_realHelper + "' \"$@\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("VELMORO_METAFILE_HELPER", QFile::encodeName(script));
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")},
                        {"MultiPreview", multiPreview ? QStringLiteral("True") : QStringLiteral("False")}},
                       QSize(900, 600), true, true));
    chooseAllImages();
}

void tst_Preview::previewRow(const QString &how, const QString &title)
{
    const int row = rowOf(title);
    QVERIFY(row >= 0);
    if (how == QLatin1String("double-click"))
        DoubleClickRow(*listView1(), row);
    else
        QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), row, "mnuPreview"));
}

void tst_Preview::windowGoesOnWhileThePictureDecodes_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("double-click") << QStringLiteral("double-click");
    QTest::newRow("context menu") << QStringLiteral("mnuPreview");
}

// While the slow picture decodes, a click on the other row is handled (its
// title in panel 1) and no preview is there yet; once the helper draws, the
// preview shows the metafile at its natural size (318 x 116).
void tst_Preview::windowGoesOnWhileThePictureDecodes()
{
    QFETCH(QString, how);
    if (CorpusPath(QStringLiteral("wmf/libwmf-2doorvan.wmf")).isEmpty())
        QSKIP("the shared picture corpus is not here");
    openWithSlowPicture(false);
    if (QTest::currentTestFailed())
        return;
    previewRow(how, QStringLiteral("slow.wmf"));
    ClickRow(*listView1(), rowOf(QStringLiteral("quick.jpg")));
    QTRY_COMPARE(m_window->panelText(1), QStringLiteral("quick.jpg"));
    QVERIFY(OpenPreviews().isEmpty());
    release();
    QTRY_COMPARE(OpenPreviews().size(), 1);
    QCOMPARE(OpenPreviews().first()->windowTitle(), QStringLiteral("slow.wmf"));
    QCOMPARE(OpenPreviews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(318, 116));
    QVERIFY(m_prompts->calls.isEmpty());
}

void tst_Preview::closedBeforeTheDecodeEnds_data()
{
    QTest::addColumn<QString>("closed");
    QTest::newRow("the preview window") << QStringLiteral("preview");
    QTest::newRow("the main window") << QStringLiteral("main");
    QTest::newRow("neither, a later preview asked") << QStringLiteral("none");
}

// The shared preview shows the quick picture; the slow one is asked for,
// and before it decodes the user closes the preview (which then comes back
// with the slow picture: it was asked for), or the main window (nothing
// comes, nothing breaks), or asks for the quick picture again (which stays:
// the slow one, asked earlier, is dropped).
void tst_Preview::closedBeforeTheDecodeEnds()
{
    QFETCH(QString, closed);
    if (CorpusPath(QStringLiteral("wmf/libwmf-2doorvan.wmf")).isEmpty())
        QSKIP("the shared picture corpus is not here");
    openWithSlowPicture(false);
    if (QTest::currentTestFailed())
        return;
    previewRow(QStringLiteral("double-click"), QStringLiteral("quick.jpg"));
    QTRY_COMPARE(OpenPreviews().size(), 1);
    frmPreview *preview = OpenPreviews().first();
    QCOMPARE(preview->windowTitle(), QStringLiteral("quick.jpg"));
    previewRow(QStringLiteral("double-click"), QStringLiteral("slow.wmf"));
    if (closed == QLatin1String("preview")) {
        QVERIFY(preview->close());
        QVERIFY(OpenPreviews().isEmpty());
        release();
        QTRY_COMPARE(OpenPreviews().size(), 1);
        QCOMPARE(OpenPreviews().first()->windowTitle(), QStringLiteral("slow.wmf"));
        QCOMPARE(OpenPreviews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(318, 116));
    } else if (closed == QLatin1String("main")) {
        m_window.reset();
        release();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(OpenPreviews().isEmpty());
    } else {
        previewRow(QStringLiteral("double-click"), QStringLiteral("quick.jpg"));
        release();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(OpenPreviews().size(), 1);
        QCOMPARE(OpenPreviews().first()->windowTitle(), QStringLiteral("quick.jpg"));
        QCOMPARE(OpenPreviews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(40, 30));
    }
    QVERIFY(m_prompts->calls.isEmpty());
}

namespace {

// A progressive JPEG (Qt's writer: libjpeg's simple progression, ten scans
// for colour) whose first scan is repeated after itself up to 20,000 scans.
QByteArray scanBomb()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(200, 120, 40));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(picture))
        return {};
    const QByteArray sos("\xff\xda", 2);
    const qsizetype first = jpeg.indexOf(sos);
    const qsizetype second = jpeg.indexOf(sos, first + 2);
    if (first < 0 || second < 0)
        return {};
    return jpeg.left(second) + jpeg.mid(first, second - first).repeated(20000 - 10) + jpeg.mid(second);
}

} // namespace

// A double-click on a JPEG of 20,000 scans: no preview, and the message
// names the reason.
void tst_Preview::tooManyScansRefusedInPreview()
{
    const QByteArray bomb = scanBomb();
    QVERIFY(!bomb.isEmpty());
    AddRecord(catalog(), QStringLiteral("bomb.jpg"), QStringLiteral("photos"), bomb);
    AddRecord(catalog(), QStringLiteral("quick.jpg"), QStringLiteral("photos"), MakePicture(QString(), QSize(40, 30), 1));
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}, {"MultiPreview", QStringLiteral("False")}}, QSize(900, 600),
                       true, true));
    chooseAllImages();
    previewRow(QStringLiteral("double-click"), QStringLiteral("bomb.jpg"));
    QTRY_COMPARE(m_prompts->callsOf(Kind::Message).size(), 1);
    const auto message = m_prompts->callsOf(Kind::Message).first();
    QCOMPARE(message.text, QStringLiteral("The picture bomb.jpg cannot be shown. Its stored file has more than 500 "
                                          "scans, more than any JPEG encoder writes."));
    QCOMPARE(message.icon, Prompts::Icon::Exclamation);
    QVERIFY(OpenPreviews().isEmpty());
}

void tst_Preview::escapeClosesThePreview_data()
{
    QTest::addColumn<bool>("multiPreview");
    QTest::newRow("the shared preview") << false;
    QTest::newRow("a preview of its own") << true;
}

void tst_Preview::escapeClosesThePreview()
{
    QFETCH(bool, multiPreview);
    AddRecord(catalog(), QStringLiteral("quick.jpg"), QStringLiteral("photos"), MakePicture(QString(), QSize(40, 30), 1));
    AddRecord(catalog(), QStringLiteral("other.jpg"), QStringLiteral("photos"), MakePicture(QString(), QSize(30, 40), 2));
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")},
                        {"MultiPreview", multiPreview ? QStringLiteral("True") : QStringLiteral("False")}},
                       QSize(900, 600), true, true));
    chooseAllImages();
    previewRow(QStringLiteral("double-click"), QStringLiteral("quick.jpg"));
    QTRY_COMPARE(OpenPreviews().size(), 1);
    frmPreview *preview = OpenPreviews().first();
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));
    // Other keys, and Esc with Shift held, leave it open.
    QTest::keyClick(preview, Qt::Key_Space);
    QTest::keyClick(preview, Qt::Key_Escape, Qt::ShiftModifier);
    QCOMPARE(OpenPreviews().size(), 1);
    QTest::keyClick(preview, Qt::Key_Escape);
    QTRY_VERIFY(OpenPreviews().isEmpty());
    QVERIFY(m_window->isVisible()); // only the preview goes
}

QTEST_MAIN(tst_Preview)
#include "tst_preview.moc"
