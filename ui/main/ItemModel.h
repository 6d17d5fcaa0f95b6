#pragma once

#include "catalog/RecordStamp.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class ItemListView;

// The item list's rows: four texts (title, size, dimensions, type), the
// position of the row's picture in the large-icon image list, and the key of
// the record the row shows. A row's picture is not stored in it: it is shown
// only while that list is attached and the view shows thumbnails.
// A plain table of values rather than one item object per cell: a listing
// of 100,000 rows adds them in batches with one notification each, and a
// row costs its texts and a few bytes.
class ItemModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 4;

    struct Row
    {
        std::array<QString, ColumnCount> texts;
        int iconIndex = 0;  // position in the large-icon list, from 1; 0 for none
        // The key (id) of the catalog record the row shows, read when the row
        // was listed or imported: titles need not be unique, the key is.
        qint64 recordId = -1;
        // The record's checksum and size as listed, checked before a change.
        RecordStamp stamp;
    };

    explicit ItemModel(ItemListView *owner);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // The row at position r (0 <= r < rowCount()).
    const Row &row(int r) const { return m_rows[size_t(r)]; }
    // Inserts one row before position at (rowCount() appends).
    void insertRowAt(int at, Row row);
    // Appends rows, telling the views once.
    void appendRows(std::vector<Row> &&rows);
    // Sets one text of a row; the views repaint it.
    void setText(int row, int column, const QString &text);
    // Moves a row to stand before position to (counted before the move);
    // selection and persistent indexes follow it.
    void moveRow(int from, int to);
    // Orders the rows stably by lessThan; selection and persistent indexes
    // follow their rows.
    void sortRows(const std::function<bool(const Row &, const Row &)> &lessThan);
    // Tells the views that every row's picture may have changed.
    void refreshIcons();

private:
    ItemListView *m_owner;
    std::vector<Row> m_rows;
};
