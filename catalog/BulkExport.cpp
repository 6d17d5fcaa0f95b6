#include "catalog/BulkExport.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ExportWriters.h"
#include "catalog/ImportFile.h"
#include "catalog/PictureExtraction.h"
#include "catalog/clsCRC.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <atomic>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

// How the pass reads. One statement, prepared once, walks the records by
// key in batches ("id > last ORDER BY id"), and each record's bytes are read
// straight from the file with incremental blob I/O (into a buffer of the
// whole picture for a writer thread, see below; a picture over 8 MB through
// one reused buffer of 1 MB): no query per record (ExtractPicture's look-up
// by title costs one each). Each batch is one short read transaction.
// Rejected: one statement over the whole pass. It holds the catalog's read
// lock for the whole export (minutes for a large catalog), and with the
// catalog's rollback journal no other command, nor the window, could store
// anything until it ends. Rejected too: reading through a memory map of the
// catalog file (the engine offers one): no gain measured, and a failing disk would
// end the program with SIGBUS instead of an error for the record.
//
// How the bytes are made safe, measured on this machine (ext4, 1,000 files
// of 200 KB, which take 0.05 to 0.4 s to write without any flush):
//   fsync of each file before its rename      2.9 to 3.3 s
//   fsync of each file at the end             1.4 to 4.3 s (each one a journal commit)
//   one syncfs of the file system at the end  0.15 to 0.26 s
// So the files are written under temporary names, one syncfs flushes them
// all (where the system has none, each file is flushed), and only then do
// they get their names, followed by one flush of the folder (1,000 renames
// and the flush: 10 to 120 ms). Renaming only after the flush means that a
// power cut at any moment leaves whole pictures under the titles' names,
// never an empty or partial file; the price is that a killed export leaves
// its temporary files and no picture under a title's name (a stop asked
// for, Ctrl+C in the command line, finishes the files of the records done
// so far and removes those the writers had begun beyond them). The
// next export into the folder removes them: each export holds a lock file
// while it runs, and temporary files whose lock nobody holds are no live
// export's (removeLeftovers).
//
// How the cores and the disk are kept busy. The catalog is read on the
// calling thread (an engine serves one thread at a time) into whole
// pictures, and writer threads (ExportWriters) make the files, work out the
// checksums and start each file's writing to disk as it is closed
// (sync_file_range), so that the disk's queue fills from the first picture
// on instead of at the flush, and the flush at the end waits only for the
// last files. The outcomes go back into the catalog's order (a reorder
// buffer, `open' below) before anyone hears of them, and the pictures read
// and not yet written are held to 16 MB. Measured on this machine (15 cores shared with other builds,
// ext4 on a virtual disk, 1,000 files of 200 KB, medians of alternating
// runs): reading alone takes about 0.12 s, the disk about 0.2 s to write
// the 200 MB; one thread reading, writing and flushing at the end took
// 0.31 s, the threads with the early start 0.27 s, where sqlite3's
// writefile() followed by "sync -f" took 0.36 s. Without the early start
// the threads wrote everything in 0.12 s and then waited 0.2 to 0.45 s for
// the flush: the disk stood idle while the files were made. On one thread
// the early start had made the export slower, as each start may wait for
// the disk's queue and there held up the reading. Rejected: reading on
// several connections at once: the reading is not what the export waits
// for, and each connection would hold a read snapshot of its own.
// Rejected: a flush of each file by the writer threads (fdatasync, eight
// threads): 1.4 s against 0.41 s in the same alternating runs, each one a
// journal commit. Rejected
// too: flushing the file system on a thread of its own after every 32 MB
// written (an earlier build's way to get the disk working early): with each
// file's writing started at its close it gained nothing on a quiet disk,
// and each syncfs also writes, and waits for, what other programs left
// unwritten on the same file system: with other builds writing to the disk
// the export took 0.43 s with it, 0.36 s without (medians of 11
// alternating runs; sqlite3 and "sync -f" 0.47 s then).

