#include "ui/main/ItemListView.h"

#include "ui/main/ImageList.h"
#include "ui/main/ItemModel.h"
#include "ui/main/Twips.h"

#include <QHeaderView>
#include <QListView>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTreeView>

ItemListView::ItemListView(QWidget *parent)
    : QWidget(parent), m_model(new ItemModel(this)), m_list(new QListView(this)),
      m_details(new QTreeView(this)), m_stack(new QStackedLayout(this))
{
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Title"), QStringLiteral("File Size"), QStringLiteral("Dimesions"), QStringLiteral("Type")});

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_list), static_cast<QAbstractItemView *>(m_details)}) {
        view->setModel(m_model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    // Both views share one selection, so a selection survives a view change.
    m_details->setSelectionModel(m_list->selectionModel());
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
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
    m_icons = list;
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

int ItemListView::addRow(const QString &title, int iconIndex)
{
    QList<QStandardItem *> items;
    auto *titleItem = new QStandardItem(title);
    titleItem->setData(iconIndex, ItemModel::IconIndexRole);
    titleItem->setEditable(false);
    items << titleItem;
    for (int c = 1; c < 4; ++c) {
        items << new QStandardItem();
        items.last()->setEditable(false);
    }
    m_model->appendRow(items);
    return m_model->rowCount() - 1;
}

void ItemListView::setSubItem(int row, int column, const QString &text)
{
    if (QStandardItem *item = m_model->item(row, column))
        item->setText(text);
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
