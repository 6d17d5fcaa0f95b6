#pragma once

#include <QList>
#include <QString>

// Numbered renaming of many pictures at once: each row of the item list gets
// the title base + running number (at least four digits) + "." + its type
// (or no extension), and only the title of its record changes.

// One row of the item list as the batch sees it.
struct BatchRenameRow
{
    qint64 id = -1;      // the key of the row's record; -1 for none
    QString title;       // the row's text, to name it in messages
    QString type;        // the row's Type column: the extension, without its dot
    bool selected = false;
};

struct BatchRenamePattern
{
    QString base;                 // as typed: any characters, may be empty
    QString start;                // the beginning number as typed (decimal digits)
    bool removeExtension = false; // true: no "." and type at the end
    bool selectedOnly = false;    // true: only selected rows are renamed
};

struct [[nodiscard]] BatchRenameResult
{
    enum Status {
        Done,    // committed: every row's outcome below
        Refused, // a number would pass 2,147,483,647 (or the start is no number); nothing touched
        Failed,  // the catalog could not be opened or refused a change; nothing changed
    };
    enum RowOutcome {
        Skipped,  // not selected in a renaming of the selected rows
        Renamed,  // its record now bears newTitles[row]
        NotFound, // no record has the row's key (any more)
    };
    Status status = Done;
    QString message;             // Refused and Failed: what happened, for the user
    QList<RowOutcome> outcomes;  // one per row, when Done
    QStringList newTitles;       // one per row: the title given (empty unless Renamed)
    int renamed = 0;
    int notFound = 0;
};

// The largest running number: numbers are signed 32-bit whole numbers.
constexpr qint64 kLargestRunningNumber = 2147483647;

// number in the format "0000": at least four digits, zeros in front (7 gives
// "0007", 12345 "12345").
QString RunningNumberText(qint64 number);

// The new title for a row of this type with this running number.
QString AutoRenameTitle(const QString &base, qint64 number, const QString &type, bool removeExtension);

// Renames the rows' records in the catalog at catalogPath as one
// transaction. The row at position p (from 0) gets the number start + p,
// whether or not it is renamed itself. Each row reaches its own record by
// its key, so each record is renamed once, to its own row's number, however
// the titles repeat. A row whose key no record has is NotFound and the rest
// go on. Before anything is opened, a beginning number that is not a whole
// number, or any number a renamed row would get beyond
// kLargestRunningNumber, refuses the batch. If the catalog cannot be opened
// or refuses one change, every record stays as it was (Failed, with the
// title of the row being renamed and the engine's reason). Never throws and
// never asks the user anything.
BatchRenameResult RenameBatch(const QString &catalogPath, const QList<BatchRenameRow> &rows,
                              const BatchRenamePattern &pattern);
