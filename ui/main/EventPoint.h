#pragma once

#include <QElapsedTimer>

// Where a long loop on the window's thread lets the window's events run, once
// per step, so that ESC, a click or a close reach the program while it works.
// Events posted within the program (a key sent to a view, a repaint asked
// for) run at every call; the window system's own input and the timers are
// fetched when kPollEveryMs have passed since the last time. A call with
// nothing pending then costs a clock reading and a look at an empty queue
// instead of a poll of the window system, which in a listing of 100,000
// rows cost more than reading and showing the rows.
class EventPoint
{
public:
    static constexpr int kPollEveryMs = 10;

    // Runs what is pending. May run any handler of the window, a newer
    // listing or the window's close included.
    void operator()();

private:
    QElapsedTimer m_sincePoll;
};
