#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

// The item listing in the main window under the offscreen platform, on real
// catalogs with real pictures.
class tst_Listing : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listsAllAndOneCategory();
    void categoryNamedAllImages();
    void categoriesIgnoreCase();
    void refreshWithNothingSelectedListsOnce();
    void loadingTextKeepsItsBlanks();
    void emptyCatalog();
    void escStopsAfterTheRowItWasHandledIn_data();
    void escStopsAfterTheRowItWasHandledIn();
    void newerListingWins_data();
    void newerListingWins();
    void thumbnailsAndTemporaryFiles_data();
    void thumbnailsAndTemporaryFiles();
    void pictureThatDoesNotDecodeKeepsItsRow();
    void eachRowGetsItsOwnThumbnail_data();
    void eachRowGetsItsOwnThumbnail();
    void thumbnailsAreOnScreenWhileListing();
    void thumbnailCellsShareOneSize();
    void viewsKeepOrRefillRows();
    void closingDuringListingCompactsAfterIt();
    void catalogGoneWhileRunning();
    void vanishedRowsAreLeftOut_data();
    void vanishedRowsAreLeftOut();
    void damagedPicturesAreToldOnce();
    void rowTextsInTheDetailsView_data();
    void rowTextsInTheDetailsView();

private:
    void makeWindow(int viewMode = ItemListView::Details);
    QString catalog() const { return m_dir->catalog(); }
    QListWidget *list1() const { return m_window->findChild<QListWidget *>(QStringLiteral("List1")); }
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QProgressBar *progress() const { return m_window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")); }
    QStringList rows() const;
    void choose(const QString &category);
    // Adds pictures (real JPEG bytes) to the catalog: count in category.
    void addPictures(const QString &category, int count, const QString &prefix);

    int m_seed = 0;
};

void tst_Listing::init()
{
    startWindowFixture();
}

void tst_Listing::cleanup()
{
    endWindowFixture();
}

void tst_Listing::makeWindow(int viewMode)
{
    QVERIFY(openWindow({{"ListView", QString::number(viewMode)}}));
}

QStringList tst_Listing::rows() const
{
    QStringList titles;
    for (int r = 0; r < listView1()->rowCount(); ++r)
        titles << listView1()->text(r);
    return titles;
}

void tst_Listing::choose(const QString &category)
{
    const auto found = list1()->findItems(category, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, list1()->visualItemRect(found.first()).center());
}

void tst_Listing::addPictures(const QString &category, int count, const QString &prefix)
{
    for (int i = 0; i < count; ++i)
        AddRecord(catalog(), QStringLiteral("%1%2.jpg").arg(prefix).arg(i), category,
                  MakePicture(QString(), QSize(64, 48), ++m_seed));
}

void tst_Listing::listsAllAndOneCategory()
{
    addPictures(QStringLiteral("a"), 2, QStringLiteral("a"));
    addPictures(QStringLiteral("b"), 1, QStringLiteral("b"));
    makeWindow();
    auto *tools = m_window->findChild<QMenu *>(QStringLiteral("mnuTools"));
    QVERIFY(!tools->menuAction()->isVisible());

    choose(QStringLiteral("All images"));
    QCOMPARE(rows(), (QStringList{"a0.jpg", "a1.jpg", "b0.jpg"}));
    QCOMPARE(listView1()->text(0, ItemListView::DimensionsColumn), QStringLiteral("640 x 480"));
    QCOMPARE(listView1()->text(0, ItemListView::TypeColumn), QStringLiteral("jpg"));
    QVERIFY(listView1()->text(0, ItemListView::SizeColumn).endsWith(QLatin1String(" Bytes"))
            || listView1()->text(0, ItemListView::SizeColumn).endsWith(QLatin1String(" KB")));
    QCOMPARE(m_window->panelText(1), QString());
    QCOMPARE(m_window->panelText(2), QString());
    QCOMPARE(m_window->panelText(3), QStringLiteral("3 images"));
    QCOMPARE(progress()->value(), 0);
    QCOMPARE(progress()->maximum(), 3);
    QVERIFY(tools->menuAction()->isVisible());
    QVERIFY(m_window->bCancel);

    choose(QStringLiteral("a"));
    QCOMPARE(rows(), (QStringList{"a0.jpg", "a1.jpg"}));
    QCOMPARE(m_window->panelText(3), QStringLiteral("2 images"));
}

