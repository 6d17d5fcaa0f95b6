#include "app/AppPaths.h"
#include "platform/QtPrompts.h"
#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "ui/main/ItemListView.h"
#include "ui/main/Twips.h"
#include "ui/main/frmMain.h"
#include "catalog/StoredPicture.h"
#include "catalog/SlideDecoder.h"
#include "ui/viewers/SlidePlacement.h"
#include "ui/viewers/frmSlideShow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <sqlite3.h>

#include <functional>

using Kind = ScriptedPrompts::Kind;

// The slide show over the main window's item list: the placement rules in
// twips, then the real window started from the menu and closed by real keys
// and mouse presses while the user changes the list. One test runs the show
// on its real 900-millisecond timer; the others take each step themselves,
// as the timer would, with the timer on but set too long to step first.
class tst_SlideShow : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void picturePlacement_data();
    void picturePlacement();
    void labelPlacement_data();
    void labelPlacement();

    void decoderTakesThePictureDecodedAhead();
    void decoderDropsAPictureOfAnotherRecord();
    void decoderTellsCatalogsApart();
    void decoderTriesAFailedPictureAgain();
    void showsItemsInTurn();
    void closesOnKeyOrMouse_data();
    void closesOnKeyOrMouse();
    void reopenedShowGoesOnAfterLastShown();
    void emptyListStartsNothing();
    void shorterListRestartsAtOne();
    void emptiedListClosesTheShow();
    void aheadPictureOfChangedRowIsDropped();
    void renamedRowShowsItsNewTitle();
    void unreadablePictureShowsItsTitle_data();
    void unreadablePictureShowsItsTitle();
    void missingPictureToldOncePerShow();
    void missingPictureMessageKeepsTheShowInFront();
    void windowAndTitleLook();
    void titleOnItsBlackBandOverABrightPicture();
    void pictureIsPlacedOnTheScreen_data();
    void pictureIsPlacedOnTheScreen();

private:
    void makeWindow();
    void listAll();
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    // Chooses Tools > Slide Show with the mouse.
    bool chooseSlideShow();
    // Starts the show from the menu and waits until it is on the screen.
    frmSlideShow *startShow();
    // Waits until the show's own timer has shown count pictures in all.
    bool waitForSteps(int count);
    // Steps the show as its timer does until it has shown count pictures in
    // all (or has closed).
    bool stepTo(int count);
    // Adds a,b,c.jpg of 16 x 16, 40 x 20 and 24 x 30 pixels; answers their keys.
    QList<qint64> addThreePictures();
    // Skips the test when the show has already gone past step shown: the
    // machine was too slow to change the list within one step.
    bool stillAtStep(int shown);

    // Every step of the show: its title, Picture1's size then, and the
    // files in the temporary folder then.
    QStringList m_titles;
    QList<int> m_positions;
    QList<QSize> m_sizes;
    QStringList m_tempFiles;
    QMetaObject::Connection m_recording;
};

namespace {

void RunSql(const QString &catalog, const char *sql)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(catalog).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

void tst_SlideShow::init()
{
    startWindowFixture();
    m_titles.clear();
    m_positions.clear();
    m_sizes.clear();
    m_tempFiles.clear();
    // One program runs many shows here; each test starts as the program does.
    frmSlideShow::resetPosition();
    // An hour: no test runs that long.
    frmSlideShow::setStepInterval(3600 * 1000);
}

void tst_SlideShow::cleanup()
{
    frmSlideShow::instance()->close();
    frmSlideShow::resetStepInterval();
    QObject::disconnect(m_recording);
    // A picture still being decoded ahead finishes before its temporary
    // folder goes.
    QThreadPool::globalInstance()->waitForDone();
    endWindowFixture();
}

void tst_SlideShow::makeWindow()
{
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}, QSize(), true, true));
    frmSlideShow *show = frmSlideShow::instance();
    const QString temp = m_dir->tempFolder();
    m_recording = connect(show, &frmSlideShow::slideShown, this, [this, show, temp](int position, const QString &title) {
        m_positions << position;
        m_titles << title;
        m_sizes << show->picture()->size();
        m_tempFiles << QDir(temp).entryList(QDir::Files);
    });
}

void tst_SlideShow::listAll()
{
    // A click on "All images" lists every picture.
    auto *list1 = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    QVERIFY(list1->count() > 0);
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualItemRect(list1->item(0)).center());
}

