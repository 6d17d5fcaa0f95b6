#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The layout of a catalog file. The program sees one table "images" with the
// fields title, crc, size, width, height, type, category and BinData; the
// file keeps the picture bytes (BinData) in a companion table keyed by the
// record's id, so that queries over titles and sizes never touch the pages
// that hold pictures.
//
// Catalog versions (PRAGMA user_version): 1, the first layout; 2 adds the
// table of the highest key ever given (see RecordKeys). A build reads and
// writes the versions it knows, reads a later one whose schema passes
// SchemaCheck, and refuses to write it.
class CatalogSchema
{
public:
    static constexpr int currentVersion = 2;

    // The companion table holding (id, BinData).
    static QString bytesTable();

    // The table holding the highest key the catalog has ever given, in its
    // one row (version 2 on).
    static QString keysTable();

    // The statements that create an empty catalog of the given version
    // (1 to currentVersion).
    static QByteArray createStatements(int version = currentVersion);

    // The statements that make a catalog of version 1 one of version 2, to
    // run inside the caller's write transaction: the keys table, seeded with
    // the highest key in use, its trigger, and the new version number.
    static const char *upgradeStatements();

    // One entry of the schema table (sqlite_schema) of a catalog.
    struct Entry
    {
        QString type; // "table", "index", "trigger"
        QString name;
        QString sql;  // as the engine stores it
    };
    // The entries of a catalog the program made (or brought) to the version,
    // read from one made in memory the first time they are asked for. Safe
    // on any thread. Throws AppError when the engine cannot make it.
    static QList<Entry> entries(int version);
    // The names of every entry of every version: no other entry may bear one.
    static QStringList names();

    // Writes a new, empty catalog file at path, which must not exist. Used at
    // build time to make the template "shell" that every new catalog is
    // copied from, and by tests. Throws AppError.
    static void createEmptyCatalog(const QString &path);
};
