#include "catalog/ItemEdits.h"

#include "catalog/CatalogQuery.h"
#include "catalog/Database.h"
#include "catalog/Recordset.h"

#include <functional>

namespace {

// Opens the record set whose first record the change applies to.
using Finder = std::function<Recordset(Database &)>;

Finder byTitle(const QString &title)
{
    return [title](Database &db) { return OpenTitled(db, title); };
}

Finder byId(qint64 id)
{
    return [id](Database &db) { return db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id = ?;"), {id}); };
}

// Whether the first record of rs is there and has the stamp's checksum and
// size.
StampedEdit outcomeFor(Recordset &rs, const RecordStamp &stamp)
{
    if (rs.RecordCount() == 0)
        return StampedEdit::Gone;
    if (stamp.known()
        && (rs.Fields(QStringLiteral("crc")).toString() != stamp.crc
            || rs.Fields(QStringLiteral("size")).toLongLong() != stamp.size))
        return StampedEdit::Changed;
    return StampedEdit::Done;
}

// Both run in one write transaction on the file the catalog's path names
// when the lock is taken: a compaction that replaced the file while this
// waited cannot make the change land in the old, discarded file. The stamp
// is compared in that transaction too: no other program can change the
// record between the look and the change.
StampedEdit deleteFirst(const QString &catalogPath, const Finder &find, const RecordStamp &stamp = {})
{
    StampedEdit result = StampedEdit::Gone;
    Database::Write(catalogPath, [&](Database &db) {
        Recordset rs = find(db);
        result = outcomeFor(rs, stamp);
        if (result == StampedEdit::Done)
            rs.Delete(); // one statement: the record and, by trigger, its bytes
    });
    return result;
}

StampedEdit renameFirst(const QString &catalogPath, const Finder &find, const QString &newTitle,
                        const RecordStamp &stamp = {})
{
    StampedEdit result = StampedEdit::Gone;
    Database::Write(catalogPath, [&](Database &db) {
        Recordset rs = find(db);
        result = outcomeFor(rs, stamp);
        if (result != StampedEdit::Done)
            return;
        rs.Edit();
        rs.SetField(QStringLiteral("title"), newTitle);
        rs.Update();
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
    auto db = Database::OpenDatabase(catalogPath);
    return OpenTitled(*db, title).RecordCount();
}
