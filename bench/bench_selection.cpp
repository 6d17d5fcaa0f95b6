// Select All and Invert Selection on an item list of 10,000 and 100,000
// rows, under the offscreen platform. Ours (one selection call built from
// the rows' runs) against Qt's own ways in the same list: the view's
// selectAll(), and one Toggle of the whole range for Invert. Alternating
// repetitions (VELMORO_BENCH_RUNS each after a warm-up); medians with their
// minimum and maximum. Target: under 50 ms for 10,000 rows.
#include "BenchSupport.h"

#include "ui/main/ItemListView.h"
#include "ui/main/modListview.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QStandardItemModel>
#include <QTreeView>


namespace {

// Every third row selected, as a user's Ctrl+clicks leave it: the worst case
// for an inversion, with a run of unselected rows between every two.
void selectEveryThird(ItemListView &list)
{
    QItemSelection every;
    const QAbstractItemModel *model = list.model();
    for (int row = 0; row < list.rowCount(); row += 3)
        every.append(QItemSelectionRange(model->index(row, 0), model->index(row, model->columnCount() - 1)));
    list.listView()->selectionModel()->select(every, QItemSelectionModel::ClearAndSelect);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = BenchRepetitions();
    for (const int rows : {10000, 100000}) {
        ItemListView list;
        list.setViewMode(ItemListView::Details);
        list.resize(800, 600);
        list.show();
        for (int i = 0; i < rows; ++i)
            list.addRow({QStringLiteral("picture%1.jpg").arg(i), QStringLiteral("200 KB"), QStringLiteral("640 x 480"),
                         QStringLiteral("jpg")});
        QItemSelectionModel *selection = list.listView()->selectionModel();
        const QAbstractItemModel *model = list.model();
        const QItemSelection all(model->index(0, 0), model->index(rows - 1, model->columnCount() - 1));

        // Ours is checked once, untimed, before it is measured.
        selectEveryThird(list);
        InvertSelectedRows(list);
        if (SelectedCount(list) != rows - (rows + 2) / 3)
            qFatal("inversion selected the wrong rows");

        const BenchTarget target = rows == 10000 ? BenchTarget{BenchTarget::OursBelow, 0.050, QStringLiteral("< 50 ms")}
                                                 : BenchTarget{BenchTarget::Report, 0, QStringLiteral("-")};
        auto clear = [&] { selection->clear(); };
        auto everyThird = [&] { selectEveryThird(list); };
        const Comparison selectAll = CompareAlternating(
            runs, [&] { SelectAllRows(list); }, [&] { list.detailsView()->selectAll(); }, clear, clear);
        PrintComparison(QStringLiteral("Select All, %1 rows (peer: Qt selectAll())").arg(rows), selectAll, target);
        // Qt's Toggle merges range by range: about 28 s per run at 100,000
        // rows on the reference machine, so it is timed at 10,000 only.
        if (rows <= 10000) {
            const Comparison invert = CompareAlternating(
                runs, [&] { InvertSelectedRows(list); },
                [&] { selection->select(all, QItemSelectionModel::Toggle); }, everyThird, everyThird);
            PrintComparison(QStringLiteral("Invert Selection, %1 rows (peer: Qt Toggle)").arg(rows), invert, target);
        } else {
            const SideResult invert = MeasureRepeated(runs, [&] { InvertSelectedRows(list); }, everyThird);
            PrintAlone(QStringLiteral("Invert Selection, %1 rows (no peer)").arg(rows), invert, target);
        }
    }
    return 0;
}
