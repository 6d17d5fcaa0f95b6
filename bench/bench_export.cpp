// Bulk export: "velmoro export --all FOLDER" writing every picture of a
// catalog of 1,000 pictures of 200 KB to files named by title, against the
// sqlite3 command writing the same records under the same names with
// writefile(). Both are whole programs started afresh, the catalog warm in
// the system's cache, each run into a new, empty folder. Target: ours at
// least 1.5x as fast. Ours also flushes its files to disk before it reports
// success and gives each its name only afterwards (temporary name, rename
// without replacing); writefile() does neither, so a second row compares
// with writefile() followed by one sync of the file system ("sync -f"), the
// same flush ours makes: target ours in 0.7 of its time (the ratio at least
// 1 / 0.7) with at least four cores. The folder must be on a real disk, not
// tmpfs, where a flush costs nothing: the benchmark says which file system
// it is and how many cores it may use (run it under taskset for fewer).
#include "BenchSupport.h"

#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QThread>

#include <sqlite3.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = int(EnvNumber("VELMORO_BENCH_EXPORT_RECORDS", 1000));
    const int bytesEach = int(EnvNumber("VELMORO_BENCH_PICTURE_BYTES", 200 * 1024));
    const int runs = BenchRepetitions();
    const QString folder = BenchDataFolder() + QStringLiteral("/export");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString catalog = folder + QStringLiteral("/images.mdb");
    // Random bytes: nothing in the files compresses or repeats.
    BuildRandomCatalog(catalog, records, bytesEach, "photo", 5);
    std::printf("export: %d cores to run on (taskset), folder on %s (%s)\n", QThread::idealThreadCount(),
                QStorageInfo(folder).fileSystemType().constData(), QStorageInfo(folder).device().constData());
    const QString oursOut = folder + QStringLiteral("/ours");
    const QString peerOut = folder + QStringLiteral("/peer");
    auto fresh = [](const QString &dir) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        SyncEverything(); // the last run's files are not this run's to write
    };
    auto ours = [&] {
        RunProgram(QStringLiteral(VELMORO_CLI), {QStringLiteral("--catalog"), catalog, QStringLiteral("export"),
                                                 QStringLiteral("--all"), oursOut},
                   ProgramRun{true, {}, true});
    };
    auto writefile = [&] {
        RunProgram(QStringLiteral("sqlite3"),
                   {catalog, QStringLiteral("SELECT writefile('%1/' || title, BinData) FROM images JOIN images_bin "
                                            "USING (id) ORDER BY id;")
                                 .arg(peerOut)},
                   ProgramRun{true, {}, true});
    };
    const std::vector<SideResult> sides = AlternateSides(
        runs, {{ours, [&] { fresh(oursOut); }},
               {writefile, [&] { fresh(peerOut); }},
               {[&] {
                    writefile();
                    RunProgram(QStringLiteral("sync"), {QStringLiteral("-f"), peerOut}, ProgramRun{});
                },
                [&] { fresh(peerOut); }}});
    if (QDir(oursOut).entryList(QDir::Files).size() != records || QDir(peerOut).entryList(QDir::Files).size() != records) {
        std::fprintf(stderr, "bench_export: a side did not write %d files\n", records);
        return 1;
    }
    const double mb = double(records) * bytesEach / 1e6;
    std::printf("export (medians): ours %.0f MB/s, sqlite3 writefile() %.0f MB/s, writefile() + sync -f %.0f MB/s\n",
                mb / sides[0].seconds.median, mb / sides[1].seconds.median, mb / sides[2].seconds.median);
    PrintComparison(QStringLiteral("bulk export, %1 x %2 KB, vs writefile()").arg(records).arg(bytesEach / 1024),
                    {sides[0], sides[1]}, {BenchTarget::AtLeast, 1.5, QStringLiteral(">= 1.50")});
    PrintComparison(QStringLiteral("bulk export vs writefile() + sync -f (same flush), %1 cores").arg(QThread::idealThreadCount()),
                    {sides[0], sides[2]}, {BenchTarget::AtLeast, 1 / 0.7, QStringLiteral(">= 1.43 (0.7 of its time)")});
    QDir(folder).removeRecursively();
    return 0;
}
