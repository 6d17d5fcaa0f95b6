#include "catalog/ExportWriters.h"

#include "catalog/clsCRC.h"
#include "platform/FileSystem.h"

#include <QFile>

#include <algorithm>
#include <new>

// Why threads of their own for the files: creating, writing and closing a
// file costs the system about as much as reading its bytes from the catalog
// (for 200 KB: some 150 us each in the kernel's page cache, ext4), and the
// checksum pass is the same again in user time; on one thread they add up,
// on several they overlap each other and the catalog's reading, which stays
// on the caller's thread (an engine is used by one thread at a time).
// Starting each file's writing to disk as it is closed keeps the disk's
// queue filled from the first picture on, so the flush at the end waits
// only for the last files; on the one thread of an earlier build that start
// made the export slower, since each call may wait for the disk's queue,
// and there it held up the reading too.

ExportWriters::ExportWriters(int threads, qint64 bytesInFlight, MakeTemporary makeTemporary)
    : m_limit(bytesInFlight), m_makeTemporary(std::move(makeTemporary))
{
    const int count = std::max(1, threads);
    m_threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { loop(); });
}

ExportWriters::~ExportWriters()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void ExportWriters::waitForRoom(qint64 bytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_progress.wait(lock, [&] { return m_inHand == 0 || m_bytesInHand + bytes <= m_limit; });
}

void ExportWriters::give(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytesInHand += job.bytes.size();
        ++m_inHand;
        m_queue.push_back(std::move(job));
    }
    ++m_unanswered;
    m_work.notify_one();
}

std::vector<ExportWriters::Outcome> ExportWriters::takeFinished(bool wait)
{
    std::vector<Outcome> taken;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (wait)
            m_progress.wait(lock, [&] { return !m_finished.empty() || m_inHand == 0; });
        taken.swap(m_finished);
    }
    m_unanswered -= int(taken.size());
    return taken;
}

void ExportWriters::finish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_progress.wait(lock, [&] { return m_inHand == 0; });
}

bool ExportWriters::writeWhole(QFile &file, const char *bytes, qint64 size, QString *reason)
{
    for (qint64 written = 0; written < size;) {
        const qint64 n = file.write(bytes + written, size - written);
        if (n <= 0) {
            *reason = QStringLiteral("cannot write: %1").arg(file.errorString());
            file.close();
            return false;
        }
        written += n;
    }
    StartWriteBack(file.handle());
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *reason = QStringLiteral("cannot write: %1").arg(file.errorString());
        return false;
    }
    return true;
}

ExportWriters::Outcome ExportWriters::write(Job &job)
{
    Outcome outcome;
    outcome.index = job.index;
    QFile file;
    QString reason;
    if (!m_makeTemporary(file, &reason)) {
        outcome.reason = QStringLiteral("cannot write in the folder: %1").arg(reason);
        return outcome;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(job.bytes.constData());
    outcome.crc = ~Crc32Update(0xFFFFFFFFu, bytes, size_t(job.bytes.size()));
    if (!writeWhole(file, job.bytes.constData(), job.bytes.size(), &reason)) {
        // A piece of a picture never stays.
        file.remove();
        outcome.reason = reason;
        return outcome;
    }
    outcome.written = true;
    outcome.temporary = file.fileName();
    return outcome;
}

void ExportWriters::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        // The jobs given are written even when the threads are to end: the
        // caller removes what it no longer wants, and only files it knows of.
        if (m_queue.empty())
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        Outcome outcome;
        try {
            outcome = write(job);
        } catch (const std::bad_alloc &) {
            outcome.index = job.index;
            outcome.reason = QStringLiteral("out of memory");
        }
        const qint64 size = job.bytes.size();
        job.bytes = QByteArray(); // the memory goes before the room is told
        lock.lock();
        m_bytesInHand -= size;
        --m_inHand;
        m_finished.push_back(std::move(outcome));
        m_progress.notify_all();
    }
}
