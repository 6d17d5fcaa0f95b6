#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <deque>
#include <future>
#include <memory>

class QThreadPool;

// The decode import makes of each file (see DecodeForImport), run ahead on
// worker threads for the files to come, so that while one file is
// checksummed and stored the next ones are already being decoded. Only the
// decode runs ahead: the checks, the checksum, the duplicate check and the
// storing stay with the caller, in file order.
// Made, used and destroyed on one thread.
class ImportAhead
{
public:
    // thumbnailSize as ImportOptions::thumbnailSize; workers: threads of the
    // queue's own pool (at least 1).
    ImportAhead(QSize thumbnailSize, int workers);
    // Files not started are never decoded; those being decoded are waited
    // for, so no worker outlives the queue.
    ~ImportAhead();
    ImportAhead(const ImportAhead &) = delete;
    ImportAhead &operator=(const ImportAhead &) = delete;

    QSize thumbnailSize() const { return m_thumbnailSize; }
    // Asks for the decode of the file at path, after those asked before.
    void enqueue(const QString &path);
    int waiting() const { return int(m_jobs.size()); }
    // The path take() answers for next; empty when none is waiting.
    QString nextPath() const;
    // The next decode in the order asked, waiting for it: the picture, and
    // its natural size in natural. Throws what DecodeForImport threw.
    QImage take(QSize *natural);
    // Drops the next decode unread (its file was refused before decoding).
    void skip();

private:
    struct Decoded
    {
        QImage picture;
        QSize natural;
    };
    struct Job
    {
        QString path;
        std::future<Decoded> result;
    };

    QSize m_thumbnailSize;
    std::unique_ptr<QThreadPool> m_pool;
    std::deque<Job> m_jobs;
};
