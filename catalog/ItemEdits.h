#pragma once

#include "catalog/RecordStamp.h"

#include <QString>

// Changes to single records, found by their title regardless of case (the
// earliest stored record bearing it: "img_0001.jpg" finds "IMG_0001.JPG")
// or by their key (the id a listing or an import read). Titles need not be
// unique; the key always names one record. Each change is one transaction.

// Deletes the record and its picture. Answers false when no record bears
// the title. Throws AppError when the catalog cannot be opened or written;
// the record is then still there.
[[nodiscard]] bool DeleteRecord(const QString &catalogPath, const QString &title);
[[nodiscard]] bool DeleteRecordById(const QString &catalogPath, qint64 id);

// Gives the record a new title, exactly as given (it is not checked: it may
// equal another record's title or lack the extension); nothing else of the
// record changes. Answers false when no record bears the old title (or the
// key). Throws AppError when the catalog cannot be opened or written.
[[nodiscard]] bool RenameRecord(const QString &catalogPath, const QString &title, const QString &newTitle);
[[nodiscard]] bool RenameRecordById(const QString &catalogPath, qint64 id, const QString &newTitle);

// How many records bear the title, regardless of case. Throws AppError when
// the catalog cannot be opened or read.
int CountRecordsTitled(const QString &catalogPath, const QString &title);

// What a change checked against the row's stamp came to.
enum class [[nodiscard]] StampedEdit {
    Done,    // the record had the stamp's checksum and size, and was changed
    Gone,    // no record has the key
    Changed, // the record under the key has another checksum or size: nothing was changed
};

// Deletes, or gives the new title to, the record with key id, only when it
// still has the stamp's checksum and size (an unknown stamp checks nothing),
// checked in the change's own write transaction. Throws AppError when the
// catalog cannot be opened or written; nothing is changed then.
StampedEdit DeleteRecordStamped(const QString &catalogPath, qint64 id, const RecordStamp &stamp);
StampedEdit RenameRecordStamped(const QString &catalogPath, qint64 id, const RecordStamp &stamp,
                                const QString &newTitle);
