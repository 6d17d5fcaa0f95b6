/*
 * Runs pending events, with full polls spaced by a timer.
 */
#include "ui/main/EventPoint.h"

#include <QCoreApplication>

void EventPoint::operator()()
{
    if (!m_sincePoll.isValid() || m_sincePoll.elapsed() >= kPollEveryMs) {
        // Restarted before polling, so time spent in handlers counts too.
        m_sincePoll.start();
        QCoreApplication::processEvents();
        return;
    }
    QCoreApplication::sendPostedEvents();
}
