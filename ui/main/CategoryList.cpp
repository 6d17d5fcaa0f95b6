#include "ui/main/CategoryList.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

CategoryList::CategoryList(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

QMimeData *CategoryList::mimeData(const QList<QListWidgetItem *> &items) const
{
    QMimeData *data = QListWidget::mimeData(items);
    if (data && !items.isEmpty())
        data->setText(items.first()->text());
    return data;
}

void CategoryList::mousePressEvent(QMouseEvent *event)
{
    QListWidgetItem *hit = itemAt(event->position().toPoint());
    m_pressedChosen = (event->button() == Qt::LeftButton && hit && hit->isSelected()) ? hit : nullptr;
    QListWidget::mousePressEvent(event);
}

void CategoryList::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidgetItem *chosen = m_pressedChosen;
    m_pressedChosen = nullptr;
    QListWidget::mouseReleaseEvent(event);
    // Released on the entry it went down on, and that entry still chosen: a
    // click on the chosen category, which lists it again.
    if (chosen && event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) == chosen
        && chosen->isSelected())
        emit chosenAgain();
}

void CategoryList::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions); // the model would also offer a move, which removes the entry
    const QList<QListWidgetItem *> items = selectedItems();
    if (items.isEmpty())
        return;
    m_pressedChosen = nullptr; // a drag is no click
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeData(items));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void CategoryList::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CategoryList::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasText()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CategoryList::dropEvent(QDropEvent *event)
{
    // No entry moves or is added: a drop only hands its text on.
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Whatever the source proposed, this drop copies: a move would have the
    // source (this list, dragging onto itself) remove its entry.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit textDropped(event->mimeData()->text());
}
