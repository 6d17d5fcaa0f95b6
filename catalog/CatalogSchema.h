#pragma once

#include <QString>

// The layout of a catalog file. The program sees one table "images" with the
// fields title, crc, size, width, height, type, category and BinData; the
// file keeps the picture bytes (BinData) in a companion table keyed by the
// record's id, so that queries over titles and sizes never touch the pages
// that hold pictures.
class CatalogSchema
{
public:
    // The companion table holding (id, BinData).
    static QString bytesTable();

    // The statements that create an empty catalog.
    static const char *createStatements();

    // Writes a new, empty catalog file at path, which must not exist. Used at
    // build time to make the template "shell" that every new catalog is
    // copied from, and by tests. Throws AppError.
    static void createEmptyCatalog(const QString &path);
};
