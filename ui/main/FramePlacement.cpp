#include "ui/main/FramePlacement.h"

#include <QEvent>
#include <QWidget>

#include <utility>

FramePlacement::FramePlacement(QWidget &window, std::function<void()> place)
    : QObject(&window), m_window(window), m_place(std::move(place))
{
    m_window.installEventFilter(this);
    placeNow();
}

void FramePlacement::placeNow()
{
    // A hidden window's frame may be the one of its last showing, and the
    // manager frames it anew when it is shown again: placed again then too.
    m_waiting = !m_window.isVisible() || !frameKnown();
    m_place();
}

bool FramePlacement::frameKnown() const
{
    return m_window.frameGeometry().size() != m_window.size();
}

bool FramePlacement::eventFilter(QObject *watched, QEvent *event)
{
    // Qt tells the frame's arrival by the move (and resize) it brings; the
    // show itself may come with the frame known already (a window shown
    // before). The rule runs from within the event, as a handler of the
    // window's own would.
    if (watched == &m_window && m_waiting
        && (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && m_window.isVisible() && frameKnown()) {
        m_waiting = false;
        m_place();
    }
    return QObject::eventFilter(watched, event);
}
