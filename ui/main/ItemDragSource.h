#pragma once

#include <QObject>

#include <memory>
#include <vector>

class AppPaths;
class ItemListView;
class Prompts;
class QTemporaryDir;
struct AppSettings;

// Pictures dragged out of the item list into another program. Each selected
// row's picture is written with its stored bytes, under a file name made
// from its title (PictureFileName; " (2)", " (3)" ... keep the names of one
// drag apart), into a folder made for the drag in the system's temporary
// folder that only the user may enter. The drag offers those files (local
// file URLs, in the rows' order) and the titles as text, one a line, for a
// copy only. A folder stays while the other program may still read it: until
// the next listing (removeFolders) or until this object goes, with the
// window. The list, the settings and the prompts must outlive this.
class ItemDragSource : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        ItemListView &items;
        const AppSettings &settings;
        const AppPaths &paths;
        Prompts &prompts;
    };
    explicit ItemDragSource(Parts parts, QObject *parent = nullptr);
    ~ItemDragSource() override; // removes every folder, with its files

    // Writes the pictures of the selected rows and runs the drag from the
    // view on show until it ends (a loop of its own that lets window events
    // run). When a picture cannot be written whole (the catalog cannot be
    // read, its record is gone, its bytes are damaged, the disk is full) no
    // drag starts: the user is told why and the folder goes with what it
    // held. A record without bytes gives no file.
    void dragSelectedRows();

    // Removes the folders of the drags that have ended, with their files.
    void removeFolders();

private:
    Parts m_;
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders; // the last is the running drag's while m_dragging
    bool m_dragging = false;
};
