/*
 * Turns row numbers, object names and drag data into Qt events and sends them to the widget at the
 * matching point. The row helpers ask the list for its current view on each call, so they keep
 * working after the view mode changes. The menu helpers wait for a popup to show before they click
 * in it. DropAt sends its three drag events by hand, handing the answer to one on to the next.
 */
#include "ItemListDriver.h"

#include "ui/main/ItemListView.h"
#include "ui/viewers/frmPreview.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTest>

namespace {

// Null when the current view is not an item view. The helpers use the result unchecked, so an item
// view must be showing.
QAbstractItemView *shownView(const ItemListView &list)
{
    return qobject_cast<QAbstractItemView *>(list.currentView());
}

// visualRect() answers in viewport coordinates, which is why the events go to the viewport and not
// to the view. Nothing scrolls here: the row must already be in sight.
QPoint rowCentre(const ItemListView &list, int row)
{
    return shownView(list)->visualRect(list.model()->index(row, 0)).center();
}

} // namespace

QStringList RowTitles(const ItemListView &list)
{
    QStringList titles;
    for (int r = 0; r < list.rowCount(); ++r)
        titles << list.text(r);
    return titles;
}

void ClickRow(const ItemListView &list, int row, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(shownView(list)->viewport(), Qt::LeftButton, modifiers, rowCentre(list, row));
}

void DoubleClickRow(const ItemListView &list, int row)
{
    ClickRow(list, row);
    QTest::mouseDClick(shownView(list)->viewport(), Qt::LeftButton, {}, rowCentre(list, row));
}

void RightClickAt(const ItemListView &list, QPoint local)
{
    QWidget *viewport = shownView(list)->viewport();
    QCursor::setPos(viewport->mapToGlobal(local));
    // A press without a release: ChooseFromContextMenu() counts on the menu opening from the
    // press.
    QTest::mousePress(viewport, Qt::RightButton, {}, local);
}

bool ChooseFromContextMenu(QWidget *window, const ItemListView &list, int row, const char *entry)
{
    RightClickAt(list, rowCentre(list, row));
    auto *menu = window->findChild<QMenu *>(QStringLiteral("mnuHidden"));
    // The wait runs the event loop, so a menu that opens after the press was handled is met too.
    if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }))
        return false;
    QAction *chosen = menu->findChild<QAction *>(QLatin1String(entry));
    if (!chosen)
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    return true;
}

bool ChooseFromMenuBar(QMainWindow &window, const char *menu, const char *entry)
{
    QMenuBar *bar = window.menuBar();
    auto *popup = window.findChild<QMenu *>(QLatin1String(menu));
    auto *item = window.findChild<QAction *>(QLatin1String(entry));
    // The visibility asked for is that of the title in the bar; the popup itself is still closed
    // here.
    if (!popup || !item || !popup->menuAction()->isVisible())
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(popup->menuAction()).center());
    if (!QTest::qWaitFor([popup] { return popup->isVisible(); }))
        return false;
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(item).center());
    return QTest::qWaitFor([popup] { return !popup->isVisible(); });
}

Qt::DropAction DropAt(QWidget *widget, QPoint local, const QMimeData &data, Qt::DropActions possible)
{
    const QPoint global = widget->mapToGlobal(local);
    QWidget *window = widget->window();
    // childAt() answers null where the window has no child at the point; the window itself is then
    // the target.
    QWidget *target = window->childAt(window->mapFromGlobal(global));
    if (!target)
        target = window;
    while (!target->acceptDrops() && !target->isWindow())
        target = target->parentWidget();
    if (!target->acceptDrops())
        return Qt::IgnoreAction;
    const QPoint at = target->mapFromGlobal(global);
    const Qt::DropAction proposed = (possible & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction;
    QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    // The target may have changed the action while accepting the enter; its choice goes into the
    // move, and the move's into the drop.
    move.setDropAction(enter.dropAction());
    // Accepted beforehand, so a target that answers only the enter still gets the drop.
    move.setAccepted(true);
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(QPointF(at), possible, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(move.dropAction());
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

QList<frmPreview *> OpenPreviews()
{
    QList<frmPreview *> open;
    // topLevelWidgets() lists hidden windows too, hence the test for visibility.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *preview = qobject_cast<frmPreview *>(w); preview && preview->isVisible())
            open << preview;
    }
    return open;
}
