#include "ui/main/ItemListView.h"

#include "ui/main/ImageList.h"
#include "ui/main/ItemModel.h"
#include "ui/main/Twips.h"

#include <QCollator>
#include <QHeaderView>
#include <QListView>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTreeView>

ItemListView::ItemListView(QWidget *parent)
    : QWidget(parent), m_model(new ItemModel(this)), m_list(new QListView(this)),
      m_details(new QTreeView(this)), m_stack(new QStackedLayout(this)), m_collator(new QCollator)
{
    m_collator->setCaseSensitivity(Qt::CaseInsensitive);
    // "Dimesions" is the column's caption as the program has always spelt
    // it; intended, keep it.
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Title"), QStringLiteral("File Size"), QStringLiteral("Dimesions"), QStringLiteral("Type")});

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_list), static_cast<QAbstractItemView *>(m_details)}) {
        view->setModel(m_model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // A click selects the whole row in every view, so the commands that
        // ask whether a row is selected see it in Thumbnails view too.
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_stack->setCurrentWidget(mode == Details ? static_cast<QWidget *>(m_details) : m_list);
    refreshIcons();
}

QStandardItemModel *ItemListView::model() const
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
    if (m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 0), {Qt::DecorationRole});
}

int ItemListView::addRow(const QStringList &texts, int iconIndex, qint64 recordId)
{
    QList<QStandardItem *> items;
    for (int c = 0; c < 4; ++c) {
        auto *item = new QStandardItem(texts.value(c));
        item->setEditable(false);
        items << item;
    }
    items.first()->setData(iconIndex, ItemModel::IconIndexRole);
    items.first()->setData(recordId, ItemModel::RecordIdRole);
    const int row = m_sorted ? placeFor(texts.value(m_sortColumn)) : m_model->rowCount();
    m_model->insertRow(row, items);
    return row;
}

int ItemListView::setSubItem(int row, int column, const QString &text)
{
    QStandardItem *item = m_model->item(row, column);
    if (!item)
        return row;
    item->setText(text);
    if (!m_sorted || column != m_sortColumn)
        return row;
    // The row moves to its place, keeping its selection.
    QItemSelectionModel *selection = m_list->selectionModel();
    const bool selected = selection->isRowSelected(row, QModelIndex());
    const bool current = selection->currentIndex().row() == row;
    const QList<QStandardItem *> items = m_model->takeRow(row);
    const int place = placeFor(text);
    m_model->insertRow(place, items);
    if (current)
        selection->setCurrentIndex(m_model->index(place, 0), QItemSelectionModel::NoUpdate);
    if (selected)
        selection->select(m_model->index(place, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
        if (before(key, m_model->item(mid, m_sortColumn)->text()))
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
    QItemSelectionModel *selection = m_list->selectionModel();
    QList<QStandardItem *> selected;
    for (const QModelIndex &index : selection->selectedRows())
        selected << m_model->item(index.row());
    QStandardItem *current = m_model->item(selection->currentIndex().row());

    // Taken from the end (cheap for the model), sorted, put back.
    QList<QList<QStandardItem *>> rows;
    rows.reserve(m_model->rowCount());
    while (m_model->rowCount() > 0)
        rows.prepend(m_model->takeRow(m_model->rowCount() - 1));
    std::stable_sort(rows.begin(), rows.end(), [&](const QList<QStandardItem *> &a, const QList<QStandardItem *> &b) {
        return before(a[column]->text(), b[column]->text());
    });
    for (const QList<QStandardItem *> &row : rows)
        m_model->appendRow(row);

    for (QStandardItem *item : selected)
        selection->select(item->index(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (current)
        selection->setCurrentIndex(current->index(), QItemSelectionModel::NoUpdate);
}

QString ItemListView::text(int row, int column) const
{
    const QStandardItem *item = m_model->item(row, column);
    return item ? item->text() : QString();
}

int ItemListView::iconIndex(int row) const
{
    const QStandardItem *item = m_model->item(row, TitleColumn);
    return item ? item->data(ItemModel::IconIndexRole).toInt() : 0;
}

qint64 ItemListView::recordId(int row) const
{
    const QStandardItem *item = m_model->item(row, TitleColumn);
    const QVariant id = item ? item->data(ItemModel::RecordIdRole) : QVariant();
    return id.isValid() ? id.toLongLong() : -1;
}

void ItemListView::arrange()
{
    m_list->doItemsLayout();
    m_list->viewport()->update();
    m_details->viewport()->update();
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