QList<qint64> tst_SlideShow::addThreePictures()
{
    return {AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(16, 16), 1)),
            AddRecord(catalog(), QStringLiteral("b.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(40, 20), 2)),
            AddRecord(catalog(), QStringLiteral("c.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(24, 30), 3))};
}

bool tst_SlideShow::stillAtStep(int shown)
{
    return m_titles.size() == shown;
}

bool tst_SlideShow::chooseSlideShow()
{
    return ChooseFromMenuBar(*m_window, "mnuTools", "mnuSlideShow");
}

frmSlideShow *tst_SlideShow::startShow()
{
    if (!chooseSlideShow())
        return nullptr;
    frmSlideShow *show = frmSlideShow::instance();
    if (!QTest::qWaitForWindowExposed(show))
        return nullptr;
    return show;
}

bool tst_SlideShow::waitForSteps(int count)
{
    // Four steps take 2.7 seconds on the show's own timer.
    return QTest::qWaitFor([&] { return m_titles.size() >= count; }, 10000) && m_titles.size() == count;
}

bool tst_SlideShow::stepTo(int count)
{
    frmSlideShow *show = frmSlideShow::instance();
    while (m_titles.size() < count && show->isVisible())
        show->SlideStep();
    return m_titles.size() == count;
}

void tst_SlideShow::picturePlacement_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("topLeft");
    // 11520 x 0.85 / 2 - 1500 + 350 = 3746; across: 15360 / 2 - 2430 = 5250.
    QTest::newRow("3000 high on 11520") << QSize(4860, 3000) << QSize(15360, 11520) << QPoint(5250, 3746);
    // 4896 - 5500 + 350 = -254: held at 50.
    QTest::newRow("11000 high: top held at 50") << QSize(4860, 11000) << QSize(15360, 11520) << QPoint(5250, 50);
    // 4896 - 5246 + 350 = 0: held at 50 too.
    QTest::newRow("top computed as 0") << QSize(1000, 10492) << QSize(15360, 11520) << QPoint(7180, 50);
    // 4896 - 5196 + 350 = 50 exactly stays.
    QTest::newRow("top computed as 50 stays") << QSize(1000, 10392) << QSize(15360, 11520) << QPoint(7180, 50);
    // 4896 - 5194 + 350 = 52.
    QTest::newRow("top 52") << QSize(1000, 10388) << QSize(15360, 11520) << QPoint(7180, 52);
    // Wider than the screen: past both sides alike, 7680 - 10000.
    QTest::newRow("wider than the screen") << QSize(20000, 3000) << QSize(15360, 11520) << QPoint(-2320, 3746);
    // Halves go to the even neighbour: 4896 - 1500.5 + 350 = 3745.5 -> 3746,
    // 4896 - 1501.5 + 350 = 3744.5 -> 3744; 7680 - 2430.5 = 5249.5 -> 5250.
    QTest::newRow("half up to even") << QSize(4861, 3001) << QSize(15360, 11520) << QPoint(5250, 3746);
    QTest::newRow("half down to even") << QSize(4863, 3003) << QSize(15360, 11520) << QPoint(5248, 3744);
    // 600 pixels at 15 twips: 9000 x 0.85 / 2 - 120 + 350 = 4055; 6000 - 120.
    QTest::newRow("16 pixels on 800 x 600") << QSize(240, 240) << QSize(12000, 9000) << QPoint(5880, 4055);
    // 12000 x 0.85 / 2 - 120 + 350 = 5330.
    QTest::newRow("16 pixels on 800 x 800") << QSize(240, 240) << QSize(12000, 12000) << QPoint(5880, 5330);
    QTest::newRow("no picture") << QSize(0, 0) << QSize(15360, 11520) << QPoint(7680, 5246);
}

void tst_SlideShow::picturePlacement()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, screen);
    QFETCH(QPoint, topLeft);
    QCOMPARE(SlidePicturePlacement(picture, screen), topLeft);
}

void tst_SlideShow::labelPlacement_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("label");
    QTest::newRow("1024 x 768") << QSize(15360, 11520) << QRect(0, 10720, 15360, 500);
    QTest::newRow("800 x 600") << QSize(12000, 9000) << QRect(0, 8200, 12000, 500);
    QTest::newRow("lower than the label") << QSize(3000, 600) << QRect(0, -200, 3000, 500);
}

void tst_SlideShow::labelPlacement()
{
    QFETCH(QSize, window);
    QFETCH(QRect, label);
    QCOMPARE(SlideLabelPlacement(window), label);
}

