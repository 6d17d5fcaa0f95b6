#include "catalog/ItemEdits.h"

#include "catalog/Database.h"
#include "catalog/Recordset.h"

namespace {

const QString kByTitle = QStringLiteral("SELECT * FROM images WHERE title = ?;");

} // namespace

bool DeleteRecord(const QString &catalogPath, const QString &title)
{
    auto db = Database::OpenDatabase(catalogPath);
    Recordset rs = db->OpenRecordset(kByTitle, {title});
    if (rs.RecordCount() == 0)
        return false;
    rs.Delete(); // one statement: the record and, by trigger, its bytes
    return true;
}

bool RenameRecord(const QString &catalogPath, const QString &title, const QString &newTitle)
{
    auto db = Database::OpenDatabase(catalogPath);
    Recordset rs = db->OpenRecordset(kByTitle, {title});
    if (rs.RecordCount() == 0)
        return false;
    rs.Edit();
    rs.SetField(QStringLiteral("title"), newTitle);
    rs.Update();
    return true;
}
