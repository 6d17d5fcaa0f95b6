#include "app/modINIFileFunc.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "ui/main/ItemListView.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

// A picture dragged out of the item list and dropped onto another program,
// with the drag the system runs (a virtual X display with a window manager,
// tests/x11/run-on-display.sh): the other program is a second Velmoro View,
// a portable copy with a catalog of its own, which imports the file it is
// given. The mouse is moved and released by events the drag itself reads.
class tst_DragToProgram : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { startWindowFixture(); }
    void cleanup() { endWindowFixture(); }

    void anotherViewImportsTheDraggedPicture();
    void ownListRefusesItsDragAndTheCategoryListTakesIt();
};

namespace {

// Watches the views for the drag they start (a child made during the
// press-and-move) and runs step inside the drag's own loop.
class DragWatcher : public QObject
{
public:
    DragWatcher(const QList<QObject *> &views, std::function<void(QDrag *)> step) : m_step(std::move(step))
    {
        for (QObject *view : views)
            view->installEventFilter(this);
    }
    bool started() const { return m_started; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            // The child is still being made: it is looked at once the drag runs.
            QPointer<QObject> child = static_cast<QChildEvent *>(event)->child();
            QTimer::singleShot(0, this, [this, child] {
                if (auto *drag = qobject_cast<QDrag *>(child.data()); drag && !m_started) {
                    m_started = true;
                    m_step(drag);
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QDrag *)> m_step;
    bool m_started = false;
};

} // namespace

void tst_DragToProgram::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

namespace {

// Presses on the row at press of viewport and moves the mouse past the drag
// distance; once the drag runs, its own loop calls step with the drag and a
// context for the connections and timers step makes, all of which go when
// this returns. Answers whether a drag started.
bool DragFrom(QWidget *viewport, QPoint press, const std::function<void(QDrag *, QObject *)> &step)
{
    QObject context;
    DragWatcher watcher({viewport->parent(), viewport}, [&](QDrag *drag) { step(drag, &context); });
    QTest::mousePress(viewport, Qt::LeftButton, {}, press);
    for (const int dx : {1, 3, 8, 20, 40})
        QTest::mouseMove(viewport, press + QPoint(dx, 2));
    return watcher.started();
}

// The mouse moved to at (in viewport's coordinates), as the drag reads it.
void MoveTo(QWidget *viewport, QPoint at)
{
    QTest::mouseMove(viewport, at + QPoint(4, 0));
    QTest::mouseMove(viewport, at);
}

} // namespace

void tst_DragToProgram::anotherViewImportsTheDraggedPicture()
{
    // The other program: started on a picture of its own, so that its
    // category "unsorted" is on show and takes drops.
    ProgramFolder other;
    const QString executable = other.filePath(QStringLiteral("velmoro-view"));
    QVERIFY(QFile::copy(QStringLiteral(VELMORO_VIEW), executable));
    QVERIFY(WriteIniValue(other.configFile(), QStringLiteral("Settings"), QStringLiteral("AutoCompact"),
                          QStringLiteral("False")));
    QTemporaryDir pictures;
    const QString opened = pictures.filePath(QStringLiteral("opened.jpg"));
    MakePicture(opened, QSize(40, 30), 9);
    QProcess view;
    view.start(executable, {opened});
    QVERIFY(view.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(CatalogTitles(other.catalog()), QStringList{QStringLiteral("opened.jpg")}, 30000);

    const QByteArray bytes = MakePicture(QString(), QSize(30, 20), 1);
    AddRecord(catalog(), QStringLiteral("Sunset: 1/2"), QStringLiteral("Birds"), bytes);
    // This window at the screen's left, clear of the other, which stands in
    // the middle (328, 293, 624 x 438) with its item list on the right.
    QVERIFY(openWindow({{"ListView", QString::number(ItemListView::Details)}}, QSize(), true, true));
    QTRY_VERIFY(m_window->frameGeometry() != m_window->geometry()); // placed by its frame; now the user's
    m_window->resize(280, 400);
    m_window->move(0, 0);
    QTRY_VERIFY(m_window->frameGeometry().right() < 328);
    auto *list = m_window->findChild<ItemListView *>(QStringLiteral("ListView1"));
    auto *categories = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    const QListWidgetItem *birds = categories->findItems(QStringLiteral("Birds"), Qt::MatchExactly).first();
    QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualItemRect(birds).center());
    QCOMPARE(list->rowCount(), 1);
    QWidget *viewport = list->detailsView()->viewport();
    // (The title column is wider than this narrow window shows.)
    const QPoint row(20, list->detailsView()->visualRect(list->model()->index(0, 0)).center().y());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row);

    // Over the other program's item list, then released once it takes the
    // drop (or after a while, should it never answer). Each answer of the
    // place under the drag comes as it comes; a refusal (of where the
    // system's pointer stood) has the drag moved there again.
    const QPoint over = viewport->mapFromGlobal(QPoint(328 + 480, 293 + 220));
    QList<QUrl> offered;
    Qt::DropAction latest = Qt::IgnoreAction;
    bool released = false;
    bool taken = false;
    const bool toOther = DragFrom(viewport, row, [&](QDrag *drag, QObject *context) {
        offered = drag->mimeData()->urls();
        const auto release = [&] {
            if (latest == Qt::CopyAction && !released) {
                released = taken = true;
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, over);
            }
        };
        connect(drag, &QDrag::actionChanged, context, [&, context, release](Qt::DropAction action) {
            latest = action;
            if (action == Qt::CopyAction)
                QTimer::singleShot(0, context, release);
            else if (!released)
                QTimer::singleShot(0, context, [&] { MoveTo(viewport, over); });
        });
        MoveTo(viewport, over);
        QTimer::singleShot(20000, context, [&] {
            if (!released) {
                released = true;
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, over);
            }
        });
    });
    QVERIFY2(toOther, "no drag started");
    QVERIFY(taken);
    QCOMPARE(offered.size(), 1);
    QCOMPARE(QFileInfo(offered[0].toLocalFile()).fileName(), QStringLiteral("Sunset_ 1_2.jpg"));

