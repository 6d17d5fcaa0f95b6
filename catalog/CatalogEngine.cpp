#include "catalog/CatalogEngine.h"

#include "app/AppError.h"
#include "catalog/CatalogWatch.h"
#include "catalog/jet/JetHeader.h"
#include "catalog/modDatabaseFunc.h"
#include "catalog/postgres/PgCatalog.h"
#include "catalog/postgres/ServerName.h"
#include "catalog/sqlite/SqliteCatalog.h"

#include <QDir>
#include <QFileInfo>

// The factory: the backend is chosen by the catalog's name. A server
// catalog's name is a libpq URI (ServerName::claims); every other name is
// a file of the SQLite backend. A URI is checked (acceptName) before any
// connection is tried, so that a password in it is refused, never sent.

namespace {

bool onServer(const QString &catalog) { return ServerName::claims(catalog); }

// Refuses a server name that may not be used (a password in it).
void requireAccepted(const QString &catalog)
{
    const CatalogCheck accepted = ServerName::accepted(catalog);
    if (!accepted)
        throw AppError(AppError::NotACatalog, QStringLiteral("CatalogEngine"), accepted.reason);
}

} // namespace

std::unique_ptr<CatalogEngine> CatalogEngine::open(const QString &catalog)
{
    if (onServer(catalog)) {
        requireAccepted(catalog);
        return PgCatalog::open(catalog);
    }
    return SqliteCatalog::open(catalog);
}

std::unique_ptr<CatalogEngine> CatalogEngine::openForWriting(const QString &catalog)
{
    if (onServer(catalog)) {
        requireAccepted(catalog);
        return PgCatalog::openForWriting(catalog);
    }
    return SqliteCatalog::openForWriting(catalog);
}

void CatalogEngine::write(const QString &catalog, const std::function<void(CatalogEngine &)> &work)
{
    if (onServer(catalog)) {
        requireAccepted(catalog);
        PgCatalog::write(catalog, work);
        return;
    }
    SqliteCatalog::write(catalog, work);
}

CatalogCheck CatalogEngine::check(const QString &catalog)
{
    if (onServer(catalog)) {
        const CatalogCheck accepted = ServerName::accepted(catalog);
        return accepted ? PgCatalog::check(catalog) : accepted;
    }
    CatalogCheck checked = SqliteCatalog::check(catalog);
    // A Jet database is no catalog of today's format, but it is the Windows
    // program's: callers offer to convert it instead of refusing it. Its
    // first page is read only when the file failed as a catalog.
    if (checked.problem == CatalogCheck::Problem::NotACatalog
        && JetHeader::versionOf(catalog) != JetHeader::Version::NotJet) {
        checked.problem = CatalogCheck::Problem::JetCatalog;
        checked.reason = QStringLiteral("%1 is a catalog of the Windows program (a Jet database): it can be "
                                        "converted into a catalog of this program.")
                             .arg(displayName(catalog));
    }
    return checked;
}

void CatalogEngine::createEmpty(const QString &catalog)
{
    if (onServer(catalog)) {
        requireAccepted(catalog);
        PgCatalog::createEmpty(catalog);
        return;
    }
    SqliteCatalog::createEmpty(catalog);
}

void CatalogEngine::compactInto(const QString &catalog, const QString &target, bool targetClaimed, bool incremental)
{
    // A copy through a file is the file backend's way only; a server
    // catalog is compacted in place (compact()).
    if (onServer(catalog) || onServer(target))
        throw AppError(AppError::CatalogEngine, QStringLiteral("CatalogEngine"),
                       QStringLiteral("A server catalog is not compacted into a copy."));
    SqliteCatalog::compactInto(catalog, target, targetClaimed, incremental);
}

QString CatalogEngine::displayName(const QString &catalog)
{
    return onServer(catalog) ? ServerName::displayed(catalog) : QDir::toNativeSeparators(catalog);
}

QString CatalogEngine::fileOf(const QString &catalog)
{
    return onServer(catalog) ? QString() : catalog;
}

CatalogCheck CatalogEngine::acceptName(const QString &catalog)
{
    return onServer(catalog) ? ServerName::accepted(catalog) : CatalogCheck{true, QString()};
}

QString CatalogEngine::useWarning(const QString &catalog)
{
    return onServer(catalog) ? QString() : SqliteCatalog::useWarning(catalog);
}

QString CatalogEngine::storeProblem(const QString &catalog)
{
    const CatalogCheck checked = check(catalog);
    if (!checked)
        return checked.reason;
    return onServer(catalog) ? QString() : SqliteCatalog::folderProblem(catalog);
}

void CatalogEngine::create(const QString &catalog, const QString &templatePath, bool replaceFile)
{
    if (onServer(catalog)) {
        requireAccepted(catalog);
        PgCatalog::create(catalog);
        return;
    }
    if (replaceFile)
        CopyCatalogTemplate(templatePath, catalog);
    else
        CreateCatalogFromTemplate(templatePath, catalog);
}

CatalogEngine::Compaction CatalogEngine::compact(const QString &catalog, const StatusSink &status)
{
    if (onServer(catalog)) {
        requireAccepted(catalog);
        return PgCatalog::compact(catalog, status);
    }
    Compaction done;
    done.before = QFileInfo(catalog).size();
    // The full rewrite the user asked for, and waits for, is the one step
    // that may change how the file is laid out: from then on a close gives
    // its free pages back in place (compactAtClose), in time that grows
    // with them, instead of rewriting the whole file.
    done.folderFlushed = CompactCatalog(catalog, status, FreePages::GiveBackInPlace).folderFlushed;
    done.after = QFileInfo(catalog).size();
    return done;
}

CatalogEngine::Compaction CatalogEngine::compactAtClose(const QString &catalog, const StatusSink &status)
{
    if (onServer(catalog)) {
        requireAccepted(catalog);
        PgCatalog::compactAtClose(catalog, status);
        return {};
    }
    // A file set to give pages back in place does so, in time that grows
    // with its free pages (SqliteCatalog::reclaimedInPlace). Any other file
    // with (almost) nothing to give back is left as it is: closing then
    // costs one read of its header, not a rewrite of the whole file (see
    // SqliteCatalog::worthRewritingAtClose for the share and why).
    Compaction done;
    if (SqliteCatalog::reclaimedInPlace(catalog) || !SqliteCatalog::worthRewritingAtClose(catalog))
        return done;
    // The window tells a folder that could not be flushed, as after the
    // options dialog's compaction: a power cut soon after may bring back
    // the catalog as it was.
    done.folderFlushed = CompactCatalog(catalog, status).folderFlushed;
    return done;
}

void CatalogEngine::rememberPassword(const QString &catalog, const QString &password)
{
    if (onServer(catalog))
        PgCatalog::rememberPassword(catalog, password);
}

std::unique_ptr<CatalogWatch> CatalogEngine::watch(const QString &catalog)
{
    if (onServer(catalog)) {
        requireAccepted(catalog);
        return PgCatalog::watch(catalog);
    }
    return nullptr;
}