void tst_Listing::categoryNamedAllImages()
{
    addPictures(QStringLiteral("All images"), 1, QStringLiteral("x"));
    addPictures(QStringLiteral("z"), 1, QStringLiteral("z"));
    makeWindow();
    QCOMPARE(list1()->count(), 3); // "All images", then the category of that name, then "z"
    QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, list1()->visualItemRect(list1()->item(1)).center());
    QCOMPARE(rows(), (QStringList{"x0.jpg", "z0.jpg"})); // it lists every picture
}

void tst_Listing::categoriesIgnoreCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    addPictures(QStringLiteral("cats"), 1, QStringLiteral("tabby"));
    addPictures(QStringLiteral("Éclair"), 1, QStringLiteral("e"));
    addPictures(QStringLiteral("Cats"), 1, QStringLiteral("felix"));
    addPictures(QStringLiteral("E"), 1, QStringLiteral("f"));
    makeWindow();
    QLocale::setDefault(QLocale::c());
    QStringList entries;
    for (int i = 0; i < list1()->count(); ++i)
        entries << list1()->item(i)->text();
    // One entry per category whatever its case, spelt as its first picture
    // spells it, in the order of the user's language.
    QCOMPARE(entries, (QStringList{"All images", "cats", "E", "Éclair"}));
    choose(QStringLiteral("cats"));
    QCOMPARE(rows(), (QStringList{"tabby0.jpg", "felix0.jpg"}));
}

void tst_Listing::refreshWithNothingSelectedListsOnce()
{
    addPictures(QStringLiteral("a"), 3, QStringLiteral("p"));
    makeWindow();
    QSignalSpy points(m_window.get(), &frmMain::rowEventPoint);
    m_window->findChild<QAction *>(QStringLiteral("mnuRefresh"))->trigger();
    QCOMPARE(points.size(), 3); // one listing of three rows, not two
    QCOMPARE(list1()->currentRow(), 0);
    QVERIFY(list1()->item(0)->isSelected());
    QCOMPARE(rows().size(), 3);
}

// While a listing runs, panel 3 counts the rows with a blank on each side
// ("  Loading 2 of 3  "); read where the listing lets events run.
void tst_Listing::loadingTextKeepsItsBlanks()
{
    addPictures(QStringLiteral("a"), 3, QStringLiteral("p"));
    makeWindow();
    QStringList seen;
    connect(m_window.get(), &frmMain::rowEventPoint, this, [&](int) { seen << m_window->panelText(3); });
    choose(QStringLiteral("a"));
    QCOMPARE(seen.size(), 3);
    QVERIFY2(seen.contains(QStringLiteral("  Loading 1 of 3  ")), qPrintable(seen.join(QLatin1Char('|'))));
    QVERIFY2(seen.contains(QStringLiteral("  Loading 2 of 3  ")), qPrintable(seen.join(QLatin1Char('|'))));
    QCOMPARE(m_window->panelText(3), QStringLiteral("3 images"));
}

void tst_Listing::emptyCatalog()
{
    makeWindow();
    m_window->setPanelText(3, QStringLiteral("before"));
    m_window->findChild<QAction *>(QStringLiteral("mnuRefresh"))->trigger();
    QCOMPARE(rows(), QStringList());
    QVERIFY(list1()->selectedItems().isEmpty());
    QCOMPARE(m_window->panelText(1), QString());
    QCOMPARE(m_window->panelText(2), QString());
    QCOMPARE(m_window->panelText(3), QStringLiteral("before"));
    QVERIFY(!m_window->findChild<QMenu *>(QStringLiteral("mnuTools"))->menuAction()->isVisible());
}

void tst_Listing::escStopsAfterTheRowItWasHandledIn_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("k");
    QTest::newRow("first row") << 6 << 1;
    QTest::newRow("row 3 of 6") << 6 << 3;
    QTest::newRow("last row") << 6 << 6;
    // Past the first records, which are read together, into a longer run.
    QTest::newRow("row 200 of 300") << 300 << 200;
}

