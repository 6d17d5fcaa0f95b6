#pragma once

#include "platform/FileStamp.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <deque>
#include <exception>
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
    // The next decode in the order asked, waiting for it: the picture, its
    // natural size in natural, and in seen the file as the decode found it
    // (unknown when the file changed while it was decoded: the decode is
    // then of no one version). Throws what DecodeForImport threw, after
    // filling in seen.
    QImage take(QSize *natural, FileStamp *seen);
    // Drops the next decode unread (its file was refused before decoding).
    void skip();

private:
    struct Decoded
    {
        QImage picture;
        QSize natural;
        FileStamp seen;
        std::exception_ptr failure;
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
