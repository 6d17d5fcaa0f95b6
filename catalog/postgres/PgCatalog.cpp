#include "catalog/postgres/PgCatalog.h"

#include "app/AppError.h"
#include "catalog/CaselessText.h"
#include "catalog/CategoryOrder.h"
#include "catalog/postgres/PgBatch.h"
#include "catalog/postgres/PgConnection.h"
#include "catalog/postgres/PgConnectionPool.h"
#include "catalog/postgres/PgCopyWriter.h"
#include "catalog/postgres/PgPictureReader.h"
#include "catalog/postgres/PgRecords.h"
#include "catalog/postgres/PgSchema.h"
#include "catalog/postgres/PgWatch.h"

#include <libpq-fe.h>

#include <QDeadlineTimer>

#include <vector>

namespace {

const QString kSource = QStringLiteral("PgCatalog");

// What one bytea holds is 1 GB less its header; the margin leaves room for
// the COPY row's own bytes and the server's buffers around the value.
constexpr qint64 kLongestPicture = (qint64(1) << 30) - (qint64(1) << 20);

// How long a schema check of a connection holds (see PgCatalog's constructor).
constexpr qint64 kSchemaCheckEvery = 10 * 1000;

const QByteArray kFields = QByteArrayLiteral("SELECT id, title, crc, size, width, height, type, category FROM images");

QByteArray utf8(const QString &text)
{
    // A null QString would bind NULL: the program stores texts, "" for none.
    return text.isNull() ? QByteArray("") : text.toUtf8();
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

template <typename T>
QByteArray optionalNumber(const std::optional<T> &value)
{
    if (!value)
        return QByteArray();
    if constexpr (std::is_floating_point_v<T>)
        return QByteArray::number(double(*value), 'g', 9); // 9 digits give a float back exactly
    else
        return QByteArray::number(qint64(*value));
}

std::unique_ptr<CatalogRecords> records(PgConnection &conn, const QByteArray &sql, const QList<QByteArray> &params)
{
    if (conn.activeReader)
        conn.activeReader->close(); // a statement of its own is no part of a picture's snapshot
    return std::make_unique<PgRecords>(conn, sql.constData(), params);
}

// Collects the warnings the server sends while a VACUUM runs: one that
// skips a table says so only as a warning ("skipping ... only table or
// database owner can vacuum it").
void collectWarning(void *arg, const PGresult *result)
{
    const char *severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && qstrcmp(severity, "WARNING") == 0) {
        const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        static_cast<QStringList *>(arg)->append(QString::fromUtf8(primary ? primary : PQresultErrorMessage(result)));
    }
}

qint64 tableSizes(PgConnection &conn)
{
    const PgResult sizes = conn.exec("SELECT (pg_total_relation_size('images') + pg_total_relation_size('images_bin')"
                                     " + pg_total_relation_size('velmoro_meta'))::bigint");
    return sizes.integer(0, 0);
}

// Plain VACUUM of the catalog's tables: it frees the room of deleted and
// replaced pictures for reuse and gives the file's end back where it can,
// taking no lock that stops another desktop's reads or writes. Rejected:
// VACUUM FULL, which rewrites the tables under an exclusive lock for as
// long as the copy takes (every other desktop stops). VACUUM runs outside a
// transaction, on a connection with none open.
CatalogEngine::Compaction vacuum(const QString &uri, const StatusSink &status)
{
    auto say = [&](const QString &text) {
        if (status)
            status(text);
    };
    std::unique_ptr<PgConnection> conn = PgConnectionPool::acquire(uri);
    (void)PgSchema::requireCatalog(*conn);
    CatalogEngine::Compaction done;
    say(QStringLiteral("Compacting the catalog on the server..."));
    done.before = tableSizes(*conn);
    QStringList warnings;
    PQnoticeReceiver previous = PQsetNoticeReceiver(conn->handle(), collectWarning, &warnings);
    try {
        conn->run("VACUUM images, images_bin, velmoro_meta");
    } catch (...) {
        PQsetNoticeReceiver(conn->handle(), previous, nullptr);
        throw;
    }
    // libpq's default receiver takes no argument (the pool's connections
    // never have another).
    PQsetNoticeReceiver(conn->handle(), previous, nullptr);
    if (!warnings.isEmpty())
        throw AppError(AppError::NotWritable, kSource,
                       QStringLiteral("The catalog %1 was not compacted: the server skipped it (%2).")
                           .arg(conn->shownName(), warnings.join(QStringLiteral("; "))));
    done.after = tableSizes(*conn);
    done.folderFlushed = true;
    PgConnectionPool::release(std::move(conn));
    say(QString());
    return done;
}

} // namespace

