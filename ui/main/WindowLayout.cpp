#include "ui/main/WindowLayout.h"

#include <algorithm>
#include <cmath>

WindowLayoutTwips LayoutWindow(QSize window, int statusBarHeight, int listViewLeft)
{
    WindowLayoutTwips out;
    out.window = QSize(std::max(window.width(), kMinimumWindowTwips), std::max(window.height(), kMinimumWindowTwips));
    // A pane dragged wide on a narrow window leaves the item list no room:
    // it gets none, and the pane keeps its width.
    out.listViewWidth = std::max(0, out.window.width() - listViewLeft - 225);
    out.listViewHeight = std::max(0, out.window.height() - statusBarHeight - 900);
    out.paneHeight = out.listViewHeight;
    return out;
}

PaneLayoutTwips LayoutPane(QSize pane, int handleWidth)
{
    return PaneLayoutTwips{std::max(0, pane.width() - 225), pane.height() + 25, pane.width() - handleWidth};
}

int SplitterPaneWidth(int cursorX, double twipsPerPixelX, int windowLeftTwips)
{
    const int width = int(std::nearbyint(cursorX * twipsPerPixelX - windowLeftTwips));
    return std::clamp(width, kPaneMinTwips, kPaneMaxTwips);
}

QRect ProgressBarPlace(int panelLeft, int panelWidth, int statusBarTop, int statusBarHeight)
{
    return QRect(panelLeft + 25, statusBarTop + 45, panelWidth - 45, statusBarHeight - 75);
}
