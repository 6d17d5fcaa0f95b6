#include "ui/main/ItemListView.h"

#include "ui/main/DraggingView.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemModel.h"
#include "ui/main/ThumbnailCellDelegate.h"
#include "ui/main/Twips.h"

#include <QCollator>
#include <QHeaderView>
#include <QListView>
#include <QStackedLayout>
#include <QTreeView>

#include <algorithm>

ItemListView::ItemListView(QWidget *parent)
    : QWidget(parent), m_model(new ItemModel(this)),
      m_list(new DraggingView<QListView>(this, [this] { emit rowsDragged(); })),
      m_details(new DraggingView<QTreeView>(this, [this] { emit rowsDragged(); })), m_stack(new QStackedLayout(this)),
      m_cells(new ThumbnailCellDelegate(this)),
      m_collator(new QCollator)
{
    m_list->setItemDelegate(m_cells);
    m_collator->setCaseSensitivity(Qt::CaseInsensitive);

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_list), static_cast<QAbstractItemView *>(m_details)}) {
        view->setModel(m_model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // A click selects the whole row in every view, so the commands that
        // ask whether a row is selected see it in Thumbnails view too.
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setDragEnabled(true);
        view->viewport()->setAcceptDrops(true);
    }
    // Both views share one selection, so a selection survives a view change.
    m_details->setSelectionModel(m_list->selectionModel());
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
    m_details->header()->setSectionsClickable(true); // the window sorts on a click
    m_list->setObjectName(QStringLiteral("ListView1Items"));
    m_details->setObjectName(QStringLiteral("ListView1Details"));

    const int widths[] = {4440, 1100, 1100, 750};
    for (int c = 0; c < 4; ++c)
        m_details->setColumnWidth(c, TwipsToPixelsX(widths[c], this));

    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_details);
    setViewMode(Thumbnails);
}

void ItemListView::setViewMode(int mode)
{
    if (mode < Thumbnails || mode > Details)
        return;
    m_mode = mode;
    switch (mode) {
    case Thumbnails:
        m_list->setViewMode(QListView::IconMode);
        m_list->setFlow(QListView::LeftToRight);
        m_list->setWrapping(true);
        if (m_icons && m_icons->count() > 0)
            m_list->setIconSize(m_icons->imageSize());
        break;
    case Icons:
        m_list->setIconSize(QSize(16, 16));
        m_list->setViewMode(QListView::ListMode);
        m_list->setFlow(QListView::LeftToRight);
        m_list->setWrapping(true);
        break;
    case List:
        m_list->setIconSize(QSize(16, 16));
        m_list->setViewMode(QListView::ListMode);
        m_list->setFlow(QListView::TopToBottom);
        m_list->setWrapping(true);
        break;
    default:
        break;
    }
    // In Thumbnails view every cell has one size (see ThumbnailCellDelegate):
    // rows added in a batch then cost the layout a few operations each, where
    // asking each row for its size drew its thumbnail again at every batch,
    // which made a listing's cost per row grow with the rows listed.
    const bool thumbnails = mode == Thumbnails;
    m_cells->setUniformCells(thumbnails);
    m_list->setUniformItemSizes(thumbnails);
    m_list->setWordWrap(thumbnails);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    // A static list starts no drags and takes no drops as Qt sees it; the
    // rows are dragged out all the same, and files dropped in.
    m_list->setDragEnabled(true);
    m_list->viewport()->setAcceptDrops(true);
    m_stack->setCurrentWidget(mode == Details ? static_cast<QWidget *>(m_details) : m_list);
    refreshIcons();
}

QAbstractItemModel *ItemListView::model() const
{
    return m_model;
}

void ItemListView::setLargeIconList(ImageList *list)
{
    // A listing attaches the list again after every thumbnail; only a change
    // of list needs the rows redrawn (redrawing them all per row would make
    // a listing quadratic).
    const bool changed = m_icons != list;
    m_icons = list;
    if (!changed) {
        if (m_icons && m_icons->count() == 1)
            m_list->setIconSize(m_icons->imageSize());
        return;
    }
    if (m_icons && m_icons->count() > 0)
        m_list->setIconSize(m_icons->imageSize());
    refreshIcons();
}

void ItemListView::refreshIcons()
{
    // The pictures of every row appear or go.
    m_model->refreshIcons();
}

