/*
 * Folds the spellings into one entry per caseless key in a single pass, then sorts the entries by
 * the text shown and returns those texts.
 */
#include "catalog/CategoryOrder.h"

#include "catalog/CaselessText.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

QStringList CategoryOrder::listed(const std::vector<Spelling> &spellings)
{
    struct Category
    {
        QString shown; // the spelling of its earliest record
        qint64 firstId;
        QString key;
    };
    std::vector<Category> categories;
    // Holds positions, not pointers, because growing the vector may move its elements.
    QHash<QString, size_t> byKey;
    for (const Spelling &spelling : spellings) {
        const QString key = CaselessText::key(spelling.text);
        const auto it = byKey.constFind(key);
        if (it == byKey.constEnd()) {
            byKey.insert(key, categories.size());
            categories.push_back({spelling.text, spelling.firstId, key});
        } else if (spelling.firstId < categories[*it].firstId) {
            // With "Sea" (id 7) first and "sea" (id 3) later under one key, the entry becomes
            // "sea", 3; the key stays.
            categories[*it].shown = spelling.text;
            categories[*it].firstId = spelling.firstId;
        }
    }

    QCollator collator; // the default QLocale's
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    // Keys are unique here, so no two entries tie and input order cannot show through the unstable
    // sort.
    std::sort(categories.begin(), categories.end(), [&](const Category &a, const Category &b) {
        const int order = collator.compare(a.shown, b.shown);
        return order != 0 ? order < 0 : a.key < b.key; // texts the collator holds equal keep one fixed order
    });
    QStringList shown;
    shown.reserve(qsizetype(categories.size()));
    for (const Category &category : categories)
        shown << category.shown;
    return shown;
}