void tst_Listing::escStopsAfterTheRowItWasHandledIn()
{
    QFETCH(int, records);
    QFETCH(int, k);
    if (records <= 6) {
        addPictures(QStringLiteral("a"), records, QStringLiteral("p"));
    } else {
        for (int i = 0; i < records; ++i)
            AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("a"));
    }
    makeWindow();
    connect(m_window.get(), &frmMain::rowEventPoint, this, [&](int row) {
        if (row == k) // the key arrives while the listing lets events run
            QCoreApplication::postEvent(listView1()->listView(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    choose(QStringLiteral("a"));
    QCOMPARE(rows().size(), k);
    QCOMPARE(m_window->panelText(3), QStringLiteral("%1 images").arg(k));
    QCOMPARE(progress()->value(), 0);
    QCOMPARE(m_window->panelText(1), QString());
}

void tst_Listing::newerListingWins_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("another category") << "b" << QStringList{"b0.jpg", "b1.jpg"};
    QTest::newRow("a new, empty category") << "Birds" << QStringList();
    QTest::newRow("Refresh") << "refresh" << QStringList{"a0.jpg", "a1.jpg", "a2.jpg", "a3.jpg"};
}

void tst_Listing::newerListingWins()
{
    QFETCH(QString, next);
    QFETCH(QStringList, expected);
    addPictures(QStringLiteral("a"), 4, QStringLiteral("a"));
    addPictures(QStringLiteral("b"), 2, QStringLiteral("b"));
    makeWindow();
    list1()->addItem(QStringLiteral("Birds"));
    bool started = false;
    connect(m_window.get(), &frmMain::rowEventPoint, this, [&](int row) {
        if (row != 2 || started)
            return;
        started = true;
        if (next == QLatin1String("refresh"))
            m_window->findChild<QAction *>(QStringLiteral("mnuRefresh"))->trigger();
        else
            choose(next);
    });
    choose(QStringLiteral("a"));
    QVERIFY(started);
    QCOMPARE(rows(), expected);
    QCOMPARE(m_window->panelText(3), QStringLiteral("%1 images").arg(expected.size()));
    QCOMPARE(progress()->value(), 0);
}

void tst_Listing::thumbnailsAndTemporaryFiles_data()
{
    QTest::addColumn<int>("view");
    QTest::newRow("Thumbnails") << int(ItemListView::Thumbnails);
    QTest::newRow("Details") << int(ItemListView::Details);
    QTest::newRow("List") << int(ItemListView::List);
}

void tst_Listing::thumbnailsAndTemporaryFiles()
{
    QFETCH(int, view);
    addPictures(QStringLiteral("a"), 6, QStringLiteral("p"));
    makeWindow(view);
    // Watch the temporary folder while the listing runs: in Thumbnails view
    // the two workers each hold at most one picture's file, and each file
    // goes when its picture is decoded.
    qputenv("VELMORO_THUMBNAIL_WORKERS", "2");
    int mostSeen = 0;
    connect(m_window.get(), &frmMain::rowEventPoint, this, [&](int) {
        mostSeen = qMax(mostSeen, int(QDir(m_dir->tempFolder()).entryList(QDir::Files).size()));
    });
    choose(QStringLiteral("a"));
    qunsetenv("VELMORO_THUMBNAIL_WORKERS");
    QCOMPARE(rows().size(), 6);
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList()); // nothing left behind
    const bool thumbnails = view == ItemListView::Thumbnails;
    QVERIFY2(mostSeen <= (thumbnails ? 2 : 0), qPrintable(QString::number(mostSeen)));
    QCOMPARE(listView1()->largeIconList() != nullptr, thumbnails);
    for (int r = 0; r < 6; ++r)
        QCOMPARE(listView1()->iconIndex(r), thumbnails ? r + 1 : 0);
    if (thumbnails) {
        const QPixmap picture = listView1()->largeIconList()->picture(2);
        QCOMPARE(picture.size(), QSize(100, 100));
        // A 64 x 48 picture fills the width; white bands above and below.
        const QImage image = picture.toImage();
        QCOMPARE(QColor(image.pixel(50, 0)), QColor(Qt::white));
        QVERIFY(QColor(image.pixel(50, 50)) != QColor(Qt::white));
    }
}

void tst_Listing::eachRowGetsItsOwnThumbnail_data()
{
    QTest::addColumn<QByteArray>("workers");
    QTest::newRow("one worker") << QByteArray("1");
    QTest::newRow("two workers") << QByteArray("2");
    QTest::newRow("five workers") << QByteArray("5");
}

void tst_Listing::eachRowGetsItsOwnThumbnail()
{
    // Thumbnails are decoded ahead on worker threads; each row still shows
    // its own record's picture, in list order, whatever finishes first. A
    // large picture early on takes its worker longest.
    QFETCH(QByteArray, workers);
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::black, Qt::gray};
    for (int i = 0; i < colours.size(); ++i) {
        QImage image(i == 1 ? QSize(2000, 1500) : QSize(40, 30), QImage::Format_RGB32);
        image.fill(colours[i]);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        AddRecord(catalog(), QStringLiteral("c%1.png").arg(i), QStringLiteral("a"), png);
    }
    qputenv("VELMORO_THUMBNAIL_WORKERS", workers);
    makeWindow(ItemListView::Thumbnails);
    choose(QStringLiteral("a"));
    qunsetenv("VELMORO_THUMBNAIL_WORKERS");
    QCOMPARE(rows().size(), colours.size());
    for (int r = 0; r < colours.size(); ++r) {
        QCOMPARE(listView1()->text(r), QStringLiteral("c%1.png").arg(r));
        const QImage shown = listView1()->largeIconList()->picture(listView1()->iconIndex(r)).toImage();
        QCOMPARE(QColor(shown.pixel(50, 50)), colours[r]);
    }
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

void tst_Listing::thumbnailsAreOnScreenWhileListing()
{
    // What the screen shows part-way through a Thumbnails listing: the
    // window's own picture as the window system has it (the offscreen
    // platform's copy of what the window painted), not the rows' model. The
    // rows listed so far stand on the screen with their thumbnails drawn,
    // while the rest are still being listed.
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    const int count = 60;
    for (int i = 0; i < count; ++i) {
        // 40 x 30: fitted into 100 x 100 it fills the width, with white bands
        // of 12 or 13 pixels above and below.
        QImage image(QSize(40, 30), QImage::Format_RGB32);
        image.fill(colours[i % colours.size()]);
        image.setPixel(0, 0, qRgb(i, i, i)); // every picture distinct
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        AddRecord(catalog(), QStringLiteral("c%1.png").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("a"), png);
    }
    QVERIFY(openWindow({{"ListView", QString::number(ItemListView::Thumbnails)}}, QSize(800, 600), true, true));
    QListView *view = listView1()->listView();
    QImage seen;
    int seenAtRow = 0;
    int rowsThen = 0;
    connect(m_window.get(), &frmMain::rowEventPoint, this, [&](int row) {
        // At the 45th row the listing has run through many event points,
        // where the window repaints what changed.
        if (row != 45)
            return;
        seenAtRow = row;
        rowsThen = listView1()->rowCount();
        seen = m_window->screen()->grabWindow(m_window->winId()).toImage();
    });
    choose(QStringLiteral("a"));
    QCOMPARE(seenAtRow, 45);
    QCOMPARE(rows().size(), count);
    QVERIFY2(rowsThen >= 6 && rowsThen < count, qPrintable(QString::number(rowsThen)));
    // The first six rows, one of each colour: the middle of each row's
    // thumbnail, and the white band at its top, where the screen shows them.
    for (int r = 0; r < 6; ++r) {
        const QRect cell = view->visualRect(view->model()->index(r, 0));
        QVERIFY2(cell.isValid() && view->viewport()->rect().contains(cell), qPrintable(QString::number(r)));
        // The thumbnail stands centred at the top of its cell, below the
        // cell's margin; its centre is 50 pixels below its top.
        const QRect icon(QPoint(cell.center().x() - 50, cell.top()), QSize(100, 100));
        const QPoint middle = view->viewport()->mapTo(m_window.get(), QPoint(icon.center().x(), icon.top() + 52));
        const QPoint band = view->viewport()->mapTo(m_window.get(), QPoint(icon.center().x(), icon.top() + 8));
        QCOMPARE(QColor(seen.pixel(middle)), colours[r]);
        QCOMPARE(QColor(seen.pixel(band)), QColor(Qt::white));
    }
}

void tst_Listing::thumbnailCellsShareOneSize()
{
    // In Thumbnails view every row has one cell size, whatever its title, so
    // that the view never has to ask each row for its size; in List view a
    // row is one line of text high.
    addPictures(QStringLiteral("a"), 1, QStringLiteral("s"));
    addPictures(QStringLiteral("a"), 1, QStringLiteral("a picture with a rather long title, "));
    makeWindow(ItemListView::Thumbnails);
    choose(QStringLiteral("a"));
    QCOMPARE(rows().size(), 2);
    QListView *view = listView1()->listView();
    auto cell = [view](int row) { return view->visualRect(view->model()->index(row, 0)).size(); };
    QCOMPARE(cell(0), cell(1));
    QVERIFY(cell(0).height() > 100); // the thumbnail and its title beneath
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuView", "mnuList"));
    const int line = QFontMetrics(view->font()).lineSpacing();
    QVERIFY2(cell(0).height() < 2 * line, qPrintable(QStringLiteral("%1 %2").arg(cell(0).height()).arg(line)));
}

void tst_Listing::pictureThatDoesNotDecodeKeepsItsRow()
{
    AddRecord(catalog(), QStringLiteral("broken.jpg"), QStringLiteral("a"), "these bytes are no picture");
    addPictures(QStringLiteral("a"), 1, QStringLiteral("good"));
    makeWindow(ItemListView::Thumbnails);
    choose(QStringLiteral("a"));
    QCOMPARE(rows(), (QStringList{"broken.jpg", "good0.jpg"}));
    const QImage empty = listView1()->largeIconList()->picture(1).toImage();
    QCOMPARE(empty.size(), QSize(100, 100));
    QCOMPARE(QColor(empty.pixel(50, 50)), QColor(Qt::white));
    QVERIFY(m_prompts->calls.isEmpty());
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

void tst_Listing::viewsKeepOrRefillRows()
{
    addPictures(QStringLiteral("a"), 2, QStringLiteral("p"));
    makeWindow(ItemListView::Thumbnails);
    choose(QStringLiteral("a"));
    QSignalSpy points(m_window.get(), &frmMain::rowEventPoint);
    m_window->findChild<QAction *>(QStringLiteral("mnuDetails"))->trigger();
    QCOMPARE(points.size(), 0); // the rows stay
    QCOMPARE(rows().size(), 2);
    QCOMPARE(listView1()->viewMode(), int(ItemListView::Details));
    m_window->findChild<QAction *>(QStringLiteral("mnuThumbs"))->trigger();
    QCOMPARE(points.size(), 2); // listed again, with thumbnails
    QCOMPARE(listView1()->largeIconList()->count(), 2);
    // The context menu's Refresh reads nothing.
    m_window->findChild<QAction *>(QStringLiteral("mnuRefresh5"))->trigger();
    QCOMPARE(points.size(), 2);
}

void tst_Listing::closingDuringListingCompactsAfterIt()
{
    addPictures(QStringLiteral("a"), 5, QStringLiteral("p"));
    // A picture deleted again leaves free pages for the close to give back
    // (a catalog with nothing free is left as it is).
    AddRecord(catalog(), QStringLiteral("gone.jpg"), QStringLiteral("b"), PatternBytes(200000));
    {
        auto db = Database::OpenDatabase(catalog());
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"),
                                         {QStringLiteral("gone.jpg")});
        rs.Delete();
    }
    const QString before = FileIdentity(catalog());
    QVERIFY(!before.isEmpty());
    makeWindow();
    m_dir->setSetting("AutoCompact", QStringLiteral("True"));
    m_window->appSettings().AutoCompact = true;
    connect(m_window.get(), &frmMain::rowEventPoint, this, [&](int row) {
        if (row == 2)
            m_window->close();
    });
    choose(QStringLiteral("a"));
    QCOMPARE(rows().size(), 2); // the row whose event point saw the close is completed, as with ESC
    QVERIFY(m_window->isVisible()); // the close waits for the listing to let go
    QTRY_VERIFY(!m_window->isVisible());
    QCOMPARE(ReadIniValue(m_dir->filePath(QStringLiteral("Config.ini")), QStringLiteral("Settings"),
                          QStringLiteral("ListView"), QString()),
             QStringLiteral("3"));
    QCOMPARE(CatalogTitles(catalog()).size(), 5);
    QVERIFY(m_prompts->calls.isEmpty()); // the compaction found the file free
    // Compacted: a new file was put in the catalog's place, and none is left over.
    QVERIFY(FileIdentity(catalog()) != before);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
}

void tst_Listing::catalogGoneWhileRunning()
{
    addPictures(QStringLiteral("a"), 2, QStringLiteral("p"));
    makeWindow();
    QFile::remove(catalog());
    m_window->setPanelText(3, QStringLiteral("before"));
    m_window->findChild<QAction *>(QStringLiteral("mnuRefresh"))->trigger();
    const auto messages = m_prompts->callsOf(ScriptedPrompts::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.contains(catalog()), qPrintable(messages[0].text));
    QCOMPARE(rows(), QStringList());
    QCOMPARE(m_window->panelText(1), QString());
    QCOMPARE(progress()->value(), 0);
    QVERIFY(!QFileInfo::exists(catalog())); // nothing made in its place
}

void tst_Listing::vanishedRowsAreLeftOut_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("records");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QString>("note");
    // The first 64 records are read together: p65 and p67 are read after
    // the deletion, p40 before it (only its picture is read after). Later
    // records are read in longer runs, all after the deletion.
    QTest::newRow("Details, records not read yet")
        << int(ItemListView::Details) << 70 << QStringList{"p65.jpg", "p67.jpg"}
        << "2 pictures deleted by another program meanwhile were left out";
    QTest::newRow("Details, records of a longer run")
        << int(ItemListView::Details) << 300 << QStringList{"p150.jpg", "p290.jpg"}
        << "2 pictures deleted by another program meanwhile were left out";
    QTest::newRow("Thumbnails, records not read yet")
        << int(ItemListView::Thumbnails) << 70 << QStringList{"p65.jpg", "p67.jpg"}
        << "2 pictures deleted by another program meanwhile were left out";
    QTest::newRow("Thumbnails, a record whose picture is read after")
        << int(ItemListView::Thumbnails) << 70 << QStringList{"p40.jpg"}
        << "1 picture deleted by another program meanwhile was left out";
}

