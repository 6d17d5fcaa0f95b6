// Thumbnails per second on the real photographs of the shared corpus, into a
// 100 x 100 box: LoadThumbnail against vipsthumbnail (one process for all
// files, VIPS_CONCURRENCY=1) and ImageMagick's convert -thumbnail (one
// process per file, as it is used). Targets: 1.25x vipsthumbnail, 5x convert.
// The three alternate (VELMORO_BENCH_RUNS repetitions each after a warm-up).
#include "BenchSupport.h"

#include "imaging/modGDIPlusResize.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImageReader>
#include <QStandardPaths>

#include <cstdio>
#include <functional>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString corpus = QString::fromLocal8Bit(qgetenv("VELMORO_CORPUS").isEmpty() ? QByteArray(VELMORO_CORPUS)
                                                                                       : qgetenv("VELMORO_CORPUS"))
        + QStringLiteral("/jpeg");
    const int runs = BenchRepetitions();
    QStringList files;
    int progressive = 0;
    for (const QString &name : QDir(corpus).entryList(QDir::Files)) {
        files << QDir(corpus).filePath(name);
        // A progressive JPEG carries an SOF2 marker.
        progressive += ReadWholeFile(files.last()).contains(QByteArray("\xff\xc2", 2)) ? 1 : 0;
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "thumbnails: no pictures in %s\n", qPrintable(corpus));
        return 1;
    }
    const QString out = BenchDataFolder() + QStringLiteral("/thumbnails");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    std::printf("thumbnails: %lld photographs (%d progressive) from %s\n", qint64(files.size()), progressive,
                qPrintable(corpus));

    // Ours, vipsthumbnail and convert in turn, round after round.
    std::vector<BenchSide> sides{{[&] {
                                      uint32_t token = StartGdiPlus();
                                      for (const QString &file : files) {
                                          int width = 100;
                                          int height = 100;
                                          LoadThumbnail(file, width, height, 0xFFFFFF, true);
                                      }
                                      StopGdiPlus(token);
                                  },
                                  {}}};
    const bool haveVips = !QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty();
    if (haveVips)
        sides.push_back({[&] { RunVipsThumbnail(files, out); }, {}});
    else
        std::printf("thumbnails: vipsthumbnail not installed (Debian libvips-tools)\n");
    const bool haveMagick = QFile::exists(QStringLiteral("/usr/bin/convert"));
    if (haveMagick)
        sides.push_back({[&] {
                             int i = 0;
                             for (const QString &file : files)
                                 RunProgram(QStringLiteral("/usr/bin/convert"),
                                            {file, QStringLiteral("-thumbnail"), QStringLiteral("100x100"),
                                             out + QStringLiteral("/im-%1.png").arg(i++)});
                         },
                         {}});
    else
        std::printf("thumbnails: /usr/bin/convert not installed (Debian imagemagick)\n");
    const std::vector<SideResult> results = AlternateSides(runs, sides);

    const double n = double(files.size());
    const double ours = results[0].seconds.median;
    QString summary = QStringLiteral("thumbnails (medians): ours %1 s (%2/s)").arg(ours, 0, 'f', 3).arg(n / ours, 0, 'f', 1);
    size_t next = 1;
    std::vector<std::function<void()>> rows; // printed after the summary line
    if (haveVips) {
        const SideResult vips = results[next++];
        summary += QStringLiteral(", vipsthumbnail %1 s (%2/s)").arg(vips.seconds.median, 0, 'f', 3).arg(n / vips.seconds.median, 0, 'f', 1);
        rows.push_back([&, vips] {
            PrintComparison(QStringLiteral("thumbnails of %1 photographs vs vipsthumbnail").arg(files.size()),
                            {results[0], vips}, {BenchTarget::AtLeast, 1.25, QStringLiteral(">= 1.25")});
        });
    }
    if (haveMagick) {
        const SideResult magick = results[next++];
        summary += QStringLiteral(", convert %1 s (%2/s)").arg(magick.seconds.median, 0, 'f', 3).arg(n / magick.seconds.median, 0, 'f', 1);
        rows.push_back([&, magick] {
            PrintComparison(QStringLiteral("thumbnails of %1 photographs vs convert -thumbnail").arg(files.size()),
                            {results[0], magick}, {BenchTarget::AtLeast, 5.0, QStringLiteral(">= 5.00")});
        });
    }
    std::printf("%s\n", qPrintable(summary));
    for (const auto &row : rows)
        row();
    QDir(out).removeRecursively();
    return 0;
}
