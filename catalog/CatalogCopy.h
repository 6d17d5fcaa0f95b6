#pragma once

#include <QList>
#include <QString>

#include <functional>

// What a copy of a catalog did.
struct [[nodiscard]] CatalogCopyResult
{
    // A record copied whose bytes in the catalog copied from differ from
    // the checksum or the size recorded with it: copied as they are (they
    // may be the only copy there is), and named.
    struct Damaged
    {
        qint64 id = -1;
        QString title;
        QString what; // "checksum 1A2B, recorded 3C4D", "holds 10 bytes, recorded 12"
    };
    bool created = false;   // the target was made by this copy
    qint64 copied = 0;      // records copied by this run
    qint64 alreadyThere = 0; // records the target held already, same key and fields (an earlier run's)
    QList<Damaged> damaged; // among the copied, in key order
};

// Copies every record of one catalog into another, of either backend (file
// to server, server to file, file to file), keeping each record's key and
// fields exactly (CatalogEngine::addCopy).
//
// - The target is made when it is a missing file or an empty database
//   (CatalogEngine::create); any other target must be a catalog.
// - Safe to run again after an interruption: a record the target holds
//   with the same key and the same fields is not copied again. A target
//   that holds a record the source lacks, or one of the source's keys with
//   other fields, is refused (AppError TargetExists) before anything is
//   written: it is another catalog, not an unfinished copy.
// - Records go in key order, in batches of at most batchRecords records or
//   batchBytes bytes (at least one record), each batch one write
//   transaction of the target (CatalogEngine::write): an interruption loses
//   at most the batch under way, and leaves the target a prefix by key of
//   the source, which the next run completes.
// - Every picture is streamed piece by piece (never held whole), its bytes'
//   checksum and length worked out as they are read from the source, and
//   read back from the target inside the batch's transaction: a copy whose
//   bytes differ from what was read is refused (AppError CatalogEngine) and
//   its batch rolled back.
// - A source record whose bytes cannot be read at all stops the copy
//   (AppError, naming the record): nothing of its batch is kept, earlier
//   batches are, and a later run goes on from there.
// Reads the source in its own connection, which it holds while it runs.
class CatalogCopy
{
public:
    // templatePath: the template a target file is made from.
    CatalogCopy(QString from, QString to, QString templatePath);

    // Called after each batch is committed, and once before the first, with
    // the records done (copied or found there) and the records of the
    // source.
    void setProgressHandler(std::function<void(qint64 done, qint64 total)> handler);
    void setBatchLimits(int records, qint64 bytes);

    // Runs the copy. Throws AppError: the source or the target unusable (as
    // CatalogEngine::open and write throw), TargetExists as above, the first
    // failure of a batch (that batch then rolled back).
    CatalogCopyResult run();

private:
    QString m_from;
    QString m_to;
    QString m_template;
    int m_batchRecords = 200;
    qint64 m_batchBytes = 64 * 1024 * 1024;
    std::function<void(qint64, qint64)> m_progress;
};