// Another program deletes records while the listing runs: their rows are
// left out, the listing goes on to the end, and panel 1 says so once.
void tst_Listing::vanishedRowsAreLeftOut()
{
    QFETCH(int, view);
    QFETCH(int, records);
    QFETCH(QStringList, deleted);
    QFETCH(QString, note);
    for (int i = 0; i < records; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("a"),
                  view == ItemListView::Thumbnails ? MakePicture(QString(), QSize(16, 12), i) : QByteArray("picture"));
    qputenv("VELMORO_THUMBNAIL_WORKERS", "2");
    makeWindow(view);
    connect(m_window.get(), &frmMain::rowEventPoint, this, [&](int row) {
        if (row == 2)
            RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE title IN ('%1');").arg(deleted.join(QStringLiteral("', '"))));
    });
    choose(QStringLiteral("a"));
    qunsetenv("VELMORO_THUMBNAIL_WORKERS");
    QCOMPARE(m_prompts->calls.size(), 0);
    QStringList expected;
    for (int i = 0; i < records; ++i) {
        if (!deleted.contains(QStringLiteral("p%1.jpg").arg(i)))
            expected << QStringLiteral("p%1.jpg").arg(i);
    }
    QCOMPARE(rows(), expected);
    QCOMPARE(m_window->panelText(1), note);
    QCOMPARE(m_window->panelText(3), QStringLiteral("%1 images").arg(records - deleted.size()));
    QCOMPARE(progress()->value(), 0);
    if (view == ItemListView::Thumbnails) {
        // Each row still shows its own record's picture: the pictures
        // decoded ahead follow the rows past the ones left out.
        const QImage last = listView1()->largeIconList()->picture(listView1()->iconIndex(expected.size() - 1)).toImage();
        QVERIFY(QColor(last.pixel(50, 50)) != QColor(Qt::white));
        QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
    }
}