    // The other program has the file, under its name, with the stored bytes.
    QTRY_COMPARE_WITH_TIMEOUT(CatalogTitles(other.catalog()),
                              (QStringList{QStringLiteral("opened.jpg"), QStringLiteral("Sunset_ 1_2.jpg")}), 30000);
    auto db = Database::OpenDatabase(other.catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT category, size, crc FROM images WHERE title = ?;"),
                                     {QStringLiteral("Sunset_ 1_2.jpg")});
    QCOMPARE(rs.Fields(QStringLiteral("category")).toString(), QStringLiteral("unsorted"));
    QCOMPARE(rs.Fields(QStringLiteral("size")).toLongLong(), qint64(bytes.size()));
    QCOMPARE(rs.Fields(QStringLiteral("crc")).toString(), ZlibChecksumText(bytes));
    view.terminate();
    QVERIFY(view.waitForFinished(30000));
}

void tst_DragToProgram::ownListRefusesItsDragAndTheCategoryListTakesIt()
{
    AddRecord(catalog(), QStringLiteral("Sunset: 1/2"), QStringLiteral("Birds"), MakePicture(QString(), QSize(30, 20), 1));
    QVERIFY(openWindow({{"ListView", QString::number(ItemListView::Details)}}, QSize(), true, true));
    QTRY_COMPARE(m_window->frameGeometry(), QRect(328, 293, 624, 438)); // where it stays, placed by its frame
    auto *list = m_window->findChild<ItemListView *>(QStringLiteral("ListView1"));
    auto *categories = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    const QListWidgetItem *birds = categories->findItems(QStringLiteral("Birds"), Qt::MatchExactly).first();
    const QPoint onBirds = categories->visualItemRect(birds).center();
    QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, onBirds);
    QCOMPARE(list->rowCount(), 1);
    QWidget *viewport = list->detailsView()->viewport();
    const QPoint row(20, list->detailsView()->visualRect(list->model()->index(0, 0)).center().y());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row);
    const QPoint overOwnList = row + QPoint(0, 60); // below the row, in the list
    const QPoint overBirds = viewport->mapFromGlobal(categories->viewport()->mapToGlobal(onBirds));

    // Onto the category list, which takes it, then back onto the item list,
    // which refuses it (its pictures are stored already), released there.
    // The drag tells each answer of the place under it as it comes (the
    // first may be of where the system's pointer stood): the step waits for
    // the answer of the place it moved to.
    bool overOwn = false;
    bool refusedThere = false;
    bool released = false;
    const auto releaseOnOwnList = [&] {
        if (!released) {
            released = true;
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, overOwnList);
        }
    };
    const bool backOnOwnList = DragFrom(viewport, row, [&](QDrag *drag, QObject *context) {
        connect(drag, &QDrag::actionChanged, context, [&, context](Qt::DropAction action) {
            if (action == Qt::CopyAction && !overOwn) {
                overOwn = true;
                QTimer::singleShot(0, context, [&] { MoveTo(viewport, overOwnList); });
            } else if (action == Qt::IgnoreAction && overOwn) {
                refusedThere = true;
                QTimer::singleShot(0, context, releaseOnOwnList);
            }
        });
        MoveTo(viewport, overBirds);
        QTimer::singleShot(20000, context, releaseOnOwnList);
    });
    QVERIFY2(backOnOwnList, "no drag started");
    QVERIFY(overOwn);
    QVERIFY(refusedThere);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmoro View"));

    // Dropped onto the category list: the window's caption is the title, as
    // for whatever is dropped there. Nothing was imported meanwhile.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row);
    Qt::DropAction latest = Qt::IgnoreAction;
    bool dropped = false;
    const bool ontoCategories = DragFrom(viewport, row, [&](QDrag *drag, QObject *context) {
        const auto releaseOnBirds = [&] {
            if (latest == Qt::CopyAction && !dropped) {
                dropped = true;
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, overBirds);
            }
        };
        connect(drag, &QDrag::actionChanged, context, [&, context, releaseOnBirds](Qt::DropAction action) {
            latest = action;
            if (action == Qt::CopyAction)
                QTimer::singleShot(0, context, releaseOnBirds);
            else if (!dropped)
                QTimer::singleShot(0, context, [&] { MoveTo(viewport, overBirds); }); // asked again
        });
        MoveTo(viewport, overBirds);
        QTimer::singleShot(20000, context, [&] {
            if (!dropped) {
                dropped = true;
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, overBirds);
            }
        });
    });
    QVERIFY2(ontoCategories, "no drag started");
    QTRY_COMPARE(m_window->windowTitle(), QStringLiteral("Sunset: 1/2"));
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("Sunset: 1/2")});
    QCOMPARE(list->rowCount(), 1);
    QVERIFY(m_prompts->calls.isEmpty());
}

QTEST_MAIN(tst_DragToProgram)
#include "tst_dragtoprogram.moc"
