#include "catalog/sqlite/CaselessLookup.h"

#include "app/AppError.h"
#include "catalog/CaselessText.h"
#include "catalog/CategoryOrder.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/sqlite/SqliteTransaction.h"

#include <vector>

// How a text is found regardless of case. The catalog's indexes on title
// and category are BINARY (catalogs of earlier builds have only those), and
// SQLite uses an index only for comparisons in the index's own collation.
// Rejected:
// - A collation of our own in the queries ("WHERE title = ?1 COLLATE ..."):
//   no BINARY index serves it, so every look-up and every category listing
//   reads the whole record table, 100,000 records for one title.
// - An index in our own collation: other SQLite tools could then no longer
//   write the file (they cannot maintain an index whose collation they lack).
// - An index "COLLATE NOCASE": NOCASE folds ASCII only, so it cannot find
//   "éclair" for "ÉCLAIR", and catalogs of earlier builds lack it.
// Chosen: the stored spellings of the text are found first, by seeks in the
// BINARY index, and then the records bearing any of them ("IN (...)"), again
// through the index. A seek asks for the smallest stored value at or after a
// prefix; some value starts with the prefix exactly when that one does. The
// walk extends the prefixes one character at a time with each character
// that folds alike ("i", "I"), keeping only prefixes some stored value
// starts with, so it costs a few seeks per letter for each spelling actually
// stored, never a scan. The category list walks the distinct categories
// the same way: one seek per category, however many records there are.
// All the seeks of one answer run in one read transaction, so they see one
// state of the file.

namespace {

enum class Column { Title, Category };

QString columnName(Column column)
{
    return column == Column::Title ? QStringLiteral("title") : QStringLiteral("category");
}

// The smallest stored value of column at or after from, if any.
std::optional<QString> firstAtOrAfter(Database &db, Column column, const QString &from)
{
    const QString sql = QStringLiteral("SELECT %1 AS found FROM images WHERE %1 >= ?1 ORDER BY %1 LIMIT 1;")
                            .arg(columnName(column));
    Recordset rs = db.OpenRecordset(sql, {from});
    if (rs.Eof())
        return std::nullopt;
    return rs.Fields(QStringLiteral("found")).toString();
}

// Every stored value of column that is the same as text regardless of case.
QStringList storedSpellings(Database &db, Column column, const QString &text)
{
    const QString empty = QStringLiteral(""); // bound as text, where a null string would bind NULL
    const QList<uint> codes = text.toUcs4();
    if (codes.isEmpty()) {
        const auto found = firstAtOrAfter(db, column, empty);
        return found && found->isEmpty() ? QStringList{empty} : QStringList{};
    }
    QStringList prefixes{empty};
    for (qsizetype i = 0; i < codes.size() && !prefixes.isEmpty(); ++i) {
        const bool last = i + 1 == codes.size();
        const QList<char32_t> variants = CaselessText::spellings(char32_t(codes[i]));
        QStringList next;
        for (const QString &prefix : std::as_const(prefixes)) {
            for (const char32_t c : variants) {
                const QString candidate = prefix + QString::fromUcs4(&c, 1);
                // A character with one spelling offers no choice: the next
                // seek checks the longer prefix anyway.
                if (!last && variants.size() == 1) {
                    next << candidate;
                    continue;
                }
                const auto found = firstAtOrAfter(db, column, candidate);
                if (found && (last ? *found == candidate : found->startsWith(candidate)))
                    next << candidate;
            }
        }
        prefixes = next;
    }
    return prefixes;
}

// The records whose column holds one of spellings, by key.
Recordset openHolding(Database &db, Column column, const QStringList &spellings)
{
    if (spellings.isEmpty())
        return db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id IS NULL;"));
    // One placeholder per spelling; nearly always one, which SQLite turns
    // into an equality served in key order by the index, with no sort.
    QStringList marks;
    QVariantList values;
    for (const QString &spelling : spellings) {
        marks << QStringLiteral("?");
        values << spelling;
    }
    // Only the keys: the record set reads the records' fields when it comes
    // to them, and the column's index then answers the keys alone, without
    // a visit to each record.
    return db.OpenRecordset(QStringLiteral("SELECT id FROM images WHERE %1 IN (%2) ORDER BY id;")
                                .arg(columnName(column), marks.join(QLatin1Char(','))),
                            values);
}

Recordset openMatching(Database &db, Column column, const QString &text)
{
    // Holds the read lock across the seeks of one answer. A savepoint, so
    // that it nests inside a caller's write transaction.
    SqliteTransaction snapshot = SqliteTransaction::savepoint(db, "catalog_query");
    const QStringList spellings = storedSpellings(db, column, text);
    Recordset rs = openHolding(db, column, spellings);
    snapshot.commit();
    return rs;
}

} // namespace

Recordset OpenListing(Database &db, const std::optional<QString> &category)
{
    if (!category)
        // Only the keys, as above: asking for every field here made the
        // engine take each record apart once more for nothing.
        return db.OpenRecordset(QStringLiteral("SELECT id FROM images ORDER BY id;"));
    return openMatching(db, Column::Category, *category);
}

std::optional<QString> RecordCategory(Database &db, qint64 id)
{
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT category FROM images WHERE id = ?;"), {id});
    if (rs.Eof())
        return std::nullopt;
    return rs.Fields(QStringLiteral("category")).toString();
}

Recordset OpenTitled(Database &db, const QString &title)
{
    return openMatching(db, Column::Title, title);
}

QStringList ListedCategories(Database &db)
{
    std::vector<CategoryOrder::Spelling> spellings;

    // One seek per distinct stored spelling, each answering the spelling and
    // its lowest key from the index (which orders equal values by key).
    // Holds the read lock across the seeks of one answer. A savepoint, so
    // that it nests inside a caller's write transaction.
    SqliteTransaction snapshot = SqliteTransaction::savepoint(db, "catalog_query");
    {
        Recordset none = db.OpenRecordset(
            QStringLiteral("SELECT id AS first_id FROM images WHERE category IS NULL ORDER BY id LIMIT 1;"));
        if (!none.Eof())
            spellings.push_back({QStringLiteral(""), none.Fields(QStringLiteral("first_id")).toLongLong()});
    }
    std::optional<QVariant> after;
    for (;;) {
        Recordset rs = after ? db.OpenRecordset(QStringLiteral("SELECT category AS spelling, id AS first_id FROM images "
                                                               "WHERE category > ?1 ORDER BY category, id LIMIT 1;"),
                                                {*after})
                             : db.OpenRecordset(QStringLiteral("SELECT category AS spelling, id AS first_id FROM images "
                                                               "WHERE category IS NOT NULL ORDER BY category, id LIMIT 1;"));
        if (rs.Eof())
            break;
        const QVariant spelling = rs.Fields(QStringLiteral("spelling"));
        spellings.push_back({spelling.toString(), rs.Fields(QStringLiteral("first_id")).toLongLong()});
        after = spelling;
    }
    snapshot.commit();
    return CategoryOrder::listed(spellings);
}
