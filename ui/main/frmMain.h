#pragma once

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "ui/main/ImageList.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class CatalogCommands;
class CatalogFollower;
class CategoryList;
class ImportCommand;
class ItemCommands;
class ItemDragSource;
class ItemDropTarget;
class ItemListing;
class ItemListView;
class MainMenus;
class PaneSplitter;
class Prompts;
class Registry;
class StatusPanels;

// The main window: the category list on the left, the item list on the
// right, the status bar with its progress bar below. Creating it runs the
// start-up: settings read, category list filled; the caller shows it.
//
// The window holds the widgets, wires the menus and events, and answers to
// the system's own names (loadcat, loadtitles, bCancel, Preview, ...) with
// one-line calls into the classes that do each job: MainMenus, StatusPanels,
// PaneSplitter, ItemListing, ImportCommand, ItemCommands, CatalogCommands,
// ItemDragSource and ItemDropTarget.
// Names: the system's own keep their form (loadtitles, List1_Click); ours
// are camelCase.
class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    // paths: where Config.ini, the default catalog and the template lie.
    // prompts: every question to the user goes through it; not owned, must
    // outlive the window.
    frmMain(const AppPaths &paths, Prompts &prompts, QWidget *parent = nullptr);
    ~frmMain() override;

    // True stops the listing in progress before its next row.
    bool bCancel = false;

    // Refills the category list from the catalog in use: "All images" and
    // then the categories in ascending order, nothing for an empty or
    // unusable catalog. Selects nothing and lists nothing.
    void loadcat();

    // Empties the item list and fills it again from the catalog: the chosen
    // category, or every picture when "All images" or nothing is chosen
    // (then "All images" becomes the chosen entry). Lets window events run
    // once per row; stops before a row when bCancel is set, and as soon as a
    // newer listing has started from such an event. The files of earlier
    // drags out of the item list go first.
    void loadtitles();

    // Imports the files as the Import command does after its dialog: each
    // into the chosen category, with a row for each picture stored. Panel 1
    // then tells how many were stored, refused as duplicates, skipped as
    // unreadable and (with DelImport) kept on disk. keepSources: no file is
    // deleted, whatever DelImport says (files opened with the program). A
    // close of the window or "Exit" during it stops it once the file being
    // stored is committed or rolled back; no further file is imported.
    void ImportFiles(const QStringList &paths, bool keepSources = false);

    // Files opened with the program ("Open with", names on the command
    // line): imported as ImportFiles does with keepSources, a file already
    // stored being no duplicate to warn of; then the category list is filled
    // again and the category of the first opened picture listed, with the
    // rows of the opened pictures selected.
    void OpenFiles(const QStringList &paths);

    // The item commands. Each works on the record of the item list's current
    // row, when that row is also selected, and does nothing otherwise. A
    // catalog that cannot be opened or read is reported in a message naming
    // it and the reason.
    void Preview();           // the current row's picture in a preview window
    void NewCategory();       // asks for a name, appends it and lists it
    void Export();            // writes the current row's picture where the user chooses
    void CopyToClipboard();   // the current row's picture onto the clipboard
    void DeleteSelected();    // deletes every selected row's record, last row first
    void DeleteCurrent();     // deletes the current row's record (the Delete key)
    void RenameCurrent();     // asks for a new title for the current row's record

    // The selection commands: every row, or every row's selection turned over.
    void SelectAll();
    void InvertSelection();
    // A click on a column header of the item list (0 Title to 3 Type).
    void ColumnClick(int column);

    // Lays the progress bar over status-bar panel 4.
    void PlaceProgressBar();

    // One tick of the splitter's timer: follows the cursor with the pane.
    void splitterTick();
    int paneWidthTwips() const;

    // Deletes the record with key id (the row's record, shown as title),
    // with the status texts and the message for a record that is no longer
    // there. Answers whether its row may go: true when the record is gone
    // or no record was there, false when the catalog refused (the message
    // then says why).
    bool DeleteItem(const QString &title, qint64 id);
    // Asks for a new title and gives it to the record with key id and to
    // the current row.
    void RenameItem(const QString &title, qint64 id);

    // Reads the settings into AppSettings and sets the item list's view mode
    // and its View menu check mark.
    void LoadSettings();

    // The catalog commands of the options dialog. Each asks for a file,
    // checks it, and on success makes it the catalog in use: AppSettings
    // changes, the category list is refilled and the item list emptied.
    // They answer whether the catalog changed.
    bool CreateNewDatabase();
    bool SelectDatabase();

    // Compacts the catalog in use and reports the sizes before and after
    // (or what failed).
    void CompactDatabaseReport();

    AppSettings &appSettings() { return m_settings; }
    const AppPaths &paths() const { return m_paths; }
    Prompts &prompts() { return m_prompts; }

    // Status bar panel n (1 to 4).
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);

    // What "Exit" does to end the process; tests replace it.
    void setProcessEnder(std::function<void()> ender) { m_endProcess = std::move(ender); }
    // The registry the about box reads (not owned; must outlive the window),
    // in place of the system's: tests give an in-memory one.
    void setRegistry(Registry &registry) { m_registryInUse = &registry; }

signals:
    // The catalog in use changed to path (create or select).
    void catalogChanged(const QString &path);
    // A listing is about to let window events run before adding row (from 1).
    void rowEventPoint(int row);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createControls();
    void createJobs();
    void wireMenus();
    void placeOnScreen();
    void chooseView(int mode);
    void List1_Click();
    void mnuExit_Click();
    void closeWhenIdle();
    // Stores the item list's view mode under "ListView" when it changed;
    // tells the user when Config.ini refused it.
    void saveViewMode();
    void mnuOptions_Click();
    void mnuAbout_Click();
    void mnuAutoRename_Click();

    AppPaths m_paths;
    Prompts &m_prompts;
    AppSettings m_settings;
    bool m_closing = false;
    bool m_shown = false;            // the window has been shown once
    bool m_closeRequested = false;   // closed during a listing or an import: close once it ends
    bool m_exitRequested = false;    // "Exit" was chosen during an import: end once it stopped
    std::function<void()> m_endProcess;
    std::unique_ptr<Registry> m_registry; // where the about box finds the system information tool
    Registry *m_registryInUse = nullptr;  // set by setRegistry, or m_registry once made

    CategoryList *List1 = nullptr;     // category list
    ItemListView *ListView1 = nullptr; // item list
    ImageList ImageList1;              // thumbnails of the current listing

    // The jobs; each is a child of the window and lives as long as it.
    MainMenus *m_menus = nullptr;
    StatusPanels *m_status = nullptr;
    PaneSplitter *m_splitter = nullptr;
    ItemListing *m_listing = nullptr;
    ImportCommand *m_import = nullptr;
    ItemCommands *m_items = nullptr;
    CatalogCommands *m_catalog = nullptr;
    CatalogFollower *m_follower = nullptr; // refreshes the categories when another program changes the catalog
    ItemDragSource *m_drag = nullptr;
    ItemDropTarget *m_drop = nullptr;
};
