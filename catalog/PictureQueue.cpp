#include "catalog/PictureQueue.h"

#include "catalog/PictureExtraction.h"

#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

// One job per picture, shared by the queue and the worker running it: the
// queue may be gone (a newer listing, ESC) before the worker ends, and the
// worker then finds its job cancelled or drops a result nobody takes.
struct PictureQueue::Job
{
    qint64 id = -1;
    std::mutex mutex;
    std::condition_variable done;
    bool cancelled = false;  // not started yet and no longer wanted
    bool running = false;
    bool finished = false;
    StoredPicture picture;
};

PictureQueue::PictureQueue(const QString &catalogPath, int workers, PictureDecoder decode)
    : m_catalogPath(catalogPath), m_decode(std::move(decode)), m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(qMax(1, workers));
}

PictureQueue::~PictureQueue()
{
    for (const std::shared_ptr<Job> &job : m_jobs) {
        const std::lock_guard<std::mutex> lock(job->mutex);
        job->cancelled = true;
    }
    // Only the pictures being decoded are waited for: at most one per worker.
    m_pool->waitForDone();
}

int PictureQueue::defaultWorkers()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("VELMORO_THUMBNAIL_WORKERS", &ok);
    if (ok && asked >= 1)
        return asked;
    return qMax(1, QThread::idealThreadCount());
}

void PictureQueue::enqueue(qint64 id)
{
    auto job = std::make_shared<Job>();
    job->id = id;
    m_jobs.push_back(job);
    const QString catalogPath = m_catalogPath;
    const PictureDecoder decode = m_decode;
    m_pool->start([job, catalogPath, decode] {
        {
            const std::lock_guard<std::mutex> lock(job->mutex);
            if (job->cancelled)
                return;
            job->running = true;
        }
        // The "not found" text is made by take(), which knows the title.
        StoredPicture picture = LoadStoredPicture(catalogPath, job->id, QString(), decode);
        {
            const std::lock_guard<std::mutex> lock(job->mutex);
            job->picture = std::move(picture);
            job->finished = true;
        }
        job->done.notify_all();
    });
}

qint64 PictureQueue::nextId() const
{
    return m_jobs.empty() ? -1 : m_jobs.front()->id;
}

StoredPicture PictureQueue::take(const QString &knownAs)
{
    if (m_jobs.empty()) {
        StoredPicture none;
        none.status = StoredPicture::NotFound;
        none.message = NotFoundMessage(knownAs);
        return none;
    }
    const std::shared_ptr<Job> job = m_jobs.front();
    m_jobs.pop_front();
    std::unique_lock<std::mutex> lock(job->mutex);
    job->done.wait(lock, [&] { return job->finished; });
    StoredPicture picture = std::move(job->picture);
    if (picture.status == StoredPicture::NotFound)
        picture.message = NotFoundMessage(knownAs);
    return picture;
}
