// A Thumbnails-view listing at growing sizes: catalogs of 80, 500 and 5,000
// distinct photographs (VELMORO_BENCH_THUMBS_SIZES overrides the list) made
// from the shared corpus's photographs, each made distinct by a counter
// written after its end marker, listed in the main window under the
// offscreen platform. For each size it reports:
//  - the time from the click to the first screenful of rows in the list;
//  - the time per row: that of the last row less that of the first,
//    divided by the rows less one;
// and two targets: the time per row at the largest size at most 1.2 times
// that at the smallest (the cost of a row does not grow with the list), and
// the time per row at most 1.3 times the decoding CPU time of one picture
// divided by QThread::idealThreadCount() (the window keeps its workers
// busy), that decoding time measured on the same photographs in this run.
// Each size is listed VELMORO_BENCH_RUNS times after a warm-up.
#include "BenchSupport.h"

#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/ImportFile.h"
#include "catalog/clsCRC.h"
#include "imaging/modGDIPlusResize.h"
#include "tests/ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QListView>
#include <QTemporaryFile>
#include <QThread>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

QString g_folder;

// A program folder on the catalog, in Thumbnails view, compaction off.
QString programFolder(const QString &name, const QString &catalog)
{
    const QString folder = g_folder + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    CatalogSchema::createEmptyCatalog(folder + QStringLiteral("/shell"));
    const QString ini = folder + QStringLiteral("/Config.ini");
    WriteBenchSetting(ini, QStringLiteral("ListView"), QStringLiteral("0"));
    WriteBenchSetting(ini, QStringLiteral("AutoCompact"), QStringLiteral("False"));
    // Every listing decodes, as a first listing does: the thumbnail cache
    // would turn the repetitions into relistings.
    WriteBenchSetting(ini, QStringLiteral("CacheThumbnails"), QStringLiteral("False"));
    WriteBenchSetting(ini, QStringLiteral("Database"), catalog);
    return folder;
}

// The photograph i of a catalog: corpus photograph i modulo their number
// with the counter i after its end marker (decoders stop at the marker, so
// every copy draws as its original; the bytes, and so the checksums, differ).
QByteArray distinctPhotograph(const QList<QByteArray> &photographs, int i)
{
    QByteArray bytes = photographs[i % photographs.size()];
    bytes += QByteArray::number(i);
    return bytes;
}

