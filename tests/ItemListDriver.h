#pragma once

#include <QList>
#include <QPoint>
#include <QStringList>

class ItemListView;
class QMainWindow;
class QMimeData;
class QWidget;
class frmPreview;

// The item list driven as a user drives it: real mouse events at a row's
// rectangle in the view that shows the rows now (whatever the view mode).

// The rows' titles, top to bottom.
QStringList RowTitles(const ItemListView &list);

// A click on the row (with Ctrl or Shift held when modifiers say so).
void ClickRow(const ItemListView &list, int row, Qt::KeyboardModifiers modifiers = {});

// A double-click as the system delivers it: a click, then a second press
// reported as a double-click.
void DoubleClickRow(const ItemListView &list, int row);

// A right-click at a point of the view showing the rows, the cursor there
// (the window's right-click clicks at the cursor before its menu opens).
void RightClickAt(const ItemListView &list, QPoint local);

// A right-click on the row, then a click on the entry of the context menu
// mnuHidden of window. False when the menu did not open or has no such entry.
bool ChooseFromContextMenu(QWidget *window, const ItemListView &list, int row, const char *entry);

// A click on the menu title menu in window's menu bar, then on its entry
// entry (object names). False when either is missing, the menu's title is
// hidden, or the menu did not open and close again.
[[nodiscard]] bool ChooseFromMenuBar(QMainWindow &window, const char *menu, const char *entry);

// A drag of data from another program that enters at the point local of
// widget, moves there and is dropped, delivered as the drag manager delivers
// it: to the widget under the point that accepts drops, or its nearest
// parent that does, drag enter, drag move, drop, each only when the one
// before was accepted. possible: the actions the other program offers; it
// proposes a move when it offers one. Answers the action the drop was taken
// with, Qt::IgnoreAction when it was refused.
Qt::DropAction DropAt(QWidget *widget, QPoint local, const QMimeData &data, Qt::DropActions possible);

// The preview windows on the screen.
QList<frmPreview *> OpenPreviews();
