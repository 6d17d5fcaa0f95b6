/*
 * Drives the mouse through Qt: the cursor's global position picks the widget, and the click is
 * queued for it as two events. Pause runs the event loop, which delivers them.
 */
#include "platform/Mouse.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>

int Mouse::GetCursorX()
{
    return QCursor::pos().x();
}

void Mouse::LeftClick()
{
    const QPoint global = QCursor::pos();
    QWidget *target = QApplication::widgetAt(global);
    if (!target)
        return;
    // The event carries both positions, since widgets read the local one.
    const QPointF local = target->mapFromGlobal(QPointF(global));
    // The queue takes ownership of the posted events.
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

void Mouse::Pause(double seconds)
{
    QElapsedTimer clock; // monotonic: a wait across midnight ends on time
    clock.start();
    // The body runs before the test, so even Pause(0) processes waiting events once.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (clock.nsecsElapsed() < qint64(seconds * 1e9));
}
