#include "catalog/CatalogSchema.h"

#include "app/AppError.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

QString CatalogSchema::bytesTable()
{
    return QStringLiteral("images_bin");
}

const char *CatalogSchema::createStatements()
{
    // id is an explicit INTEGER PRIMARY KEY: VACUUM may renumber implicit
    // rowids, and the id is what ties a record to its bytes.
    // The indexes keep look-ups by title, checksum and category fast as a
    // catalog grows; SQLite orders equal index keys by id, so among records
    // with one title the first stored still comes first.
    return R"sql(
PRAGMA page_size = 16384;
PRAGMA application_id = 1447908182;
PRAGMA user_version = 1;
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
}

void CatalogSchema::createEmptyCatalog(const QString &path)
{
    const QString source = QStringLiteral("CatalogSchema");
    if (QFileInfo::exists(path))
        throw AppError(AppError::TargetExists, source, QStringLiteral("The file '%1' already exists.").arg(path));
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char *error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, createStatements(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        throw AppError(AppError::CatalogEngine, source,
                       QStringLiteral("Cannot create the catalog '%1': %2").arg(path, message));
    }
}