int ItemListView::addRow(const QStringList &texts, int iconIndex, qint64 recordId, const RecordStamp &stamp)
{
    ItemModel::Row row;
    for (int c = 0; c < ItemModel::ColumnCount; ++c)
        row.texts[size_t(c)] = texts.value(c);
    row.iconIndex = iconIndex;
    row.recordId = recordId;
    row.stamp = stamp;
    const int at = m_sorted ? placeFor(row.texts[size_t(m_sortColumn)]) : m_model->rowCount();
    m_model->insertRowAt(at, std::move(row));
    return at;
}

void ItemListView::addRows(std::vector<ItemModel::Row> &&rows)
{
    if (!m_sorted) {
        m_model->appendRows(std::move(rows));
        return;
    }
    for (ItemModel::Row &row : rows) {
        const int at = placeFor(row.texts[size_t(m_sortColumn)]);
        m_model->insertRowAt(at, std::move(row));
    }
    rows.clear();
}

int ItemListView::setSubItem(int row, int column, const QString &text, Placement placement)
{
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= ItemModel::ColumnCount)
        return row;
    // A batch keeps its rows in place: moving each renamed row costs a move
    // of the rows between its two places, which made renaming a sorted list
    // quadratic (42 s for 20,480 rows), and the numbers given in the rows'
    // order would end up running against it on the screen.
    if (!m_sorted || column != m_sortColumn || placement == Placement::KeepPlace) {
        m_model->setText(row, column, text);
        return row;
    }
    // The row moves to its place among the other rows, keeping its
    // selection: after the last one that does not sort after it.
    m_model->setText(row, column, text);
    int low = 0;
    int high = m_model->rowCount() - 1; // the other rows
    while (low < high) {
        const int mid = (low + high) / 2;
        const int probe = mid >= row ? mid + 1 : mid; // skip the row itself
        if (before(text, m_model->row(probe).texts[size_t(m_sortColumn)]))
            high = mid;
        else
            low = mid + 1;
    }
    const int place = low; // the other rows that stay before it
    if (place != row)
        m_model->moveRow(row, place > row ? place + 1 : place);
    return place;
}

bool ItemListView::before(const QString &a, const QString &b) const
{
    const int order = m_collator->compare(a, b);
    return m_sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
}

int ItemListView::placeFor(const QString &key) const
{
    // After the last row that does not sort after it: equal texts keep the
    // order in which they came.
    int low = 0;
    int high = m_model->rowCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (before(key, m_model->row(mid).texts[size_t(m_sortColumn)]))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

void ItemListView::sortBy(int column, Qt::SortOrder order)
{
    m_sorted = true;
    m_sortColumn = column;
    m_sortOrder = order;
    // The selection and the current row follow their rows.
    m_model->sortRows([&](const ItemModel::Row &a, const ItemModel::Row &b) {
        return before(a.texts[size_t(column)], b.texts[size_t(column)]);
    });
}

QString ItemListView::text(int row, int column) const
{
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= ItemModel::ColumnCount)
        return QString();
    return m_model->row(row).texts[size_t(column)];
}

int ItemListView::iconIndex(int row) const
{
    return (row >= 0 && row < m_model->rowCount()) ? m_model->row(row).iconIndex : 0;
}

qint64 ItemListView::recordId(int row) const
{
    return (row >= 0 && row < m_model->rowCount()) ? m_model->row(row).recordId : -1;
}

RecordStamp ItemListView::recordStamp(int row) const
{
    return (row >= 0 && row < m_model->rowCount()) ? m_model->row(row).stamp : RecordStamp();
}

void ItemListView::arrange()
{
    // Only the view on show: laying out the other one measures every row's
    // text for nothing, and switching views lays the new one out anyway.
    QAbstractItemView *shown = m_mode == Details ? static_cast<QAbstractItemView *>(m_details) : m_list;
    shown->doItemsLayout();
    shown->viewport()->update();
}

bool ItemListView::lastRowOnScreen() const
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return true;
    const QAbstractItemView *shown = m_mode == Details ? static_cast<QAbstractItemView *>(m_details) : m_list;
    const QRect last = shown->visualRect(m_model->index(rows - 1, 0));
    return last.isValid() && shown->viewport()->rect().intersects(last);
}

int ItemListView::rowCount() const
{
    return m_model->rowCount();
}

void ItemListView::clear()
{
    m_model->removeRows(0, m_model->rowCount());
}

QWidget *ItemListView::currentView() const
{
    return m_stack->currentWidget();
}

ItemListView::~ItemListView()
{
    delete m_collator;
}
