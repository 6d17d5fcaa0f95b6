#pragma once

#include "catalog/RecordStamp.h"

#include <QObject>
#include <QPointer>

class AppPaths;
class CategoryList;
class frmPreview;
class ItemListView;
class PreviewDecoder;
class Prompts;
class QMenu;
class QWidget;
class StatusPanels;
struct AppSettings;
struct StoredPicture;

// The commands on the item list's rows: preview, export, clipboard, delete,
// rename, the status texts of a clicked row, the context menu, and a new
// category. Each works on the record of the current row when that row is
// also selected (rows keep their record's key), and does nothing otherwise.
// A catalog that cannot be opened or read is reported in a message naming it
// and the reason. The lists, the panels and the settings are the window's
// and must outlive this.
class ItemCommands : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        CategoryList &categories;   // List1
        ItemListView &items;        // ListView1
        StatusPanels &status;
        QMenu &contextMenu;         // mnuHidden
        const AppSettings &settings;
        const AppPaths &paths;
        Prompts &prompts;
        QWidget &previewOwner;      // parent of the preview windows
    };
    explicit ItemCommands(Parts parts, QObject *parent = nullptr);

    void Preview();          // the current row's picture in a preview window, once decoded on another thread
    void NewCategory();      // asks for a name, appends it and lists it
    void Export();           // writes the current row's picture where the user chooses
    void CopyToClipboard();  // the current row's picture onto the clipboard
    void DeleteSelected();   // deletes every selected row's record, last row first
    void DeleteCurrent();    // deletes the current row's record (the Delete key)
    void RenameCurrent();    // asks for a new title for the current row's record

    // Deletes the record with key id (shown as title), with the status texts
    // and the message for a record that is no longer there. With a known
    // stamp (the row's), only a record that still has its checksum and size
    // is deleted; one that has changed is left, and a message says so.
    // Answers whether its row may go: true when the record is gone or no
    // record was there, false when the catalog refused or the record has
    // changed (the message then says why).
    bool DeleteItem(const QString &title, qint64 id, const RecordStamp &stamp = {});
    // Asks for a new title and gives it to the record with key id and to the
    // current row; with a known stamp only while the record still has it.
    void RenameItem(const QString &title, qint64 id, const RecordStamp &stamp = {});

    // A click on a row: its title, size and position in panels 1 to 3.
    void itemClick();
    // A right click in the item list: the row under the pointer becomes the
    // current and only selected row, and the context menu opens on it.
    void contextMenuAt();

    // The current row when it is selected; -1 otherwise.
    int selectedCurrentRow() const;

private:
    int currentRow() const;
    // The preview's steps once its picture is decoded: the message for a
    // picture that failed, or the window (a new one or the shared one).
    void showPreview(const StoredPicture &picture, const QString &title, bool multiple);
    // The message for a record that changed under its row; what is
    // "deleted" or "renamed".
    static QString changedText(const QString &title, const QString &what);

    Parts m_;
    frmPreview *m_sharedPreview = nullptr; // the one preview window, unless MultiPreview
    QPointer<PreviewDecoder> m_sharedDecode; // the latest shared preview still decoding
};
