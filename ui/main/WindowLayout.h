#pragma once

#include <QRect>
#include <QSize>

// The main window's layout rules, in twips, as pure functions: the window
// applies them in pixels through the screen's resolution, and tests check
// them against the designed numbers.

// The smallest outer width and height of the main window.
constexpr int kMinimumWindowTwips = 3650;
// The category pane's designed width, and the splitter's stops.
constexpr int kPaneStartTwips = 1800;
constexpr int kPaneMinTwips = 1000;
constexpr int kPaneMaxTwips = 7450;

struct WindowLayoutTwips
{
    QSize window;        // the outer size after the minimum is applied
    int listViewWidth;   // 0 where no room is left
    int listViewHeight;
    int paneHeight;
};

// The item list fills the window right of the pane (whose width is
// listViewLeft) less 225, and its height less the status bar and 900; the
// pane is as high as the item list.
WindowLayoutTwips LayoutWindow(QSize window, int statusBarHeight, int listViewLeft);

struct PaneLayoutTwips
{
    int list1Width;      // pane width - 225
    int list1Height;     // pane height + 25 (its lower edge is cut by the pane)
    int handleLeft;      // the handle lines the pane's right edge
};

PaneLayoutTwips LayoutPane(QSize pane, int handleWidth);

// The pane width for the cursor at cursorX screen pixels: the cursor in
// twips less the window's outer left edge, rounded half to even, held
// between 1000 and 7450.
int SplitterPaneWidth(int cursorX, double twipsPerPixelX, int windowLeftTwips);

// The progress bar over a status-bar panel: 25 in from the panel's left,
// 45 narrower, 45 below the bar's top, 75 lower than the bar.
QRect ProgressBarPlace(int panelLeft, int panelWidth, int statusBarTop, int statusBarHeight);
