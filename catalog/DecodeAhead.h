#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Work done ahead of need on worker threads of a pool of its own: the
// decoding of the pictures a listing, an import or a slide show comes to
// next, and every other decode or encode the window must not wait for (a
// preview, the copy the clipboard offers, the compressed thumbnails).
//
// A job is a function giving a Result, named by a Key (a record's key, a
// file's path). Jobs are asked for in two ways:
//  - in order, with enqueue(): the caller takes the results back with
//    take() in the order it asked, and skip() drops the next one;
//  - one by one, with start(): the caller keeps the Pending it is given and
//    reads its result when it wants it, or lets it go.
// A job not yet started when it is dropped (skip(), clear(), its Pending let
// go, the service destroyed) is never run. A job already running when it is
// dropped runs to its end on its worker and its result goes nowhere: the
// caller never waits for what it no longer wants. Only the destructor waits,
// for the jobs running then (at most one per worker), so that no worker
// outlives the service and what the jobs captured.
//
// A job runs on a worker thread: it must be safe there, hold copies (or
// shared ownership) of what it reads, and not touch widgets. An exception it
// throws is kept and thrown again by take() or Pending::result(), on the
// caller's thread.
//
// The service itself is made, used and destroyed on one thread; a Pending
// may be read on any thread.
template <typename Key, typename Result>
class DecodeAhead
{
    struct Job
    {
        Key key;
        std::function<Result()> work;
        std::mutex mutex;
        std::condition_variable done;
        bool dropped = false; // not to be started any more
        bool finished = false;
        std::optional<Result> result;
        std::exception_ptr failure;
        // Called on the context's thread, through its event loop, once the
        // result is there; not when the job was dropped first.
        QObject *readyContext = nullptr;
        std::function<void()> ready;
    };

public:
    // What take() and Pending::result() throw for a job the service dropped
    // unrun when it was destroyed.
    struct Dropped : std::exception
    {
        const char *what() const noexcept override { return "the work was dropped before it started"; }
    };

    // One job of start(): shared by the caller and the worker. Letting the
    // last copy go drops the job (see above).
    class Pending
    {
    public:
        Pending() = default;

        bool isValid() const { return bool(m_job); }
        // True once the result is there (or the job failed).
        bool isReady() const
        {
            if (!m_job)
                return false;
            const std::lock_guard<std::mutex> lock(m_job->mutex);
            return m_job->finished;
        }
        // The result, waiting while the job is queued or running; throws
        // what the job threw. Call only on a valid Pending.
        Result result() const
        {
            std::unique_lock<std::mutex> lock(m_job->mutex);
            m_job->done.wait(lock, [&] { return m_job->finished; });
            if (m_job->failure)
                std::rethrow_exception(m_job->failure);
            return *m_job->result;
        }
        const Key &key() const { return m_job->key; }

    private:
        friend class DecodeAhead;
        // The caller's share: dropping the last one drops the job.
        struct Share
        {
            explicit Share(std::shared_ptr<Job> job) : job(std::move(job)) {}
            Share(const Share &) = delete;
            Share &operator=(const Share &) = delete;
            ~Share() { drop(job); }
            const std::shared_ptr<Job> job;
        };
        explicit Pending(std::shared_ptr<Job> job) : m_job(job), m_share(std::make_shared<Share>(std::move(job))) {}
        std::shared_ptr<Job> m_job;
        std::shared_ptr<Share> m_share;
    };

    // workers: threads of the service's own pool (at least one).
    explicit DecodeAhead(int workers = defaultWorkers()) : m_pool(std::make_unique<QThreadPool>())
    {
        m_pool->setMaxThreadCount(qMax(1, workers));
    }
    ~DecodeAhead()
    {
        clear();
        for (const std::weak_ptr<Job> &started : m_started) {
            if (const std::shared_ptr<Job> job = started.lock())
                drop(job);
        }
        m_pool->waitForDone();
    }
    DecodeAhead(const DecodeAhead &) = delete;
    DecodeAhead &operator=(const DecodeAhead &) = delete;

