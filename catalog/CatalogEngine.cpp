#include "catalog/CatalogEngine.h"

#include "catalog/sqlite/SqliteCatalog.h"

// The factory: the backend is chosen by the catalog's name. Every name is
// a file of the SQLite backend today; a server backend will claim the names
// of its own form (a connection address) here, before the file's.

std::unique_ptr<CatalogEngine> CatalogEngine::open(const QString &catalog)
{
    return SqliteCatalog::open(catalog);
}

std::unique_ptr<CatalogEngine> CatalogEngine::openForWriting(const QString &catalog)
{
    return SqliteCatalog::openForWriting(catalog);
}

void CatalogEngine::write(const QString &catalog, const std::function<void(CatalogEngine &)> &work)
{
    SqliteCatalog::write(catalog, work);
}

CatalogCheck CatalogEngine::check(const QString &catalog)
{
    return SqliteCatalog::check(catalog);
}

void CatalogEngine::createEmpty(const QString &catalog)
{
    SqliteCatalog::createEmpty(catalog);
}

void CatalogEngine::compactInto(const QString &catalog, const QString &target, bool targetClaimed)
{
    SqliteCatalog::compactInto(catalog, target, targetClaimed);
}