// Two pictures with random bytes in one of their pages: their rows stay,
// with what their bytes still show, and panel 1 says once that they are
// damaged: no message per row.
void tst_Listing::damagedPicturesAreToldOnce()
{
    const QByteArray first = NoiseBmp(200, 100, 1);
    const QByteArray second = NoiseBmp(200, 100, 2);
    AddRecord(catalog(), QStringLiteral("first.bmp"), QStringLiteral("a"), first);
    addPictures(QStringLiteral("a"), 1, QStringLiteral("whole"));
    AddRecord(catalog(), QStringLiteral("second.bmp"), QStringLiteral("a"), second);
    QVERIFY(!DamagePicturePage(catalog(), first).isEmpty());
    QVERIFY(!DamagePicturePage(catalog(), second).isEmpty());
    makeWindow(ItemListView::Thumbnails);
    choose(QStringLiteral("a"));
    QCOMPARE(rows(), (QStringList{"first.bmp", "whole0.jpg", "second.bmp"}));
    QCOMPARE(m_prompts->calls.size(), 0);
    QCOMPARE(m_window->panelText(1), QStringLiteral("2 pictures are damaged: their stored bytes differ from their checksums"));
    QCOMPARE(m_window->panelText(3), QStringLiteral("3 images"));
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

void tst_Listing::rowTextsInTheDetailsView_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("sizes");
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                             << QStringList{"1023 Bytes", "68.36 KB", "2.00 MB", "1.50 GB", "1.00 KB", ""};
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                            << QStringList{"1023 Bytes", "68,36 KB", "2,00 MB", "1,50 GB", "1,00 KB", ""};
}

