/*
 * Computes the layout in twips and converts to pixels only when placing widgets. m_paneWidthTwips
 * ties the two paths together: a press on the handle starts a timer whose ticks rewrite it from
 * the cursor, and layoutWindow() reads it on a full layout. setLists() has to come before either
 * path runs, because both use the list pointers unchecked.
 */
#include "ui/main/PaneSplitter.h"

#include "platform/Mouse.h"
#include "ui/main/CategoryList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/StatusPanels.h"
#include "ui/main/Twips.h"
#include "ui/main/WindowLayout.h"

#include <QEvent>
#include <QStatusBar>
#include <QTimer>

PaneSplitter::PaneSplitter(QWidget *window, QWidget *client, StatusPanels *status)
    : QObject(window), m_window(window), m_status(status)
{
    picPlane = new QWidget(client);
    picPlane->setObjectName(QStringLiteral("picPlane"));
    picHandle = new QWidget(picPlane);
    picHandle->setObjectName(QStringLiteral("picHandle"));
    picHandle->setCursor(Qt::SizeHorCursor);
    picHandle->setAccessibleName(QStringLiteral("Splitter between categories and pictures"));
    picHandle->setAccessibleDescription(QStringLiteral("Drag to change the width of the category list."));
    picHandle->installEventFilter(this);

    timResize = new QTimer(this);
    timResize->setObjectName(QStringLiteral("timResize"));
    timResize->setInterval(50);
    connect(timResize, &QTimer::timeout, this, &PaneSplitter::splitterTick);
}

void PaneSplitter::setLists(CategoryList *categories, ItemListView *items)
{
    List1 = categories;
    ListView1 = items;
}

bool PaneSplitter::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: the base class answers false, so the handle still receives it.
    // Qt sends the release to the widget that was pressed, so the timer stops even when the cursor
    // has left the handle.
    if (watched == picHandle && event->type() == QEvent::MouseButtonPress)
        timResize->start();
    if (watched == picHandle && event->type() == QEvent::MouseButtonRelease)
        timResize->stop();
    return QObject::eventFilter(watched, event);
}

int PaneSplitter::statusBarTwips() const
{
    return PixelsToTwipsY(m_status->statusBar()->height(), m_window);
}

void PaneSplitter::layoutWindow()
{
    if (m_window->isMinimized())
        return;
    // The rules speak of the window's outer size, borders and title bar
    // included; the controls sit in the client area below the menu bar.
    const QWidget *w = m_window;
    const QSize outer = m_window->frameGeometry().size();
    const QSize outerTwips(PixelsToTwipsX(outer.width(), w), PixelsToTwipsY(outer.height(), w));
    const WindowLayoutTwips layout = LayoutWindow(outerTwips, statusBarTwips(), m_paneWidthTwips);
    // resize() takes the size without the frame, so the difference of the outer sizes is added to
    // it: an outer width of 300 pixels with a least width of 320 widens the client area by 20.
    // Nothing is placed before the return, as these measures are about to change.
    if (layout.window != outerTwips) {
        // Too small: spring back; the resize runs this layout again.
        m_window->resize(m_window->size()
                         + QSize(TwipsToPixelsAtLeastX(layout.window.width(), w) - outer.width(),
                                 TwipsToPixelsAtLeastY(layout.window.height(), w) - outer.height()));
        return;
    }
    m_status->placeProgressBar();
    // 120 twips are 8 pixels at 96 dpi, where a pixel is 15 twips.
    const int top = TwipsToPixelsY(120, w);
    ListView1->setGeometry(TwipsToPixelsX(m_paneWidthTwips, w), top, TwipsToPixelsX(layout.listViewWidth, w),
                           TwipsToPixelsY(layout.listViewHeight, w));
    ListView1->arrange();
    const int paneHeight = TwipsToPixelsY(layout.paneHeight, w);
    // The pane's contents depend only on its size, so they are left alone while it is unchanged.
    // After a drag the width already matches, because the tick has resized the pane.
    if (picPlane->height() != paneHeight || picPlane->width() != TwipsToPixelsX(m_paneWidthTwips, w)) {
        picPlane->setGeometry(0, top, TwipsToPixelsX(m_paneWidthTwips, w), paneHeight);
        layoutPane();
    }
}

// Reads the height back from picPlane, so the pane must have its new size before this is called.
// Positions are relative to the pane, hence the zero tops.
void PaneSplitter::layoutPane()
{
    const QWidget *w = m_window;
    const QSize paneTwips(m_paneWidthTwips, PixelsToTwipsY(picPlane->height(), w));
    // 100 is the handle's width in twips and must match the width given to picHandle below.
    const PaneLayoutTwips pane = LayoutPane(paneTwips, 100);
    List1->setGeometry(TwipsToPixelsX(120, w), 0, TwipsToPixelsX(pane.list1Width, w), TwipsToPixelsY(pane.list1Height, w));
    picHandle->setGeometry(TwipsToPixelsX(pane.handleLeft, w), 0, TwipsToPixelsX(100, w), TwipsToPixelsY(6135, w));
}

void PaneSplitter::splitterTick()
{
    const int x = Mouse::GetCursorX();
    if (x == lastCursorX)
        return; // polled, not followed: a still cursor costs nothing
    lastCursorX = x;
    const QWidget *w = m_window;
    // The second argument is the twips in one pixel, 15 at 96 dpi.
    m_paneWidthTwips =
        SplitterPaneWidth(x, 1440.0 / m_window->logicalDpiX(), PixelsToTwipsX(m_window->frameGeometry().left(), w));
    picPlane->resize(TwipsToPixelsX(m_paneWidthTwips, w), picPlane->height());
    layoutPane();
    // Only the width follows the splitter; the item list keeps its top and
    // height until the window's next layout.
    const QSize outer = m_window->frameGeometry().size();
    // Only the list's width is taken from this layout; unlike layoutWindow(), a tick does not
    // resize the window.
    const QSize outerTwips(PixelsToTwipsX(outer.width(), w), PixelsToTwipsY(outer.height(), w));
    const WindowLayoutTwips layout = LayoutWindow(outerTwips, statusBarTwips(), m_paneWidthTwips);
    ListView1->setGeometry(TwipsToPixelsX(m_paneWidthTwips, w), ListView1->y(), TwipsToPixelsX(layout.listViewWidth, w),
                           ListView1->height());
}