    // Asks for work under key, after the jobs asked for before.
    void enqueue(Key key, std::function<Result()> work) { m_queue.push_back(submit(std::move(key), std::move(work))); }
    // The jobs asked for in order and not yet taken.
    int waiting() const { return int(m_queue.size()); }
    // The key of the job take() answers next; none when none is waiting.
    std::optional<Key> nextKey() const
    {
        if (m_queue.empty())
            return std::nullopt;
        return m_queue.front()->key;
    }
    // Whether the next job in order has ended, so that take() would not wait.
    bool nextIsReady() const
    {
        if (m_queue.empty())
            return false;
        const std::lock_guard<std::mutex> lock(m_queue.front()->mutex);
        return m_queue.front()->finished;
    }
    // The next result in the order asked, waiting while its job is queued or
    // running; throws what the job threw. Call only when waiting() > 0.
    Result take()
    {
        const std::shared_ptr<Job> job = std::move(m_queue.front());
        m_queue.pop_front();
        std::unique_lock<std::mutex> lock(job->mutex);
        job->done.wait(lock, [&] { return job->finished; });
        if (job->failure)
            std::rethrow_exception(job->failure);
        return std::move(*job->result);
    }
    // Keeps up to depth jobs waiting in order: asks for the job of
    // keyAhead(waiting()) (a std::optional<Key>; none when there are no more)
    // with the work workFor(key) gives, until depth are waiting. Callers ask
    // for the keys they will take next: as many ahead as two per worker keep
    // every worker busy without holding many results.
    template <typename KeyAhead, typename WorkFor>
    void keepAhead(int depth, KeyAhead keyAhead, WorkFor workFor)
    {
        while (waiting() < depth) {
            std::optional<Key> key = keyAhead(waiting());
            if (!key)
                return;
            std::function<Result()> work = workFor(*key);
            enqueue(std::move(*key), std::move(work));
        }
    }
    // The next result in order when its key is key (as take()); none, with
    // nothing taken, when the next job is another's or none is waiting.
    std::optional<Result> takeFor(const Key &key)
    {
        if (m_queue.empty() || !(m_queue.front()->key == key))
            return std::nullopt;
        return take();
    }
    // Drops the next job when its key is key (it was not needed after all).
    void skipFor(const Key &key)
    {
        if (!m_queue.empty() && m_queue.front()->key == key)
            skip();
    }
    // Drops the next job in order without waiting for it.
    void skip()
    {
        if (m_queue.empty())
            return;
        drop(m_queue.front());
        m_queue.pop_front();
    }
    // Drops every job asked for in order, without waiting.
    void clear()
    {
        while (!m_queue.empty())
            skip();
    }

    // Starts work under key on its own; its result is read through the
    // Pending. When context is given, ready is called on context's thread
    // once the result is there, unless the job was dropped first; the
    // context must outlive the last copy of the Pending (hold it as a member
    // of the context).
    Pending start(Key key, std::function<Result()> work, QObject *context = nullptr,
                  std::function<void()> ready = {})
    {
        return Pending(submit(std::move(key), std::move(work), context, std::move(ready)));
    }

    // One service of this kind for the whole program, for one-off work that
    // may outlive the window asking for it (a preview, the clipboard's
    // copy): made at the first call, with a worker per core, and destroyed with
    // the application object, which waits then for the jobs running, as Qt
    // waits for its global pool. Call on the application's thread, with an
    // application object.
    static DecodeAhead &forApplication()
    {
        static QPointer<Holder> holder;
        if (!holder)
            holder = new Holder(defaultWorkers(), QCoreApplication::instance());
        return holder->service;
    }

    // One worker per core, unless the environment variable
    // VELMORO_THUMBNAIL_WORKERS gives a number (benchmarks compare 1 and 2
    // workers with it).
    static int defaultWorkers()
    {
        bool ok = false;
        const int asked = qEnvironmentVariableIntValue("VELMORO_THUMBNAIL_WORKERS", &ok);
        if (ok && asked >= 1)
            return asked;
        return qMax(1, QThread::idealThreadCount());
    }

private:
    struct Holder : QObject
    {
        Holder(int workers, QObject *application) : QObject(application), service(workers) {}
        DecodeAhead service;
    };

    static void drop(const std::shared_ptr<Job> &job)
    {
        const std::lock_guard<std::mutex> lock(job->mutex);
        job->dropped = true;
        job->ready = nullptr;
    }

    std::shared_ptr<Job> submit(Key key, std::function<Result()> work, QObject *context = nullptr,
                                std::function<void()> ready = {})
    {
        auto job = std::make_shared<Job>();
        job->key = std::move(key);
        job->work = std::move(work);
        job->readyContext = context;
        job->ready = std::move(ready);
        // Forget the jobs that ended, so the list holds at most what runs.
        std::erase_if(m_started, [](const std::weak_ptr<Job> &started) { return started.expired(); });
        m_started.push_back(job);
        m_pool->start([job] {
            {
                const std::lock_guard<std::mutex> lock(job->mutex);
                if (job->dropped) {
                    // Never run: a Pending still held (the service is going)
                    // reads a failure, not a wait without end.
                    job->failure = std::make_exception_ptr(Dropped());
                    job->finished = true;
                    job->work = nullptr;
                    job->done.notify_all();
                    return;
                }
            }
            std::optional<Result> result;
            std::exception_ptr failure;
            try {
                result.emplace(job->work());
            } catch (...) {
                failure = std::current_exception();
            }
            const std::function<Result()> spent = std::move(job->work); // what it captured goes with this run
            const std::lock_guard<std::mutex> lock(job->mutex);
            job->result = std::move(result);
            job->failure = failure;
            job->finished = true;
            job->done.notify_all();
            // Posted while the job's lock is held: the context's owner drops
            // the job (taking that lock) before the context is destroyed, so
            // the context is alive here, and Qt discards a call queued to an
            // object destroyed before it is delivered.
            if (job->ready && job->readyContext)
                QMetaObject::invokeMethod(job->readyContext, std::move(job->ready), Qt::QueuedConnection);
            job->ready = nullptr;
        });
        return job;
    }

    std::unique_ptr<QThreadPool> m_pool;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::vector<std::weak_ptr<Job>> m_started; // to drop what did not start, at the end
};
