#include "ui/main/modListview.h"

#include "ui/main/ItemListView.h"

#include <QItemSelectionModel>
#include <QListView>

int SelectedCount(const ItemListView &list)
{
    return int(list.listView()->selectionModel()->selectedRows().size());
}
