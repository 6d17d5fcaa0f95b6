#pragma once

#include <QWidget>

class QListView;
class QStackedLayout;
class QStandardItemModel;
class QTreeView;

// The item list: one row per catalog record, with the columns "Title",
// "File Size", "Dimesions" and "Type", shown in one of four view modes:
// 0 Thumbnails (large icons, title beneath), 1 Icons (small icons),
// 2 List (titles in columns), 3 Details (a table with column headers).
// The rows live in one model that both views share, so switching the view
// keeps the rows.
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

    QStandardItemModel *model() const { return m_model; }
    int rowCount() const;
    // Removes every row.
    void clear();

    // The view showing the rows in the present mode.
    QWidget *currentView() const;
    QListView *listView() const { return m_list; }
    QTreeView *detailsView() const { return m_details; }

private:
    QStandardItemModel *m_model;
    QListView *m_list;
    QTreeView *m_details;
    QStackedLayout *m_stack;
    int m_mode = Thumbnails;
};
