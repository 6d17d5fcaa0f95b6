// Thumbnails of the real photographs of the shared corpus into a 100 x 100
// box, on one thread: LoadThumbnail against vipsthumbnail (one process for
// all files, VIPS_CONCURRENCY=1), for the progressive photographs, the
// baseline ones and all together (target 2x), and against ImageMagick's
// convert -thumbnail (one process per file, as it is used; target 5x) for
// all. The sides alternate (VELMORO_BENCH_RUNS repetitions each after a
// warm-up). Then the quality: every thumbnail's PSNR against the whole
// picture decoded by the image readers and scaled smoothly, the lowest said.
#include "BenchSupport.h"
#include "PictureQuality.h"

#include "imaging/ThumbnailGeometry.h"
#include "imaging/modGDIPlusResize.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void ourThumbnails(const QStringList &files)
{
    uint32_t token = StartGdiPlus();
    for (const QString &file : files) {
        int width = 100;
        int height = 100;
        LoadThumbnail(file, width, height, 0xFFFFFF, true);
    }
    StopGdiPlus(token);
}

// PSNR in dB of our thumbnail of file against the whole picture decoded by
// the image readers and scaled smoothly into the same place.
double thumbnailPsnr(const QString &file)
{
    int width = 100;
    int height = 100;
    const QImage ours = LoadThumbnail(file, width, height, 0xFFFFFF, true).convertToFormat(QImage::Format_RGB32);
    QImageReader reader(file);
    reader.setAutoTransform(false);
    const QImage full = reader.read();
    return PicturePsnr(ours, CarefulThumbnail(full, QSize(100, 100)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString corpus = QString::fromLocal8Bit(qgetenv("VELMORO_CORPUS").isEmpty() ? QByteArray(VELMORO_CORPUS)
                                                                                       : qgetenv("VELMORO_CORPUS"))
        + QStringLiteral("/jpeg");
    const int runs = BenchRepetitions();
    QStringList files;
    QStringList progressive;
    QStringList baseline;
    for (const QString &name : QDir(corpus).entryList(QDir::Files)) {
        files << QDir(corpus).filePath(name);
        // A progressive JPEG carries an SOF2 marker.
        if (ReadWholeFile(files.last()).contains(QByteArray("\xff\xc2", 2)))
            progressive << files.last();
        else
            baseline << files.last();
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "thumbnails: no pictures in %s\n", qPrintable(corpus));
        return 1;
    }
    const QString out = BenchDataFolder() + QStringLiteral("/thumbnails");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    std::printf("thumbnails: %lld photographs (%lld progressive, %lld baseline) from %s\n", qint64(files.size()),
                qint64(progressive.size()), qint64(baseline.size()), qPrintable(corpus));
    const bool haveVips = !QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty();
    if (!haveVips)
        std::printf("thumbnails: vipsthumbnail not installed (Debian libvips-tools)\n");
    const bool haveMagick = QFile::exists(QStringLiteral("/usr/bin/convert"));
    if (!haveMagick)
        std::printf("thumbnails: /usr/bin/convert not installed (Debian imagemagick)\n");

    std::vector<std::function<void()>> rows; // printed after the summary lines
    struct Set
    {
        QString kind;
        const QStringList *files;
        bool withMagick;
    };
    for (const Set &set : {Set{QStringLiteral("progressive"), &progressive, false},
                           Set{QStringLiteral("baseline"), &baseline, false}, Set{QString(), &files, true}}) {
        const QStringList &these = *set.files;
        if (these.isEmpty())
            continue;
        std::vector<BenchSide> sides{{[&these] { ourThumbnails(these); }, {}}};
        if (haveVips)
            sides.push_back({[&these, &out] { RunVipsThumbnail(these, out); }, {}});
        const bool magick = haveMagick && set.withMagick;
        if (magick)
            sides.push_back({[&these, &out] {
                                 int i = 0;
                                 for (const QString &file : these)
                                     RunProgram(QStringLiteral("/usr/bin/convert"),
                                                {file, QStringLiteral("-thumbnail"), QStringLiteral("100x100"),
                                                 out + QStringLiteral("/im-%1.png").arg(i++)});
                             },
                             {}});
        const std::vector<SideResult> results = AlternateSides(runs, sides);
        const QString what = QStringLiteral("%1 %2photographs").arg(these.size()).arg(set.kind.isEmpty() ? QString() : set.kind + QLatin1Char(' '));
        const double n = double(these.size());
        QString summary = QStringLiteral("thumbnails of %1 (medians): ours %2 s (%3/s)")
                              .arg(what)
                              .arg(results[0].seconds.median, 0, 'f', 3)
                              .arg(n / results[0].seconds.median, 0, 'f', 1);
        size_t next = 1;
        if (haveVips) {
            const SideResult vips = results[next++];
            summary += QStringLiteral(", vipsthumbnail %1 s (%2/s)")
                           .arg(vips.seconds.median, 0, 'f', 3)
                           .arg(n / vips.seconds.median, 0, 'f', 1);
            rows.push_back([what, ours = results[0], vips] {
                PrintComparison(QStringLiteral("thumbnails of %1 vs vipsthumbnail").arg(what), {ours, vips},
                                {BenchTarget::AtLeast, 2.0, QStringLiteral(">= 2.00")});
            });
        }
        if (magick) {
            const SideResult convert = results[next++];
            summary += QStringLiteral(", convert %1 s (%2/s)")
                           .arg(convert.seconds.median, 0, 'f', 3)
                           .arg(n / convert.seconds.median, 0, 'f', 1);
            rows.push_back([what, ours = results[0], convert] {
                PrintComparison(QStringLiteral("thumbnails of %1 vs convert -thumbnail").arg(what), {ours, convert},
                                {BenchTarget::AtLeast, 5.0, QStringLiteral(">= 5.00")});
            });
        }
        std::printf("%s\n", qPrintable(summary));
    }

    // Quality, untimed: a reduced and partial decode must stay close to the
    // whole picture.
    double lowest = 99.0;
    QString lowestFile;
    for (const QString &file : files) {
        const double db = thumbnailPsnr(file);
        if (db < lowest) {
            lowest = db;
            lowestFile = QFileInfo(file).fileName();
        }
    }
    std::printf("thumbnails: PSNR against a whole decode scaled smoothly: lowest %.1f dB (%s), target >= 35 dB: %s\n",
                lowest, qPrintable(lowestFile), lowest >= 35.0 ? "met" : "missed");
    for (const auto &row : rows)
        row();
    QDir(out).removeRecursively();
    return 0;
}
