// The program at 100,000 pictures. On the shared catalog of 100,000 records
// of 200 KB (SharedBulkCatalog, opened as it is and never written; its
// length and time of change are compared before and after):
//  - start-up to the window shown: the velmoro-view process, a copy of the
//    build's in a program folder whose Config.ini names the catalog, run
//    with --quit-after-start (it shows the window, then closes it at its
//    first turn of the event loop, AutoCompact off) from its start to its
//    end: an upper bound of the time to the window shown (target < 1 s);
//  - the category list (loadcat) against sqlite3 listing the categories;
//  - a Details listing of all records against sqlite3 printing the same
//    columns to a pipe that discards them (target: within 3x), and the
//    memory each listed row adds to the process (the heap in use after the
//    listing less before, per row; the resident sizes are printed beside).
// The shared catalog's pictures are runs of zero bytes, which draw nothing,
// and no category of it holds 10,000, so the Thumbnails figures use a
// catalog of their own: 10,000 distinct photographs in one category (the
// corpus's photographs drawn again at 2048 pixels across, about 500 KB
// each, VELMORO_BENCH_BIG_PHOTO_PIXELS says otherwise; the corpus's own,
// up to 6.7 MB, would need 14 GB; made distinct by a counter after the end
// marker, so that no two share a kept thumbnail), 100 x 100
// thumbnails at a pixel ratio of 1 (offscreen platform):
//  - the first listing, the thumbnail cache emptied before each run, and
//    the listing again in a fresh window with the cache as the last one
//    left it: time to the first screenful and to the last row; target: the
//    relisting to the last row at least 20 times as fast (the first listing
//    is the relisting's "peer", each in turn);
//  - the memory each listed thumbnail holds (target 16 KB), and what each
//    row adds to the heap in use; the CPU time the window's thread spends
//    per row is printed beside (what the relisting cannot save).
// Closing the window with AutoCompact (CatalogEngine::compactAtClose) with
// 0.1 % of the file free: on a copy of the shared catalog (copied sparse:
// its pictures' pages are mostly holes, about a quarter of its 21 GB on the
// disk) with every 1,000th record deleted, as earlier builds made it
// (auto_vacuum NONE; target < 1 s). Copying it takes about a minute;
// removing it again can take many (the file system gives back each of its
// 1.3 million pieces, which on a disk that is told of freed blocks, as this
// machine's, is one request each). Closing at 10 % free would rewrite that
// copy whole, which needs its 19 GB again on a disk shared with others, so
// 10 % (and 0.1 % and 1 % on a file set to give pages back in place) are
// measured on catalogs of 10,000 pictures of 200 KB (2 GB, the size closing
// was first measured at), each run on a fresh copy: as earlier builds made it (NONE: rewritten at 10 %),
// and as a full compaction or another program leaves it (INCREMENTAL:
// given back in place); 1 % of that file is about the free bytes of 0.1 %
// of the shared one, which is the work a close of that one would have.
// VELMORO_BENCH_RUNS repetitions of each after a warm-up
// (VELMORO_BENCH_CLOSE_RUNS, default 3, for the closes on fresh copies).
// Every file made is removed at the end. VELMORO_BENCH_BIG_PARTS chooses
// parts (startup, details, bulkclose, thumbnails, closing).
#include "BenchSupport.h"

#include "app/AppPaths.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportFile.h"
#include "catalog/clsCRC.h"
#include "tests/ScriptedPrompts.h"
#include "ui/main/CategoryList.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QListView>

#include <sqlite3.h>

#include <malloc.h>
#include <sys/stat.h>
#include <ctime>

#include <cstdio>
#include <memory>

