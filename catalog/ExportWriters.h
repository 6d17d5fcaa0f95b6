#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QFile;

// The threads of a bulk export that turn pictures read from the catalog
// into files: each job's bytes, held whole in memory, are written to a new
// temporary file in the folder, their checksum is worked out as they pass,
// and the system is asked to start writing the file to disk at once (a
// hint: only the export's flush makes the file safe). The catalog is never
// touched here: the caller's thread reads it, the one thread its engine
// allows.
//
// Jobs finish in any order; each carries the caller's index so the caller
// can put the outcomes back into the catalog's order. The bytes of jobs
// given and not yet written stay under a limit (waitForRoom).
//
// Thread-safety: every member is called from one thread, the caller's;
// makeTemporary runs on the writers' threads, several at once.
class ExportWriters
{
public:
    struct Job
    {
        int index = 0;
        QByteArray bytes; // the whole picture, never empty
    };
    struct Outcome
    {
        int index = 0;
        bool written = false;
        QString temporary; // written: the file holding the bytes, closed; nothing of a failed job stays
        quint32 crc = 0;   // written: the CRC-32 of the bytes (the finished register, as ChecksumText takes it)
        QString reason;    // not written: why, with the system's words
    };
    // Makes a new, empty file for a job, open for writing (unbuffered); false
    // with the system's reason in *reason when none can be made. Called on
    // the writers' threads, so it must be thread-safe.
    using MakeTemporary = std::function<bool(QFile &file, QString *reason)>;

    // Starts threads writers (at least one); bytesInFlight bounds the bytes
    // of jobs given and not yet written.
    ExportWriters(int threads, qint64 bytesInFlight, MakeTemporary makeTemporary);
    // Waits for the jobs given (their files stay: see finish()) and ends the
    // threads.
    ~ExportWriters();
    ExportWriters(const ExportWriters &) = delete;
    ExportWriters &operator=(const ExportWriters &) = delete;

    // Blocks until bytes more fit under the limit, or no job is in hand (a
    // picture larger than the limit then goes alone).
    void waitForRoom(qint64 bytes);
    // Hands a job to the next free thread. Never blocks.
    void give(Job job);
    // The outcomes finished since the last call, in any order; with wait,
    // first blocks until at least one is there, unless no job is in hand.
    std::vector<Outcome> takeFinished(bool wait);
    // Blocks until every job given has finished; their outcomes are then
    // ready for takeFinished.
    void finish();
    // Jobs given whose outcome has not been taken yet.
    int unanswered() const { return m_unanswered; }

    // Writes bytes whole to file, which is open for writing, and closes it;
    // false with the system's reason when a write or the close fails (the
    // file then is closed, not removed). A write that fills the disk stores
    // what fits without an error: the next one tells why.
    static bool writeWhole(QFile &file, const char *bytes, qint64 size, QString *reason);

private:
    void loop();
    Outcome write(Job &job);

    const qint64 m_limit;
    MakeTemporary m_makeTemporary;
    std::mutex m_mutex;
    std::condition_variable m_work;     // a job waits, or the threads are to end
    std::condition_variable m_progress; // a job finished
    std::deque<Job> m_queue;            // given, not started
    std::vector<Outcome> m_finished;
    qint64 m_bytesInHand = 0; // of jobs given and not yet written
    int m_inHand = 0;         // jobs given and not yet finished
    bool m_stop = false;
    int m_unanswered = 0;     // the caller's thread only
    std::vector<std::thread> m_threads; // last: they start once the members above are made
};
