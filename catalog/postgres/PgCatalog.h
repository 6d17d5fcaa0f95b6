#pragma once

#include "catalog/CatalogEngine.h"

#include <memory>

// The PostgreSQL backend of CatalogEngine: a catalog is the program's
// tables in one database on a server, named by a libpq connection URI (see
// ServerName). Every SQL text and every libpq call of the server catalog is
// in this folder.
class PgCatalog : public CatalogEngine
{
public:
    static std::unique_ptr<CatalogEngine> open(const QString &uri);
    static std::unique_ptr<CatalogEngine> openForWriting(const QString &uri);
    static void write(const QString &uri, const std::function<void(CatalogEngine &)> &work);
    static CatalogCheck check(const QString &uri);
    static void createEmpty(const QString &uri);
    static void create(const QString &uri);
    static Compaction compact(const QString &uri, const StatusSink &status);
    static void compactAtClose(const QString &uri, const StatusSink &status);
    static void rememberPassword(const QString &uri, const QString &password);
    static std::unique_ptr<CatalogWatch> watch(const QString &uri);
};
