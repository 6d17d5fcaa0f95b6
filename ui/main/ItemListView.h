#pragma once

#include <QWidget>

class ImageList;
class ItemModel;
class QListView;
class QStackedLayout;
class QStandardItemModel;
class QTreeView;

// The item list: one row per catalog record, with the columns "Title",
// "File Size", "Dimesions" and "Type", shown in one of four view modes:
// 0 Thumbnails (large icons, title beneath), 1 Icons (small icons),
// 2 List (titles in columns), 3 Details (a table with column headers).
// The rows live in one model that both views share, so switching the view
// keeps the rows. Rows carry no key: other code finds a row's record by its
// text, the title.
class ItemListView : public QWidget
{
    Q_OBJECT
public:
    enum ViewMode { Thumbnails = 0, Icons = 1, List = 2, Details = 3 };
    enum Column { TitleColumn = 0, SizeColumn, DimensionsColumn, TypeColumn };

    explicit ItemListView(QWidget *parent = nullptr);

    int viewMode() const { return m_mode; }
    // Modes outside 0 to 3 are ignored.
    void setViewMode(int mode);

    QStandardItemModel *model() const;
    int rowCount() const;
    // Removes every row.
    void clear();

    // The large-icon image list: rows show its pictures in Thumbnails view
    // while it is attached. Not owned; null detaches it.
    void setLargeIconList(ImageList *list);
    ImageList *largeIconList() const { return m_icons; }

    // Adds a row at the end; iconIndex is its picture's position in the
    // large-icon list (0: none). Answers the row's number.
    int addRow(const QString &title, int iconIndex = 0);
    void setSubItem(int row, int column, const QString &text);
    QString text(int row, int column = TitleColumn) const;
    int iconIndex(int row) const;

    // Lays the rows out afresh from the top and repaints.
    void arrange();

    // The view showing the rows in the present mode.
    QWidget *currentView() const;
    QListView *listView() const { return m_list; }
    QTreeView *detailsView() const { return m_details; }

private:
    void refreshIcons();

    ItemModel *m_model;
    QListView *m_list;
    QTreeView *m_details;
    QStackedLayout *m_stack;
    ImageList *m_icons = nullptr;
    int m_mode = Thumbnails;
};
