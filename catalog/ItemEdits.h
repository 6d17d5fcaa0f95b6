#pragma once

#include <QString>

// Changes to single records, found by their title (the first record the
// engine returns for it). Each change is one transaction.

// Deletes the record and its picture. Answers false when no record bears
// the title. Throws AppError when the catalog cannot be opened or written.
bool DeleteRecord(const QString &catalogPath, const QString &title);

// Gives the record a new title, exactly as given (it is not checked: it may
// equal another record's title or lack the extension); nothing else of the
// record changes. Answers false when no record bears the old title. Throws
// AppError when the catalog cannot be opened or written.
bool RenameRecord(const QString &catalogPath, const QString &title, const QString &newTitle);