PgCatalog::PgCatalog(std::unique_ptr<PgConnection> conn) : m_conn(std::move(conn))
{
    // The schema check (two statements, 0.5 ms of the server's planning for
    // the catalog query alone) runs at most once per connection in
    // kSchemaCheckEvery: an import of a picture opens the catalog three
    // times (the length allowed, the store, the read-back), which with a
    // check at every open cost 6 of its 19 round trips. Writes read the
    // version again under the writers' lock (beginWrite), so a catalog made
    // newer meanwhile is never written; a table changed by another program
    // within the interval is seen at the next check. check() always checks.
    const qint64 now = QDeadlineTimer::current().deadline();
    try {
        if (m_conn->schemaCheckedAt == 0 || now - m_conn->schemaCheckedAt >= kSchemaCheckEvery) {
            m_conn->schemaVersion = PgSchema::requireCatalog(*m_conn);
            m_conn->schemaCheckedAt = now;
        }
        m_version = m_conn->schemaVersion;
    } catch (...) {
        PgConnectionPool::release(std::move(m_conn));
        throw;
    }
}

PgCatalog::~PgCatalog()
{
    // An open write transaction rolls back here (the pool's release).
    PgConnectionPool::release(std::move(m_conn));
}

std::unique_ptr<CatalogEngine> PgCatalog::open(const QString &uri)
{
    return std::make_unique<PgCatalog>(PgConnectionPool::acquire(uri));
}

std::unique_ptr<CatalogEngine> PgCatalog::openForWriting(const QString &uri)
{
    auto engine = std::make_unique<PgCatalog>(PgConnectionPool::acquire(uri));
    engine->m_writable = true;
    engine->beginWrite();
    return engine;
}

void PgCatalog::write(const QString &uri, const std::function<void(CatalogEngine &)> &work)
{
    PgCatalog engine(PgConnectionPool::acquire(uri));
    engine.m_writable = true;
    engine.beginWrite();
    work(engine);
    engine.commit();
}

CatalogCheck PgCatalog::check(const QString &uri)
{
    try {
        std::unique_ptr<PgConnection> conn = PgConnectionPool::acquire(uri);
        (void)PgSchema::requireCatalog(*conn);
        PgConnectionPool::release(std::move(conn));
        return {true, QString(), CatalogCheck::Problem::None};
    } catch (const PgRefused &error) {
        return {false, error.description(), CatalogCheck::Problem::Refused};
    } catch (const AppError &error) {
        CatalogCheck::Problem problem = CatalogCheck::Problem::NotACatalog;
        if (error.number() == AppError::NeedsPassword)
            problem = CatalogCheck::Problem::NeedsPassword;
        else if (error.number() == AppError::Unreachable)
            problem = CatalogCheck::Problem::Unreachable;
        return {false, error.description(), problem};
    }
}

void PgCatalog::createEmpty(const QString &uri)
{
    create(uri);
}

void PgCatalog::create(const QString &uri)
{
    std::unique_ptr<PgConnection> conn = PgConnectionPool::acquire(uri);
    PgSchema::create(*conn);
    PgConnectionPool::release(std::move(conn));
}

CatalogEngine::Compaction PgCatalog::compact(const QString &uri, const StatusSink &status)
{
    return vacuum(uri, status);
}

void PgCatalog::compactAtClose(const QString &uri, const StatusSink &status)
{
    // The same plain VACUUM: it stops nobody, so it may run at every close.
    (void)vacuum(uri, status);
}

void PgCatalog::rememberPassword(const QString &uri, const QString &password)
{
    PgConnectionPool::rememberPassword(uri, password);
}

std::unique_ptr<CatalogWatch> PgCatalog::watch(const QString &uri)
{
    return std::make_unique<PgWatch>(uri);
}

QString PgCatalog::name() const
{
    return m_conn->uri();
}

qint64 PgCatalog::longestPicture() const
{
    return kLongestPicture;
}

QStringList PgCatalog::categories()
{
    // Each stored spelling once with its lowest key (GROUP BY compares
    // bytes: the default collation is deterministic); the grouping regardless
    // of case and the order are the program's, as on a file.
    if (m_conn->activeReader)
        m_conn->activeReader->close();
    const PgResult result = m_conn->exec("SELECT category, min(id) FROM images GROUP BY category");
    std::vector<CategoryOrder::Spelling> spellings;
    spellings.reserve(size_t(result.rows()));
    for (int r = 0; r < result.rows(); ++r)
        spellings.push_back({result.isNull(r, 0) ? QStringLiteral("") : result.text(r, 0), result.integer(r, 1)});
    return CategoryOrder::listed(spellings);
}

