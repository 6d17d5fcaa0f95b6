#pragma once

#include "catalog/CatalogEngine.h"

#include <memory>
#include <optional>

class PgConnection;

// The PostgreSQL backend of CatalogEngine: a catalog is the program's
// tables in one database on a server, named by a libpq connection URI (see
// ServerName, and PgSchema for the tables). Every SQL text and every libpq
// call of the server catalog is in this folder.
//
// An object holds one connection of the process's pool (PgConnectionPool)
// while it lives and gives it back when it goes. Reads run outside any
// transaction (one statement each, or a picture's own snapshot, see
// PgPictureReader). Writes run in one transaction that first takes the
// writers' lock (pg_advisory_xact_lock), so writers of every desktop take
// turns as on a file and a duplicate check and its store cannot be
// interleaved; its commit notifies the watches of other processes.
class PgCatalog : public CatalogEngine
{
public:
    // Checks the catalog's tables on conn (see open()).
    explicit PgCatalog(std::unique_ptr<PgConnection> conn);
    ~PgCatalog() override;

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
    // Opens the write transaction and takes the writers' lock, when not
    // open yet. Throws AppError (NotWritable for a newer catalog).
    void beginWrite();
    void requireWriting() const;
    // Throws AppError TooLarge for a picture one record cannot hold.
    void requireFits(qint64 length) const;
    // Stores the record under id (a new key without one) with its bytes;
    // answers its key. Throws AppError.
    qint64 insertRecord(const CatalogRecord &fields, std::optional<qint64> id, qint64 length,
                        const std::function<void(char *buffer, int count)> &fill);

    std::unique_ptr<PgConnection> m_conn;
    int m_version = 0;
    bool m_writable = false; // made by write() or openForWriting()
    bool m_inWrite = false;  // its transaction is open
    bool m_changed = false;  // something was written in it
};
