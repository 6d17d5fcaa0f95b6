#include "ui/main/ItemDropTarget.h"

#include "ui/main/ItemListView.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>
#include <QListView>
#include <QUrl>

ItemDropTarget::ItemDropTarget(ItemListView &items, std::function<bool()> canImport,
                               std::function<void(const QStringList &)> import, QObject *parent)
    : QObject(parent), m_items(items), m_canImport(std::move(canImport)), m_import(std::move(import))
{
    // Before the views' own handling, which would offer the drop to the
    // model, whose rows take none.
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(items.listView()), static_cast<QAbstractItemView *>(items.detailsView())})
        view->viewport()->installEventFilter(this);
}

QStringList ItemDropTarget::localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo file(url.toLocalFile());
        if (file.isFile())
            files << file.absoluteFilePath();
    }
    return files;
}

bool ItemDropTarget::takes(const QDropEvent &event) const
{
    if (!(event.possibleActions() & Qt::CopyAction))
        return false;
    // The item list's own drag (its source is one of the views): dropping a
    // picture back would only find it stored already.
    if (auto *source = qobject_cast<QWidget *>(event.source()); source && m_items.isAncestorOf(source))
        return false;
    return m_canImport();
}

bool ItemDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto &drag = *static_cast<QDragMoveEvent *>(event);
        // The files are looked at when the drag enters, not at every move
        // (each is a look-up on disk); every drag enters before it moves.
        if (event->type() == QEvent::DragEnter)
            m_hasFiles = !localFiles(drag.mimeData()).isEmpty();
        if (m_hasFiles && takes(drag)) {
            drag.setDropAction(Qt::CopyAction);
            drag.accept();
        } else {
            drag.ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto &drop = *static_cast<QDropEvent *>(event);
        const QStringList files = localFiles(drop.mimeData());
        if (files.isEmpty() || !takes(drop)) {
            drop.ignore();
            return true;
        }
        drop.setDropAction(Qt::CopyAction);
        drop.accept();
        QTimer::singleShot(0, this, [this, files] {
            if (m_canImport())
                m_import(files);
        });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
