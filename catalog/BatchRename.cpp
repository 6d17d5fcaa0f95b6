#include "catalog/BatchRename.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"

#include <QDir>

namespace {

BatchRenameResult refused(const QString &message)
{
    BatchRenameResult result;
    result.status = BatchRenameResult::Refused;
    result.message = message;
    return result;
}

} // namespace

QString RunningNumberText(qint64 number)
{
    if (number < 0)
        return QLatin1Char('-') + RunningNumberText(-number);
    return QString::number(number).rightJustified(4, QLatin1Char('0'));
}

QString AutoRenameTitle(const QString &base, qint64 number, const QString &type, bool removeExtension)
{
    QString title = base + RunningNumberText(number);
    if (!removeExtension)
        title += QLatin1Char('.') + type;
    return title;
}

BatchRenameResult RenameBatch(const QString &catalogPath, const QList<BatchRenameRow> &rows,
                              const BatchRenamePattern &pattern)
{
    // The numbers are checked before the catalog is opened, so a refusal
    // leaves it untouched. The beginning number has no length limit where it
    // is typed: anything longer than a 64-bit number is refused as such.
    bool isNumber = false;
    const qint64 start = pattern.start.toLongLong(&isNumber);
    bool digitsOnly = !pattern.start.isEmpty();
    for (const QChar c : pattern.start)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digitsOnly)
        return refused(QStringLiteral("The beginning number \"%1\" is not a whole number. Nothing was renamed.")
                           .arg(pattern.start));
    if (!isNumber || start > kLargestRunningNumber)
        return refused(QStringLiteral("The beginning number %1 is too large: the numbers go up to %2. Nothing was renamed.")
                           .arg(pattern.start)
                           .arg(kLargestRunningNumber));
    for (qsizetype p = rows.size() - 1; p >= 0; --p) {
        if (pattern.selectedOnly && !rows[p].selected)
            continue;
        // The last row renamed has the largest number.
        const qint64 last = start + p;
        if (last > kLargestRunningNumber)
            return refused(QStringLiteral("Beginning at %1, %2 would be numbered %3, past the largest number, %4. "
                                          "Nothing was renamed.")
                               .arg(start)
                               .arg(rows[p].title)
                               .arg(last)
                               .arg(kLargestRunningNumber));
        break;
    }

    // One transaction for the whole batch: a failure part-way (a full disk,
    // a lock, a record the engine refuses) rolls back every title already
    // given, so the catalog never holds half a renaming that the item list
    // would not show. Each row's record is reached by its key (retitle); a look-up by title, as single renaming once did, would
    // rename whichever record bears the title first, which goes wrong as soon
    // as titles repeat or a new title equals a later row's present title.
    // Cost: the journal holds the changed pages until the commit, a few
    // kilobytes per hundred rows.
    BatchRenameResult result;
    QString current; // the row being renamed, for the message
    try {
        CatalogEngine::write(catalogPath, [&](CatalogEngine &db) {
            // write may run this again on a replaced file: start afresh.
            result = BatchRenameResult();
            current.clear();
            for (qsizetype p = 0; p < rows.size(); ++p) {
                const BatchRenameRow &row = rows[p];
                if (pattern.selectedOnly && !row.selected) {
                    result.outcomes << BatchRenameResult::Skipped;
                    result.newTitles << QString();
                    continue;
                }
                const QString title = AutoRenameTitle(pattern.base, start + p, row.type, pattern.removeExtension);
                current = row.title;
                if (db.retitle(row.id, title)) {
                    result.outcomes << BatchRenameResult::Renamed;
                    result.newTitles << title;
                    ++result.renamed;
                } else {
                    result.outcomes << BatchRenameResult::NotFound;
                    result.newTitles << QString();
                    ++result.notFound;
                }
            }
            current.clear();
        });
    } catch (const AppError &error) {
        BatchRenameResult failed;
        failed.status = BatchRenameResult::Failed;
        const QString catalog = QDir::toNativeSeparators(catalogPath);
        failed.message = current.isEmpty()
                             ? QStringLiteral("The catalog %1 cannot be used: %2. Nothing was renamed.")
                                   .arg(catalog, error.description())
                             : QStringLiteral("Renaming %1 failed: %2. Nothing was renamed; the catalog %3 is as it was.")
                                   .arg(current, error.description(), catalog);
        return failed;
    }
    return result;
}
