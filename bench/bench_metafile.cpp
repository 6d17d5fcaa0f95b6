// Cost of one metafile thumbnail (100 x 100) through the helper process,
// per file of the shared corpus: a small WMF, every WMF and every EMF, and
// the bare cost of starting the helper (on a file it refuses at once).
// Peer: ImageMagick's convert -thumbnail on the same file (one process per
// file, its WMF reader is libwmf too). Target: a small WMF well under 0.1 s.
#include "BenchSupport.h"

#include "app/AppError.h"
#include "imaging/MetafileRenderer.h"
#include "imaging/modGDIPlusResize.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

QString corpusFolder()
{
    const QByteArray fromEnvironment = qgetenv("VELMORO_CORPUS");
    return QString::fromLocal8Bit(fromEnvironment.isEmpty() ? QByteArray(VELMORO_CORPUS) : fromEnvironment);
}

void thumbnail(const QString &file)
{
    int width = 100;
    int height = 100;
    try {
        LoadThumbnail(file, width, height, 0xFFFFFF, true);
    } catch (const AppError &) {
        // a file the libraries refuse costs its refusal
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("VELMORO_METAFILE_HELPER"))
        qputenv("VELMORO_METAFILE_HELPER", VELMORO_METAFILE_HELPER_BUILT);
    const int runs = int(EnvNumber("VELMORO_BENCH_RUNS", 5));
    const QString corpus = corpusFolder();
    const QString small = corpus + QStringLiteral("/wmf/lo-TestRoundRect.wmf");
    if (!QFile::exists(small)) {
        std::fprintf(stderr, "metafiles: no corpus in %s\n", qPrintable(corpus));
        return 1;
    }
    std::printf("metafiles: helper %s, %d runs, medians\n", qPrintable(MetafileRenderer::helperPath()), runs);
    const QString out = BenchDataFolder() + QStringLiteral("/metafiles");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const bool haveConvert = QFile::exists(QStringLiteral("/usr/bin/convert"));

    // The helper started on a file that is no metafile (it refuses it after
    // reading its header): what one process costs before any drawing.
    const QString notMetafile = out + QStringLiteral("/not-a-metafile.wmf");
    QFile note(notMetafile);
    if (!note.open(QIODevice::WriteOnly) || note.write("not a metafile") < 0)
        return 1;
    note.close();
    const double start = MedianSeconds(runs, [&] {
        try {
            MetafileRenderer::render(notMetafile, QSize(1, 1), 4);
        } catch (const AppError &) {
        }
    });
    std::printf("metafiles: helper start and refusal %.1f ms\n", start * 1000);

    auto peer = [&](const QString &file) {
        return MedianSeconds(runs, [&] {
            RunProgram(QStringLiteral("/usr/bin/convert"),
                       {file, QStringLiteral("-thumbnail"), QStringLiteral("100x100"), out + QStringLiteral("/im.png")});
        });
    };

    const double ours = MedianSeconds(runs, [&] { thumbnail(small); });
    double convert = 0;
    if (haveConvert) {
        try {
            convert = peer(small);
        } catch (...) {
            convert = 0;
        }
    }
    std::printf("metafiles: small WMF (%lld bytes) ours %.1f ms, convert %.1f ms\n", QFileInfo(small).size(),
                ours * 1000, convert * 1000);
    PrintResult(QStringLiteral("small WMF thumbnail through the helper, ms"), QString::number(ours * 1000, 'f', 1),
                convert > 0 ? QString::number(convert * 1000, 'f', 1) : QStringLiteral("-"),
                convert > 0 ? ours / convert : 0.0, QStringLiteral("< 100 ms"));

    for (const char *folder : {"wmf", "emf"}) {
        const QDir dir(corpus + QLatin1Char('/') + QLatin1String(folder));
        QList<double> each;
        for (const QString &name : dir.entryList(QDir::Files)) {
            const QString file = dir.filePath(name);
            const double t = MedianSeconds(runs, [&] { thumbnail(file); });
            each << t;
            std::printf("metafiles: %-55s %7.1f ms\n", qPrintable(name), t * 1000);
        }
        if (each.isEmpty())
            continue;
        std::sort(each.begin(), each.end());
        const double median = each[each.size() / 2];
        std::printf("metafiles: %s, %lld files: median %.1f ms, slowest %.1f ms\n", folder, qint64(each.size()),
                    median * 1000, each.last() * 1000);
        PrintResult(QStringLiteral("%1 thumbnail through the helper, median ms").arg(QString::fromLatin1(folder).toUpper()),
                    QString::number(median * 1000, 'f', 1), QStringLiteral("-"), 0.0, QStringLiteral("< 1000 ms"));
    }
    QDir(out).removeRecursively();
    return 0;
}
