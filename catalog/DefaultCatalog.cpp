#include "catalog/DefaultCatalog.h"

#include "app/AppPaths.h"
#include "catalog/modDatabaseFunc.h"

#include <QFileInfo>

bool CreateDefaultCatalog(const AppPaths &paths, const QString &catalogPath)
{
    // Only the default catalog is ever made unasked: a missing catalog of
    // the user's choosing may lie on a drive not mounted yet, and an empty
    // file put in its place would hide it.
    if (catalogPath != paths.defaultCatalog() || QFileInfo::exists(catalogPath))
        return false;
    CopyCatalogTemplate(paths.shellTemplate(), catalogPath);
    return true;
}
