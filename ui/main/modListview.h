#pragma once

class ItemListView;

// The number of selected rows of the item list, as its own selection model
// counts them.
int SelectedCount(const ItemListView &list);
