#include "catalog/CaselessText.h"

#include <QChar>
#include <QHash>

namespace {

// For each folded character, the other characters that fold to it.
const QHash<char32_t, QList<char32_t>> &foldClasses()
{
    static const QHash<char32_t, QList<char32_t>> classes = [] {
        QHash<char32_t, QList<char32_t>> table;
        for (char32_t c = 0; c <= QChar::LastValidCodePoint; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            const char32_t folded = QChar::toCaseFolded(c);
            if (folded != c)
                table[folded].append(c);
        }
        return table;
    }();
    return classes;
}

} // namespace

QString CaselessText::key(const QString &text)
{
    QList<uint> codes = text.toUcs4();
    for (uint &c : codes)
        c = QChar::toCaseFolded(char32_t(c));
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.constData()), codes.size());
}

QList<char32_t> CaselessText::spellings(char32_t c)
{
    // Folding is idempotent, so the folded character belongs to its own class.
    const char32_t folded = QChar::toCaseFolded(c);
    QList<char32_t> all{folded};
    all += foldClasses().value(folded);
    return all;
}
