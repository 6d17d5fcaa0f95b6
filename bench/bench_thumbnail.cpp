// Thumbnails per second on the real photographs of the shared corpus, into a
// 100 x 100 box: LoadThumbnail against vipsthumbnail (one process for all
// files, VIPS_CONCURRENCY=1) and ImageMagick's convert -thumbnail (one
// process per file, as it is used). Targets: 1.25x vipsthumbnail, 5x convert.
#include "BenchSupport.h"

#include "imaging/modGDIPlusResize.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString corpus = QString::fromLocal8Bit(qgetenv("VELMORO_CORPUS").isEmpty() ? QByteArray(VELMORO_CORPUS)
                                                                                       : qgetenv("VELMORO_CORPUS"))
        + QStringLiteral("/jpeg");
    const int runs = int(EnvNumber("VELMORO_BENCH_RUNS", 3));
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

    const double ours = MedianSeconds(runs, [&] {
        uint32_t token = StartGdiPlus();
        for (const QString &file : files) {
            int width = 100;
            int height = 100;
            LoadThumbnail(file, width, height, 0xFFFFFF, true);
        }
        StopGdiPlus(token);
    });

    const bool haveVips = !QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty();
    const double vips = haveVips ? MedianSeconds(runs, [&] { RunVipsThumbnail(files, out); }) : 0.0;

    double magick = 0;
    if (QFile::exists(QStringLiteral("/usr/bin/convert"))) {
        magick = MedianSeconds(1, [&] {
            int i = 0;
            for (const QString &file : files)
                RunProgram(QStringLiteral("/usr/bin/convert"),
                           {file, QStringLiteral("-thumbnail"), QStringLiteral("100x100"),
                            out + QStringLiteral("/im-%1.png").arg(i++)});
        });
    }

    const double n = double(files.size());
    std::printf("thumbnails: ours %.3f s (%.1f/s), vipsthumbnail %.3f s, convert %.3f s\n", ours, n / ours, vips, magick);
    if (vips > 0)
        PrintResult(QStringLiteral("thumbnails per second vs vipsthumbnail"), QString::number(n / ours, 'f', 1),
                    QString::number(n / vips, 'f', 1), vips / ours, QStringLiteral(">= 1.25"));
    else
        std::printf("thumbnails: vipsthumbnail not installed (Debian libvips-tools)\n");
    if (magick > 0)
        PrintResult(QStringLiteral("thumbnails per second vs convert -thumbnail"), QString::number(n / ours, 'f', 1),
                    QString::number(n / magick, 'f', 1), magick / ours, QStringLiteral(">= 5.00"));
    else
        std::printf("thumbnails: /usr/bin/convert not installed (Debian imagemagick)\n");
    QDir(out).removeRecursively();
    return 0;
}
