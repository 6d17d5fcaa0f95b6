#pragma once

#include <QString>

#include <functional>

class CatalogEngine;

// One record's outcome in a bulk export, reported as the export goes.
struct BulkExportItem
{
    // Damaged: written, but the bytes read are not those stored (their
    // checksum is not the one recorded with them); kept, as they may be the
    // only copy there is.
    enum Status { Written, Refused, Failed, Damaged };
    Status status = Written;
    qint64 id = -1;
    QString title;
    QString fileName; // Written, Damaged: the name of the file in the folder
    QString reason;   // Refused, Failed: why nothing was written; Damaged: how the bytes differ
};

// What a whole bulk export did.
struct [[nodiscard]] BulkExportResult
{
    enum Status {
        Done,           // every record was tried (some may have failed: see failed)
        NoSuchCategory, // no record bears the category; nothing was written
        FolderUnusable, // the folder is missing or no file can be made in it; nothing was written
        Stopped,        // the caller asked to stop; the records done so far are written and safe
        NotSafe,        // the files are written, but the folder's new names could not be flushed to disk
    };
    Status status = Done;
    int total = 0;   // the records to export, counted when the export began
    int written = 0; // files written (and, unless NotSafe, on disk)
    int failed = 0;  // records refused or failed
    int damaged = 0; // files written (counted in written) whose bytes are damaged
    int leftoversRemoved = 0; // temporary files of unfinished exports removed from the folder
    QString message; // FolderUnusable, NotSafe: why, for the user
    bool ok() const { return status == Done && failed == 0 && damaged == 0; }
};

// Writes the pictures of a category, or of the whole catalog, into a folder
// in one pass over the records, in the catalog's order (by key): each
// picture's bytes are read from the catalog in pieces and written to a file
// named by the record's title.
//
// - A name already taken, by a file in the folder or by an earlier record of
//   this export, gets " (2)", " (3)", ... before its extension ("a.jpg",
//   "a (2).jpg"). An existing file is never replaced, even one that appears
//   while the export runs.
// - A title that is no plain file name (empty, "." or "..", or holding a
//   path separator; on Windows also a drive letter or a character Windows
//   refuses) is refused for that record; the others are still written.
// - Every file is written under a temporary name in the folder
//   (".velmoro-export-TOKEN-N.part") and given its name only once the bytes
//   of all files are on disk: an interrupted or failed export leaves whole
//   files under the titles' names, never part of a picture. No temporary
//   file stays behind, except after a crash or a kill. While it runs, the
//   export holds the lock file ".velmoro-export-TOKEN.lock" (HeldLock); an
//   export first removes the temporary files in its folder whose lock no
//   live export holds (those of a crash or a kill, or of an earlier build).
// - The bytes are checked against the checksum recorded with each picture
//   as they pass; bytes that differ are written all the same (Damaged).
// - The records are read in batches, each in a short read transaction, so
//   the window and other commands can write to the catalog between batches.
// - The catalog is read on the calling thread, the one that uses the
//   engine; the files are written by threads of their own (ExportWriters,
//   setWriterThreads). Whatever order they finish in, the handlers hear of
//   the records in the catalog's order, on the calling thread.
//
// Memory: at most 16 MB of pictures read and not yet written (a picture
// over 8 MB is streamed through one buffer of 1 MB instead), and, per
// written file, its two names until the end (about 200 bytes).
class BulkExport
{
public:
    // The folder must exist. db stays open while the export runs.
    BulkExport(CatalogEngine &db, QString folder);

    // Called once per record that was refused or failed, in the catalog's
    // order as the export goes, and once per written file when it has its
    // name (at the end, in the catalog's order again). May be empty.
    void setItemHandler(std::function<void(const BulkExportItem &)> handler);
    // Called after each record, in the catalog's order, with the records
    // done and the total. Answer false to stop: the export then finishes the
    // files of the records done so far (Stopped); files of later records
    // that the writers had begun are removed. May be empty.
    void setProgressHandler(std::function<bool(int done, int total)> handler);

    // The threads that write the files (ExportWriters); 0, the default,
    // picks defaultWriterThreads(). The catalog is read on the calling
    // thread whatever the number.
    void setWriterThreads(int threads);
    // One fewer than the cores the process may run on, from 1 to 8.
    static int defaultWriterThreads();

    // Every picture whose category is category regardless of case (records
    // without one count as the category ""), or every picture of the
    // catalog. Throws AppError when the catalog cannot be read; the files
    // written until then are removed again.
    BulkExportResult exportCategory(const QString &category);
    BulkExportResult exportAll();

    // Why title cannot be a file name in the folder: empty when it can.
    static QString refusalReason(const QString &title);
    // The name for the number'th file of a name: name itself for 1, else
    // " (number)" before the extension: ("a.jpg", 2) -> "a (2).jpg",
    // ("notes", 3) -> "notes (3)", (".profile", 2) -> ".profile (2)".
    static QString numberedName(const QString &name, int number);

private:
    BulkExportResult run(const QString *category);

    CatalogEngine &m_db;
    QString m_folder;
    std::function<void(const BulkExportItem &)> m_onItem;
    std::function<bool(int, int)> m_onProgress;
    int m_writerThreads = 0;
};
