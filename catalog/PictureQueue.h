#pragma once

#include "catalog/StoredPicture.h"

#include <QString>

#include <deque>
#include <memory>

class QThreadPool;

// Stored pictures decoded ahead, on worker threads, in the order they were
// asked for: a listing asks for the pictures of the rows to come and takes
// each one when its row is made, so that the decoding of the next rows
// overlaps the making of this one and uses every core.
//
// Each picture is read on a connection of its own (LoadStoredPicture), with
// its own temporary picture file, deleted before the worker lets go of it.
// The decoder is called on the worker threads and must be safe there.
// Made, used and destroyed on one thread.
class PictureQueue
{
public:
    // workers: threads of the queue's own pool (at least 1).
    PictureQueue(const QString &catalogPath, int workers, PictureDecoder decode);
    // Pictures not started are never decoded; those being decoded are waited
    // for, so no worker outlives the queue and no temporary file is left.
    ~PictureQueue();
    PictureQueue(const PictureQueue &) = delete;
    PictureQueue &operator=(const PictureQueue &) = delete;

    // Asks for the picture of record id, after those asked for before.
    void enqueue(qint64 id);
    // The pictures asked for and not yet taken.
    int waiting() const { return int(m_jobs.size()); }
    // The id of the next picture take() gives; -1 when none is waiting.
    qint64 nextId() const;
    // The next picture in the order asked, waiting for it while it is being
    // decoded. knownAs names it in the "not found" message. Never throws.
    StoredPicture take(const QString &knownAs);

    // One worker per core: what a listing uses unless the environment
    // variable VELMORO_THUMBNAIL_WORKERS gives a number (benchmarks compare
    // 1 and 2 workers with it).
    static int defaultWorkers();

private:
    struct Job;

    QString m_catalogPath;
    PictureDecoder m_decode;
    std::unique_ptr<QThreadPool> m_pool;
    std::deque<std::shared_ptr<Job>> m_jobs;
};
