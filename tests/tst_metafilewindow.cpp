#include "app/AppPaths.h"
#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "ui/viewers/frmPreview.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTest>

using Kind = ScriptedPrompts::Kind;

// Metafiles in the window: their thumbnails in the listing, the preview at
// their natural size, and the clipboard that takes bitmaps only; driven
// with clicks on the item list of a real main window over a real catalog.
class tst_MetafileWindow : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void thumbnailsDrawn();
    void previewAtNaturalSize_data();
    void previewAtNaturalSize();
    void clipboardRefusesMetafiles_data();
    void clipboardRefusesMetafiles();
    void brokenMetafileHarmsNothing();

private:
    bool addCorpusRecord(const char *relative, const QString &title);
    void openWindow(int viewMode);
    void chooseCategory(const QString &text);
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
};

void tst_MetafileWindow::init()
{
    startWindowFixture();
}

void tst_MetafileWindow::cleanup()
{
    endWindowFixture();
}

bool tst_MetafileWindow::addCorpusRecord(const char *relative, const QString &title)
{
    const QString path = CorpusPath(QLatin1String(relative));
    if (path.isEmpty())
        return false;
    AddRecord(m_dir->catalog(), title, QStringLiteral("drawings"), ReadFile(path));
    return true;
}

void tst_MetafileWindow::openWindow(int viewMode)
{
    QVERIFY(WindowFixture::openWindow({{"ListView", QString::number(viewMode)}, {"MultiPreview", QStringLiteral("False")}},
                                      QSize(900, 600), true, true));
}

void tst_MetafileWindow::chooseCategory(const QString &text)
{
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    QTRY_COMPARE(listView1()->rowCount(), int(CatalogTitles(m_dir->catalog()).size()));
}

#define SKIP_WITHOUT_CORPUS(ok)                                                                                        \
    if (!(ok))                                                                                                         \
    QSKIP("the shared picture corpus is not here")

// Listing in the Thumbnails view draws each metafile, fitted into the
// 100 x 100 thumbnail with white bands.
void tst_MetafileWindow::thumbnailsDrawn()
{
    SKIP_WITHOUT_CORPUS(addCorpusRecord("wmf/libwmf-2doorvan.wmf", QStringLiteral("van.wmf")));
    SKIP_WITHOUT_CORPUS(addCorpusRecord("emf/lo-TestLinearGradient.emf", QStringLiteral("gradient.emf")));
    openWindow(0);
    chooseCategory(QStringLiteral("drawings"));
    QCOMPARE(RowTitles(*listView1()), (QStringList{QStringLiteral("van.wmf"), QStringLiteral("gradient.emf")}));
    for (int row = 0; row < 2; ++row) {
        QVERIFY2(listView1()->iconIndex(row) > 0, "a row without its thumbnail");
        const QImage thumb = listView1()->largeIconList()->picture(listView1()->iconIndex(row)).toImage();
        QCOMPARE(thumb.size(), QSize(100, 100));
        QSet<QRgb> colours;
        for (int y = 0; y < thumb.height(); ++y)
            for (int x = 0; x < thumb.width(); ++x)
                colours.insert(thumb.pixel(x, y) | 0xFF000000u);
        QVERIFY2(colours.size() > 1, "the thumbnail is all one colour");
        // Both are wider than high (318 x 116, 576 x 288): the band above is white.
        QCOMPARE(thumb.pixel(50, 0) | 0xFF000000u, qRgb(255, 255, 255));
    }
    QVERIFY(m_prompts->calls.isEmpty());
}

void tst_MetafileWindow::previewAtNaturalSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("natural");
    // Placeable header: 1905 x 692 units at 575 an inch.
    QTest::newRow("WMF") << QStringLiteral("wmf/libwmf-2doorvan.wmf") << QSize(318, 116);
    // Frame 15232 x 7610 hundredths of a millimetre.
    QTest::newRow("EMF") << QStringLiteral("emf/lo-TestLinearGradient.emf") << QSize(576, 288);
}

