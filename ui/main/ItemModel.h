#pragma once

#include <QStandardItemModel>

class ItemListView;

// The item list's rows. A row's picture is not stored in it: the row keeps
// its position in the large-icon image list, and the picture is shown only
// while that list is attached and the view shows thumbnails.
class ItemModel : public QStandardItemModel
{
    Q_OBJECT
public:
    static constexpr int IconIndexRole = Qt::UserRole + 1;
    // The key (id) of the catalog record the row shows, read when the row was
    // listed or imported: titles need not be unique, the key is.
    static constexpr int RecordIdRole = Qt::UserRole + 2;

    explicit ItemModel(ItemListView *owner);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    ItemListView *m_owner;
};
