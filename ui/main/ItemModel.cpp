#include "ui/main/ItemModel.h"

#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"

ItemModel::ItemModel(ItemListView *owner) : QStandardItemModel(0, 4, owner), m_owner(owner) {}

QVariant ItemModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DecorationRole && index.column() == 0) {
        const ImageList *icons = m_owner->largeIconList();
        if (!icons || m_owner->viewMode() != ItemListView::Thumbnails)
            return QVariant();
        const QPixmap picture = icons->picture(QStandardItemModel::data(index, IconIndexRole).toInt());
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    return QStandardItemModel::data(index, role);
}
