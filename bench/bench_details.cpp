// A Details-view listing of the large shared catalog (100,000 records of
// 200 KB unless VELMORO_BENCH_LISTING_RECORDS and VELMORO_BENCH_PICTURE_BYTES
// say otherwise), driven in the main window under the offscreen platform,
// against the sqlite3 command printing the same four columns. Target: within
// 3x of sqlite3 (a ratio of at least 0.33), and no page of picture bytes read.
// Ours and the peer alternate (VELMORO_BENCH_RUNS repetitions each after a
// warm-up).
#include "BenchSupport.h"
#include "ReadCountingVfs.h"

#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "tests/ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = BenchDataFolder() + QStringLiteral("/details");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString bulk = SharedBulkCatalog();

    // A program folder whose settings name the shared catalog, in Details view.
    CatalogSchema::createEmptyCatalog(folder + QStringLiteral("/shell"));
    const QString ini = folder + QStringLiteral("/Config.ini");
    WriteBenchSetting(ini, QStringLiteral("ListView"), QString::number(ItemListView::Details));
    WriteBenchSetting(ini, QStringLiteral("AutoCompact"), QStringLiteral("False"));
    WriteBenchSetting(ini, QStringLiteral("Database"), bulk);

    int pageSize = 4096;
    const QSet<qint64> allowed = RecordPages(bulk, &pageSize);
    ReadCountingVfs::install(pageSize);
    ScriptedPrompts prompts;
    prompts.messageAnswers.clear();
    auto window = std::make_unique<frmMain>(AppPaths(folder), prompts);
    window->show();
    auto list = [&] {
        window->bCancel = false;
        window->loadtitles();
    };
    auto peer = [&] {
        ProgramRun quiet;
        quiet.discardOutput = true;
        RunProgram(QStringLiteral("sqlite3"), {bulk, QStringLiteral("SELECT title, size, width, height, type FROM images;")},
                   quiet);
    };
    // The pages counted are those of the last run of ours.
    const Comparison result = CompareAlternating(BenchRepetitions(), list, peer, [] { ReadCountingVfs::reset(); });
    const int rows = window->findChild<ItemListView *>(QStringLiteral("ListView1"))->rowCount();
    window.reset();
    const QSet<qint64> read = ReadCountingVfs::pagesRead();
    qint64 picturePages = 0;
    for (qint64 page : read)
        picturePages += allowed.contains(page) ? 0 : 1;
    std::printf("details: listing of %d rows %s (sqlite3 select %s); %lld pages read, %lld of them picture pages\n", rows,
                qPrintable(FormatSpread(result.ours.seconds)), qPrintable(FormatSpread(result.peer.seconds)),
                qint64(read.size()), picturePages);
    PrintComparison(QStringLiteral("listing, Details view, %1 records (peer: sqlite3 select)").arg(rows), result,
                    {BenchTarget::AtLeast, 1.0 / 3.0, QStringLiteral(">= 0.33 (within 3x)")});
    PrintResult(QStringLiteral("picture pages read by the Details listing"), QString::number(picturePages), QStringLiteral("-"),
                double(picturePages), picturePages == 0 ? QStringLiteral("none: met") : QStringLiteral("missed"));
    QDir(folder).removeRecursively();
    return 0;
}
