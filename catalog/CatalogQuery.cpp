#include "catalog/CatalogQuery.h"

#include "catalog/Database.h"
#include "catalog/Recordset.h"

bool IsAllImages(const QString &entryText)
{
    return entryText == QLatin1String("All images");
}

Recordset OpenListing(Database &db, const std::optional<QString> &category)
{
    if (!category)
        return db.OpenRecordset(QStringLiteral("SELECT * from images;"));
    return db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE category = ?;"), {*category});
}
