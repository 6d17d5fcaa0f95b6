#pragma once

#include "ui/main/ItemModel.h"

#include <QWidget>

#include <vector>

class ImageList;
class QCollator;
class QListView;
class QStackedLayout;
class QAbstractItemModel;
class QTreeView;
class ThumbnailCellDelegate;

// The item list: one row per catalog record, with the columns "Title",
// "File Size", "Dimesions" and "Type", shown in one of four view modes:
// 0 Thumbnails (large icons, title beneath), 1 Icons (small icons),
// 2 List (titles in columns), 3 Details (a table with column headers).
// The rows live in one model that both views share, so switching the view
// keeps the rows. Each row keeps the key of the record it shows, so that a
// command on the row reaches that record even when another bears its title.
// In every mode the view on show starts drags of the selected rows
// (rowsDragged) and its viewport takes drag and drop events, for an event
// filter of the window's to accept or refuse.
class ItemListView : public QWidget
{
    Q_OBJECT
public:
    enum ViewMode { Thumbnails = 0, Icons = 1, List = 2, Details = 3 };
    enum Column { TitleColumn = 0, SizeColumn, DimensionsColumn, TypeColumn };

    explicit ItemListView(QWidget *parent = nullptr);
    ~ItemListView() override;

    int viewMode() const { return m_mode; }
    // Modes outside 0 to 3 are ignored.
    void setViewMode(int mode);

    // The rows as the views see them (owned by the list).
    QAbstractItemModel *model() const;
    int rowCount() const;
    // Removes every row.
    void clear();

    // The large-icon image list: rows show its pictures in Thumbnails view
    // while it is attached. Not owned; null detaches it.
    void setLargeIconList(ImageList *list);
    ImageList *largeIconList() const { return m_icons; }

    // Adds a row with its four texts (title, size, dimensions, type) at the
    // end, or in its place while the list is sorted; iconIndex is its
    // picture's position in the large-icon list (0: none); recordId the key
    // of the record it shows, stamp its checksum and size. Answers the row's
    // number.
    int addRow(const QStringList &texts, int iconIndex = 0, qint64 recordId = -1, const RecordStamp &stamp = {});
    // Adds rows as addRow does, telling the views once when the list is not
    // sorted (a long listing adds its rows in batches). Empties rows.
    void addRows(std::vector<ItemModel::Row> &&rows);
    // Where a row goes when its text in the sort column changes.
    enum class Placement {
        SortedPlace, // to its place among the others, with its selection (a single rename)
        KeepPlace,   // nowhere: it stays where it is, even out of order, until the
                     // next sortBy or listing orders the rows (a batch renaming)
    };
    // Sets a row's text in a column; while the list is sorted by that column
    // the row moves to its place, unless placement says it keeps its place.
    // Answers the row's number afterwards.
    int setSubItem(int row, int column, const QString &text, Placement placement = Placement::SortedPlace);

    // Sorting: once switched on it stays on; rows are ordered by the text
    // shown in the column, compared without regard to case in the user's
    // locale, and rows added later take their place.
    void sortBy(int column, Qt::SortOrder order);
    bool isSorted() const { return m_sorted; }
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    QString text(int row, int column = TitleColumn) const;
    int iconIndex(int row) const;
    // The key of the row's record; -1 for none.
    qint64 recordId(int row) const;
    // The checksum and size the row's record had when it was listed; unknown
    // for none.
    RecordStamp recordStamp(int row) const;

    // Whether the last row stands (at least partly) in the visible part of
    // the view on show; true without rows. Lays out what is pending.
    bool lastRowOnScreen() const;

    // Lays the rows out afresh from the top and repaints.
    void arrange();

    // The view showing the rows in the present mode.
    QWidget *currentView() const;
    QListView *listView() const { return m_list; }
    QTreeView *detailsView() const { return m_details; }

signals:
    // A drag of the selected rows began (a press on a selected row and a
    // move) in the view on show. The drag is whatever the slot connected
    // runs before it returns; without one nothing is dragged.
    void rowsDragged();

private:
    void refreshIcons();
    bool before(const QString &a, const QString &b) const; // a sorts before b
    int placeFor(const QString &key) const;                // where a row with key goes

    ItemModel *m_model;
    QListView *m_list;
    QTreeView *m_details;
    QStackedLayout *m_stack;
    ThumbnailCellDelegate *m_cells; // draws the list view's rows
    ImageList *m_icons = nullptr;
    int m_mode = Thumbnails;
    bool m_sorted = false;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QCollator *m_collator;
};
