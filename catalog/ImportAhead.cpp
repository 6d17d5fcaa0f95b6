#include "catalog/ImportAhead.h"

#include "catalog/ImportFile.h"

#include <QThreadPool>

ImportAhead::ImportAhead(QSize thumbnailSize, int workers)
    : m_thumbnailSize(thumbnailSize), m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(qMax(1, workers));
}

ImportAhead::~ImportAhead()
{
    m_pool->clear(); // the decodes not started: their futures are never read
    m_pool->waitForDone();
}

void ImportAhead::enqueue(const QString &path)
{
    auto task = std::make_shared<std::packaged_task<Decoded()>>([path, size = m_thumbnailSize] {
        // The file before and after the decode: the same, and the decode is
        // of that version; the importer decodes again when the file it opens
        // is another (a download still being written when it was decoded).
        Decoded decoded;
        const FileStamp before = StampOfPath(path);
        try {
            decoded.picture = DecodeForImport(path, size, &decoded.natural);
        } catch (...) {
            decoded.failure = std::current_exception();
        }
        if (StampOfPath(path) == before)
            decoded.seen = before;
        return decoded;
    });
    m_jobs.push_back({path, task->get_future()});
    m_pool->start([task] { (*task)(); });
}

QString ImportAhead::nextPath() const
{
    return m_jobs.empty() ? QString() : m_jobs.front().path;
}

QImage ImportAhead::take(QSize *natural, FileStamp *seen)
{
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    Decoded decoded = job.result.get();
    if (seen)
        *seen = decoded.seen;
    if (decoded.failure)
        std::rethrow_exception(decoded.failure);
    if (natural)
        *natural = decoded.natural;
    return decoded.picture;
}

void ImportAhead::skip()
{
    // A task's future does not wait when dropped; the decode, if running,
    // ends on its worker and its result goes nowhere.
    if (!m_jobs.empty())
        m_jobs.pop_front();
}
