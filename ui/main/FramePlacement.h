#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Places a top-level window by its outer frame (title bar and border), with
// a rule of the window's own. A window manager adds the frame after the
// window is shown and tells its size later still; until then Qt counts the
// frame as none, and a window placed by its frame then sits low by half the
// title bar (and comes out too large where the rule sizes the frame). So the
// rule runs when asked, and once more when the frame is first known after
// that; a move or a resize after that is the user's. Where no frame is ever
// known (no window manager, a frameless window) the rule runs only when
// asked.
class FramePlacement : public QObject
{
public:
    // Watches window, which owns this object; place moves (and may size) the
    // window by frameGeometry() as Qt knows it when place runs. Runs place
    // at once.
    FramePlacement(QWidget &window, std::function<void()> place);

    // Runs place now; and again once the frame is known, if it is not now
    // (the window hidden, or shown but not yet framed).
    void placeNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool frameKnown() const;

    QWidget &m_window;
    std::function<void()> m_place;
    bool m_waiting = false; // placed before the frame was known: once more when it is
};
