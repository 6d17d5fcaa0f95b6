#pragma once

#include <QStringList>

class Recordset;

// The texts of a record's row in the item list, in column order: title,
// size text, dimensions text and type. The window's listing and the command
// line's list both show them.
QStringList ItemRowTexts(const Recordset &rs);
