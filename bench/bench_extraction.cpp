// Extraction throughput: every picture of a catalog of 1,000 pictures of
// 200 KB written to files by ExtractPicture (one look-up by title each, on
// one open catalog, as the listing does), against the sqlite3 command writing the same records
// with writefile(). Target: 1.5x the peer's bytes per second. The two
// alternate (VELMORO_BENCH_RUNS repetitions each after a warm-up).
#include "BenchSupport.h"

#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/CatalogEngine.h"
#include "catalog/sqlite/Database.h"
#include "catalog/PictureExtraction.h"
#include "catalog/sqlite/Recordset.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = int(EnvNumber("VELMORO_BENCH_EXTRACT_RECORDS", 1000));
    const int bytesEach = int(EnvNumber("VELMORO_BENCH_PICTURE_BYTES", 200 * 1024));
    const int runs = BenchRepetitions();
    const QString folder = BenchDataFolder() + QStringLiteral("/extraction");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString catalog = folder + QStringLiteral("/images.mdb");
    // Random bytes: nothing in the files compresses or repeats.
    BuildRandomCatalog(catalog, records, bytesEach, "picture", 3);
    const QString oursOut = folder + QStringLiteral("/ours");
    const QString peerOut = folder + QStringLiteral("/peer");

    auto fresh = [](const QString &dir) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        SyncEverything();
    };
    const Comparison result = CompareAlternating(
        runs,
        [&] {
            auto db = CatalogEngine::open(catalog); // one open catalog, as a listing holds it
            for (int i = 0; i < records; ++i) {
                const QString title = QStringLiteral("picture%1.jpg").arg(i);
                if (!ExtractPicture(*db, title, oursOut + QLatin1Char('/') + QString::number(i + 1), title, ExtractTarget::TemporaryFile).ok())
                    std::exit(1);
            }
        },
        [&] {
            RunProgram(QStringLiteral("sqlite3"),
                       {catalog, QStringLiteral("SELECT writefile('%1/' || id, BinData) FROM images_bin;").arg(peerOut)});
        },
        [&] { fresh(oursOut); }, [&] { fresh(peerOut); });
    const double mb = double(records) * bytesEach / 1e6;
    std::printf("extraction (medians): ours %.0f MB/s, sqlite3 writefile() %.0f MB/s\n", mb / result.ours.seconds.median,
                mb / result.peer.seconds.median);
    PrintComparison(QStringLiteral("extraction, %1 x %2 KB").arg(records).arg(bytesEach / 1024), result,
                    {BenchTarget::AtLeast, 1.5, QStringLiteral(">= 1.50")});
    QDir(folder).removeRecursively();
    return 0;
}
