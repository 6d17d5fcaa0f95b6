/*
 * Tells the list's catch-all entry by its text alone.
 */
#include "catalog/CatalogQuery.h"

bool IsAllImages(const QString &entryText)
{
    // The match is case-sensitive: "all images" gives false.
    return entryText == QLatin1String("All images");
}
