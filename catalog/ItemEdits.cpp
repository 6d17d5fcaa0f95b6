#include "catalog/ItemEdits.h"

#include "catalog/Database.h"
#include "catalog/Recordset.h"

namespace {

const QString kByTitle = QStringLiteral("SELECT * FROM images WHERE title = ?;");
const QString kById = QStringLiteral("SELECT * FROM images WHERE id = ?;");

// Both run in one write transaction on the file the catalog's path names
// when the lock is taken: a compaction that replaced the file while this
// waited cannot make the change land in the old, discarded file.
bool deleteFirst(const QString &catalogPath, const QString &sql, const QVariant &key)
{
    bool found = false;
    Database::Write(catalogPath, [&](Database &db) {
        Recordset rs = db.OpenRecordset(sql, {key});
        found = rs.RecordCount() > 0;
        if (found)
            rs.Delete(); // one statement: the record and, by trigger, its bytes
    });
    return found;
}

bool renameFirst(const QString &catalogPath, const QString &sql, const QVariant &key, const QString &newTitle)
{
    bool found = false;
    Database::Write(catalogPath, [&](Database &db) {
        Recordset rs = db.OpenRecordset(sql, {key});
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
    return deleteFirst(catalogPath, kByTitle, title);
}

bool DeleteRecordById(const QString &catalogPath, qint64 id)
{
    return deleteFirst(catalogPath, kById, id);
}

bool RenameRecord(const QString &catalogPath, const QString &title, const QString &newTitle)
{
    return renameFirst(catalogPath, kByTitle, title, newTitle);
}

bool RenameRecordById(const QString &catalogPath, qint64 id, const QString &newTitle)
{
    return renameFirst(catalogPath, kById, id, newTitle);
}

int CountRecordsTitled(const QString &catalogPath, const QString &title)
{
    auto db = Database::OpenDatabase(catalogPath);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM images WHERE title = ?;"), {title});
    return rs.Fields(QStringLiteral("n")).toInt();
}