void tst_SlideShow::decoderTakesThePictureDecodedAhead()
{
    const QList<qint64> ids = addThreePictures();
    SlideDecoder decoder;
    QSignalSpy decoded(&decoder, &SlideDecoder::decoded);
    decoder.decodeAhead(catalog(), ids[1], QStringLiteral("b.jpg"));
    QVERIFY(decoded.size() == 1 || decoded.wait(5000));
    QVERIFY(!decoder.isDecoding());
    const StoredPicture picture = decoder.take(catalog(), ids[1], QStringLiteral("b.jpg"));
    QVERIFY2(picture.ok(), qPrintable(picture.message));
    QCOMPARE(picture.image.size(), QSize(40, 20));
    QCOMPARE(decoder.takenAhead(), 1);
    QCOMPARE(decoder.decodedInStep(), 0);
    // Asked ahead again for the record it holds, it decodes nothing new.
    decoder.decodeAhead(catalog(), ids[1], QStringLiteral("b.jpg"));
    QVERIFY(!decoder.isDecoding());
    QCOMPARE(decoder.take(catalog(), ids[1], QStringLiteral("b.jpg")).image.size(), QSize(40, 20));
    QCOMPARE(decoder.takenAhead(), 2);
    QCOMPARE(decoded.size(), 1);
    // Once dropped, the picture is decoded anew.
    decoder.drop();
    QCOMPARE(decoder.take(catalog(), ids[1], QStringLiteral("b.jpg")).image.size(), QSize(40, 20));
    QCOMPARE(decoder.decodedInStep(), 1);
}

