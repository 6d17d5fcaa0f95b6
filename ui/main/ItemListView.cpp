#include "ui/main/ItemListView.h"

#include "ui/main/Twips.h"

#include <QHeaderView>
#include <QListView>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTreeView>

ItemListView::ItemListView(QWidget *parent)
    : QWidget(parent), m_model(new QStandardItemModel(0, 4, this)), m_list(new QListView(this)),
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
        break;
    case Icons:
        m_list->setViewMode(QListView::ListMode);
        m_list->setFlow(QListView::LeftToRight);
        m_list->setWrapping(true);
        break;
    case List:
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
