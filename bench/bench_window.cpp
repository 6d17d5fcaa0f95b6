// The main window's import and listing, driven under the offscreen platform:
//  - import of the shared corpus's photographs in Thumbnails view against
//    vipsthumbnail on one thread making the same thumbnails (target: 2.0x),
//    with one worker and with one per core;
//  - the same import in Details view against the sqlite3 command storing
//    the files with readfile(), one transaction per file;
//  - a Thumbnails-view listing of that catalog against vipsthumbnail on the
//    same files (target: 2.0x), with one worker and with one per core, and
//    the memory each listed thumbnail holds.
// Each figure alternates ours and the peer (VELMORO_BENCH_RUNS repetitions
// each after a warm-up); each import starts from a fresh catalog.
#include "BenchSupport.h"

#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "tests/ScriptedPrompts.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

QString g_folder;

// A program folder with its template and settings; answers its catalog path.
QString programFolder(const QString &name, int viewMode, const QString &catalog = QString())
{
    const QString folder = g_folder + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    CatalogSchema::createEmptyCatalog(folder + QStringLiteral("/shell"));
    const QString ini = folder + QStringLiteral("/Config.ini");
    WriteBenchSetting(ini, QStringLiteral("ListView"), QString::number(viewMode));
    WriteBenchSetting(ini, QStringLiteral("AutoCompact"), QStringLiteral("False"));
    // Every listing decodes, as a first listing does: the thumbnail cache
    // would turn the repetitions into relistings.
    WriteBenchSetting(ini, QStringLiteral("CacheThumbnails"), QStringLiteral("False"));
    if (!catalog.isEmpty())
        WriteBenchSetting(ini, QStringLiteral("Database"), catalog);
    return folder;
}

// A fresh peer catalog and the sqlite3 script that stores files in it with
// readfile(), one transaction per file as ours: setup, not measured.
QString prepareSqliteStore(const QStringList &files)
{
    const QString catalog = g_folder + QStringLiteral("/peer.mdb");
    QFile::remove(catalog);
    CatalogSchema::createEmptyCatalog(catalog);
    QString sql;
    for (const QString &file : files) {
        QString quoted = file;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        sql += QStringLiteral("BEGIN; INSERT INTO images (title, size, type, category) VALUES ('%1', %2, 'jpg', 'unsorted');"
                              " INSERT INTO images_bin (id, BinData) VALUES (last_insert_rowid(), readfile('%1')); COMMIT;\n")
                   .arg(quoted)
                   .arg(QFile(file).size());
    }
    SyncEverything();
    return sql;
}

void runSqliteStore(const QString &sql)
{
    RunProgram(QStringLiteral("sqlite3"), {g_folder + QStringLiteral("/peer.mdb"), sql});
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_folder = BenchDataFolder() + QStringLiteral("/window");
    QDir(g_folder).removeRecursively();
    QDir().mkpath(g_folder);
    const QString corpus = QString::fromLocal8Bit(VELMORO_CORPUS) + QStringLiteral("/jpeg");
    QStringList files;
    for (const QString &name : QDir(corpus).entryList(QDir::Files))
        files << QDir(corpus).filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "window: no photographs in %s\n", qPrintable(corpus));
        return 1;
    }
    const double n = double(files.size());
    ScriptedPrompts prompts;
    prompts.messageAnswers.clear();

    const int runs = BenchRepetitions();
    const bool haveVips = !QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty();
    if (!haveVips)
        std::printf("window: vipsthumbnail not installed (Debian libvips-tools): no Thumbnails-view figures\n");
    const QString vipsOut = g_folder + QStringLiteral("/vips");
    std::unique_ptr<frmMain> window;
    QString sql;
    // Before each import: the last window closed, a fresh program folder and
    // catalog, a window open on it, the disk flushed.
    auto freshWindow = [&](const QString &name, int viewMode) {
        return [&, name, viewMode] {
            window.reset();
            window = std::make_unique<frmMain>(AppPaths(programFolder(name, viewMode)), prompts);
            SyncEverything();
        };
    };
    auto freshStore = [&] { sql = prepareSqliteStore(files); };
    auto import = [&] { window->ImportFiles(files); };
    auto list = [&] {
        window->bCancel = false;
        window->loadtitles();
    };

    // Import in Thumbnails view, then the listing of what the last import
    // stored.
    if (haveVips) {
        // Import with one worker, then with one per core (at least 2).
        const int cores = qMax(2, QThread::idealThreadCount());
        for (const int workers : {1, cores}) {
            qputenv("VELMORO_THUMBNAIL_WORKERS", QByteArray::number(workers));
            const Comparison importThumbs =
                CompareAlternating(runs, import, [&] { RunVipsThumbnail(files, vipsOut); },
                                   freshWindow(QStringLiteral("thumbs"), ItemListView::Thumbnails));
            PrintComparison(QStringLiteral("import of %1 photographs, Thumbnails view, %2 worker(s) (peer: vips, 1 thread)")
                                .arg(int(n))
                                .arg(workers),
                            importThumbs, {BenchTarget::AtLeast, 2.0, QStringLiteral(">= 2.00")});
        }
        qunsetenv("VELMORO_THUMBNAIL_WORKERS");
        window->loadcat();
        // The listing with one worker, then with one per core.
        for (const int workers : {1, cores}) {
            qputenv("VELMORO_THUMBNAIL_WORKERS", QByteArray::number(workers));
            const Comparison listThumbs = CompareAlternating(runs, list, [&] { RunVipsThumbnail(files, vipsOut); });
            PrintComparison(QStringLiteral("listing of %1 photographs, Thumbnails view, %2 worker(s) (peer: vips, 1 thread)")
                                .arg(int(n))
                                .arg(workers),
                            listThumbs, {BenchTarget::AtLeast, 2.0, QStringLiteral(">= 2.00")});
        }
        // What the listing's thumbnails hold, against a 100 x 100 canvas of
        // 4 bytes per pixel each; the pictures kept drawn for the screen are
        // a bounded cost of their own.
        const ImageList *icons = window->findChild<ItemListView *>(QStringLiteral("ListView1"))->largeIconList();
        if (icons && icons->count() > 0) {
            const double perThumbnail = double(icons->compressedBytes()) / icons->count() / 1024.0;
            std::printf("window: %d thumbnails hold %.1f KB compressed; %.1f KB drawn for the screen (at most 256 kept)\n",
                        icons->count(), icons->compressedBytes() / 1024.0, icons->readyBytes() / 1024.0);
            PrintResult(QStringLiteral("memory per listed thumbnail, %1 photographs (peer: 100 x 100 canvas)").arg(icons->count()),
                        QStringLiteral("%1 KB").arg(perThumbnail, 0, 'f', 1), QStringLiteral("39.1 KB"), 39.0625 / perThumbnail,
                        perThumbnail <= 16.0 ? QStringLiteral("<= 16 KB: met") : QStringLiteral("<= 16 KB: missed"));
        }
        qunsetenv("VELMORO_THUMBNAIL_WORKERS");
    }

    // Import in Details view: no thumbnail, a decode at the smallest scale.
    const Comparison importDetails = CompareAlternating(runs, import, [&] { runSqliteStore(sql); },
                                                        freshWindow(QStringLiteral("details"), ItemListView::Details),
                                                        freshStore);
    window.reset();
    PrintComparison(QStringLiteral("import of %1 photographs, Details view (peer: sqlite3)").arg(int(n)), importDetails,
                    {BenchTarget::Report, 0, QStringLiteral("(report)")});

    window.reset();
    QDir(g_folder).removeRecursively();
    return 0;
}
