#include "catalog/postgres/PgCatalog.h"

#include "app/AppError.h"
#include "catalog/CatalogWatch.h"

namespace {

const QString kSource = QStringLiteral("PgCatalog");

[[noreturn]] void notYet()
{
    throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("Server catalogs are not available in this build."));
}

} // namespace

std::unique_ptr<CatalogEngine> PgCatalog::open(const QString &) { notYet(); }
std::unique_ptr<CatalogEngine> PgCatalog::openForWriting(const QString &) { notYet(); }
void PgCatalog::write(const QString &, const std::function<void(CatalogEngine &)> &) { notYet(); }
CatalogCheck PgCatalog::check(const QString &)
{
    return {false, QStringLiteral("Server catalogs are not available in this build."),
            CatalogCheck::Problem::Unreachable};
}
void PgCatalog::createEmpty(const QString &) { notYet(); }
void PgCatalog::create(const QString &) { notYet(); }
CatalogEngine::Compaction PgCatalog::compact(const QString &, const StatusSink &) { notYet(); }
void PgCatalog::compactAtClose(const QString &, const StatusSink &) { notYet(); }
void PgCatalog::rememberPassword(const QString &, const QString &) {}
std::unique_ptr<CatalogWatch> PgCatalog::watch(const QString &) { return nullptr; }
