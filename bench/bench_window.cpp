// The main window's import and listing, driven under the offscreen platform:
//  - import of the shared corpus's photographs in Thumbnails view (files per
//    second) against vipsthumbnail followed by the sqlite3 command storing
//    the files with readfile(), timed together (target: 1.0x);
//  - the same import in Details view against the sqlite3 storage alone;
//  - a Thumbnails-view listing of that catalog (thumbnails per second)
//    against vipsthumbnail on the same files (target: 1.0x);
//  - a Details-view listing of 100,000 records (rows per second) against the
//    sqlite3 command selecting the same columns, with the pages read.
#include "BenchSupport.h"
#include "ReadCountingVfs.h"

#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "catalog/CatalogSchema.h"
#include "platform/ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cstdio>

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
    WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QString::number(viewMode));
    WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("AutoCompact"), QStringLiteral("False"));
    if (!catalog.isEmpty())
        WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("Database"), catalog);
    return folder;
}

double runSqliteStore(const QStringList &files)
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
    return TimeSeconds([&] { RunProgram(QStringLiteral("sqlite3"), {catalog, sql}); });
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

    // Import in Thumbnails view, then the listing of what it stored.
    const QString thumbsFolder = programFolder(QStringLiteral("thumbs"), ItemListView::Thumbnails);
    double importThumbs = 0;
    double listThumbs = 0;
    {
        frmMain window{AppPaths(thumbsFolder), prompts};
        SyncEverything();
        importThumbs = TimeSeconds([&] { window.ImportFiles(files); });
        window.loadcat();
        listThumbs = TimeSeconds([&] {
            window.bCancel = false;
            window.loadtitles();
        });
    }
    SyncEverything();
    const double vips = RunVipsThumbnail(files, g_folder + QStringLiteral("/vips"));
    SyncEverything();
    const double store = runSqliteStore(files);
    std::printf("window: %d photographs; import in Thumbnails view %.3f s, listing %.3f s; vipsthumbnail %.3f s, "
                "sqlite3 readfile() storage %.3f s\n",
                int(n), importThumbs, listThumbs, vips, store);
    if (vips > 0) {
        PrintResult(QStringLiteral("import, Thumbnails view (files/s)"), QString::number(n / importThumbs, 'f', 1),
                    QString::number(n / (vips + store), 'f', 1), (vips + store) / importThumbs, QStringLiteral(">= 1.00"));
        PrintResult(QStringLiteral("listing, Thumbnails view (thumbnails/s)"), QString::number(n / listThumbs, 'f', 1),
                    QString::number(n / vips, 'f', 1), vips / listThumbs, QStringLiteral(">= 1.00"));
    }

    // Import in Details view: no thumbnail, a decode at the smallest scale.
    const QString detailsFolder = programFolder(QStringLiteral("details"), ItemListView::Details);
    double importDetails = 0;
    {
        frmMain window{AppPaths(detailsFolder), prompts};
        SyncEverything();
        importDetails = TimeSeconds([&] { window.ImportFiles(files); });
    }
    PrintResult(QStringLiteral("import, Details view (files/s)"), QString::number(n / importDetails, 'f', 1),
                QString::number(n / store, 'f', 1), store / importDetails, QStringLiteral("(report)"));

    // A Details-view listing of the large shared catalog.
    const QString bulk = SharedBulkCatalog();
    int pageSize = 4096;
    const QSet<qint64> allowed = RecordPages(bulk, &pageSize);
    ReadCountingVfs::install(pageSize);
    const QString bulkFolder = programFolder(QStringLiteral("bulk"), ItemListView::Details, bulk);
    double listDetails = 0;
    int rows = 0;
    {
        frmMain window{AppPaths(bulkFolder), prompts};
        ReadCountingVfs::reset();
        listDetails = TimeSeconds([&] {
            window.bCancel = false;
            window.loadtitles();
        });
        rows = window.findChild<ItemListView *>(QStringLiteral("ListView1"))->rowCount();
    }
    const QSet<qint64> read = ReadCountingVfs::pagesRead();
    qint64 picturePages = 0;
    for (qint64 page : read)
        picturePages += allowed.contains(page) ? 0 : 1;
    const double peer = TimeSeconds([&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("sqlite3"), {bulk, QStringLiteral("SELECT title, size, width, height, type FROM images;")});
        process.waitForFinished(-1);
    });
    std::printf("window: Details listing of %d rows %.3f s (sqlite3 select %.3f s); %lld pages read, %lld of them "
                "picture pages\n",
                rows, listDetails, peer, qint64(read.size()), picturePages);
    PrintResult(QStringLiteral("listing, Details view, %1 records (rows/s)").arg(rows),
                QString::number(rows / listDetails, 'f', 0), QString::number(rows / peer, 'f', 0), peer / listDetails,
                picturePages == 0 ? QStringLiteral("no picture page read: met")
                                  : QStringLiteral("%1 picture pages read: missed").arg(picturePages));
    QDir(g_folder).removeRecursively();
    return 0;
}
