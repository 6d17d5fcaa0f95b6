// The work done ahead: what is dropped before it starts never runs, what
// runs when dropped is not waited for until the service goes, failures and
// the end of a job reach the caller.
#include "catalog/DecodeAhead.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>

class tst_DecodeAhead : public QObject
{
    Q_OBJECT
private slots:
    void droppedBeforeStartingNeverRuns_data();
    void droppedBeforeStartingNeverRuns();
    void runningJobIsLetGoAndWaitedForAtTheEnd();
    void failureReachesTheCaller();
    void readyComesOnTheCallersThreadUnlessDropped();
};

using Service = DecodeAhead<int, int>;

void tst_DecodeAhead::droppedBeforeStartingNeverRuns_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("skipped") << "skip";
    QTest::newRow("skipped for its key") << "skipFor";
    QTest::newRow("cleared") << "clear";
    QTest::newRow("its pending let go") << "pending";
    QTest::newRow("the service destroyed") << "destroy";
}

// One worker, held busy by a first job, so the others wait in the queue
// while they are dropped.
void tst_DecodeAhead::droppedBeforeStartingNeverRuns()
{
    QFETCH(QString, how);
    std::atomic<int> runs{0};
    QSemaphore started;
    QSemaphore release;
    std::atomic<bool> destroying{false};
    {
        Service service(1);
        Service::Pending busy = service.start(0, [&] {
            started.release();
            // Held until released, or, for the service destroyed, until a
            // while after its destructor began: its drops take microseconds.
            while (!release.tryAcquire(1, 10)) {
                if (destroying) {
                    QThread::msleep(100);
                    break;
                }
            }
            return 0;
        });
        started.acquire();
        Service::Pending later;
        if (how == "pending")
            later = service.start(1, [&] { return ++runs; });
        else
            service.enqueue(1, [&] { return ++runs; });
        if (how == "skip")
            service.skip();
        else if (how == "skipFor")
            service.skipFor(1);
        else if (how == "clear")
            service.clear();
        else if (how == "pending")
            later = Service::Pending();
        if (how != "destroy")
            QCOMPARE(service.waiting(), 0);
        if (how == "destroy") {
            destroying = true;
        } else {
            release.release();
            QCOMPARE(busy.result(), 0);
        }
    }
    QCOMPARE(runs.load(), 0);
}

void tst_DecodeAhead::runningJobIsLetGoAndWaitedForAtTheEnd()
{
    QSemaphore started;
    QSemaphore release;
    std::atomic<bool> ended{false};
    {
        Service service(2); // the second worker runs the job after it
        service.enqueue(7, [&] {
            started.release();
            release.acquire();
            QThread::msleep(50); // still running while the service goes
            ended = true;
            return 7;
        });
        service.enqueue(8, [] { return 8; });
        started.acquire();
        // Dropping the running job does not wait for it: it is still held
        // at the semaphore here (a wait would never end).
        service.skipFor(8); // not the next one: nothing dropped
        QCOMPARE(service.waiting(), 2);
        service.skip();
        QCOMPARE(service.nextKey(), std::optional<int>(8));
        QCOMPARE(service.take(), 8);
        QVERIFY(!ended);
        release.release();
    }
    QVERIFY(ended); // the destructor waited for it
}

void tst_DecodeAhead::failureReachesTheCaller()
{
    Service service(2);
    service.enqueue(1, []() -> int { throw std::runtime_error("no picture"); });
    service.enqueue(2, [] { return 2; });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, service.take());
    QCOMPARE(service.take(), 2); // the order goes on after a failure
    const Service::Pending pending = service.start(3, []() -> int { throw std::runtime_error("no picture"); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, pending.result());
    QVERIFY(pending.isReady());
}

void tst_DecodeAhead::readyComesOnTheCallersThreadUnlessDropped()
{
    Service service(1);
    QObject context;
    QThread *calledOn = nullptr;
    int calls = 0;
    Service::Pending pending = service.start(1, [] { return 1; }, &context, [&] {
        calledOn = QThread::currentThread();
        ++calls;
    });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(calledOn, QThread::currentThread());
    QCOMPARE(pending.result(), 1);

    QSemaphore release;
    Service::Pending dropped = service.start(2, [&] {
        release.acquire();
        return 2;
    }, &context, [&] { ++calls; });
    dropped = Service::Pending();
    release.release();
    // A job after it on the one worker: once it has told its end, the
    // dropped one has ended too, and told nothing.
    int lastCalls = 0;
    Service::Pending last = service.start(3, [] { return 3; }, &context, [&] { ++lastCalls; });
    QTRY_COMPARE(lastCalls, 1);
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(tst_DecodeAhead)
#include "tst_decodeahead.moc"
