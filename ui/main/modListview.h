#pragma once

#include <QList>

#include <vector>

class ItemListView;

// The number of selected rows of the item list, as its own selection model
// counts them.
int SelectedCount(const ItemListView &list);

// For each row, whether it is selected whole, in one pass over the
// selection's ranges (cheap also at 100,000 rows).
std::vector<bool> SelectedRowFlags(const ItemListView &list);

// Selects every row, in one selection call whatever the number of rows.
void SelectAllRows(ItemListView &list);

// Turns every row's selection over: the selected rows are deselected, the
// others selected. One pass over the rows and one selection call, so 100,000
// rows take milliseconds, not minutes.
void InvertSelectedRows(ItemListView &list);

// Selects, alone, the rows that show the records with these keys, the row
// of the first key that has one becoming the current row, in view. When no
// row shows any of them the selection is left as it was.
void SelectRecordRows(ItemListView &list, const QList<qint64> &keys);
