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

// Both run in one write transaction on the file the catalog's path names
// when the lock is taken: a compaction that replaced the file while this
// waited cannot make the change land in the old, discarded file.
bool deleteFirst(const QString &catalogPath, const Finder &find)
{
    bool found = false;
    Database::Write(catalogPath, [&](Database &db) {
        Recordset rs = find(db);
        found = rs.RecordCount() > 0;
        if (found)
            rs.Delete(); // one statement: the record and, by trigger, its bytes
    });
    return found;
}

bool renameFirst(const QString &catalogPath, const Finder &find, const QString &newTitle)
{
    bool found = false;
    Database::Write(catalogPath, [&](Database &db) {
        Recordset rs = find(db);
        found = rs.RecordCount() > 0;
        if (!found)
            return;
        rs.Edit();
        rs.SetField(QStringLiteral("title"), newTitle);
        rs.Update();
    });
    return found;
}

} // namespace

bool DeleteRecord(const QString &catalogPath, const QString &title)
{
    return deleteFirst(catalogPath, byTitle(title));
}

bool DeleteRecordById(const QString &catalogPath, qint64 id)
{
    return deleteFirst(catalogPath, byId(id));
}

bool RenameRecord(const QString &catalogPath, const QString &title, const QString &newTitle)
{
    return renameFirst(catalogPath, byTitle(title), newTitle);
}

bool RenameRecordById(const QString &catalogPath, qint64 id, const QString &newTitle)
{
    return renameFirst(catalogPath, byId(id), newTitle);
}

int CountRecordsTitled(const QString &catalogPath, const QString &title)
{
    auto db = Database::OpenDatabase(catalogPath);
    return OpenTitled(*db, title).RecordCount();
}
