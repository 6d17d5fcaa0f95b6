#include "catalog/ItemEdits.h"

#include "catalog/Database.h"
#include "catalog/Recordset.h"

namespace {

const QString kByTitle = QStringLiteral("SELECT * FROM images WHERE title = ?;");
const QString kById = QStringLiteral("SELECT * FROM images WHERE id = ?;");

bool deleteFirst(const QString &catalogPath, const QString &sql, const QVariant &key)
{
    auto db = Database::OpenDatabase(catalogPath);
    Recordset rs = db->OpenRecordset(sql, {key});
    if (rs.RecordCount() == 0)
        return false;
    rs.Delete(); // one statement: the record and, by trigger, its bytes
    return true;
}

bool renameFirst(const QString &catalogPath, const QString &sql, const QVariant &key, const QString &newTitle)
{
    auto db = Database::OpenDatabase(catalogPath);
    Recordset rs = db->OpenRecordset(sql, {key});
    if (rs.RecordCount() == 0)
        return false;
    rs.Edit();
    rs.SetField(QStringLiteral("title"), newTitle);
    rs.Update();
    return true;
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
