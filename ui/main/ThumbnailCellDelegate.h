#pragma once

#include <QStyledItemDelegate>

// Draws the item list's rows, as Qt's own delegate does; in Thumbnails view
// every row gets one cell size, the thumbnail's size with two lines of title
// beneath (a longer title is cut at the cell's edge, as large icons show it).
// One size for all rows lets the view lay out a listing of thousands of rows
// without asking each row for its size, which would draw every row's
// thumbnail again each time rows are added.
class ThumbnailCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // On in Thumbnails view: every row is one cell of the view's icon size.
    void setUniformCells(bool on) { m_uniform = on; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool m_uniform = false;
};
