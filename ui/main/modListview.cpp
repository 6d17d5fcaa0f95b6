#include "ui/main/modListview.h"

#include "ui/main/ItemListView.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeView>
#include <QAbstractItemModel>

#include <algorithm>
#include <vector>

// Which rows are selected whole: one pass over the selection's ranges, not
// a search of the ranges per row (QItemSelectionModel::selectedRows costs
// rows x ranges, minutes for 100,000 rows with every third one selected).
std::vector<bool> SelectedRowFlags(const ItemListView &list)
{
    const int rows = list.rowCount();
    const int columns = list.model()->columnCount();
    std::vector<int> covered(size_t(rows), 0); // columns selected per row
    for (const QItemSelectionRange &range : list.listView()->selectionModel()->selection()) {
        if (range.parent().isValid())
            continue;
        for (int row = qMax(0, range.top()); row <= range.bottom() && row < rows; ++row)
            covered[size_t(row)] += range.width();
    }
    std::vector<bool> selected(size_t(rows), false);
    for (int row = 0; row < rows; ++row)
        selected[size_t(row)] = covered[size_t(row)] >= columns;
    return selected;
}

int SelectedCount(const ItemListView &list)
{
    const std::vector<bool> selected = SelectedRowFlags(list);
    return int(std::count(selected.begin(), selected.end(), true));
}

void SelectAllRows(ItemListView &list)
{
    const int rows = list.rowCount();
    if (rows == 0)
        return;
    const QAbstractItemModel *model = list.model();
    list.listView()->selectionModel()->select(
        QItemSelection(model->index(0, 0), model->index(rows - 1, model->columnCount() - 1)),
        QItemSelectionModel::Select);
}

void InvertSelectedRows(ItemListView &list)
{
    const int rows = list.rowCount();
    if (rows == 0)
        return;
    // Selecting row by row (or toggling) costs a merge of the selection's
    // ranges per row, quadratic in the rows: 4,000 rows took 20 seconds.
    // Instead the unselected runs of rows become the ranges of one new
    // selection.
    QItemSelectionModel *selection = list.listView()->selectionModel();
    const std::vector<bool> selected = SelectedRowFlags(list);
    const QAbstractItemModel *model = list.model();
    const int lastColumn = model->columnCount() - 1;
    QItemSelection inverted;
    for (int row = 0; row < rows;) {
        if (selected[size_t(row)]) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < rows && !selected[size_t(row)])
            ++row;
        inverted.append(QItemSelectionRange(model->index(first, 0), model->index(row - 1, lastColumn)));
    }
    {
        // Told range by range, the views would repaint each range (the tree
        // view finds every range's rows afresh: 0.3 s for 10,000 rows with
        // every third one selected), and ClearAndSelect compares the old
        // ranges with the new ones pairwise. Unannounced, clearing and
        // selecting cost next to nothing; the views then repaint once.
        const QSignalBlocker quiet(selection);
        selection->clearSelection();
        // The ranges span every column already: the Rows flag would only
        // expand them again, merging range by range (60 ms for 10,000 rows).
        selection->select(inverted, QItemSelectionModel::Select);
    }
    list.listView()->viewport()->update();
    list.detailsView()->viewport()->update();
}

void SelectRecordRows(ItemListView &list, const QList<qint64> &keys)
{
    const QSet<qint64> wanted(keys.begin(), keys.end());
    const QAbstractItemModel *model = list.model();
    const int lastColumn = model->columnCount() - 1;
    QItemSelection rows;
    int current = -1;
    for (int row = 0; row < list.rowCount(); ++row) {
        const qint64 id = list.recordId(row);
        if (!wanted.contains(id))
            continue;
        rows.select(model->index(row, 0), model->index(row, lastColumn));
        if (current < 0 || keys.indexOf(id) < keys.indexOf(list.recordId(current)))
            current = row;
    }
    if (current < 0)
        return;
    QItemSelectionModel *selection = list.listView()->selectionModel();
    selection->setCurrentIndex(model->index(current, 0), QItemSelectionModel::NoUpdate);
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
    if (auto *view = qobject_cast<QAbstractItemView *>(list.currentView()))
        view->scrollTo(model->index(current, 0));
}