std::optional<QString> PgCatalog::categoryOf(qint64 id)
{
    if (m_conn->activeReader)
        m_conn->activeReader->close();
    const PgResult result = m_conn->exec("SELECT category FROM images WHERE id = $1", {number(id)});
    if (result.rows() == 0)
        return std::nullopt;
    return result.isNull(0, 0) ? QStringLiteral("") : result.text(0, 0);
}

std::unique_ptr<CatalogRecords> PgCatalog::listing(const std::optional<QString> &category)
{
    if (!category)
        return records(*m_conn, kFields + " ORDER BY id", {});
    return records(*m_conn, kFields + " WHERE category_key = $1 ORDER BY id", {utf8(CaselessText::key(*category))});
}

std::unique_ptr<CatalogRecords> PgCatalog::byKey(qint64 id)
{
    return records(*m_conn, kFields + " WHERE id = $1", {number(id)});
}

std::unique_ptr<CatalogRecords> PgCatalog::titled(const QString &title)
{
    return records(*m_conn, kFields + " WHERE title_key = $1 ORDER BY id", {utf8(CaselessText::key(title))});
}

std::unique_ptr<CatalogRecords> PgCatalog::withChecksum(const QString &crc)
{
    return records(*m_conn, kFields + " WHERE crc = $1 ORDER BY id", {utf8(crc)});
}

void PgCatalog::beginWrite()
{
    if (m_inWrite)
        return;
    if (m_conn->activeReader)
        m_conn->activeReader->close();
    // One round trip: the transaction, the writers' lock (waiting for the
    // writer before, at most lock_timeout), and the version as it is under
    // the lock.
    const PgResult version = m_conn->run("BEGIN; SELECT pg_advisory_xact_lock(24343285924336207);"
                                         " SELECT value FROM velmoro_meta WHERE name = 'schema_version'");
    m_inWrite = true;
    m_changed = false;
    m_version = version.rows() == 1 ? version.text(0, 0).toInt() : m_version;
    PgSchema::requireWritable(*m_conn, m_version);
}

void PgCatalog::requireWriting() const
{
    if (!m_writable)
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("The catalog %1 was not opened for writing.").arg(m_conn->shownName()));
}

void PgCatalog::requireFits(qint64 length) const
{
    // Before anything is sent, so that a refused picture takes no key.
    if (length < 0 || length > kLongestPicture)
        throw AppError(AppError::TooLarge, kSource,
                       QStringLiteral("The picture is %1 bytes long; a record of a server catalog holds at most %2 bytes.")
                           .arg(length)
                           .arg(kLongestPicture));
}

qint64 PgCatalog::insertRecord(const CatalogRecord &fields, std::optional<qint64> id, qint64 length,
                               const std::function<void(char *buffer, int count)> &fill)
{
    // A new record's key comes from the sequence in the insert itself (one
    // round trip); a key from it is never given again, rolled back or not.
    const QList<QByteArray> values = {utf8(fields.title), utf8(fields.crc), optionalNumber(fields.size),
                                      optionalNumber(fields.width), optionalNumber(fields.height),
                                      utf8(fields.type), utf8(fields.category),
                                      utf8(CaselessText::key(fields.title)), utf8(CaselessText::key(fields.category)),
                                      id ? number(*id) : QByteArray()};
    const PgResult inserted = m_conn->exec(
        "INSERT INTO images (id, title, crc, size, width, height, type, category, title_key, category_key)"
        " VALUES (coalesce($10::bigint, nextval('images_id_seq')), $1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
        values);
    const qint64 key = inserted.integer(0, 0);
    m_changed = true;
    PgCopyWriter::store(*m_conn, key, length, fill);
    return key;
}

qint64 PgCatalog::addPicture(const CatalogRecord &fields, qint64 length,
                             const std::function<void(char *buffer, int count)> &fill)
{
    requireWriting();
    requireFits(length);
    beginWrite();
    return insertRecord(fields, std::nullopt, length, fill);
}

void PgCatalog::addCopy(const CatalogRecord &fields, qint64 length,
                        const std::function<void(char *buffer, int count)> &fill)
{
    requireWriting();
    requireFits(length);
    beginWrite();
    const PgResult taken = m_conn->exec("SELECT 1 FROM images WHERE id = $1", {number(fields.id)});
    if (taken.rows() > 0)
        throw AppError(AppError::TargetExists, kSource,
                       QStringLiteral("The catalog %1 holds a record with the key %2 already.")
                           .arg(m_conn->shownName())
                           .arg(fields.id));
    (void)insertRecord(fields, fields.id, length, fill); // the key given
    // New keys come above the copy's (setval is not rolled back: at worst a
    // few keys are never given).
    m_conn->exec("SELECT setval('images_id_seq', greatest($1::bigint, (SELECT last_value FROM images_id_seq)))",
                 {number(fields.id)});
}

