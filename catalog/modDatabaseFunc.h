#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Whole-catalog routines shared by the window and the command line.

// True when the file can serve as a catalog: it opens as a database and holds
// the table images (with its companion bytes table). Never throws and leaves
// nothing open.
bool IsCatalogFile(const QString &path);

// The distinct categories of the catalog in ascending order, as the category
// list shows them after its "All images" entry; empty for a catalog without
// pictures. Throws AppError when the catalog cannot be opened or read.
QStringList CatalogCategories(const QString &catalogPath);

// Writes a copy of the template catalog to target, replacing a file of that
// name in one step (a failure leaves the old file as it was). Throws AppError
// naming the file and the reason when the template cannot be read or the
// target cannot be written.
void CopyCatalogTemplate(const QString &templatePath, const QString &target);

// Receives the status texts of a long routine, for the status bar.
using StatusSink = std::function<void(const QString &)>;

// Compacts the catalog through "temp_0000.mdb" in the current folder and
// replaces the catalog with the compacted copy in one rename, so that the
// catalog's path always holds either the old or the new file whole. Reports
// "Compacting Database...", "Compacting Database...   Writing database.",
// "Checking database integrity" and finally the empty text. Throws AppError
// saying what failed (a leftover "temp_0000.mdb", a missing or locked
// catalog, a folder that cannot be written); the catalog then stays as it was.
void CompactCatalog(const QString &catalogPath, const StatusSink &status);

// The name of the compaction's temporary file, in the current folder.
QString CompactionTempName();
