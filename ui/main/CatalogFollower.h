#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class CatalogWatch;

// Follows the changes other programs commit to the catalog in use: asks the
// engine for a watch (CatalogEngine::watch; a catalog file gives none, and
// then nothing happens) and runs refresh for what it tells, at most once a
// second (the first change starts a single-shot timer that gathers what
// follows) and never while busy() (a listing or an import under way): a
// refresh due then waits until idle() is called. A lost watch shows
// nothing: the next command reports what it meets. Lives on the window's
// thread. The gathering timer is its child QTimer.
class CatalogFollower : public QObject
{
    Q_OBJECT
public:
    // The gathering time, in milliseconds.
    static constexpr int kGatherMs = 1000;

    CatalogFollower(std::function<bool()> busy, std::function<void()> refresh, QObject *parent = nullptr);
    ~CatalogFollower() override;

    // Stops following the catalog before and follows catalog. A watch the
    // engine cannot set up is no error here: the catalog is used without.
    void follow(const QString &catalog);

    // The work busy() stood for may have ended: a refresh that was due runs
    // now unless busy() still holds (within the once-a-second limit).
    void idle();

private:
    void changed();
    void due();

    std::function<bool()> m_busy;
    std::function<void()> m_refresh;
    std::unique_ptr<CatalogWatch> m_watch;
    QTimer *m_gather; // single shot; a child, so that a test can watch it fire
    bool m_pending = false; // a change not yet refreshed
};
