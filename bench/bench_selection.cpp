// Select All and Invert Selection on an item list of 10,000 and 100,000
// rows, under the offscreen platform. Ours (one selection call built from
// the rows' runs) against Qt's own ways in the same list: the view's
// selectAll(), and one Toggle of the whole range for Invert. Alternating
// repetitions; medians with their minimum and maximum. Target: under 50 ms
// for 10,000 rows.
#include "BenchSupport.h"

#include "ui/main/ItemListView.h"
#include "ui/main/modListview.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Spread
{
    double median, min, max;
};

Spread spread(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

QString ms(const Spread &s)
{
    return QStringLiteral("%1 ms (%2-%3)")
        .arg(s.median * 1e3, 0, 'f', 1)
        .arg(s.min * 1e3, 0, 'f', 1)
        .arg(s.max * 1e3, 0, 'f', 1);
}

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
    const int runs = int(EnvNumber("VELMORO_BENCH_RUNS", 5));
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

        std::vector<double> oursAll, qtAll, oursInvert, qtInvert;
        for (int run = 0; run < runs + 1; ++run) { // the first run warms up and is not counted
            selection->clear();
            const double a = TimeSeconds([&] { SelectAllRows(list); });
            selection->clear();
            const double b = TimeSeconds([&] { list.detailsView()->selectAll(); });
            selectEveryThird(list);
            const double c = TimeSeconds([&] { InvertSelectedRows(list); });
            if (SelectedCount(list) != rows - (rows + 2) / 3)
                qFatal("inversion selected the wrong rows");
            // Qt's Toggle merges range by range: about 28 s per run at
            // 100,000 rows on the reference machine, so it is timed at
            // 10,000 only.
            double d = 0;
            if (rows <= 10000) {
                selectEveryThird(list);
                d = TimeSeconds([&] { selection->select(all, QItemSelectionModel::Toggle); });
            }
            if (run == 0)
                continue;
            oursAll.push_back(a);
            qtAll.push_back(b);
            oursInvert.push_back(c);
            qtInvert.push_back(d);
        }
        const Spread sa = spread(oursAll), qa = spread(qtAll), si = spread(oursInvert), qi = spread(qtInvert);
        std::printf("%d rows: Select All ours %s, Qt selectAll() %s; Invert ours %s, Qt Toggle %s (0: not timed)\n", rows,
                    qPrintable(ms(sa)), qPrintable(ms(qa)), qPrintable(ms(si)), qPrintable(ms(qi)));
        const QString target = rows == 10000 ? QStringLiteral("< 50 ms") : QStringLiteral("-");
        PrintResult(QStringLiteral("Select All, %1 rows").arg(rows), ms(sa), ms(qa), qa.median / sa.median, target);
        if (rows <= 10000)
            PrintResult(QStringLiteral("Invert Selection, %1 rows").arg(rows), ms(si), ms(qi), qi.median / si.median, target);
        else
            PrintResult(QStringLiteral("Invert Selection, %1 rows").arg(rows), ms(si), QStringLiteral("-"), 0, target);
    }
    return 0;
}