// A catalog of records distinct photographs in category "bench", written
// straight into the file (setup, not measured), kept for later runs.
QString photographCatalog(const QList<QByteArray> &photographs, const QList<QSize> &sizes, int records)
{
    const QString path = g_folder + QStringLiteral("/photographs-%1.mdb").arg(records);
    const QString done = path + QStringLiteral(".complete");
    if (QFile::exists(done))
        return path;
    QFile::remove(path);
    std::printf("thumbsview: building a catalog of %d photographs...\n", records);
    std::fflush(stdout);
    CatalogSchema::createEmptyCatalog(path);
    auto db = Database::OpenDatabase(path);
    db->execute("PRAGMA synchronous = OFF;");
    db->execute("BEGIN;");
    sqlite3_stmt *meta = nullptr, *bin = nullptr;
    sqlite3_prepare_v2(db->handle(),
                       "INSERT INTO images (title, crc, size, width, height, type, category)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, 'jpg', 'bench');",
                       -1, &meta, nullptr);
    sqlite3_prepare_v2(db->handle(), "INSERT INTO images_bin (id, BinData) VALUES (?1, ?2);", -1, &bin, nullptr);
    clsCRC crc;
    for (int i = 0; i < records; ++i) {
        const QByteArray bytes = distinctPhotograph(photographs, i);
        const QSize size = sizes[i % sizes.size()];
        const QByteArray title = QStringLiteral("photo%1.jpg").arg(i, 5, 10, QLatin1Char('0')).toUtf8();
        const QByteArray checksum = ChecksumText(crc.CalculateBytes(bytes)).toUtf8();
        sqlite3_bind_text(meta, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(meta, 2, checksum.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(meta, 3, bytes.size());
        sqlite3_bind_double(meta, 4, size.width());
        sqlite3_bind_double(meta, 5, size.height());
        if (sqlite3_step(meta) != SQLITE_DONE) {
            std::fprintf(stderr, "thumbsview: cannot build the catalog: %s\n", sqlite3_errmsg(db->handle()));
            std::exit(1);
        }
        sqlite3_reset(meta);
        sqlite3_bind_int64(bin, 1, sqlite3_last_insert_rowid(db->handle()));
        sqlite3_bind_blob(bin, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(bin) != SQLITE_DONE) {
            std::fprintf(stderr, "thumbsview: cannot build the catalog: %s\n", sqlite3_errmsg(db->handle()));
            std::exit(1);
        }
        sqlite3_reset(bin);
    }
    sqlite3_finalize(meta);
    sqlite3_finalize(bin);
    db->execute("COMMIT;");
    db->Close();
    QFile(done).open(QIODevice::WriteOnly);
    return path;
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double threadCpuSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The CPU time one thread spends decoding a 100 x 100 thumbnail of each of
// the photographs, as a listing's workers do, per picture: median of runs
// passes over them all.
TimeSpread decodeCpuPerPicture(const QList<QByteArray> &photographs, int runs)
{
    QStringList files;
    std::vector<std::unique_ptr<QTemporaryFile>> keep;
    for (int i = 0; i < photographs.size(); ++i) {
        auto file = std::make_unique<QTemporaryFile>(g_folder + QStringLiteral("/decode-XXXXXX.jpg"));
        file->open();
        file->write(distinctPhotograph(photographs, i));
        file->close();
        files << file->fileName();
        keep.push_back(std::move(file));
    }
    std::vector<double> samples;
    for (int run = 0; run <= runs; ++run) {
        const double start = threadCpuSeconds();
        for (const QString &file : files) {
            int width = 100, height = 100;
            const QImage thumbnail = LoadThumbnail(file, width, height, 0xFFFFFF, true);
            if (thumbnail.isNull())
                std::fprintf(stderr, "thumbsview: %s did not decode\n", qPrintable(file));
        }
        if (run > 0) // the first pass warms up
            samples.push_back((threadCpuSeconds() - start) / files.size());
    }
    return SpreadOf(samples);
}

// One listing's figures.
struct ListingTimes
{
    double firstScreenful = 0; // click to the first screenful of rows
    double perRow = 0;         // (last row - first row) / (rows - 1)
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_folder = BenchDataFolder() + QStringLiteral("/thumbsview");
    QDir().mkpath(g_folder);
    const QString corpus = QString::fromLocal8Bit(VELMORO_CORPUS) + QStringLiteral("/jpeg");
    QList<QByteArray> photographs;
    QList<QSize> sizes;
    for (const QString &name : QDir(corpus).entryList(QDir::Files)) {
        photographs << ReadWholeFile(QDir(corpus).filePath(name));
        sizes << QImageReader(QDir(corpus).filePath(name)).size();
    }
    if (photographs.isEmpty()) {
        std::fprintf(stderr, "thumbsview: no photographs in %s\n", qPrintable(corpus));
        return 1;
    }
    QList<int> counts{80, 500, 5000};
    const QByteArray asked = qgetenv("VELMORO_BENCH_THUMBS_SIZES");
    if (!asked.isEmpty()) {
        counts.clear();
        for (const QByteArray &part : asked.split(','))
            counts << part.toInt();
    }
    const int runs = BenchRepetitions();
    const int cores = QThread::idealThreadCount();
    std::printf("thumbsview: %d cores (QThread::idealThreadCount), %d photographs of the corpus, %d runs each\n", cores,
                int(photographs.size()), runs);

    const TimeSpread decode = decodeCpuPerPicture(photographs, runs);
    std::printf("thumbsview: decoding CPU time per picture %s, divided by %d cores %.3f ms\n",
                qPrintable(FormatSpread(decode)), cores, decode.median / cores * 1000);

    ScriptedPrompts prompts;
    prompts.messageAnswers.clear();
    std::vector<TimeSpread> perRowOf;
    for (const int count : counts) {
        const QString catalog = photographCatalog(photographs, sizes, count);
        frmMain window(AppPaths(programFolder(QStringLiteral("program"), catalog)), prompts);
        window.resize(800, 600);
        window.show();
        auto *items = window.findChild<ItemListView *>(QStringLiteral("ListView1"));
        QElapsedTimer clock;
        std::vector<double> rowTimes;
        QObject::connect(items->model(), &QAbstractItemModel::rowsInserted, &window,
                         [&](const QModelIndex &, int first, int last) {
                             for (int r = first; r <= last; ++r)
                                 rowTimes.push_back(clock.nsecsElapsed() / 1e9);
                         });
        std::vector<double> firsts, perRows, windowCpu, workersCpu;
        for (int run = 0; run <= runs; ++run) {
            rowTimes.clear();
            rowTimes.reserve(size_t(count));
            window.bCancel = false;
            clock.start();
            const double cpuBefore = threadCpuSeconds();
            const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            window.loadtitles();
            const double cpuPerRow = (threadCpuSeconds() - cpuBefore) / count;
            const double othersPerRow = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) / count - cpuPerRow;
            if (int(rowTimes.size()) != count) {
                std::fprintf(stderr, "thumbsview: %d of %d rows listed\n", int(rowTimes.size()), count);
                return 1;
            }
            // A screenful: the rows whose cells fit the list's viewport.
            auto *view = items->listView();
            const QRect cell = view->visualRect(view->model()->index(0, 0));
            const int screenful = cell.isValid() && cell.width() > 0 && cell.height() > 0
                ? qMax(1, (view->viewport()->width() / cell.width()) * (view->viewport()->height() / cell.height()))
                : 1;
            if (run == 0)
                continue; // warm-up
            firsts.push_back(rowTimes[size_t(qMin(screenful, count) - 1)]);
            windowCpu.push_back(cpuPerRow);
            workersCpu.push_back(othersPerRow);
            perRows.push_back((rowTimes.back() - rowTimes.front()) / qMax(1, count - 1));
        }
        // What one layout of all the rows costs the window's thread: the view
        // lays them all out again after each batch of rows, every 30 ms or so.
        std::vector<double> layouts;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer layout;
            layout.start();
            items->listView()->doItemsLayout();
            layouts.push_back(layout.nsecsElapsed() / 1e9);
        }
        std::printf("thumbsview: %d photographs: one layout of all rows %s\n", count,
                    qPrintable(FormatSpread(SpreadOf(layouts))));
        const TimeSpread first = SpreadOf(firsts);
        const TimeSpread perRow = SpreadOf(perRows);
        perRowOf.push_back(perRow);
        std::printf("thumbsview: %d photographs: first screenful after %s, per row %s; CPU time per row: the window's "
                    "thread %s, the other threads %s\n",
                    count, qPrintable(FormatSpread(first)), qPrintable(FormatSpread(perRow)),
                    qPrintable(FormatSpread(SpreadOf(windowCpu))), qPrintable(FormatSpread(SpreadOf(workersCpu))));
        SideResult firstSide;
        firstSide.seconds = first;
        PrintAlone(QStringLiteral("Thumbnails listing of %1 photographs, first screenful (%2 cores)").arg(count).arg(cores),
                   firstSide, {BenchTarget::OursBelow, 1.0, QStringLiteral("< 1 s")});
        SideResult rowSide;
        rowSide.seconds = perRow;
        const double busyTarget = 1.3 * decode.median / cores;
        PrintAlone(QStringLiteral("Thumbnails listing of %1 photographs, per row (%2 cores; target 1.3 x decode CPU %3 ms / cores)")
                       .arg(count)
                       .arg(cores)
                       .arg(decode.median * 1000, 0, 'f', 2),
                   rowSide,
                   {BenchTarget::OursBelow, busyTarget,
                    QStringLiteral("< %1 ms").arg(busyTarget * 1000, 0, 'f', 3)});
    }
    if (perRowOf.size() >= 2) {
        // The growth of the cost of a row: the largest size against the
        // smallest, as a comparison whose "peer" is the smallest listing.
        Comparison growth;
        growth.ours.seconds = perRowOf.back();
        growth.peer.seconds = perRowOf.front();
        PrintComparison(QStringLiteral("Thumbnails listing, per row at %1 against %2 photographs").arg(counts.back()).arg(counts.front()),
                        growth, {BenchTarget::AtLeast, 1 / 1.2, QStringLiteral("ratio >= 0.83 (<= 1.2x)")});
    }
    return 0;
}
