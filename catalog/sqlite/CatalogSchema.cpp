#include "catalog/sqlite/CatalogSchema.h"

#include "app/AppError.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include "catalog/sqlite/SqliteStatement.h"

#include <mutex>

namespace {

const QString kSource = QStringLiteral("CatalogSchema");

// id is an explicit INTEGER PRIMARY KEY: VACUUM may renumber implicit
// rowids, and the id is what ties a record to its bytes.
// The indexes keep look-ups by title, checksum and category fast as a
// catalog grows; SQLite orders equal index keys by id, so among records
// with one title the first stored still comes first.
// The words of these statements are what the engine keeps in the schema
// table, and what every catalog is compared with when it is opened
// (SchemaCheck): changing a blank is harmless, changing a word makes every
// existing catalog foreign. A new layout is a new version.
const char *kTables = R"sql(
CREATE TABLE images (
    id       INTEGER PRIMARY KEY,
    title    TEXT,
    crc      TEXT,
    size     INTEGER,
    width    REAL,
    height   REAL,
    type     TEXT,
    category TEXT
);
CREATE TABLE images_bin (
    id      INTEGER PRIMARY KEY REFERENCES images(id),
    BinData BLOB
);
CREATE INDEX images_title ON images(title);
CREATE INDEX images_crc ON images(crc);
CREATE INDEX images_category ON images(category);
CREATE TRIGGER images_delete_bytes AFTER DELETE ON images
BEGIN
    DELETE FROM images_bin WHERE id = old.id;
END;
)sql";

// Version 2. One row (one = 1) holding the highest key ever given. The
// trigger keeps it for every insert, by this program or any other that
// writes the catalog, in the insert's own statement; RecordKeys picks new
// keys above it.
const char *kKeys = R"sql(
CREATE TABLE images_keys (
    one     INTEGER PRIMARY KEY CHECK (one = 1),
    highest INTEGER NOT NULL
);
CREATE TRIGGER images_keep_key AFTER INSERT ON images
BEGIN
    INSERT INTO images_keys (one, highest) VALUES (1, new.id)
        ON CONFLICT (one) DO UPDATE SET highest = max(highest, excluded.highest);
END;
)sql";

const char *kSeedKeys = "INSERT INTO images_keys (one, highest) SELECT 1, coalesce(max(id), 0) FROM images;\n";

QByteArray pragmas(int version)
{
    return QByteArrayLiteral("PRAGMA page_size = 16384;\nPRAGMA application_id = 1447908182;\nPRAGMA user_version = ")
        + QByteArray::number(version) + ";\n";
}

// Runs sql on db; throws AppError with the engine's reason, saying what.
void run(sqlite3 *db, const char *sql, const QString &what)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        return;
    const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(error);
    throw AppError(AppError::CatalogEngine, kSource, what + QStringLiteral(": ") + message);
}

QList<CatalogSchema::Entry> readEntries(int version)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("Cannot make the catalog schema in memory."));
    }
    QList<CatalogSchema::Entry> entries;
    try {
        run(db, CatalogSchema::createStatements(version).constData(), QStringLiteral("Cannot make the catalog schema"));
        const SqliteStatement statement(db, QByteArrayLiteral("SELECT type, name, sql FROM sqlite_schema;"), kSource);
        sqlite3_stmt *stmt = statement.get();
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto text = [stmt](int column) {
                return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
            };
            entries.append({text(0), text(1), text(2)});
        }
        if (rc != SQLITE_DONE || entries.isEmpty())
            throw AppError(AppError::CatalogEngine, kSource,
                           QStringLiteral("Cannot read the catalog schema made in memory: %1")
                               .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return entries;
}

} // namespace

QString CatalogSchema::bytesTable()
{
    return QStringLiteral("images_bin");
}

QString CatalogSchema::keysTable()
{
    return QStringLiteral("images_keys");
}

QByteArray CatalogSchema::createStatements(int version)
{
    QByteArray statements = pragmas(version) + kTables;
    if (version >= 2)
        statements += QByteArray(kKeys) + kSeedKeys;
    return statements;
}

const char *CatalogSchema::upgradeStatements()
{
    static const QByteArray statements = QByteArray(kKeys) + kSeedKeys + "PRAGMA user_version = 2;\n";
    return statements.constData();
}

QList<CatalogSchema::Entry> CatalogSchema::entries(int version)
{
    static std::mutex mutex;
    static QList<Entry> made[currentVersion + 1];
    const std::lock_guard<std::mutex> lock(mutex);
    QList<Entry> &entries = made[qBound(1, version, currentVersion)];
    if (entries.isEmpty())
        entries = readEntries(qBound(1, version, currentVersion));
    return entries;
}

QStringList CatalogSchema::names()
{
    QStringList all;
    for (int version = 1; version <= currentVersion; ++version) {
        for (const Entry &entry : entries(version)) {
            if (!all.contains(entry.name))
                all << entry.name;
        }
    }
    return all;
}

void CatalogSchema::createEmptyCatalog(const QString &path)
{
    if (QFileInfo::exists(path))
        throw AppError(AppError::TargetExists, kSource, QStringLiteral("The file '%1' already exists.").arg(path));
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char *error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, createStatements().constData(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("Cannot create the catalog '%1': %2").arg(path, message));
    }
}
