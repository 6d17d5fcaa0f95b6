#include "catalog/ItemEdits.h"

#include "catalog/CatalogEngine.h"

#include <functional>

namespace {

// Finds the records whose first the change applies to.
using Finder = std::function<std::unique_ptr<CatalogRecords>(CatalogEngine &)>;

Finder byTitle(const QString &title)
{
    return [title](CatalogEngine &db) { return db.titled(title); };
}

Finder byId(qint64 id)
{
    return [id](CatalogEngine &db) { return db.byKey(id); };
}

// Whether the first record found is there and has the stamp's checksum and
// size; its key in id.
StampedEdit outcomeFor(CatalogRecords &found, const RecordStamp &stamp, qint64 *id)
{
    if (found.count() == 0)
        return StampedEdit::Gone;
    const CatalogRecord record = found.record();
    *id = record.id;
    if (stamp.known() && (record.crc != stamp.crc || record.size.value_or(0) != stamp.size))
        return StampedEdit::Changed;
    return StampedEdit::Done;
}

// Both run in one write transaction on the catalog its name names when the
// lock is taken: a compaction that replaced the file while this waited
// cannot make the change land in the old, discarded file. The stamp is
// compared in that transaction too: no other program can change the record
// between the look and the change.
StampedEdit deleteFirst(const QString &catalogPath, const Finder &find, const RecordStamp &stamp = {})
{
    StampedEdit result = StampedEdit::Gone;
    CatalogEngine::write(catalogPath, [&](CatalogEngine &db) {
        qint64 id = -1;
        result = outcomeFor(*find(db), stamp, &id);
        if (result == StampedEdit::Done && !db.deleteRecord(id))
            result = StampedEdit::Gone;
    });
    return result;
}

StampedEdit renameFirst(const QString &catalogPath, const Finder &find, const QString &newTitle,
                        const RecordStamp &stamp = {})
{
    StampedEdit result = StampedEdit::Gone;
    CatalogEngine::write(catalogPath, [&](CatalogEngine &db) {
        qint64 id = -1;
        result = outcomeFor(*find(db), stamp, &id);
        if (result == StampedEdit::Done && !db.retitle(id, newTitle))
            result = StampedEdit::Gone;
    });
    return result;
}

} // namespace

bool DeleteRecord(const QString &catalogPath, const QString &title)
{
    return deleteFirst(catalogPath, byTitle(title)) == StampedEdit::Done;
}

bool DeleteRecordById(const QString &catalogPath, qint64 id)
{
    return deleteFirst(catalogPath, byId(id)) == StampedEdit::Done;
}

bool RenameRecord(const QString &catalogPath, const QString &title, const QString &newTitle)
{
    return renameFirst(catalogPath, byTitle(title), newTitle) == StampedEdit::Done;
}

bool RenameRecordById(const QString &catalogPath, qint64 id, const QString &newTitle)
{
    return renameFirst(catalogPath, byId(id), newTitle) == StampedEdit::Done;
}

StampedEdit DeleteRecordStamped(const QString &catalogPath, qint64 id, const RecordStamp &stamp)
{
    return deleteFirst(catalogPath, byId(id), stamp);
}

StampedEdit RenameRecordStamped(const QString &catalogPath, qint64 id, const RecordStamp &stamp,
                                const QString &newTitle)
{
    return renameFirst(catalogPath, byId(id), newTitle, stamp);
}

int CountRecordsTitled(const QString &catalogPath, const QString &title)
{
    auto db = CatalogEngine::open(catalogPath);
    return db->titled(title)->count();
}
