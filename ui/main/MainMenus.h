#pragma once

#include <QObject>

class QAction;
class QKeySequence;
class QMainWindow;
class QMenu;

// The main window's menus: the bar (File, Edit, View, Tools, Help) and the
// item list's context menu (mnuHidden, never in the bar). Creates every
// entry with its caption and object name; the window connects the entries
// to its commands. The View menu keeps its own check marks: one view mode,
// one "Arrange By" entry.
class MainMenus : public QObject
{
    Q_OBJECT
public:
    explicit MainMenus(QMainWindow *window);

    // Ticks the View menu's entry of mode (an ItemListView view mode) only.
    void setViewChecks(int mode);

    // The entries the window wires, by their object names.
    QAction *mnuNew, *mnuImport, *mnuExport, *mnuOptions, *mnuExit;
    QAction *mnuSelectAll, *mnuInvert;
    QAction *mnuRefresh;
    QAction *mnuAutoRename, *mnuSlideShow;
    QAction *mnuAbout;
    QAction *mnuPreview, *mnuSaveAs, *mnuClipboard, *mnuRename, *mnuDelete, *mnuSelectAll2, *mnuInvertSlection2,
        *mnuRefresh5;
    QMenu *mnuTools;  // shown once a listing finds pictures
    QMenu *mnuHidden; // the item list's context menu

signals:
    // One of the View menu's four view entries was chosen (its check is set).
    void viewChosen(int mode);

private:
    QMenu *addMenu(const char *name, const QString &caption);
    QAction *addEntry(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut);
    QAction *addEntry(QMenu *menu, const char *name, const QString &caption);

    QMainWindow *m_window;
    QAction *mnuThumbs, *mnuIcons, *mnuDetails, *mnuList;
};
