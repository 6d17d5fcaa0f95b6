#include "ui/main/modListview.h"

#include "ui/main/ItemListView.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QStandardItemModel>

#include <vector>

int SelectedCount(const ItemListView &list)
{
    return int(list.listView()->selectionModel()->selectedRows().size());
}

void SelectAllRows(ItemListView &list)
{
    const int rows = list.rowCount();
    if (rows == 0)
        return;
    const QAbstractItemModel *model = list.model();
    list.listView()->selectionModel()->select(
        QItemSelection(model->index(0, 0), model->index(rows - 1, model->columnCount() - 1)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
    std::vector<bool> selected(size_t(rows), false);
    for (const QModelIndex &index : selection->selectedRows())
        selected[size_t(index.row())] = true;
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
    selection->select(inverted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