bool PgCatalog::deleteRecord(qint64 id)
{
    requireWriting();
    beginWrite();
    // One statement: the record and, by its foreign key, its bytes.
    const PgResult done = m_conn->exec("DELETE FROM images WHERE id = $1", {number(id)});
    if (done.changed() == 0)
        return false;
    m_changed = true;
    return true;
}

bool PgCatalog::retitle(qint64 id, const QString &title)
{
    requireWriting();
    beginWrite();
    const PgResult done = m_conn->exec("UPDATE images SET title = $1, title_key = $2 WHERE id = $3",
                                       {utf8(title), utf8(CaselessText::key(title)), number(id)});
    if (done.changed() == 0)
        return false;
    m_changed = true;
    return true;
}

void PgCatalog::commit()
{
    if (!m_inWrite)
        return;
    // The change notice is delivered at the commit, and only if it takes;
    // sent with it in one round trip. Its payload is this process's token,
    // a setting of the session (PgConnection): the text holds no value.
    PgResult result(PQexec(m_conn->handle(),
                           m_changed ? "SELECT pg_notify('velmoro_catalog', current_setting('velmoro.token')); COMMIT"
                                     : "COMMIT"));
    m_inWrite = false;
    m_changed = false;
    if (PQstatus(m_conn->handle()) != CONNECTION_OK)
        throw AppError(AppError::OutcomeUnknown, kSource,
                       QStringLiteral("The connection to the server catalog %1 was lost during the commit: whether "
                                      "the change was kept is not known. %2")
                           .arg(m_conn->shownName(), PgConnection::messageText(PQerrorMessage(m_conn->handle()))));
    if (!result.get() || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        m_conn->fail(result, kSource);
    // A transaction that had failed ends in a rollback that answers success.
    if (qstrcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("The server catalog %1 rolled the change back; nothing was written.")
                           .arg(m_conn->shownName()));
}

CatalogEngine::BulkScope PgCatalog::bulkScope(const std::optional<QString> &category)
{
    if (m_conn->activeReader)
        m_conn->activeReader->close();
    // One statement is one snapshot. A record without a category is in the
    // scope of "".
    const PgResult result =
        category ? m_conn->exec("SELECT count(*), coalesce(max(id), 0) FROM images WHERE coalesce(category_key, '') = $1",
                                {utf8(CaselessText::key(*category))})
                 : m_conn->exec("SELECT count(*), coalesce(max(id), 0) FROM images");
    BulkScope scope;
    scope.total = int(result.integer(0, 0));
    scope.lastKey = result.integer(0, 1);
    return scope;
}

std::unique_ptr<CatalogBatch> PgCatalog::bulkBatch(const std::optional<QString> &category, qint64 after,
                                                   qint64 lastKey, int limit)
{
    const std::optional<QString> key = category ? std::optional<QString>(CaselessText::key(*category)) : std::nullopt;
    return std::make_unique<PgBatch>(*m_conn, key, after, lastKey, limit);
}

QString PgCatalog::structureProblems()
{
    try {
        int version = 0;
        return PgSchema::findings(*m_conn, &version).join(QStringLiteral("; "));
    } catch (const AppError &error) {
        return error.description();
    }
}

QStringList PgCatalog::integrityProblems()
{
    // What a role without superuser can check: the tables are the program's
    // and every record has its bytes (the bytes against their checksums are
    // "velmoro check"'s own work). The server's page checks (amcheck) need
    // a superuser.
    int version = 0;
    QStringList found = PgSchema::findings(*m_conn, &version);
    if (!found.isEmpty())
        return found;
    const PgResult bare = m_conn->exec("SELECT i.id FROM images i WHERE NOT EXISTS"
                                       " (SELECT 1 FROM images_bin b WHERE b.id = i.id) ORDER BY i.id LIMIT 100");
    for (int r = 0; r < bare.rows(); ++r)
        found << QStringLiteral("The record %1 has no picture bytes.").arg(bare.integer(r, 0));
    return found;
}

CatalogEngine::Counts PgCatalog::counts()
{
    const PgResult result = m_conn->exec("SELECT (SELECT count(*) FROM images), (SELECT count(*) FROM images_bin)");
    return {result.integer(0, 0), result.integer(0, 1)};
}
