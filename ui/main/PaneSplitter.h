#pragma once

#include <QObject>

class CategoryList;
class ItemListView;
class StatusPanels;
class QTimer;
class QWidget;

// The main window's layout in twips: the category pane (picPlane with the
// category list and the splitter handle picHandle) on the left, the item
// list right of it, both above the status bar; and the splitter, which
// follows the cursor while its handle is held. Creates picPlane, picHandle
// and the timer as children of the window's client area; the window owns
// them. The category list and the item list are the window's.
class PaneSplitter : public QObject
{
    Q_OBJECT
public:
    // window: the top-level window, whose outer size the rules speak of.
    PaneSplitter(QWidget *window, QWidget *client, StatusPanels *status);

    QWidget *pane() const { return picPlane; }
    // Puts the two lists under the layout's care.
    void setLists(CategoryList *categories, ItemListView *items);

    // Lays out the item list, the pane and the progress bar for the window's
    // outer size, or resizes a window smaller than the least size back to it
    // (the resize then lays out again). Nothing while minimised.
    void layoutWindow();

    // One tick of the splitter's timer: follows the cursor with the pane.
    void splitterTick();
    int paneWidthTwips() const { return m_paneWidthTwips; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutPane();
    int statusBarTwips() const;

    QWidget *m_window;
    StatusPanels *m_status;
    QWidget *picPlane;              // left pane holding the category list
    QWidget *picHandle;             // splitter handle along the pane's right edge
    QTimer *timResize;              // polls the cursor while the handle is held
    CategoryList *List1 = nullptr;  // category list
    ItemListView *ListView1 = nullptr;
    int m_paneWidthTwips = 1800;    // the category pane's width; the item list starts there
    int lastCursorX = 0;            // the cursor's x at the splitter's last change
};