namespace {

QString g_folder;

// The resident size of this process now, in KiB.
long long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The heap this process has in use now (malloc's), in KiB: unlike the
// resident size it drops when memory is freed, so the growth of a listing
// is not hidden by memory an earlier one freed and the allocator kept.
long long heapInUseKb()
{
    const struct mallinfo2 info = mallinfo2();
    return (long long)((info.uordblks + info.hblkhd) / 1024);
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A program folder (template, settings naming the catalog, the view).
QString programFolder(const QString &name, const QString &catalog, int viewMode)
{
    const QString folder = g_folder + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    CatalogSchema::createEmptyCatalog(folder + QStringLiteral("/shell"));
    const QString ini = folder + QStringLiteral("/Config.ini");
    WriteBenchSetting(ini, QStringLiteral("ListView"), QString::number(viewMode));
    WriteBenchSetting(ini, QStringLiteral("AutoCompact"), QStringLiteral("False"));
    WriteBenchSetting(ini, QStringLiteral("ThumbWidth"), QStringLiteral("100"));
    WriteBenchSetting(ini, QStringLiteral("ThumbHeight"), QStringLiteral("100"));
    WriteBenchSetting(ini, QStringLiteral("Database"), catalog);
    return folder;
}

void fail(const char *what, sqlite3 *db)
{
    std::fprintf(stderr, "bigcatalog: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

// A catalog of records distinct photographs in category "bench", straight
// into the file (setup, not measured); incremental: set to give pages back
// in place, as a full compaction leaves it.
void buildPhotographCatalog(const QString &path, const QList<QByteArray> &photographs, const QList<QSize> &sizes,
                            int records, bool incremental)
{
    QFile::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        fail("cannot make the catalog", db);
    // The page size first: the auto_vacuum pragma makes the file's header.
    const QByteArray schema = (incremental ? QByteArrayLiteral("PRAGMA page_size = 16384; PRAGMA auto_vacuum = INCREMENTAL;\n")
                                           : QByteArray())
        + CatalogSchema::createStatements() + "PRAGMA synchronous = OFF; BEGIN;";
    if (sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot make the catalog", db);
    sqlite3_stmt *meta = nullptr, *bin = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO images (title, crc, size, width, height, type, category)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, 'jpg', 'bench');",
                       -1, &meta, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO images_bin (id, BinData) VALUES (?1, ?2);", -1, &bin, nullptr);
    clsCRC crc;
    for (int i = 0; i < records; ++i) {
        QByteArray bytes = photographs[i % photographs.size()];
        bytes += QByteArray::number(i); // after the end marker: draws as its original
        const QSize size = sizes[i % sizes.size()];
        const QByteArray title = QStringLiteral("photo%1.jpg").arg(i, 5, 10, QLatin1Char('0')).toUtf8();
        const QByteArray checksum = ChecksumText(crc.CalculateBytes(bytes)).toUtf8();
        sqlite3_bind_text(meta, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(meta, 2, checksum.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(meta, 3, bytes.size());
        sqlite3_bind_double(meta, 4, size.width());
        sqlite3_bind_double(meta, 5, size.height());
        if (sqlite3_step(meta) != SQLITE_DONE)
            fail("cannot build the catalog", db);
        sqlite3_reset(meta);
        sqlite3_bind_int64(bin, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_blob(bin, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(bin) != SQLITE_DONE)
            fail("cannot build the catalog", db);
        sqlite3_reset(bin);
    }
    sqlite3_finalize(meta);
    sqlite3_finalize(bin);
    if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot build the catalog", db);
    sqlite3_close(db);
}

// A catalog of records pictures of bytesEach bytes (one pattern, each made
// distinct by its counter; the closes read no picture), as
// buildPhotographCatalog.
void buildBulk(const QString &path, int records, int bytesEach, bool incremental)
{
    QList<QByteArray> one;
    QByteArray bytes(bytesEach, Qt::Uninitialized);
    for (int i = 0; i < bytesEach; ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xff);
    one << bytes;
    buildPhotographCatalog(path, one, {QSize(640, 480)}, records, incremental);
}

// Deletes every nth record of the catalog (its bytes go with it), as
// another program would: setup.
void deleteEvery(const QString &path, int n)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("cannot open the copy", db);
    const QByteArray sql = "DELETE FROM images WHERE id % " + QByteArray::number(n) + " = 0;";
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot delete", db);
    sqlite3_close(db);
}

QString freeShare(const QString &path)
{
    const Database::Pages pages = Database::OpenDatabase(path)->pageCounts();
    return QStringLiteral("%1 of %2 pages free (%3 %)")
        .arg(pages.free)
        .arg(pages.total)
        .arg(100.0 * double(pages.free) / double(qMax<qint64>(1, pages.total)), 0, 'f', 2);
}

// One listing's times: to the first screenful of rows, and to the last.
struct Listed
{
    double screenful = 0;
    double last = 0;
    double windowCpu = 0; // CPU time of the window's thread
    int rows = 0;
};

// Lists entry row of the category list (0 "All images", 1 the first
// category) as choosing it does, or again when it is chosen already, and
// answers the times from the choice on.
Listed listRow(frmMain &window, int row)
{
    auto *categories = window.findChild<CategoryList *>(QStringLiteral("List1"));
    auto *items = window.findChild<ItemListView *>(QStringLiteral("ListView1"));
    QElapsedTimer clock;
    std::vector<double> rowTimes;
    const QMetaObject::Connection counting = QObject::connect(
        items->model(), &QAbstractItemModel::rowsInserted, &window, [&](const QModelIndex &, int first, int last) {
            for (int r = first; r <= last; ++r)
                rowTimes.push_back(clock.nsecsElapsed() / 1e9);
        });
    window.bCancel = false;
    const double cpuBefore = threadCpuSeconds();
    clock.start();
    if (categories && categories->currentRow() != row && row < categories->count()) {
        categories->setCurrentRow(row); // lists it, as a click does
    } else {
        window.loadtitles();
    }
    Listed listed;
    listed.last = clock.nsecsElapsed() / 1e9;
    listed.windowCpu = threadCpuSeconds() - cpuBefore;
    QObject::disconnect(counting);
    listed.rows = int(rowTimes.size());
    // The screenful is the Thumbnails view's: asking the hidden icon view of
    // a Details listing for a cell would lay out every row there (100,000
    // texts shaped), which is no cost of the listing, and it would count in
    // the time the comparison takes.
    if (items->viewMode() != ItemListView::Thumbnails)
        return listed;
    auto *view = items->listView();
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    const int screenful = cell.isValid() && cell.width() > 0 && cell.height() > 0
        ? qMax(1, (view->viewport()->width() / cell.width()) * (view->viewport()->height() / cell.height()))
        : 1;
    if (!rowTimes.empty())
        listed.screenful = rowTimes[size_t(qMin<qsizetype>(screenful, qsizetype(rowTimes.size())) - 1)];
    return listed;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_folder = BenchDataFolder() + QStringLiteral("/bigcatalog");
    QDir(g_folder).removeRecursively();
    QDir().mkpath(g_folder);
    // The thumbnail cache of every window of this run lies here.
    const QString cacheHome = g_folder + QStringLiteral("/cache");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
    QApplication app(argc, argv);
    const int runs = BenchRepetitions();
    const int closeRuns = int(qMax(1LL, EnvNumber("VELMORO_BENCH_CLOSE_RUNS", 3)));
    ScriptedPrompts prompts;
    prompts.messageAnswers.clear();

    const QString bulk = SharedBulkCatalog();
    const QFileInfo bulkBefore(bulk);
    const qint64 bulkLength = bulkBefore.size();
    const QDateTime bulkChanged = bulkBefore.lastModified();
    const int bulkRecords = int(EnvNumber("VELMORO_BENCH_LISTING_RECORDS", 100000));
    std::printf("bigcatalog: %d records, %.1f GB, %s; machine shared with other builds\n", bulkRecords,
                bulkLength / 1e9, qPrintable(freeShare(bulk)));
    std::fflush(stdout);

    // The parts to run: VELMORO_BENCH_BIG_PARTS, a list of startup, details,
    // bulkclose, thumbnails and closing; all of them unless it says.
    const QByteArray parts = qgetenv("VELMORO_BENCH_BIG_PARTS");
    auto part = [&](const char *name) { return parts.isEmpty() || parts.split(',').contains(QByteArray(name)); };

    // ---- Start-up to the window shown ------------------------------------
    if (part("startup")) {
        const QString folder = programFolder(QStringLiteral("startup"), bulk, ItemListView::Details);
        const QString program = folder + QStringLiteral("/velmoro-view");
        if (!QFile::copy(QStringLiteral(VELMORO_VIEW), program)) {
            std::fprintf(stderr, "bigcatalog: cannot copy %s\n", VELMORO_VIEW);
            return 1;
        }
        QFile::setPermissions(program, QFile::permissions(QStringLiteral(VELMORO_VIEW)));
        const SideResult started = MeasureRepeated(runs, [&] {
            RunProgram(program, {QStringLiteral("--quit-after-start")}, ProgramRun{true, {}, true});
        });
        PrintAlone(QStringLiteral("start-up to the window shown (and closed), %1 pictures").arg(bulkRecords), started,
                   {BenchTarget::OursBelow, 1.0, QStringLiteral("< 1 s")});
    }

    // ---- The category list and the Details listing -------------------------
    if (part("details")) {
        const QString folder = programFolder(QStringLiteral("details"), bulk, ItemListView::Details);
        auto window = std::make_unique<frmMain>(AppPaths(folder), prompts);
        window->resize(800, 600);
        window->show();
        QCoreApplication::processEvents();
        ProgramRun quiet;
        quiet.discardOutput = true;
        const Comparison categories = CompareAlternating(
            runs, [&] { window->loadcat(); },
            [&] { RunProgram(QStringLiteral("sqlite3"), {bulk, QStringLiteral("SELECT DISTINCT category FROM images;")}, quiet); });
        PrintComparison(QStringLiteral("category list, %1 pictures (peer: sqlite3 SELECT DISTINCT category)").arg(bulkRecords),
                        categories, {BenchTarget::Report, 0, QStringLiteral("(report)")});

        auto *categoryList = window->findChild<CategoryList *>(QStringLiteral("List1"));
        auto listAll = [&] { (void)listRow(*window, 0); }; // "All images"
        auto *items = window->findChild<ItemListView *>(QStringLiteral("ListView1"));
        // The memory a listed row adds: the window listing a category no
        // record has (an entry added for it), then all the records.
        categoryList->addItem(QStringLiteral("no such category"));
        (void)listRow(*window, categoryList->count() - 1);
        const long long emptyKb = residentKb();
        const long long emptyHeapKb = heapInUseKb();
        listAll();
        const int rows = items->rowCount();
        const long long fullKb = residentKb();
        const long long fullHeapKb = heapInUseKb();
        categoryList->takeItem(categoryList->count() - 1);
        const Comparison details = CompareAlternating(runs, listAll, [&] {
            RunProgram(QStringLiteral("sqlite3"),
                       {bulk, QStringLiteral("SELECT title, size, width, height, type FROM images;")}, quiet);
        });
        std::printf("bigcatalog: Details listing of %d rows; resident %lld KiB with no row, %lld KiB with them; heap "
                    "in use %lld KiB and %lld KiB\n",
                    rows, emptyKb, fullKb, emptyHeapKb, fullHeapKb);
        PrintComparison(QStringLiteral("Details listing of all %1 records (peer: sqlite3 select)").arg(rows), details,
                        {BenchTarget::AtLeast, 1.0 / 3.0, QStringLiteral(">= 0.33 (within 3x)")});
        const double perRowKb = rows > 0 ? double(fullHeapKb - emptyHeapKb) / rows : 0;
        PrintResult(QStringLiteral("memory per listed row, Details view, %1 rows (heap in use added)").arg(rows),
                    QStringLiteral("%1 KB").arg(perRowKb, 0, 'f', 2), QStringLiteral("-"), 0,
                    QStringLiteral("(report)"));
    }
    {
        // Opened and read only: the shared catalog must be as it was.
        const QFileInfo after(bulk);
        if (after.size() != bulkLength || after.lastModified() != bulkChanged) {
            std::fprintf(stderr, "bigcatalog: the shared catalog %s changed\n", qPrintable(bulk));
            return 1;
        }
    }

    // ---- Closing at 0.1 % free, 100,000 pictures ---------------------------
    if (part("bulkclose")) {
        const QString copy = g_folder + QStringLiteral("/bulk-copy.mdb");
        std::printf("bigcatalog: copying the shared catalog (sparse)...\n");
        std::fflush(stdout);
        RunProgram(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), bulk, copy});
        deleteEvery(copy, 1000);
        struct stat held {};
        ::stat(QFile::encodeName(copy).constData(), &held);
        std::printf("bigcatalog: copy with %s, %.1f GB on the disk\n", qPrintable(freeShare(copy)),
                    double(held.st_blocks) * 512 / 1e9);
        QDir::setCurrent(g_folder);
        const qint64 lengthBefore = QFileInfo(copy).size();
        // A close here reads the file's header and leaves it as it is, so
        // every run closes the same copy.
        const SideResult closed = MeasureRepeated(runs, [&] { (void)CatalogEngine::compactAtClose(copy, {}); });
        if (QFileInfo(copy).size() != lengthBefore)
            std::printf("bigcatalog: the close changed the copy's length\n");
        PrintAlone(QStringLiteral("closing with AutoCompact, 0.1 % free, %1 pictures (%2 GB, as earlier builds made it)")
                       .arg(bulkRecords)
                       .arg(lengthBefore / 1e9, 0, 'f', 1),
                   closed, {BenchTarget::OursBelow, 1.0, QStringLiteral("< 1 s")});
        QFile::remove(copy);
    }

    // ---- Thumbnails: 10,000 photographs, first listing and relisting -------
    if (part("thumbnails")) {
        const int photoRecords = int(EnvNumber("VELMORO_BENCH_BIG_PHOTOGRAPHS", 10000));
        const int across = int(EnvNumber("VELMORO_BENCH_BIG_PHOTO_PIXELS", 2048));
        const QString corpus = QString::fromLocal8Bit(VELMORO_CORPUS) + QStringLiteral("/jpeg");
        QList<QByteArray> photographs;
        QList<QSize> sizes;
        for (const QString &name : QDir(corpus).entryList(QDir::Files)) {
            QImageReader reader(QDir(corpus).filePath(name));
            QSize size = reader.size();
            size.scale(across, across, Qt::KeepAspectRatio);
            reader.setScaledSize(size);
            const QImage image = reader.read();
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            if (image.isNull() || !image.save(&buffer, "JPEG", 90))
                continue;
            photographs << buffer.data();
            sizes << image.size();
        }
        if (photographs.isEmpty()) {
            std::fprintf(stderr, "bigcatalog: no photographs in %s\n", qPrintable(corpus));
            return 1;
        }
        const QString photoCatalog = g_folder + QStringLiteral("/photographs.mdb");
        std::printf("bigcatalog: building %d photographs from %d of the corpus...\n", photoRecords, int(photographs.size()));
        std::fflush(stdout);
        buildPhotographCatalog(photoCatalog, photographs, sizes, photoRecords, false);
        std::printf("bigcatalog: %.2f GB\n", QFileInfo(photoCatalog).size() / 1e9);
        {
            const QString folder = programFolder(QStringLiteral("thumbs"), photoCatalog, ItemListView::Thumbnails);
            std::unique_ptr<frmMain> window;
            auto freshWindow = [&] {
                window.reset();
                window = std::make_unique<frmMain>(AppPaths(folder), prompts);
                window->resize(800, 600);
                window->show();
                QCoreApplication::processEvents();
            };
            std::vector<double> firstScreens, firstLasts, againScreens, againLasts, firstCpu, againCpu;
            // The first listing finds no thumbnail kept; the relisting, in a
            // fresh window, finds what the listing before it kept.
            auto first = [&] {
                const Listed listed = listRow(*window, 1);
                firstScreens.push_back(listed.screenful);
                firstLasts.push_back(listed.last);
                firstCpu.push_back(listed.windowCpu / qMax(1, listed.rows));
            };
            auto again = [&] {
                const Listed listed = listRow(*window, 1);
                againScreens.push_back(listed.screenful);
                againLasts.push_back(listed.last);
                againCpu.push_back(listed.windowCpu / qMax(1, listed.rows));
            };
            const Comparison relisting = CompareAlternating(runs, again, first, freshWindow, [&] {
                QDir(cacheHome).removeRecursively();
                freshWindow();
            });
            // The warm-up of each side is the first sample: left out.
            auto spread = [](std::vector<double> samples) {
                if (samples.size() > 1)
                    samples.erase(samples.begin());
                SideResult side;
                side.seconds = SpreadOf(samples);
                return side;
            };
            const int rows = window->findChild<ItemListView *>(QStringLiteral("ListView1"))->rowCount();
            qint64 kept = 0;
            for (const QFileInfo &file : QDir(cacheHome + QStringLiteral("/velmoro-view")).entryInfoList(QDir::Files))
                kept += file.size();
            std::printf("bigcatalog: the thumbnail cache holds %.1f MB after the relistings; CPU time of the window's thread "
                        "per row: first listing %s, relisting %s\n",
                        kept / 1e6, qPrintable(FormatSpread(spread(firstCpu).seconds)),
                        qPrintable(FormatSpread(spread(againCpu).seconds)));
            PrintAlone(QStringLiteral("Thumbnails listing of a category of %1 photographs, first time, first screenful").arg(rows),
                       spread(firstScreens), {BenchTarget::Report, 0, QStringLiteral("(report)")});
            PrintAlone(QStringLiteral("Thumbnails listing of a category of %1 photographs, first time, last row").arg(rows),
                       spread(firstLasts), {BenchTarget::Report, 0, QStringLiteral("(report)")});
            PrintAlone(QStringLiteral("Thumbnails relisting of %1, thumbnail cache on, first screenful").arg(rows),
                       spread(againScreens), {BenchTarget::Report, 0, QStringLiteral("(report)")});
            PrintComparison(QStringLiteral("Thumbnails relisting of %1, cache on, last row (peer: the first listing)").arg(rows),
                            relisting, {BenchTarget::AtLeast, 20.0, QStringLiteral(">= 20 (20x as fast)")});

            // Memory: what the listed thumbnails hold, and what the rows add to
            // the process (a window with no rows against the same window listed).
            QDir(cacheHome).removeRecursively();
            freshWindow();
            auto *categories = window->findChild<CategoryList *>(QStringLiteral("List1"));
            categories->addItem(QStringLiteral("no such category"));
            (void)listRow(*window, categories->count() - 1);
            const long long emptyKb = residentKb();
            const long long emptyHeapKb = heapInUseKb();
            const Listed listed = listRow(*window, 1);
            const long long fullKb = residentKb();
            const long long fullHeapKb = heapInUseKb();
            const ImageList *icons = window->findChild<ItemListView *>(QStringLiteral("ListView1"))->largeIconList();
            if (icons && icons->count() > 0) {
                const double perThumbnail = double(icons->compressedBytes()) / icons->count() / 1024.0;
                std::printf("bigcatalog: %d thumbnails hold %.1f KB compressed; %.1f KB drawn for the screen; resident %lld "
                            "KiB with no row, %lld KiB with %d rows; heap in use %lld KiB and %lld KiB; pixel ratio %.1f\n",
                            icons->count(), icons->compressedBytes() / 1024.0, icons->readyBytes() / 1024.0, emptyKb,
                            fullKb, listed.rows, emptyHeapKb, fullHeapKb, window->devicePixelRatioF());
                PrintResult(QStringLiteral("memory per listed thumbnail, %1 photographs, 100 x 100, pixel ratio 1 (peer: 100 x 100 canvas)")
                                .arg(icons->count()),
                            QStringLiteral("%1 KB").arg(perThumbnail, 0, 'f', 1), QStringLiteral("39.1 KB"),
                            39.0625 / perThumbnail,
                            perThumbnail <= 16.0 ? QStringLiteral("<= 16 KB: shown") : QStringLiteral("<= 16 KB: missed"));
                const double perRowKb = listed.rows > 0 ? double(fullHeapKb - emptyHeapKb) / listed.rows : 0;
                PrintResult(QStringLiteral("memory per listed row, Thumbnails view, %1 rows (heap in use added)").arg(listed.rows),
                            QStringLiteral("%1 KB").arg(perRowKb, 0, 'f', 1), QStringLiteral("-"), 0,
                            perRowKb <= 16.0 ? QStringLiteral("<= 16 KB: shown") : QStringLiteral("<= 16 KB: missed"));
            }
            window.reset();
            QDir(cacheHome).removeRecursively();
        }

        QFile::remove(photoCatalog);
    }

    // ---- Closing at 0.1 %, 1 % and 10 % free, 10,000 pictures --------------
    if (part("closing")) {
        const int closeRecords = int(EnvNumber("VELMORO_BENCH_BIG_CLOSE_RECORDS", 10000));
        const int closeBytes = int(EnvNumber("VELMORO_BENCH_PICTURE_BYTES", 200 * 1024));
        const QString none = g_folder + QStringLiteral("/closing-none.mdb");
        const QString incremental = g_folder + QStringLiteral("/closing-incremental.mdb");
        std::printf("bigcatalog: building two catalogs of %d pictures of %d bytes...\n", closeRecords, closeBytes);
        std::fflush(stdout);
        buildBulk(none, closeRecords, closeBytes, false);
        buildBulk(incremental, closeRecords, closeBytes, true);
        const QString work = g_folder + QStringLiteral("/closing.mdb");
        QDir::setCurrent(g_folder);
        const double gb = QFileInfo(none).size() / 1e9;
        struct Case
        {
            const QString *master;
            int every;
            QString share;
            QString kind;
            BenchTarget target;
        };
        const BenchTarget underOne{BenchTarget::OursBelow, 1.0, QStringLiteral("< 1 s")};
        const BenchTarget report{BenchTarget::Report, 0, QStringLiteral("(report)")};
        const std::vector<Case> cases{
            {&none, 1000, QStringLiteral("0.1 %"), QStringLiteral("as earlier builds made it"), underOne},
            {&none, 10, QStringLiteral("10 %"), QStringLiteral("as earlier builds made it: rewritten"), report},
            {&incremental, 1000, QStringLiteral("0.1 %"), QStringLiteral("after a full compaction: in place"), underOne},
            {&incremental, 100, QStringLiteral("1 % (the bytes of 0.1 % of 100,000)"),
             QStringLiteral("after a full compaction: in place"), underOne},
            {&incremental, 10, QStringLiteral("10 %"), QStringLiteral("after a full compaction: in place"), report},
        };
        for (const Case &c : cases) {
            auto fresh = [&] {
                QFile::remove(work);
                if (!QFile::copy(*c.master, work)) {
                    std::fprintf(stderr, "bigcatalog: cannot copy %s\n", qPrintable(*c.master));
                    std::exit(1);
                }
                deleteEvery(work, c.every);
                SyncEverything();
            };
            fresh();
            std::printf("bigcatalog: closing, %s: %s\n", qPrintable(c.kind), qPrintable(freeShare(work)));
            std::fflush(stdout);
            const SideResult closed =
                MeasureRepeated(closeRuns, [&] { (void)CatalogEngine::compactAtClose(work, {}); }, fresh);
            std::printf("bigcatalog: after the close: %s, %.2f GB\n", qPrintable(freeShare(work)),
                        QFileInfo(work).size() / 1e9);
            PrintAlone(QStringLiteral("closing with AutoCompact, %1 free, %2 pictures (%3 GB, %4)")
                           .arg(c.share)
                           .arg(closeRecords)
                           .arg(gb, 0, 'f', 1)
                           .arg(c.kind),
                       closed, c.target);
        }
        QFile::remove(work);
        QFile::remove(none);
        QFile::remove(incremental);
    }
    QDir(g_folder).removeRecursively();
    return 0;
}
