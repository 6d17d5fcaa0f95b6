#pragma once

#include "catalog/ImportFile.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class Prompts;

// A file an import batch passed over, and why (ImportOutcome::reason).
struct ImportSkip
{
    QString path;
    QString reason;
};

// The account of an import batch, the same for the window and for
// "velmoro import".
struct ImportSummary
{
    int stored = 0;             // new records
    int duplicates = 0;         // refused: a record holds exactly their bytes
    QList<ImportSkip> skipped;  // passed over for a fault of the file, with nothing stored
    int kept = 0;               // stored or duplicates whose source was to go and stays on disk
    bool deleteSources = false; // the batch was to delete its sources
    bool stopped = false;       // a stop was asked for (the files after it are not imported)
    // Why the catalog stores no picture (missing, no catalog, its folder
    // takes no file), found when a file was skipped; the file that showed it
    // is not counted as skipped and no further file was tried.
    QString catalogProblem;
    QStringList notImported;    // after a stop or the catalog's refusal: the files not imported, in order
    bool duplicateWarnings = true; // whether the duplicate question is still to be asked

    // "Import done: 2 stored, 1 refused as duplicates, 1 skipped as
    // unreadable" ("Import stopped" after a stop or the catalog's refusal),
    // with ", 0 sources kept" when the sources were to be deleted.
    QString text() const;
};

// One import of several files into a catalog, file after file through
// ImportFile, with the next files decoded ahead on worker threads (see
// DecodeAhead) while one is checksummed and stored. Made, run and destroyed
// on one thread; the callbacks are called on it.
class ImportBatch
{
public:
    // category and thumbnailSize are asked before each file (the window's
    // choice may change while its events run); unset: "unsorted" and no
    // thumbnail. A change of thumbnail size starts the decoding ahead afresh
    // from the file in hand.
    struct Options
    {
        std::function<QString()> category; // as stored: see ImportCategory
        bool deleteSources = false;
        std::function<QSize()> thumbnailSize;
        uint32_t backColor = 0xFFFFFF;
        bool duplicateWarnings = true; // ask the duplicate question (with prompts)
    };

    struct Callbacks
    {
        std::function<bool()> stopRequested;                       // asked before each file: true ends the batch
        std::function<void(int index, const QString &path)> starting; // before the file at index is read
        // After each file tried, with the options it was imported with: a
        // duplicate after its question was answered.
        std::function<void(int index, const ImportOutcome &outcome, const ImportOptions &used)> done;
        ImportHooks hooks; // passed to ImportFile
    };

    // prompts (not owned, may be null: nobody to ask) asks the duplicate
    // question of each duplicate while duplicateWarnings holds, and tells of
    // a catalog that refuses the pictures; it must outlive run().
    ImportBatch(QString catalogPath, Options options, Callbacks callbacks, Prompts *prompts = nullptr);

    // Imports paths in order and gives the account. Throws nothing: a
    // file's failure is in its outcome and in the summary.
    ImportSummary run(const QStringList &paths);

private:
    QString m_catalog;
    Options m_options;
    Callbacks m_callbacks;
    Prompts *m_prompts;
};
