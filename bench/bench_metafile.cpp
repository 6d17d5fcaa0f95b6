// Cost of one metafile thumbnail (100 x 100) through the helper process,
// per file of the shared corpus: a small WMF, every WMF and every EMF, and
// the bare cost of starting the helper (on a file it refuses at once).
// Peer: ImageMagick's convert -thumbnail on the same file (one process per
// file, its WMF reader is libwmf too), in alternating repetitions
// (VELMORO_BENCH_RUNS each after a warm-up). Target: a small WMF well under
// 0.1 s. Last, the helper's two WMF renderers (its own player and libwmf)
// against each other on every corpus WMF both draw.
#include "BenchSupport.h"

#include "app/AppError.h"
#include "imaging/MetafileRenderer.h"
#include "imaging/modGDIPlusResize.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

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
    const int runs = BenchRepetitions();
    const QString corpus = corpusFolder();
    const QString smallFile = corpus + QStringLiteral("/wmf/lo-TestRoundRect.wmf");
    if (!QFile::exists(smallFile)) {
        std::fprintf(stderr, "metafiles: no corpus in %s\n", qPrintable(corpus));
        return 1;
    }
    std::printf("metafiles: helper %s, %d repetitions after a warm-up\n", qPrintable(MetafileRenderer::helperPath()), runs);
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
    const SideResult start = MeasureRepeated(runs, [&] {
        try {
            MetafileRenderer::render(notMetafile, QSize(1, 1), 4);
        } catch (const AppError &) {
        }
    });
    std::printf("metafiles: helper start and refusal %s\n", qPrintable(FormatSpread(start.seconds)));
    PrintAlone(QStringLiteral("metafile helper start and refusal"), start, {BenchTarget::Report, 0, QStringLiteral("(report)")});

    const QString peerOut = out + QStringLiteral("/im.png");
    auto convertSmall = [&] {
        RunProgram(QStringLiteral("/usr/bin/convert"),
                   {smallFile, QStringLiteral("-thumbnail"), QStringLiteral("100x100"), peerOut});
    };
    // convert is the peer only where it reads the file: tried once, untimed.
    bool convertReads = false;
    if (haveConvert) {
        QFile::remove(peerOut);
        ProgramRun tryOnce;
        tryOnce.mustSucceed = false;
        tryOnce.discardOutput = true;
        RunProgram(QStringLiteral("/usr/bin/convert"),
                   {smallFile, QStringLiteral("-thumbnail"), QStringLiteral("100x100"), peerOut}, tryOnce);
        convertReads = QFile::exists(peerOut);
    }
    const BenchTarget smallTarget{BenchTarget::OursBelow, 0.1, QStringLiteral("< 100 ms")};
    const QString smallFigure = QStringLiteral("small WMF thumbnail through the helper (peer: convert)");
    if (convertReads) {
        const Comparison smallResult = CompareAlternating(runs, [&] { thumbnail(smallFile); }, convertSmall);
        PrintComparison(smallFigure, smallResult, smallTarget);
    } else {
        std::printf("metafiles: no convert that reads WMF; the small WMF has no peer\n");
        PrintAlone(smallFigure, MeasureRepeated(runs, [&] { thumbnail(smallFile); }), smallTarget);
    }

    // Each file's median over its repetitions; the row shows the median file
    // with the fastest and the slowest, and the largest peak memory.
    for (const char *folder : {"wmf", "emf"}) {
        const QDir dir(corpus + QLatin1Char('/') + QLatin1String(folder));
        std::vector<double> each;
        long long peakKb = 0;
        for (const QString &name : dir.entryList(QDir::Files)) {
            const QString file = dir.filePath(name);
            const SideResult one = MeasureRepeated(runs, [&] { thumbnail(file); });
            each.push_back(one.seconds.median);
            peakKb = std::max(peakKb, one.peakRssKb);
            std::printf("metafiles: %-55s %s\n", qPrintable(name), qPrintable(FormatSpread(one.seconds)));
        }
        if (each.empty())
            continue;
        SideResult files;
        files.seconds = SpreadOf(each);
        files.peakRssKb = peakKb;
        PrintAlone(QStringLiteral("%1 thumbnails via the helper, %2 files (median [fastest..slowest])")
                       .arg(QString::fromLatin1(folder).toUpper())
                       .arg(each.size()),
                   files, {BenchTarget::Report, 0, QStringLiteral("median < 1000 ms")});
    }
    // The two ways the helper draws a WMF, side by side on each corpus WMF
    // both can draw (the player needs a placeable header or a window
    // extent): the WMF player alone (ours) against libwmf alone (peer), as
    // VELMORO_WMF_RENDERER picks them. The helper uses libwmf first and the
    // player where libwmf refuses or finds nothing to draw.
    {
        const QDir dir(corpus + QStringLiteral("/wmf"));
        std::vector<double> playerEach;
        std::vector<double> libwmfEach;
        long long playerPeak = 0;
        long long libwmfPeak = 0;
        for (const QString &name : dir.entryList(QDir::Files)) {
            const QString file = dir.filePath(name);
            qputenv("VELMORO_WMF_RENDERER", "player");
            bool playerDraws = true;
            bool libwmfDraws = true;
            try {
                MetafileRenderer::render(file, QSize(100, 100), qint64(1) << 26);
            } catch (const AppError &) {
                playerDraws = false;
            }
            qputenv("VELMORO_WMF_RENDERER", "libwmf");
            try {
                MetafileRenderer::render(file, QSize(100, 100), qint64(1) << 26);
            } catch (const AppError &) {
                libwmfDraws = false;
            }
            qunsetenv("VELMORO_WMF_RENDERER");
            if (!playerDraws || !libwmfDraws) {
                std::printf("metafiles: %-45s drawn by %s only\n", qPrintable(name),
                            playerDraws ? "the player" : libwmfDraws ? "libwmf" : "neither");
                continue;
            }
            auto drawWith = [&file](const char *renderer) {
                qputenv("VELMORO_WMF_RENDERER", renderer);
                try {
                    MetafileRenderer::render(file, QSize(100, 100), qint64(1) << 26);
                } catch (const AppError &) {
                }
                qunsetenv("VELMORO_WMF_RENDERER");
            };
            const Comparison one = CompareAlternating(runs, [&] { drawWith("player"); }, [&] { drawWith("libwmf"); });
            playerEach.push_back(one.ours.seconds.median);
            libwmfEach.push_back(one.peer.seconds.median);
            playerPeak = std::max(playerPeak, one.ours.peakRssKb);
            libwmfPeak = std::max(libwmfPeak, one.peer.peakRssKb);
            std::printf("metafiles: %-45s player %s, libwmf %s\n", qPrintable(name),
                        qPrintable(FormatSpread(one.ours.seconds)), qPrintable(FormatSpread(one.peer.seconds)));
        }
        if (!playerEach.empty()) {
            Comparison files;
            files.ours.seconds = SpreadOf(playerEach);
            files.ours.peakRssKb = playerPeak;
            files.peer.seconds = SpreadOf(libwmfEach);
            files.peer.peakRssKb = libwmfPeak;
            PrintComparison(QStringLiteral("WMF thumbnail by the WMF player alone, %1 files (peer: libwmf alone)")
                                .arg(playerEach.size()),
                            files, {BenchTarget::Report, 0, QStringLiteral("(report)")});
        }
    }
    QDir(out).removeRecursively();
    return 0;
}
