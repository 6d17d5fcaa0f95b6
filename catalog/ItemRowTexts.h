#pragma once

#include <QStringList>

struct CatalogRecord;
struct ImportOutcome;

// The texts of a record's row in the item list, in column order: title,
// size text, dimensions text and type. The window's listing and the command
// line's list both show them.
QStringList ItemRowTexts(const CatalogRecord &record);
// (ItemRowFormat makes the same texts for one record after another.)

// The texts of the row an import adds for the file it stored, in the same
// order: the title, the file's length in bytes as plain decimal digits (not
// the size text of a listed record: "70000", not "68.3594KB"), the measured
// width " x " height in their shortest decimal form ("644.5 x 484") and the
// lower-case extension.
QStringList ItemRowTexts(const ImportOutcome &imported);
