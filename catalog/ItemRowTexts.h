#pragma once

#include <QStringList>

#include <array>

struct CatalogRecord;
struct ImportOutcome;

// The texts of a record's row in the item list, in column order: title,
// size text, dimensions text and type. The window's listing and the command
// line's list both show them.
QStringList ItemRowTexts(const CatalogRecord &record);
// The same texts into texts, in the same order, with decimalPoint standing
// for the locale's (QLocale().decimalPoint(), read once by a listing of
// many rows): no list made per row.
void ItemRowTexts(const CatalogRecord &record, const QString &decimalPoint, std::array<QString, 4> &texts);

// The texts of the row an import adds for the file it stored, in the same
// order: the title, the file's length in bytes as plain decimal digits (not
// the size text of a listed record: "70000", not "68.3594KB"), the measured
// width " x " height in their shortest decimal form ("644.5 x 484") and the
// lower-case extension.
QStringList ItemRowTexts(const ImportOutcome &imported);
