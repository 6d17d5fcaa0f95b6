/*
 * Keeps the rows in one vector and answers the view's questions from it, so a row's position in
 * the vector is its row number in the view. Changes to the vector's order or length run between
 * the begin and end notifications of Qt's model interface, which lets attached views and
 * persistent indexes stay in step. Pictures are not held here: data fetches them from the owner's
 * large-icon list when the view asks, and refreshIcons makes the views ask again.
 */
#include "ui/main/ItemModel.h"

#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"

#include <algorithm>
#include <numeric>

ItemModel::ItemModel(ItemListView *owner) : QAbstractTableModel(owner), m_owner(owner) {}

int ItemModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children: a valid parent gets 0, as Qt expects of a flat table.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ItemModel::data(const QModelIndex &index, int role) const
{
    // An index past the last row, such as one kept from before a removal, gives an empty value
    // instead of reading outside the vector.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return QVariant();
    const Row &r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return r.texts[size_t(index.column())];
    case Qt::DecorationRole: {
        if (index.column() != 0)
            return QVariant();
        // The list and the view mode are consulted at each request, so attaching a list or
        // switching modes needs no change to the rows.
        const ImageList *icons = m_owner->largeIconList();
        if (!icons || m_owner->viewMode() != ItemListView::Thumbnails)
            return QVariant();
        const QPixmap picture = icons->picture(r.iconIndex);
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    default:
        return QVariant();
    }
}

QVariant ItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    // "Dimesions" is the column's caption as the program has always spelt
    // it; intended, keep it.
    static const QString captions[ColumnCount] = {QStringLiteral("Title"), QStringLiteral("File Size"),
                                                  QStringLiteral("Dimesions"), QStringLiteral("Type")};
    return captions[section];
}

Qt::ItemFlags ItemModel::flags(const QModelIndex &index) const
{
    // Dragged out as picture files (see ItemListView::rowsDragged).
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

bool ItemModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > int(m_rows.size()))
        return false;
    // Qt takes the last row inclusively, hence the - 1: removing 3 rows from row 2 announces 2 to
    // 4, while erase below takes the exclusive end 5.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    endRemoveRows();
    return true;
}

void ItemModel::insertRowAt(int at, Row row)
{
    at = std::clamp(at, 0, int(m_rows.size()));
    beginInsertRows(QModelIndex(), at, at);
    m_rows.insert(m_rows.begin() + at, std::move(row));
    endInsertRows();
}

void ItemModel::appendRows(std::vector<Row> &&rows)
{
    // An empty batch must stop here: its announced range would end before it starts.
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
    // The strings were moved out but the elements remain, so clearing leaves the caller an empty
    // vector to fill with the next batch.
    rows.clear();
}

void ItemModel::setText(int row, int column, const QString &text)
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= ColumnCount)
        return;
    m_rows[size_t(row)].texts[size_t(column)] = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

void ItemModel::moveRow(int from, int to)
{
    const int n = int(m_rows.size());
    // Moving a row before itself or before its successor changes nothing, and beginMoveRows
    // refuses such a move, so both cases leave early.
    if (from < 0 || from >= n || to < 0 || to > n || to == from || to == from + 1)
        return;
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
    Row moving = std::move(m_rows[size_t(from)]);
    m_rows.erase(m_rows.begin() + from);
    // The erase shifts later rows up by one, so a target below the source drops by one. With rows
    // A B C D E, moving 1 to 4 leaves A C D E and inserts B at 3: A C D B E.
    m_rows.insert(m_rows.begin() + (to > from ? to - 1 : to), std::move(moving));
    endMoveRows();
}

void ItemModel::sortRows(const std::function<bool(const Row &, const Row &)> &lessThan)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Positions are sorted rather than rows, so lessThan sees intact rows and the old positions
    // remain known for the index mapping.
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return lessThan(m_rows[size_t(a)], m_rows[size_t(b)]); });
    std::vector<int> placeOf(order.size()); // old row -> new row
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // The inverse of order: order {2, 0, 1} puts old row 2 first, giving placeOf {1, 2, 0}.
        placeOf[size_t(order[i])] = int(i);
        sorted.push_back(std::move(m_rows[size_t(order[i])]));
    }
    m_rows = std::move(sorted);
    // These indexes still carry the old row numbers. They have to be remapped before
    // layoutChanged, or the selection would stay at its positions instead of following its rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after << index(placeOf[size_t(old.row())], old.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ItemModel::refreshIcons()
{
    // Without rows there is no valid last index to report.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::DecorationRole});
}