namespace {

const QString kSource = QStringLiteral("BulkExport");

// Records per read transaction: long enough that the transactions cost
// nothing beside the files (256 x 200 KB is about 50 MB of writing), short
// enough that a writer waits a fraction of a second at most.
constexpr int kBatchRecords = 256;

// Bytes read from the catalog per call.
constexpr int kReadPiece = 1024 * 1024;

// The bytes of pictures read and not yet written that the export holds at
// most (ExportWriters): 80 pictures of 200 KB, enough to keep every writer
// busy while the reading waits for a slow file.
constexpr qint64 kBytesInFlight = 16 * 1024 * 1024;

// A picture up to this size is read whole and written by a writer thread;
// a larger one (a scan, a raw photograph) is streamed through one buffer on
// the reading thread, so that no more than kBytesInFlight + kReadPiece is
// ever held.
constexpr qint64 kWholeInMemory = 8 * 1024 * 1024;

// A file written under its temporary name, waiting for its own.
struct Pending
{
    qint64 id;
    QString title;
    QString temporary;
    int number;     // of the name reserved for it (see BulkExport::numberedName)
    QString damage; // how its bytes differ from the recorded checksum; empty when they do not
};

// The names of an export's files in its folder: ".velmoro-export-TOKEN.lock"
// held while it runs, ".velmoro-export-TOKEN-N.part" its temporary files.
// Earlier builds named their temporary files by the process id in TOKEN's
// place and held no lock.
const QString kPrefix = QStringLiteral(".velmoro-export-");

QString lockName(const QString &token)
{
    return kPrefix + token + QStringLiteral(".lock");
}

// Removes the temporary files of exports into folder that no live export
// holds, and their lock files; answers how many temporary files went. The
// lock decides, not a process id: an id is reused by new processes and
// names nothing on another machine sharing the folder. A live export's
// lock appears already held and goes only after its last temporary file
// has its name (or was removed), so a file seen here whose lock is not held
// is no live export's. What cannot be told (a lock that cannot be probed)
// is kept.
int removeLeftovers(const QString &folder, const QString &ownToken)
{
    static const QRegularExpression part(QStringLiteral("^\\.velmoro-export-([0-9A-Za-z]+)-[0-9]+\\.part$"));
    static const QRegularExpression lock(QStringLiteral("^\\.velmoro-export-([0-9A-Za-z]+)\\.lock$"));
    const QDir dir(folder);
    QHash<QString, QStringList> parts; // by token
    QSet<QString> locks;
    const QStringList names = dir.entryList({kPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (const QRegularExpressionMatch m = part.match(name); m.hasMatch())
            parts[m.captured(1)] << name;
        else if (const QRegularExpressionMatch l = lock.match(name); l.hasMatch())
            locks.insert(l.captured(1));
    }
    int removed = 0;
    QSet<QString> tokens = locks;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        tokens.insert(it.key());
    for (const QString &token : std::as_const(tokens)) {
        if (token == ownToken)
            continue;
        const LockState state = ProbeLock(dir.filePath(lockName(token)));
        if (state == LockState::Held)
            continue;
        for (const QString &name : parts.value(token)) {
            // Only a file of our making: a link of that name is left alone.
            const QFileInfo info(dir.filePath(name));
            if (!info.isSymLink() && info.isFile() && QFile::remove(info.filePath()))
                ++removed;
        }
        if (state == LockState::Free)
            QFile::remove(dir.filePath(lockName(token)));
    }
    return removed;
}

// Whether a name in the folder is taken: by a file, a folder or a link
// (also one that points nowhere).
bool nameTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

BulkExport::BulkExport(CatalogEngine &db, QString folder) : m_db(db), m_folder(std::move(folder)) {}

void BulkExport::setItemHandler(std::function<void(const BulkExportItem &)> handler)
{
    m_onItem = std::move(handler);
}

void BulkExport::setWriterThreads(int threads)
{
    m_writerThreads = threads;
}

int BulkExport::defaultWriterThreads()
{
    // Past eight the disk and the reading thread set the pace (see the top
    // of this file); one core is left to the reading.
    // The cores this process may run on (taskset), not those of the machine.
    return qBound(1, QThread::idealThreadCount() - 1, 8);
}

void BulkExport::setProgressHandler(std::function<bool(int, int)> handler)
{
    m_onProgress = std::move(handler);
}

BulkExportResult BulkExport::exportCategory(const QString &category)
{
    return run(&category);
}

BulkExportResult BulkExport::exportAll()
{
    return run(nullptr);
}

QString BulkExport::refusalReason(const QString &title)
{
    if (title.isEmpty())
        return QStringLiteral("the record has no title to name its file");
    if (title == QLatin1String(".") || title == QLatin1String(".."))
        return QStringLiteral("the title \"%1\" names a folder, not a file").arg(title);
    // "\" counts on every system: titles come from Windows too, where it
    // separates folders.
    if (title.contains(QLatin1Char('/')) || title.contains(QLatin1Char('\\')))
        return QStringLiteral("the title holds a path separator and would leave the folder");
    if (title.contains(QChar(0)))
        return QStringLiteral("the title holds a character no file name can hold");
    // A drive ("C:x.jpg") or a stream ("a.jpg:b") on Windows, and the
    // characters it refuses in names.
    if (SystemForbidsInName(title))
        return QStringLiteral("the title holds a character no file name can hold");
    return {};
}

QString BulkExport::numberedName(const QString &name, int number)
{
    if (number <= 1)
        return name;
    // The extension begins at the last dot, unless that dot begins the name
    // (".profile" has none).
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString mark = QStringLiteral(" (%1)").arg(number);
    if (dot <= 0)
        return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

BulkExportResult BulkExport::run(const QString *category)
{
    BulkExportResult result;
    const std::optional<QString> scope = category ? std::optional<QString>(*category) : std::nullopt;

    // The records to export and the last key among them: records stored
    // while the export runs are not exported.
    const CatalogEngine::BulkScope counted = m_db.bulkScope(scope);
    result.total = counted.total;
    const qint64 lastKey = counted.lastKey;
    if (category && result.total == 0) {
        result.status = BulkExportResult::NoSuchCategory;
        return result;
    }

    const QFileInfo folderInfo(m_folder);
    if (!folderInfo.exists() || !folderInfo.isDir()) {
        result.status = BulkExportResult::FolderUnusable;
        result.message = folderInfo.exists() ? QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(m_folder))
                                             : QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(m_folder));
        return result;
    }

    const QString folder = QDir(m_folder).absolutePath();
    // A token no other export has: random, so that neither a reused process
    // id nor another machine's export can share it.
    const QString token = QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    const QString temporaryStem = folder + QLatin1Char('/') + kPrefix + token + QLatin1Char('-');
    // Held until this export has given its last temporary file its name or
    // removed it: the destructor runs after everything below.
    const HeldLock lock(folder + QLatin1Char('/') + lockName(token));
    if (!lock.held()) {
        result.status = BulkExportResult::FolderUnusable;
        result.message = QStringLiteral("cannot write in the folder %1: %2").arg(QDir::toNativeSeparators(m_folder), lock.error());
        return result;
    }
    result.leftoversRemoved = removeLeftovers(folder, token);
    std::atomic<quint64> temporaryCount{0};
    // A new, empty temporary file in the folder, open for writing; false
    // with the system's reason when none can be made.
    auto newTemporary = [&](QFile &file, QString *reason) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            file.setFileName(temporaryStem + QString::number(++temporaryCount) + QStringLiteral(".part"));
            // Unbuffered: the buffer is ours, and a failing write then
            // tells the system's reason.
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return true;
            // Only a name already taken (the token is random, so hardly
            // ever) is worth another try.
            if (!QFileInfo::exists(file.fileName()))
                break;
        }
        *reason = file.errorString();
        return false;
    };

    // A folder where no file can be made fails once, not once per record.
    {
        QFile probe;
        QString reason;
        if (!newTemporary(probe, &reason)) {
            result.status = BulkExportResult::FolderUnusable;
            result.message = QStringLiteral("cannot write in the folder %1: %2").arg(QDir::toNativeSeparators(m_folder), reason);
            return result;
        }
        probe.close();
        probe.remove();
    }

    QSet<QString> reserved; // names given to earlier records of this export
    auto freeNumber = [&](const QString &title, int from) {
        int number = from;
        while (reserved.contains(numberedName(title, number))
               || nameTaken(folder + QLatin1Char('/') + numberedName(title, number)))
            ++number;
        reserved.insert(numberedName(title, number));
        return number;
    };
    auto reportItem = [&](BulkExportItem::Status status, qint64 id, const QString &title, const QString &fileName,
                          const QString &reason) {
        if (status == BulkExportItem::Refused || status == BulkExportItem::Failed)
            ++result.failed;
        else if (status == BulkExportItem::Damaged)
            ++result.damaged;
        if (m_onItem) {
            BulkExportItem item;
            item.status = status;
            item.id = id;
            item.title = title;
            item.fileName = fileName;
            item.reason = reason;
            m_onItem(item);
        }
    };
    auto report = [&](BulkExportItem::Status status, qint64 id, const QString &title, const QString &reason) {
        reportItem(status, id, title, QString(), reason);
    };

    // Opened before the first file is written: its flush answers for all.
    FileSystemFlush fileSystem(folder);

    // The records read and not yet answered for, in the catalog's order
    // from index firstOpen on: the writers finish in any order, and what
    // the caller hears (items, progress) keeps the catalog's order.
    struct Open
    {
        qint64 id = -1;
        QString title;
        QString recorded;  // the checksum recorded with the picture
        bool settled = false;
        bool written = false;
        QString temporary; // written: the file holding its bytes
        QString damage;    // written: how its bytes differ from the recorded checksum
        QString reason;    // not written: why, for the caller
        BulkExportItem::Status failure = BulkExportItem::Failed;
    };
    std::deque<Open> open;
    int firstOpen = 0;
    std::vector<Pending> pending;
    int done = 0;
    bool stopped = false;
    auto damageOf = [](const QString &recorded, quint32 crc) {
        WrittenBytes check;
        check.checksum = ChecksumText(int32_t(crc));
        check.recorded = recorded;
        return check.damaged() ? QStringLiteral("they have the checksum %1, not %2 as recorded when it was stored")
                                     .arg(check.checksum, check.recorded)
                               : QString();
    };
    // Answers for the records at the front that are settled: their failure
    // is told, their file waits for its name (reserved here, so that
    // repeated titles are numbered in the catalog's order), and progress
    // hears of each. A stop asked for ends the answers: what follows is
    // removed (forget).
    auto answer = [&] {
        while (!stopped && !open.empty() && open.front().settled) {
            Open record = std::move(open.front());
            open.pop_front();
            ++firstOpen;
            if (record.written) {
                pending.push_back({record.id, record.title, record.temporary, freeNumber(record.title, 1), record.damage});
            } else {
                report(record.failure, record.id, record.title, record.reason);
            }
            ++done;
            if (m_onProgress && !m_onProgress(done, result.total))
                stopped = true;
        }
    };
    auto settle = [&](const ExportWriters::Outcome &outcome) {
        Open &record = open[size_t(outcome.index - firstOpen)];
        record.settled = true;
        record.written = outcome.written;
        if (outcome.written) {
            record.temporary = outcome.temporary;
            record.damage = damageOf(record.recorded, outcome.crc);
        } else {
            record.reason = outcome.reason + QStringLiteral("; nothing written");
        }
    };
    // Removes the files of the records read and never answered for.
    auto forget = [&] {
        for (const Open &record : open) {
            if (record.written)
                QFile::remove(record.temporary);
        }
        open.clear();
    };

    // Threads are made only after every early return above.
    ExportWriters writers(m_writerThreads > 0 ? m_writerThreads : defaultWriterThreads(), kBytesInFlight, newTemporary);
    std::vector<char> buffer;
    try {
        qint64 after = std::numeric_limits<qint64>::min();
        bool more = true;
        while (more && !stopped) {
            // One read snapshot per batch (see CatalogBatch).
            const std::unique_ptr<CatalogBatch> batch = m_db.bulkBatch(scope, after, lastKey, kBatchRecords);
            after = batch->lastKey();
            more = batch->full();
            for (const CatalogBatch::Row &row : batch->rows()) {
                const int index = firstOpen + int(open.size());
                Open &record = open.emplace_back();
                record.id = row.id;
                record.title = row.title;
                record.recorded = row.crc;
                const QString refusal = refusalReason(row.title);
                if (!refusal.isEmpty()) {
                    record.settled = true;
                    record.failure = BulkExportItem::Refused;
                    record.reason = refusal + QStringLiteral("; nothing written");
                } else {
                    QFile file;
                    bool created = false;
                    try {
                        const qint64 size = batch->openPicture(row.id);
                        if (size == 0)
                            throw AppError(AppError::FileNotFound, kSource, QStringLiteral("the record holds no picture"));
                        if (size <= kWholeInMemory) {
                            // The picture whole, for a writer; the reading
                            // waits while the writers hold too much.
                            writers.waitForRoom(size);
                            ExportWriters::Job job;
                            job.index = index;
                            job.bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
                            for (qint64 offset = 0; offset < size;) {
                                const int count = int(qMin<qint64>(kReadPiece, size - offset));
                                batch->readPicture(job.bytes.data() + offset, count, offset);
                                offset += count;
                            }
                            writers.give(std::move(job));
                        } else {
                            // Too large to hold: streamed through one buffer
                            // on this thread, as the bytes are read.
                            QString reason;
                            created = newTemporary(file, &reason);
                            if (!created)
                                throw AppError(AppError::FileAccess, kSource, QStringLiteral("cannot write in the folder: %1").arg(reason));
                            buffer.resize(size_t(kReadPiece));
                            uint32_t crc = 0xFFFFFFFFu;
                            for (qint64 offset = 0; offset < size;) {
                                const int count = int(qMin<qint64>(kReadPiece, size - offset));
                                batch->readPicture(buffer.data(), count, offset);
                                crc = Crc32Update(crc, reinterpret_cast<const unsigned char *>(buffer.data()), size_t(count));
                                // Without closing: the close below tells.
                                for (int written = 0; written < count;) {
                                    const qint64 n = file.write(buffer.data() + written, count - written);
                                    if (n <= 0)
                                        throw AppError(AppError::FileAccess, kSource, QStringLiteral("cannot write: %1").arg(file.errorString()));
                                    written += int(n);
                                }
                                offset += count;
                            }
                            if (!ExportWriters::writeWhole(file, nullptr, 0, &reason))
                                throw AppError(AppError::FileAccess, kSource, reason);
                            record.settled = true;
                            record.written = true;
                            record.temporary = file.fileName();
                            record.damage = damageOf(row.crc, ~crc);
                        }
                    } catch (const AppError &error) {
                        // This record's failure: a piece of a picture goes, and
                        // the export goes on with the next record.
                        if (created) {
                            file.close();
                            file.remove();
                        }
                        record.settled = true;
                        record.reason = error.description() + QStringLiteral("; nothing written");
                    }
                }
                for (const ExportWriters::Outcome &outcome : writers.takeFinished(false))
                    settle(outcome);
                answer();
                if (stopped)
                    break;
            }
            batch->finish();
        }
        // The rest of the writers' work, answered for as it comes.
        while (!stopped && writers.unanswered() > 0) {
            for (const ExportWriters::Outcome &outcome : writers.takeFinished(true))
                settle(outcome);
            answer();
        }
        writers.finish();
        for (const ExportWriters::Outcome &outcome : writers.takeFinished(false))
            settle(outcome);
        forget(); // after a stop: the records read beyond it
    } catch (...) {
        // The catalog could not be read: no file of this export stays.
        writers.finish();
        for (const ExportWriters::Outcome &outcome : writers.takeFinished(false))
            settle(outcome);
        forget();
        for (const Pending &file : pending)
            QFile::remove(file.temporary);
        throw;
    }

    // The bytes on disk first, then the names (see the top of this file).
    // After a failed flush of the file system each file is flushed on its
    // own: the system tells which ones it could not write.
    if (!pending.empty() && !fileSystem.flush()) {
        std::vector<Pending> flushed;
        for (const Pending &file : pending) {
            if (SyncFile(file.temporary)) {
                flushed.push_back(file);
            } else {
                QFile::remove(file.temporary);
                report(BulkExportItem::Failed, file.id, file.title,
                       QStringLiteral("the written file could not be flushed to disk; nothing kept"));
            }
        }
        pending.swap(flushed);
    }
    for (const Pending &file : pending) {
        int number = file.number;
        for (;;) {
            const QString name = numberedName(file.title, number);
            QString reason;
            const RenameResult renamed = RenameWithoutReplacing(file.temporary, folder + QLatin1Char('/') + name, &reason);
            if (renamed == RenameResult::Renamed) {
                ++result.written;
                reportItem(file.damage.isEmpty() ? BulkExportItem::Written : BulkExportItem::Damaged, file.id,
                           file.title, name, file.damage);
            } else if (renamed == RenameResult::TargetExists) {
                // Someone made a file of that name meanwhile: the next free one.
                number = freeNumber(file.title, number + 1);
                continue;
            } else {
                QFile::remove(file.temporary);
                report(BulkExportItem::Failed, file.id, file.title,
                       QStringLiteral("cannot name the file \"%1\": %2; nothing kept").arg(name, reason));
            }
            break;
        }
    }
    if (result.written > 0 && !SyncDirectory(folder)) {
        result.status = BulkExportResult::NotSafe;
        result.message = QStringLiteral("the folder %1 could not be flushed to disk: the files are written, but a power "
                                        "cut in the next moments may take their names")
                             .arg(QDir::toNativeSeparators(m_folder));
        return result;
    }
    if (stopped)
        result.status = BulkExportResult::Stopped;
    return result;
}
