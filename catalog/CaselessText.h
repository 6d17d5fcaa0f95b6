#pragma once

#include <QList>
#include <QString>

// Titles and categories are compared as the catalog compares them: without
// regard to case, with Unicode's simple case folding (one character for
// one, as QString::compare(a, b, Qt::CaseInsensitive) folds). So "Cats" and
// "cats" are one category, "ÉCLAIR" and "éclair" too, and the Kelvin sign
// is a "k"; "ß" and "ss" stay two texts, as do "é" and "e".
class CaselessText
{
public:
    // The text with every character folded: two texts are the same
    // regardless of case exactly when their keys are equal.
    static QString key(const QString &text);

    // Every character that folds as c does, c among them: for "k" the
    // letters k and K and the Kelvin sign; for "1" just "1". The first call
    // builds the table of the characters that fold to another (about 1,400
    // of them, a few milliseconds once per process).
    static QList<char32_t> spellings(char32_t c);
};