void tst_SlideShow::decoderDropsAPictureOfAnotherRecord()
{
    const QList<qint64> ids = addThreePictures();
    SlideDecoder decoder;
    decoder.decodeAhead(catalog(), ids[1], QStringLiteral("b.jpg"));
    // The row at the next place shows another record by the time of the step.
    const StoredPicture picture = decoder.take(catalog(), ids[2], QStringLiteral("c.jpg"));
    QCOMPARE(picture.image.size(), QSize(24, 30));
    QCOMPARE(decoder.takenAhead(), 0);
    QCOMPARE(decoder.decodedInStep(), 1);
    // b.jpg's picture was not kept either.
    QCOMPARE(decoder.take(catalog(), ids[1], QStringLiteral("b.jpg")).image.size(), QSize(40, 20));
    QCOMPARE(decoder.decodedInStep(), 2);
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

void tst_SlideShow::decoderTellsCatalogsApart()
{
    // The same key names another record in another catalog.
    const qint64 id = AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"),
                                MakePicture(QString(), QSize(16, 16), 1));
    const QString other = m_dir->filePath(QStringLiteral("other.mdb"));
    MakeCatalog(other);
    QCOMPARE(AddRecord(other, QStringLiteral("z.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(50, 10), 2)), id);
    SlideDecoder decoder;
    decoder.decodeAhead(catalog(), id, QStringLiteral("a.jpg"));
    QCOMPARE(decoder.take(other, id, QStringLiteral("z.jpg")).image.size(), QSize(50, 10));
    QCOMPARE(decoder.takenAhead(), 0);
    QCOMPARE(decoder.take(catalog(), id, QStringLiteral("a.jpg")).image.size(), QSize(16, 16));
    QCOMPARE(decoder.decodedInStep(), 2);
}

void tst_SlideShow::decoderTriesAFailedPictureAgain()
{
    const QList<qint64> ids = addThreePictures();
    const QString moved = m_dir->filePath(QStringLiteral("moved.mdb"));
    QVERIFY(QFile::rename(catalog(), moved));
    SlideDecoder decoder;
    QSignalSpy decoded(&decoder, &SlideDecoder::decoded);
    decoder.decodeAhead(catalog(), ids[0], QStringLiteral("a.jpg"));
    QVERIFY(decoded.size() == 1 || decoded.wait(5000));
    // The catalog is back (a compaction had it, say): the next request decodes anew.
    QVERIFY(QFile::rename(moved, catalog()));
    decoder.decodeAhead(catalog(), ids[0], QStringLiteral("a.jpg"));
    const StoredPicture picture = decoder.take(catalog(), ids[0], QStringLiteral("a.jpg"));
    QVERIFY2(picture.ok(), qPrintable(picture.message));
    QCOMPARE(picture.image.size(), QSize(16, 16));
    QCOMPARE(decoder.takenAhead(), 1);
    QCOMPARE(decoder.decodedInStep(), 0);
}

void tst_SlideShow::showsItemsInTurn()
{
    frmSlideShow::resetStepInterval(); // the show's own pace
    addThreePictures();
    makeWindow();
    listAll();
    QCOMPARE(RowTitles(*listView1()), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    const int aheadBefore = frmSlideShow::instance()->decoder()->takenAhead();
    const int inStepBefore = frmSlideShow::instance()->decoder()->decodedInStep();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    // Item 1 at once, before any tick.
    QCOMPARE(m_titles, QStringList{QStringLiteral("a.jpg")});
    QCOMPARE(show->label()->text(), QStringLiteral("a.jpg"));
    QVERIFY(show->timer()->isActive());
    QCOMPARE(show->timer()->interval(), 900);
    QSignalSpy ticks(show->timer(), &QTimer::timeout);

    QVERIFY(waitForSteps(4));
    QCOMPARE(m_titles, (QStringList{"a.jpg", "b.jpg", "c.jpg", "a.jpg"}));
    QCOMPARE(m_positions, (QList<int>{1, 2, 3, 1}));
    QCOMPARE(m_sizes, (QList<QSize>{QSize(16, 16), QSize(40, 20), QSize(24, 30), QSize(16, 16)}));
    QCOMPARE(ticks.size(), 3); // each later picture came with a tick of the timer
    // The temporary picture file of each step was gone when its picture showed.
    QCOMPARE(m_tempFiles, QStringList());
    // Every later picture had been decoded ahead.
    QCOMPARE(show->decoder()->decodedInStep() - inStepBefore, 1);
    QCOMPARE(show->decoder()->takenAhead() - aheadBefore, 3);
    QCOMPARE(m_prompts->calls.size(), 0);

    // No further step comes once it is closed: none in a whole step's time.
    QTest::keyClick(show, Qt::Key_Escape);
    QVERIFY(!show->isVisible());
    QSignalSpy steps(show, &frmSlideShow::slideShown);
    QVERIFY(!steps.wait(1500));
    QCOMPARE(m_titles.size(), 4);
}

void tst_SlideShow::closesOnKeyOrMouse_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("space bar") << "Space";
    QTest::newRow("letter key") << "A";
    QTest::newRow("Tab") << "Tab";
    QTest::newRow("Shift alone") << "Shift";
    QTest::newRow("left button on the background") << "left background";
    QTest::newRow("right button on the background") << "right background";
    QTest::newRow("left button on the picture") << "left picture";
    QTest::newRow("middle button on the picture") << "middle picture";
    QTest::newRow("left button on the title") << "left title";
    QTest::newRow("double-click on the background") << "double-click";
}

void tst_SlideShow::closesOnKeyOrMouse()
{
    QFETCH(QString, how);
    addThreePictures();
    makeWindow();
    listAll();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    QVERIFY(stepTo(2));

    const QPoint background(5, 5);
    const QPoint onPicture = show->picture()->geometry().center();
    const QPoint onTitle = show->label()->geometry().center();
    if (how == QLatin1String("Escape"))
        QTest::keyClick(show, Qt::Key_Escape);
    else if (how == QLatin1String("Space"))
        QTest::keyClick(show, Qt::Key_Space);
    else if (how == QLatin1String("A"))
        QTest::keyClick(show, Qt::Key_A);
    else if (how == QLatin1String("Tab"))
        QTest::keyClick(show, Qt::Key_Tab);
    else if (how == QLatin1String("Shift"))
        QTest::keyClick(show, Qt::Key_Shift);
    else if (how == QLatin1String("left background"))
        QTest::mouseClick(show, Qt::LeftButton, {}, background);
    else if (how == QLatin1String("right background"))
        QTest::mouseClick(show, Qt::RightButton, {}, background);
    else if (how == QLatin1String("left picture"))
        QTest::mouseClick(show, Qt::LeftButton, {}, onPicture);
    else if (how == QLatin1String("middle picture"))
        QTest::mouseClick(show, Qt::MiddleButton, {}, onPicture);
    else if (how == QLatin1String("left title"))
        QTest::mouseClick(show, Qt::LeftButton, {}, onTitle);
    else
        QTest::mouseDClick(show, Qt::LeftButton, {}, background);
    QVERIFY(!show->isVisible());
    QVERIFY(!show->timer()->isActive()); // no further step comes
    QSignalSpy steps(show, &frmSlideShow::slideShown);
    QCoreApplication::processEvents();
    QCOMPARE(steps.size(), 0);
    QCOMPARE(m_titles.size(), 2);
    QVERIFY(m_window->isVisible());
}

void tst_SlideShow::reopenedShowGoesOnAfterLastShown()
{
    addThreePictures();
    makeWindow();
    listAll();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    QVERIFY(stepTo(2)); // item 2 on the screen
    QTest::keyClick(show, Qt::Key_Escape);
    QVERIFY(!show->isVisible());
    QCOMPARE(frmSlideShow::position(), 2);

    QVERIFY(startShow() == show); // the one window of the program
    QCOMPARE(m_titles.last(), QStringLiteral("c.jpg"));
    QCOMPARE(m_sizes.last(), QSize(24, 30));
    QVERIFY(show->timer()->isActive());
    // Then round to the first.
    QVERIFY(stepTo(4));
    QCOMPARE(m_titles.last(), QStringLiteral("a.jpg"));

    // Closed on the last item, a new show begins with the first.
    QVERIFY(stepTo(6));
    QCOMPARE(m_titles.last(), QStringLiteral("c.jpg"));
    QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(startShow());
    QCOMPARE(m_titles.last(), QStringLiteral("a.jpg"));
    QCOMPARE(m_positions, (QList<int>{1, 2, 3, 1, 2, 3, 1}));
}

void tst_SlideShow::emptyListStartsNothing()
{
    // The Tools menu shows once a listing has found pictures; the user then
    // deletes the only row and chooses "Slide Show".
    AddRecord(catalog(), QStringLiteral("only.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(16, 16), 1));
    makeWindow();
    listAll();
    ClickRow(*listView1(), 0);
    QTest::keyClick(listView1()->detailsView(), Qt::Key_Delete);
    QCOMPARE(listView1()->rowCount(), 0);
    QVERIFY(chooseSlideShow()); // a show would be on the screen when the click returns
    QVERIFY(!frmSlideShow::instance()->isVisible());
    QCOMPARE(m_titles, QStringList());
    QCOMPARE(frmSlideShow::position(), 0);
}

void tst_SlideShow::shorterListRestartsAtOne()
{
    addThreePictures();
    makeWindow();
    listAll();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    QVERIFY(stepTo(3)); // item 3 on the screen
    // Behind the show the user deletes the third row: the list is now
    // shorter than the slide position.
    ClickRow(*listView1(), 2);
    QTest::keyClick(listView1()->detailsView(), Qt::Key_Delete);
    QCOMPARE(RowTitles(*listView1()), (QStringList{"a.jpg", "b.jpg"}));
    QVERIFY(stepTo(5));
    QCOMPARE(m_titles, (QStringList{"a.jpg", "b.jpg", "c.jpg", "a.jpg", "b.jpg"}));
    QCOMPARE(m_positions, (QList<int>{1, 2, 3, 1, 2}));
    QCOMPARE(m_sizes.mid(3), (QList<QSize>{QSize(16, 16), QSize(40, 20)}));
}

void tst_SlideShow::emptiedListClosesTheShow()
{
    AddRecord(catalog(), QStringLiteral("only.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(16, 16), 1));
    makeWindow();
    listAll();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    QVERIFY(stepTo(2));
    QCOMPARE(m_titles, (QStringList{"only.jpg", "only.jpg"}));
    ClickRow(*listView1(), 0);
    QTest::keyClick(listView1()->detailsView(), Qt::Key_Delete);
    QCOMPARE(listView1()->rowCount(), 0);
    const int shown = int(m_titles.size());
    // The next step finds the list empty and closes the show.
    show->SlideStep();
    QVERIFY(!show->isVisible());
    QVERIFY(!show->timer()->isActive());
    QCOMPARE(m_titles.size(), shown);
    QCOMPARE(m_prompts->calls.size(), 0);
}

void tst_SlideShow::aheadPictureOfChangedRowIsDropped()
{
    addThreePictures();
    makeWindow();
    listAll();
    const int aheadBefore = frmSlideShow::instance()->decoder()->takenAhead();
    const int inStepBefore = frmSlideShow::instance()->decoder()->decodedInStep();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    QCOMPARE(m_titles, QStringList{QStringLiteral("a.jpg")});
    // b.jpg's picture is decoded ahead for position 2 ...
    QTRY_VERIFY(!show->decoder()->isDecoding());
    // ... and then b.jpg's row goes; c.jpg is at position 2 now.
    ClickRow(*listView1(), 1);
    QTest::keyClick(listView1()->detailsView(), Qt::Key_Delete);
    if (!stillAtStep(1))
        QSKIP("The machine took longer than a step to delete the row");
    QCOMPARE(RowTitles(*listView1()), (QStringList{"a.jpg", "c.jpg"}));
    QVERIFY(stepTo(2));
    QCOMPARE(m_titles.last(), QStringLiteral("c.jpg"));
    QCOMPARE(m_sizes.last(), QSize(24, 30)); // c.jpg's own picture, not b.jpg's 40 x 20
    QCOMPARE(show->decoder()->decodedInStep() - inStepBefore, 2);
    QCOMPARE(show->decoder()->takenAhead() - aheadBefore, 0);
    QVERIFY(stepTo(3));
    QCOMPARE(m_sizes.last(), QSize(16, 16));
    QCOMPARE(show->decoder()->takenAhead() - aheadBefore, 1);
}

void tst_SlideShow::renamedRowShowsItsNewTitle()
{
    addThreePictures();
    makeWindow();
    listAll();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    QTest::keyClick(show, Qt::Key_Escape);
    // Between two shows the user renames b.jpg; the next show, after a.jpg,
    // shows it under its new title.
    m_prompts->inputAnswers << QStringLiteral("bee.jpg");
    ClickRow(*listView1(), 1);
    QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), 1, "mnuRename"));
    QCOMPARE(RowTitles(*listView1()), (QStringList{"a.jpg", "bee.jpg", "c.jpg"}));
    QVERIFY(startShow());
    QCOMPARE(m_titles, (QStringList{"a.jpg", "bee.jpg"}));
    QCOMPARE(show->label()->text(), QStringLiteral("bee.jpg"));
    QCOMPARE(m_sizes.last(), QSize(40, 20));
}

void tst_SlideShow::unreadablePictureShowsItsTitle_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QString>("message"); // the one message the user sees; empty: none
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    const QSize none(0, 0); // an empty black picture under the title
    const int exclamation = int(Prompts::Icon::Exclamation);
    QTest::newRow("bytes that are no picture")
        << "damaged" << QList<QSize>{QSize(16, 16), none, QSize(24, 30)} << QString() << QString() << 0;
    // The extraction's own message names the program's folder and the title.
    QTest::newRow("record gone from the catalog") << "deleted" << QList<QSize>{QSize(16, 16), none, QSize(24, 30)}
                                                  << "<program>/b.jpg not found in database." << "Error" << exclamation;
    // b.jpg was decoded ahead before the catalog went.
    QTest::newRow("catalog moved away")
        << "moved" << QList<QSize>{QSize(16, 16), QSize(40, 20), none} << QString() << QString() << 0;
    // b.jpg was decoded ahead before the temporary folder went.
    QTest::newRow("no temporary file can be made")
        << "no temp" << QList<QSize>{QSize(16, 16), QSize(40, 20), none}
        << "No temporary file can be made in <temp>." << "Velmoro View" << int(Prompts::Icon::None);
}

void tst_SlideShow::unreadablePictureShowsItsTitle()
{
    QFETCH(QString, fault);
    QFETCH(QList<QSize>, sizes);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    message.replace(QStringLiteral("<program>/"), QDir::toNativeSeparators(m_dir->path()) + QDir::separator());
    message.replace(QStringLiteral("<temp>"), QDir::toNativeSeparators(m_dir->tempFolder()));
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(16, 16), 1));
    const QByteArray bBytes = fault == QLatin1String("damaged") ? QByteArray("not a picture at all")
                                                                 : MakePicture(QString(), QSize(40, 20), 2);
    AddRecord(catalog(), QStringLiteral("b.jpg"), QStringLiteral("c"), bBytes);
    AddRecord(catalog(), QStringLiteral("c.jpg"), QStringLiteral("c"), MakePicture(QString(), QSize(24, 30), 3));
    makeWindow();
    listAll();
    if (fault == QLatin1String("deleted"))
        RunSql(catalog(), "DELETE FROM images WHERE title = 'b.jpg';");
    // While a message is open, the user reads it for longer than a step:
    // no step comes meanwhile, and the timer is still.
    QList<bool> timerRunning;
    int stepsWhileOpen = 0;
    m_prompts->whileMessageOpen = [&] {
        timerRunning << frmSlideShow::instance()->timer()->isActive();
        QSignalSpy steps(frmSlideShow::instance(), &frmSlideShow::slideShown);
        QCoreApplication::processEvents();
        stepsWhileOpen += int(steps.size());
    };
    frmSlideShow *show = startShow();
    QVERIFY(show);
    const QString movedTemp = m_dir->tempFolder() + QStringLiteral(".away");
    const auto restoreTemp = [&] {
        if (QFileInfo(movedTemp).isDir()) {
            QFile::remove(m_dir->tempFolder());
            QDir().rename(movedTemp, m_dir->tempFolder());
        }
    };
    if (fault == QLatin1String("moved") || fault == QLatin1String("no temp")) {
        // Every picture not yet decoded is unreadable now: the show goes on
        // with titles.
        QTRY_VERIFY(!show->decoder()->isDecoding());
        if (fault == QLatin1String("moved")) {
            QVERIFY(QFile::rename(catalog(), m_dir->filePath(QStringLiteral("moved.mdb"))));
        } else {
            // A file where the temporary folder was: nothing can be made in
            // it, whoever runs the test.
            QVERIFY(QDir().rename(m_dir->tempFolder(), movedTemp));
            WriteFile(m_dir->tempFolder(), "not a folder");
        }
        if (!stillAtStep(1)) {
            restoreTemp();
            QSKIP("The machine took longer than a step to move the catalog");
        }
    }
    const bool shownThree = stepTo(3);
    const int messagesAtThree = int(m_prompts->calls.size());
    restoreTemp();
    QVERIFY(shownThree);
    QCOMPARE(m_titles, (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    QCOMPARE(m_sizes, sizes);
    QVERIFY(show->isVisible());
    QCOMPARE(messagesAtThree, message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        const ScriptedPrompts::Call &call = m_prompts->calls.first();
        QCOMPARE(call.text, message);
        QCOMPARE(call.title, caption);
        QCOMPARE(int(call.icon), icon);
        QVERIFY(call.buttons == Prompts::Buttons::OK);
        QCOMPARE(timerRunning, QList<bool>{false});
        QCOMPARE(stepsWhileOpen, 0);
        // Once it is answered, the show goes on at its pace.
        QVERIFY(show->timer()->isActive());
    }
    QCOMPARE(m_tempFiles, QStringList());
}

void tst_SlideShow::missingPictureToldOncePerShow()
{
    addThreePictures();
    makeWindow();
    listAll();
    // Another connection deletes b.jpg's record behind the listed rows.
    RunSql(catalog(), "DELETE FROM images WHERE title = 'b.jpg';");
    QList<QWidget *> activeWhileOpen;
    m_prompts->whileMessageOpen = [&] { activeWhileOpen << QApplication::activeWindow(); };
    frmSlideShow *show = startShow();
    QVERIFY(show);
    // Two passes over the three rows: b.jpg is told once, by the show.
    QVERIFY(stepTo(6));
    QCOMPARE(m_titles, (QStringList{"a.jpg", "b.jpg", "c.jpg", "a.jpg", "b.jpg", "c.jpg"}));
    const QString notFound = QDir::toNativeSeparators(m_dir->path()) + QDir::separator()
                             + QStringLiteral("b.jpg not found in database.");
    QCOMPARE(m_prompts->calls.size(), 1);
    QCOMPARE(m_prompts->calls.first().text, notFound);
    QVERIFY(m_prompts->calls.first().owner == show);
    QCOMPARE(activeWhileOpen, QList<QWidget *>{show});
    QVERIFY(show->isVisible());
    QVERIFY(show->timer()->isActive());

    // A new show tells it once again.
    QTest::keyClick(show, Qt::Key_Escape);
    QVERIFY(!show->isVisible());
    QVERIFY(startShow());
    QVERIFY(stepTo(9)); // a, b, c once more
    QCOMPARE(m_titles.mid(6), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    QCOMPARE(m_prompts->calls.size(), 2);
    QCOMPARE(m_prompts->calls.last().text, notFound);
    QVERIFY(m_prompts->calls.last().owner == show);
}

void tst_SlideShow::missingPictureMessageKeepsTheShowInFront()
{
    // The program's own message boxes, over the window as the program makes
    // them; the user answers the box with a click on its OK button.
    addThreePictures();
    m_dir->setSetting("ListView", QStringLiteral("3"));
    m_dir->setSetting("AutoCompact", QStringLiteral("False"));
    QtPrompts prompts;
    m_window = std::make_unique<frmMain>(AppPaths(m_dir->path()), prompts);
    prompts.setParent(m_window.get());
    m_window->setProcessEnder([] {});
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    frmSlideShow *show = frmSlideShow::instance();
    QSignalSpy steps(show, &frmSlideShow::slideShown);
    listAll();
    RunSql(catalog(), "DELETE FROM images WHERE title = 'b.jpg';");

    QStringList texts;
    QList<QWidget *> owners;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << box->text();
        owners << (box->parentWidget() ? box->parentWidget()->window() : nullptr);
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    answer.start();
    QVERIFY(chooseSlideShow());
    QVERIFY(QTest::qWaitForWindowExposed(show));
    while (steps.size() < 4 && show->isVisible())
        show->SlideStep();
    QCOMPARE(steps.size(), 4);
    answer.stop();
    QCOMPARE(texts.size(), 1);
    QCOMPARE(owners, QList<QWidget *>{show});
    // The show is still the window in front, and the user's key reaches it.
    QVERIFY(show->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), show); // once the activation has come through
    QVERIFY(show->isActiveWindow());
    QVERIFY(QGuiApplication::focusWindow());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    QVERIFY(!show->isVisible());
}

void tst_SlideShow::windowAndTitleLook()
{
    addThreePictures();
    makeWindow();
    listAll();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    QVERIFY(show->isFullScreen());
    QVERIFY(show->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(show->windowTitle(), QString());
    QCOMPARE(show->palette().color(QPalette::Window), QColor(Qt::black));
    // What the user sees: black around the picture and behind the title.
    const QImage seen = show->grab().toImage();
    QCOMPARE(seen.pixelColor(5, 5), QColor(Qt::black));
    QCOMPARE(seen.pixelColor(2, show->label()->geometry().bottom() - 1), QColor(Qt::black));

    QLabel *label = show->label();
    QCOMPARE(label->objectName(), QStringLiteral("Label1"));
    QCOMPARE(show->picture()->objectName(), QStringLiteral("Picture1"));
    QCOMPARE(show->timer()->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xE0, 0xE0, 0xE0));
    QVERIFY(label->alignment() & Qt::AlignHCenter);
    QCOMPARE(label->font().pointSizeF(), 14.25);
    const QString family = QFontInfo(label->font()).family();
    QVERIFY2(family == QLatin1String("Times New Roman") || family == QLatin1String("Liberation Serif"),
             qPrintable(family + QStringLiteral(" is neither Times New Roman nor its metric twin")));

    // The title lies over the whole width, 500 twips high, its top 800 twips
    // above the window's bottom: at 96 dots per inch 33 and 53.33 pixels.
    auto checkLabel = [&](int width, int height) {
        QCOMPARE(show->size(), QSize(width, height));
        QCOMPARE(label->geometry(), QRect(0, TwipsToPixelsY(PixelsToTwipsY(height, show) - 800, show), width,
                                          TwipsToPixelsY(500, show)));
    };
    checkLabel(show->width(), show->height());
    if (show->logicalDpiY() == 96 && show->height() == 800) // 11200 twips = 746.7 pixels
        QCOMPARE(label->geometry(), QRect(0, 747, show->width(), 33));
    // After any resize as well.
    show->showNormal();
    show->resize(500, 300);
    QTRY_COMPARE(show->size(), QSize(500, 300));
    checkLabel(500, 300);
    if (show->logicalDpiY() == 96)
        QCOMPARE(label->geometry(), QRect(0, 247, 500, 33));
}

void tst_SlideShow::titleOnItsBlackBandOverABrightPicture()
{
    // A white picture larger than the screen lies under the title too.
    QImage white(1000, 900, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && white.save(&buffer, "JPEG", 95));
    AddRecord(catalog(), QStringLiteral("Snow field.jpg"), QStringLiteral("c"), jpeg);
    makeWindow();
    listAll();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    QTRY_COMPARE(show->label()->text(), QStringLiteral("Snow field.jpg"));
    const QRect band = show->label()->geometry();
    QVERIFY(show->picture()->geometry().contains(band)); // the picture is there, under the title
    const QImage seen = show->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Every pixel of the band is the title's light grey (0xE0E0E0), black or
    // a shade between, none the picture's white; and the title is drawn.
    int grey = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            const QColor pixel = seen.pixelColor(x, y);
            QVERIFY2(pixel.red() <= 0xE0 && pixel.green() <= 0xE0 && pixel.blue() <= 0xE0,
                     qPrintable(QStringLiteral("%1 at %2, %3").arg(pixel.name()).arg(x).arg(y)));
            if (pixel == QColor(0xE0, 0xE0, 0xE0))
                ++grey;
        }
    }
    QVERIFY(grey > 0);
    QCOMPARE(seen.pixelColor(band.left() + 2, band.top() + 2), QColor(Qt::black));
    QCOMPARE(seen.pixelColor(band.right() - 2, band.bottom() - 2), QColor(Qt::black));
    // Above the band the picture shows as it is.
    QCOMPARE(seen.pixelColor(band.left() + 2, band.top() - 10), QColor(Qt::white));
}

void tst_SlideShow::pictureIsPlacedOnTheScreen_data()
{
    QTest::addColumn<QSize>("picture");
    // On the offscreen platform's screen: 800 x 800 pixels at 96 dots per
    // inch, 12000 x 12000 twips.
    QTest::addColumn<QPoint>("topLeft");
    // 12000 x 0.85 / 2 - 120 + 350 = 5330 twips = 355.3 pixels; 6000 - 120 = 5880 = 392.
    QTest::newRow("16 x 16") << QSize(16, 16) << QPoint(392, 355);
    // 5100 - 3000 + 350 = 2450 twips = 163.3 pixels; 6000 - 3000 = 200 pixels.
    QTest::newRow("400 x 400") << QSize(400, 400) << QPoint(200, 163);
    // 5100 - 6000 + 350 < 50: top 50 twips = 3.3 pixels; 6000 - 7500 = -100 pixels.
    QTest::newRow("1000 x 800: wider and taller than the screen") << QSize(1000, 800) << QPoint(-100, 3);
}

void tst_SlideShow::pictureIsPlacedOnTheScreen()
{
    QFETCH(QSize, picture);
    QFETCH(QPoint, topLeft);
    AddRecord(catalog(), QStringLiteral("p.jpg"), QStringLiteral("c"), MakePicture(QString(), picture, 1));
    makeWindow();
    listAll();
    frmSlideShow *show = startShow();
    QVERIFY(show);
    const QScreen *screen = show->screen();
    if (screen->size() != QSize(800, 800) || screen->logicalDotsPerInchY() != 96 || screen->logicalDotsPerInchX() != 96)
        QSKIP(qPrintable(QStringLiteral("The placement figures are worked out for an 800 x 800 screen at 96 dots per "
                                        "inch, not %1 x %2 at %3")
                             .arg(screen->size().width())
                             .arg(screen->size().height())
                             .arg(screen->logicalDotsPerInchY())));
    QCOMPARE(show->picture()->size(), picture);
    QCOMPARE(show->picture()->pos(), topLeft);
}

QTEST_MAIN(tst_SlideShow)
#include "tst_slideshow.moc"