// A double-click on the row opens the preview with the metafile drawn at
// its natural size; the temporary picture file is gone.
void tst_MetafileWindow::previewAtNaturalSize()
{
    QFETCH(QString, file);
    QFETCH(QSize, natural);
    SKIP_WITHOUT_CORPUS(addCorpusRecord(qPrintable(file), QStringLiteral("drawing")));
    openWindow(3);
    chooseCategory(QStringLiteral("drawings"));
    DoubleClickRow(*listView1(), 0);
    QTRY_COMPARE(OpenPreviews().size(), 1);
    frmPreview *preview = OpenPreviews().first();
    QCOMPARE(preview->windowTitle(), QStringLiteral("drawing"));
    auto *picture = preview->findChild<QLabel *>(QStringLiteral("Picture1"));
    QCOMPARE(picture->size(), natural);
    QCOMPARE(picture->pixmap().size(), natural);
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
    QVERIFY(m_prompts->calls.isEmpty());
}

void tst_MetafileWindow::clipboardRefusesMetafiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("WMF") << QStringLiteral("wmf/libwmf-2doorvan.wmf");
    QTest::newRow("EMF") << QStringLiteral("emf/lo-TestLinearGradient.emf");
}

// Copy to Clipboard from the context menu: a metafile is no bitmap, so the
// " Clipboard Error" box comes and the clipboard keeps what it held.
void tst_MetafileWindow::clipboardRefusesMetafiles()
{
    QFETCH(QString, file);
    SKIP_WITHOUT_CORPUS(addCorpusRecord(qPrintable(file), QStringLiteral("drawing")));
    openWindow(3);
    chooseCategory(QStringLiteral("drawings"));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 0, "mnuClipboard"));
    // A metafile is no bitmap: the clipboard refuses it and keeps its text.
    QTRY_COMPARE(m_prompts->callsOf(Kind::Message).size(), 1);
    const auto message = m_prompts->callsOf(Kind::Message).first();
    QCOMPARE(message.title, QStringLiteral(" Clipboard Error"));
    QCOMPARE(message.icon, Prompts::Icon::Exclamation);
    QCOMPARE(message.text, QStringLiteral("Cannot copy selected image to clipboard.\r\n\r\nWrong image type."));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

// A crafted metafile in the catalog (an EMF whose header promises more than
// the file holds, one of libreoffice's crash cases) is listed without a
// thumbnail and previewed without harm: the window goes on.
void tst_MetafileWindow::brokenMetafileHarmsNothing()
{
    SKIP_WITHOUT_CORPUS(addCorpusRecord("malformed/lo-fail-crash-2.emf", QStringLiteral("crash.emf")));
    SKIP_WITHOUT_CORPUS(addCorpusRecord("malformed/lo-fail-facename-1.wmf", QStringLiteral("facename.wmf")));
    SKIP_WITHOUT_CORPUS(addCorpusRecord("wmf/lo-TestRoundRect.wmf", QStringLiteral("round.wmf")));
    openWindow(0);
    chooseCategory(QStringLiteral("drawings"));
    QCOMPARE(RowTitles(*listView1()).size(), 3);
    for (int row = 0; row < 2; ++row) {
        DoubleClickRow(*listView1(), row);
        QVERIFY(m_window->isVisible());
    }
    // The sound one still shows, at 400 x 293 units at 320 an inch.
    DoubleClickRow(*listView1(), 2);
    QTRY_VERIFY(!OpenPreviews().isEmpty());
    QTRY_COMPARE(OpenPreviews().first()->windowTitle(), QStringLiteral("round.wmf"));
    QCOMPARE(OpenPreviews().first()->findChild<QLabel *>(QStringLiteral("Picture1"))->size(), QSize(120, 88));
}

QTEST_MAIN(tst_MetafileWindow)
#include "tst_metafilewindow.moc"
