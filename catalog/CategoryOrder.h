#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// How the category list orders and groups what a catalog stores, the same
// for every backend: each category once regardless of case (CaselessText),
// under the spelling of its earliest stored record (the lowest key), in the
// order of the user's locale (QCollator of the default QLocale, without
// regard to case, digits compared as text: "Éclair" after "E", "10" before
// "9"). Pure: the backends only find the stored spellings.
class CategoryOrder
{
public:
    struct Spelling
    {
        QString text;   // a category as stored ("" for a record without one)
        qint64 firstId; // the lowest key of the records bearing exactly it
    };

    // The category list's entries for spellings (in any order, each
    // spelling once or more).
    static QStringList listed(const std::vector<Spelling> &spellings);
};