// The four columns of each row as the Details view shows them, in the
// user's locale. Rows of the same width and height share a dimensions text;
// each row after them where only the width, or only the height, differs
// shows its own.
void tst_Listing::rowTextsInTheDetailsView()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, sizes);
    const QStringList titles{"small.gif", "mid.jpg", "big.png", "huge.bmp", "narrow.tif", "bare"};
    for (const QString &title : titles)
        AddRecord(catalog(), title, QStringLiteral("a"));
    RunSql(catalog(), QStringLiteral("UPDATE images SET size = 1023, width = 640, height = 480, type = 'gif' WHERE title = 'small.gif';"
                                     "UPDATE images SET size = 70000, width = 640, height = 480, type = 'jpg' WHERE title = 'mid.jpg';"
                                     "UPDATE images SET size = 2097152, width = 644.5, height = 480, type = 'png' WHERE title = 'big.png';"
                                     "UPDATE images SET size = 1610612736, width = 644.5, height = 484, type = 'bmp' WHERE title = 'huge.bmp';"
                                     "UPDATE images SET size = 1024, width = NULL, height = 484, type = 'tif' WHERE title = 'narrow.tif';"
                                     "UPDATE images SET size = NULL, width = NULL, height = NULL, type = NULL WHERE title = 'bare';"));
    makeWindow(ItemListView::Details);
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    choose(QStringLiteral("All images"));
    const QAbstractItemModel *model = listView1()->detailsView()->model();
    QCOMPARE(model->rowCount(), 6);
    const QStringList dimensions{"640 x 480", "640 x 480", "644.5 x 480", "644.5 x 484", " x 484", " x "};
    const QStringList types{"gif", "jpg", "png", "bmp", "tif", ""};
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(model->index(r, 0).data().toString(), titles[r]);
        QCOMPARE(model->index(r, 1).data().toString(), sizes[r]);
        QCOMPARE(model->index(r, 2).data().toString(), dimensions[r]);
        QCOMPARE(model->index(r, 3).data().toString(), types[r]);
    }
}

QTEST_MAIN(tst_Listing)
#include "tst_listing.moc"
