// Importing one large picture: "velmoro import FILE" storing a file of
// 300 MB (a small JPEG followed by bytes its decoder ignores, so that the
// decode for the thumbnail costs next to nothing and the figure is the
// storing's own) into a new catalog, against the sqlite3 command storing the
// same file with readfile(), which holds the whole file in memory. Both are
// whole programs started afresh, the file warm in the system's cache. The
// figure that matters is the peak memory (RSS): the import streams the file
// into the catalog in pieces, so its peak must stay far below the file's
// size (target: ours below a tenth of the file). Time is reported.
#include "BenchSupport.h"

#include "catalog/sqlite/CatalogSchema.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 bytes = EnvNumber("VELMORO_BENCH_IMPORT_BYTES", 300LL * 1000 * 1000);
    const int runs = BenchRepetitions();
    const QString folder = BenchDataFolder() + QStringLiteral("/import");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString picture = folder + QStringLiteral("/large.jpg");
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        QFile file(picture);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) {
            std::fprintf(stderr, "bench_import: cannot write %s\n", qPrintable(picture));
            return 1;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 7 + 3) & 0xff);
        for (qint64 left = bytes - jpeg.size(); left > 0; left -= block.size()) {
            const qint64 n = qMin<qint64>(left, block.size());
            if (file.write(block.constData(), n) != n) {
                std::fprintf(stderr, "bench_import: cannot write %s\n", qPrintable(picture));
                return 1;
            }
        }
    }
    const QString oursCatalog = folder + QStringLiteral("/ours.mdb");
    const QString peerCatalog = folder + QStringLiteral("/peer.mdb");
    auto fresh = [](const QString &catalog) {
        QFile::remove(catalog);
        CatalogSchema::createEmptyCatalog(catalog);
        SyncEverything();
    };
    auto ours = [&] {
        RunProgram(QStringLiteral(VELMORO_CLI), {QStringLiteral("--catalog"), oursCatalog, QStringLiteral("import"), picture},
                   ProgramRun{true, {}, true});
    };
    auto peer = [&] {
        RunProgram(QStringLiteral("sqlite3"),
                   {peerCatalog, QStringLiteral("INSERT INTO images (id, title) VALUES (1, 'large.jpg'); "
                                                "INSERT INTO images_bin (id, BinData) VALUES (1, readfile('%1'));")
                                     .arg(picture)},
                   ProgramRun{true, {}, true});
    };
    const Comparison result = CompareAlternating(runs, ours, peer, [&] { fresh(oursCatalog); }, [&] { fresh(peerCatalog); });
    const double mb = double(bytes) / 1e6;
    std::printf("import of one %.0f MB file (medians): ours %.2f s, peak %.0f MB; sqlite3 readfile() %.2f s, peak %.0f MB\n",
                mb, result.ours.seconds.median, result.ours.peakRssKb / 1024.0, result.peer.seconds.median,
                result.peer.peakRssKb / 1024.0);
    PrintComparison(QStringLiteral("import of one %1 MB file, vs sqlite3 readfile() (time)").arg(qint64(mb)), result,
                    {BenchTarget::Report, 0, QStringLiteral("(report)")});
    const bool bounded = result.ours.peakRssKb > 0 && result.ours.peakRssKb * 1024.0 < bytes / 10.0;
    std::printf("RESULT\timport of one %lld MB file: peak memory\t%.0f MB\t-\t-\t-\t-\t< %.0f MB\t%s\n", qint64(mb),
                result.ours.peakRssKb / 1024.0, bytes / 10.0 / (1024.0 * 1024.0), bounded ? "shown" : "missed");
    QDir(folder).removeRecursively();
    return 0;
}
