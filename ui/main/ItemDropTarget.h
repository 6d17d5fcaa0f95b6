#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class ItemListView;
class QDropEvent;
class QMimeData;

// Picture files dropped onto the item list by another program (a file
// manager): in every view, anywhere on the rows. A drop is taken as a copy,
// never as a move (a move would have the other program delete its files),
// and its files are handed to import once the drop has ended, so that the
// other program is not kept waiting for the import. Only local files are
// taken; folders, files that are not there and addresses of other machines
// are passed over. Refused: a drop without such a file, one that offers no
// copy, one of the item list's own drags (its pictures are stored already),
// and any drop while canImport says no (no category on show, the window
// busy); it is asked again before the import. The list must outlive this.
class ItemDropTarget : public QObject
{
    Q_OBJECT
public:
    ItemDropTarget(ItemListView &items, std::function<bool()> canImport,
                   std::function<void(const QStringList &)> import, QObject *parent = nullptr);

    // The local files among the URLs of data, in their order, as absolute
    // paths.
    static QStringList localFiles(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool takes(const QDropEvent &event) const;

    ItemListView &m_items;
    std::function<bool()> m_canImport;
    std::function<void(const QStringList &)> m_import;
    bool m_hasFiles = false; // whether the drag that entered last holds local files
};
