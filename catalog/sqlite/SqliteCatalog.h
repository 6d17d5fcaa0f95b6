#pragma once

#include "catalog/CatalogEngine.h"

#include <memory>

class Database;

// The SQLite backend of CatalogEngine: a catalog is one SQLite file (see
// Database for how it is opened and kept, CatalogSchema for its layout,
// SchemaCheck for what it may hold, RecordKeys for its keys). Every SQL
// text and every engine call of the program is in this folder.
class SqliteCatalog : public CatalogEngine
{
public:
    // Owns the connection.
    explicit SqliteCatalog(std::unique_ptr<Database> db);
    // Works on a connection the caller owns (Database::Write's).
    explicit SqliteCatalog(Database &db);
    ~SqliteCatalog() override;

    static std::unique_ptr<CatalogEngine> open(const QString &path);
    static std::unique_ptr<CatalogEngine> openForWriting(const QString &path);
    static void write(const QString &path, const std::function<void(CatalogEngine &)> &work);
    static CatalogCheck check(const QString &path);
    static void createEmpty(const QString &path);
    static void compactInto(const QString &path, const QString &target, bool targetClaimed, bool incremental);
    // Whether closing the window with AutoCompact should rewrite the catalog
    // (CompactCatalog): only when at least closeRewriteShare of its pages,
    // in hundredths, are free, that is free * 100 >= total * share. A
    // catalog with no free page is never rewritten. See the .cpp for why
    // that share. The first form is the rule alone; the second opens the
    // file and reads its page counts (Database::pageCounts), writing
    // nothing, and throws AppError as Database::OpenDatabase does.
    // A file made to give free pages back in place (auto_vacuum INCREMENTAL,
    // set by a full compaction the user asked for, CatalogEngine::compact,
    // or by another program's VACUUM; never by a close) gets them back at
    // close by reclaimedInPlace: it truncates the file under the
    // write lock, in a journaled transaction (a crash leaves the catalog as
    // it was), in time that grows with the free pages, and answers true. Any
    // other file answers false and is not written. Throws AppError as
    // Database::OpenDatabase and Database::Write do.
    static bool reclaimedInPlace(const QString &path);
    static constexpr int closeRewriteShare = 1;
    static bool worthRewritingAtClose(qint64 freePages, qint64 totalPages);
    static bool worthRewritingAtClose(const QString &path);
    // Why no file can be made in the catalog's folder (the engine's journal
    // goes there); empty when one can. Never throws.
    static QString folderProblem(const QString &path);
    // See CatalogEngine::useWarning.
    static QString useWarning(const QString &path);

    QString name() const override;
    qint64 longestPicture() const override;
    QStringList categories() override;
    std::optional<QString> categoryOf(qint64 id) override;
    std::unique_ptr<CatalogRecords> listing(const std::optional<QString> &category) override;
    std::unique_ptr<CatalogRecords> byKey(qint64 id) override;
    std::unique_ptr<CatalogRecords> titled(const QString &title) override;
    std::unique_ptr<CatalogRecords> withChecksum(const QString &crc) override;
    qint64 addPicture(const CatalogRecord &fields, qint64 length,
                      const std::function<void(char *buffer, int count)> &fill) override;
    void addCopy(const CatalogRecord &fields, qint64 length,
                 const std::function<void(char *buffer, int count)> &fill) override;
    [[nodiscard]] bool deleteRecord(qint64 id) override;
    [[nodiscard]] bool retitle(qint64 id, const QString &title) override;
    void commit() override;
    BulkScope bulkScope(const std::optional<QString> &category) override;
    std::unique_ptr<CatalogBatch> bulkBatch(const std::optional<QString> &category, qint64 after, qint64 lastKey,
                                            int limit) override;
    QString structureProblems() override;
    QStringList integrityProblems() override;
    Counts counts() override;

private:
    std::unique_ptr<Database> m_owned;
    Database &m_db;
};
