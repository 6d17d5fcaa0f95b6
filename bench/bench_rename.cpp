// Automatic renaming of every row of an item list of 4,096 and 20,480 rows,
// under the offscreen platform, through the renaming dialog's own Start work
// (frmAutoRename::RenameAll: one transaction in a real catalog, then the
// rows' texts). Ours: the list sorted by Title, as a first click on the
// header leaves it (descending); the peer: the same rows, unsorted, in the
// order in which they were listed. Alternating repetitions
// (VELMORO_BENCH_RUNS each after a warm-up); medians with their minimum and
// maximum. Target: the sorted list costs at most 1.25 times the unsorted one
// (ratio at least 0.8): a sorted list keeps its rows in place, so its cost
// grows with the rows as the unsorted one's does.
#include "BenchSupport.h"

#include "app/AppSettings.h"
#include "catalog/BatchRename.h"
#include "tests/ScriptedPrompts.h"
#include "ui/dialogs/frmAutoRename.h"
#include "ui/main/ItemListView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

// The catalog's records as rows of the item list, in the order of their keys.
std::vector<ItemModel::Row> catalogRows(const QString &catalog)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(catalog).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(catalog));
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, title FROM images ORDER BY id;", -1, &select, nullptr);
    std::vector<ItemModel::Row> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        ItemModel::Row row;
        row.recordId = sqlite3_column_int64(select, 0);
        row.texts = {QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 1))),
                     QStringLiteral("1 KB"), QStringLiteral("640 x 480"), QStringLiteral("jpg")};
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

// Gives every row its listed title back and, for a sorted list, orders the
// rows again as a click on the header does: untimed, before each run.
void putTitlesBack(ItemListView &list, const QHash<qint64, QString> &titles, bool sorted)
{
    for (int row = 0; row < list.rowCount(); ++row)
        list.setSubItem(row, ItemListView::TitleColumn, titles.value(list.recordId(row)),
                        ItemListView::Placement::KeepPlace);
    if (sorted)
        list.sortBy(ItemListView::TitleColumn, Qt::DescendingOrder);
}

// The titles the renaming gives, top to bottom: bench_0001.jpg, ...
void checkRenamed(const ItemListView &list, const std::vector<qint64> &order)
{
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.text(row) != AutoRenameTitle(QStringLiteral("bench_"), row + 1, QStringLiteral("jpg"), false))
            qFatal("row %d is titled %s", row, qPrintable(list.text(row)));
        if (list.recordId(row) != order[size_t(row)])
            qFatal("row %d moved", row);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = BenchRepetitions();
    QDir().mkpath(BenchDataFolder());
    for (const int count : {4096, 20480}) {
        const QString catalog = BenchDataFolder() + QStringLiteral("/rename-%1.mdb").arg(count);
        QFile::remove(catalog);
        BuildRandomCatalog(catalog, count, 64, "picture", 7);
        AppSettings settings;
        settings.Database = catalog;
        ScriptedPrompts prompts;

        const std::vector<ItemModel::Row> listed = catalogRows(catalog);
        QHash<qint64, QString> titles;
        for (const ItemModel::Row &row : listed)
            titles.insert(row.recordId, row.texts[0]);
        ItemListView sorted, unsorted;
        for (ItemListView *list : {&sorted, &unsorted}) {
            list->setViewMode(ItemListView::Details);
            list->resize(800, 600);
            list->show();
            list->addRows(std::vector<ItemModel::Row>(listed));
        }
        sorted.sortBy(ItemListView::TitleColumn, Qt::DescendingOrder);
        std::vector<qint64> sortedOrder, listedOrder;
        for (int row = 0; row < count; ++row) {
            sortedOrder.push_back(sorted.recordId(row));
            listedOrder.push_back(unsorted.recordId(row));
        }

        std::unique_ptr<frmAutoRename> dialog;
        auto renameAll = [&] { dialog->RenameAll(); };
        auto prepare = [&](ItemListView &list, bool isSorted) {
            putTitlesBack(list, titles, isSorted);
            dialog = std::make_unique<frmAutoRename>(list, QStringLiteral("bench"), settings, prompts);
        };

        // Checked once, untimed: every row renamed, in place, numbered down.
        prepare(sorted, true);
        renameAll();
        checkRenamed(sorted, sortedOrder);
        prepare(unsorted, false);
        renameAll();
        checkRenamed(unsorted, listedOrder);

        const Comparison result = CompareAlternating(
            runs, renameAll, renameAll, [&] { prepare(sorted, true); }, [&] { prepare(unsorted, false); });
        if (!prompts.calls.isEmpty())
            qFatal("unexpected message: %s", qPrintable(prompts.calls.first().text));
        checkRenamed(unsorted, listedOrder);
        PrintComparison(QStringLiteral("Automatic renaming, %1 rows sorted by Title (peer: unsorted)").arg(count),
                        result, BenchTarget{BenchTarget::AtLeast, 0.8, QStringLiteral(">= 0.8 (sorted <= 1.25x)")});
        dialog.reset();
        QFile::remove(catalog);
    }
    return 0;
}
