#pragma once

#include "catalog/CatalogEngine.h"

#include <QString>
#include <QStringList>

#include <functional>

// Whole-catalog routines shared by the window and the command line.

// Whether the file can serve as a catalog: it opens as a database, holds
// the table images (with its companion bytes table), and its schema holds
// nothing foreign that could run code (see SchemaCheck); when not, reason
// says why (the engine's description, or what is foreign). Never throws and
// leaves nothing open.
CatalogCheck CheckCatalogFile(const QString &path);

// The same, without the reason.
[[nodiscard]] bool IsCatalogFile(const QString &path);

// The categories of the catalog as the category list shows them after its
// "All images" entry: each once regardless of case, under the spelling of
// its earliest record, in the user's locale's order (see ListedCategories);
// empty for a catalog without pictures. Throws AppError when the catalog
// cannot be opened or read.
QStringList CatalogCategories(const QString &catalogPath);

// Writes a copy of the template catalog to target, replacing a file of that
// name in one step (a failure leaves the old file as it was). Throws AppError
// naming the file and the reason when the template cannot be read or the
// target cannot be written.
void CopyCatalogTemplate(const QString &templatePath, const QString &target);

// Writes a copy of the template catalog to target, which must not exist:
// the copy is written and flushed under a name of its own beside target and
// then given target's name by a step that never replaces a file
// (RenameWithoutReplacing), so that a file made meanwhile by another program
// is kept and refused. Throws AppError TargetExists for an existing target
// (nothing is left behind), FileNotFound when the template cannot be read,
// FileAccess naming the file and the reason when target cannot be written.
void CreateCatalogFromTemplate(const QString &templatePath, const QString &target);

// What a compaction that ended did beyond its work. folderFlushed is false
// when the folder of the catalog could not be flushed after the rename: the
// compacted catalog is in place and whole, but a power cut before the system
// writes the folder on its own may bring back the old catalog (also whole,
// holding every record). Not a failure; a caller may tell the user.
struct [[nodiscard]] CompactionOutcome
{
    bool folderFlushed = true;
};

// Compacts the catalog through "temp_0000.mdb" in the current folder (in the
// catalog's own folder when the current one takes no file) and
// replaces the catalog with the compacted copy in one rename, so that the
// catalog's path always holds either the old or the new file whole. Reports
// "Compacting Database...", "Compacting Database...   Writing database.",
// "Checking database integrity" and finally the empty text. Waits for, and
// holds, the write lock on the file the path names when it has it (another
// compaction may replace the file meanwhile). The compacted catalog keeps
// the old one's mode, and its owner and group where the process may set them.
// A "temp_0000.mdb" left over by an unfinished compaction (a regular file
// whose lock nobody holds) is removed first, with its journal.
// Throws AppError saying what failed, and the catalog then stays as it was:
// TargetExists for another compaction under way in the folder, for a
// "temp_0000.mdb" that is a folder, link or device, for one left over where
// the system has no locks to tell it from one in use (Windows), or for a
// catalog that is itself that file; CatalogEngine for a catalog or a copy
// the engine's structure check finds damaged; FileAccess for a catalog that
// another program keeps open in WAL mode or that has a "-wal" file beside it; NotWritable for a catalog the user may not change (by
// its mode bits also for root) or one with other names (hard links); else a
// missing or locked catalog, a folder that cannot be written, a full disk.
//
// What the compacted file does with pages freed later: the full compaction
// the user asks for (the options dialog's Compact Database, "velmoro
// compact") passes FreePages::GiveBackInPlace, and the compacted catalog
// then gives its free pages back in place at each close
// (SqliteCatalog::reclaimedInPlace) instead of being rewritten whole; the
// rewrite of closing the window keeps the file's setting
// (FreePages::KeepSetting), so a close never changes how a file is laid
// out. A catalog already set either way keeps its setting.
enum class FreePages { KeepSetting, GiveBackInPlace };
CompactionOutcome CompactCatalog(const QString &catalogPath, const StatusSink &status,
                                 FreePages afterwards = FreePages::KeepSetting);

// The report shown after a compaction the user asked for: the catalog's path
// and its size texts (FileLengthText) before and after, each line ended by
// lineBreak. The window shows it with carriage return and line feed, the
// command line prints it with line feeds:
//   "Database was successfully compacted." and 31 blanks
//   ""
//   "Database filename: <path>"
//   ""
//   "      Filesize before :  <before>"
//   "      Filesize after :  <after>"
//   ""
QString CompactionReportText(const QString &catalogPath, const QString &before, const QString &after,
                             const QString &lineBreak = QStringLiteral("\r\n"));

// The name of the compaction's temporary file, in the current folder (or the
// catalog's, see CompactCatalog).
QString CompactionTempName();
