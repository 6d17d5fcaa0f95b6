/*
 * Builds the menu tree once, in the constructor, through two small helpers that create a menu or
 * an entry and give it its object name. Most entries do nothing here beyond existing: their
 * pointers are left in members for other code to connect. The View entries are the exception,
 * since their handlers keep the check marks exclusive by hand and pass the chosen mode on through
 * viewChosen. No entry is ticked by the constructor, so the first view mark appears with a call of
 * setViewChecks or a choice by the user.
 */
#include "ui/main/MainMenus.h"

#include "ui/main/ItemListView.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

MainMenus::MainMenus(QMainWindow *window) : QObject(window), m_window(window)
{
    // Some captions end in a blank ("&File ", "&Edit ", "&Tools ", "Copy "):
    // the menus' own texts, intended; keep them.
    QMenu *mnuFile = addMenu("mnuFile", QStringLiteral("&File "));
    mnuNew = addEntry(mnuFile, "mnuNew", QStringLiteral("New Category"));
    mnuFile->addSeparator();
    mnuImport = addEntry(mnuFile, "mnuImport", QStringLiteral("Import"));
    mnuExport = addEntry(mnuFile, "mnuExport", QStringLiteral("Export"));
    mnuFile->addSeparator();
    mnuOptions = addEntry(mnuFile, "mnuOptions", QStringLiteral("Options"));
    mnuFile->addSeparator();
    mnuExit = addEntry(mnuFile, "mnuExit", QStringLiteral("Exit"));

    QMenu *mnuEdit = addMenu("mnuEdit", QStringLiteral("&Edit "));
    // The pointers of Cut and Copy are not kept in members, so code that needs these two has to
    // find them by object name.
    addEntry(mnuEdit, "mnuCut", QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
    addEntry(mnuEdit, "mnuCopy", QStringLiteral("Copy "), QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuEdit->addSeparator();
    mnuSelectAll = addEntry(mnuEdit, "mnuSelectAll", QStringLiteral("Select All"));
    mnuInvert = addEntry(mnuEdit, "mnuInvert", QStringLiteral("Invert Selection"));

    QMenu *mnuView = addMenu("mnuView", QStringLiteral("&View"));
    mnuThumbs = addEntry(mnuView, "mnuThumbs", QStringLiteral("Thumbnails"));
    mnuIcons = addEntry(mnuView, "mnuIcons", QStringLiteral("Icons"));
    mnuDetails = addEntry(mnuView, "mnuDetails", QStringLiteral("Details"));
    mnuList = addEntry(mnuView, "mnuList", QStringLiteral("List"));
    // Pairs each entry with its mode for the loop below; a further view needs a row here and a
    // line in setViewChecks, or its mark will not follow.
    const std::pair<QAction *, int> views[] = {
        {mnuThumbs, ItemListView::Thumbnails}, {mnuIcons, ItemListView::Icons},
        {mnuDetails, ItemListView::Details},   {mnuList, ItemListView::List}};
    for (const auto &[action, mode] : views) {
        action->setCheckable(true);
        // The mode is captured by value because the loop variable is gone when the user clicks. Qt
        // has already toggled the entry by then, so choosing the view already shown would clear
        // its mark; setViewChecks sets it again before viewChosen is emitted.
        connect(action, &QAction::triggered, this, [this, mode = mode] {
            setViewChecks(mode);
            emit viewChosen(mode);
        });
    }
    mnuView->addSeparator();
    QMenu *mnuArrange = mnuView->addMenu(QStringLiteral("Arrange By"));
    // Named by hand because addMenu() attaches its menus to the menu bar, and this one belongs
    // inside View.
    mnuArrange->setObjectName(QStringLiteral("mnuArrange"));
    const QList<QAction *> arrange = {addEntry(mnuArrange, "mnuArrangeName", QStringLiteral("Title")),
                                      addEntry(mnuArrange, "mnuArrangeSize", QStringLiteral("File Size")),
                                      addEntry(mnuArrange, "mnuArrangeType", QStringLiteral("Type")),
                                      addEntry(mnuArrange, "mnuArrangeModified", QStringLiteral("Modified"))};
    for (QAction *entry : arrange) {
        entry->setCheckable(true);
        // Only the check mark moves; the rows keep their order.
        connect(entry, &QAction::triggered, this, [arrange, entry] {
            for (QAction *other : arrange)
                other->setChecked(false);
            // Set last, since the loop has just cleared this entry too.
            entry->setChecked(true);
        });
    }
    mnuView->addSeparator();
    mnuRefresh = addEntry(mnuView, "mnuRefresh", QStringLiteral("Refresh"));

    mnuTools = addMenu("mnuTools", QStringLiteral("&Tools "));
    mnuAutoRename = addEntry(mnuTools, "mnuAutoRename", QStringLiteral("Automatic Renaming"));
    mnuSlideShow = addEntry(mnuTools, "mnuSlideShow", QStringLiteral("Slide Show"));
    // Hides the title in the bar through the menu's own action; the entries exist all the same and
    // can be connected.
    mnuTools->menuAction()->setVisible(false);

    QMenu *mnuHelp = addMenu("mnuHelp", QStringLiteral("&Help"));
    mnuAbout = addEntry(mnuHelp, "mnuAbout", QStringLiteral("About Velmoro View"));

    // The window is only the parent, which deletes the menu with itself. Its entries are actions
    // of their own, so mnuSelectAll2 has to be connected separately from mnuSelectAll.
    mnuHidden = new QMenu(QStringLiteral("Hidden"), window);
    mnuHidden->setObjectName(QStringLiteral("mnuHidden"));
    mnuPreview = addEntry(mnuHidden, "mnuPreview", QStringLiteral("Preview"));
    mnuSaveAs = addEntry(mnuHidden, "mnuSaveAs", QStringLiteral("Save As..."));
    mnuClipboard = addEntry(mnuHidden, "mnuClipboard", QStringLiteral("Copy to Clipboard"));
    mnuHidden->addSeparator();
    mnuRename = addEntry(mnuHidden, "mnuRename", QStringLiteral("Rename"));
    mnuDelete = addEntry(mnuHidden, "mnuDelete", QStringLiteral("Delete"));
    mnuHidden->addSeparator();
    mnuSelectAll2 = addEntry(mnuHidden, "mnuSelectAll2", QStringLiteral("Select All"));
    mnuInvertSlection2 = addEntry(mnuHidden, "mnuInvertSlection2", QStringLiteral("Invert Selection"));
    mnuRefresh5 = addEntry(mnuHidden, "mnuRefresh5", QStringLiteral("Refresh"));
}

QMenu *MainMenus::addMenu(const char *name, const QString &caption)
{
    QMenu *menu = m_window->menuBar()->addMenu(caption);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

QAction *MainMenus::addEntry(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QAction *MainMenus::addEntry(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut)
{
    QAction *action = addEntry(menu, name, caption);
    action->setShortcut(shortcut);
    return action;
}

// setChecked() does not emit triggered, so calling this from outside moves the marks without
// emitting viewChosen. A mode that matches none of the four clears them all.
void MainMenus::setViewChecks(int mode)
{
    mnuList->setChecked(mode == ItemListView::List);
    mnuIcons->setChecked(mode == ItemListView::Icons);
    mnuDetails->setChecked(mode == ItemListView::Details);
    mnuThumbs->setChecked(mode == ItemListView::Thumbnails);
}
