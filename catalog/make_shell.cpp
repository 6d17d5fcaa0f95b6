// Build tool: writes the template "shell", the empty catalog that every new
// catalog is copied from, from the schema in the catalog library.
//
// The template keeps auto_vacuum NONE, as every earlier build's catalog has
// it: a new catalog is set to give free pages back in place by its first
// full compaction (Compact Database, "velmoro compact"), as an old one is,
// so every catalog comes to that layout by the one step the user asks for
// and waits for, and none by making a file. Until then a close rewrites it
// only when at least 1 % of it is free (SqliteCatalog::worthRewritingAtClose),
// which while a catalog is new and small is a rewrite of a small file.
// Rejected: the setting in the template itself (one pragma before the
// tables). Every new catalog would take a pointer-map page (16 KB; the
// empty template grows from 112 KB to 128 KB) and a new layout at once,
// where the pages of its tables and pictures lie, that the tools and
// fixtures built on the present one would all have to follow; the gain is
// only for a catalog that grows large with deletions and is never compacted.
#include "app/AppError.h"
#include "catalog/CatalogEngine.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_shell OUTPUT\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile::remove(path);
    try {
        CatalogEngine::createEmpty(path);
    } catch (const AppError &error) {
        std::fprintf(stderr, "make_shell: %s\n", error.what());
        return 1;
    }
    return 0;
}
