// The category list plus a title-and-size listing over a catalog of 100,000
// pictures of 200 KB, cold (the file dropped from the system's cache) and
// warm, with the bytes read from the file. Peer: the sqlite3 command running
// the same two queries on the same file. Targets: within 3x of its time, and
// no picture bytes read, that is, no more bytes read than the pages of the
// record table and its indexes.
// Ours and the peer alternate (VELMORO_BENCH_RUNS repetitions each after a
// warm-up); cold runs drop the file from the cache before each run.
#include "BenchSupport.h"
#include "ReadCountingVfs.h"

#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/modDatabaseFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>

namespace {

// What the window does for a category list and a listing in Details view.
int listTitlesAndSizes(const QString &catalog)
{
    const QStringList categories = CatalogCategories(catalog);
    auto db = Database::OpenDatabase(catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * from images;"));
    rs.MoveLast();
    rs.MoveFirst();
    qint64 total = 0;
    const int n = rs.RecordCount();
    for (int i = 0; i < n; ++i, rs.MoveNext()) {
        total += rs.Fields(QStringLiteral("title")).toString().size();
        total += rs.Fields(QStringLiteral("size")).toInt();
    }
    return n + int(categories.size()) + int(total & 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = int(EnvNumber("VELMORO_BENCH_LISTING_RECORDS", 100000));
    const int runs = BenchRepetitions();
    const QString catalog = SharedBulkCatalog();
    int pageSize = 4096;
    const QSet<qint64> allowed = RecordPages(catalog, &pageSize);
    const qint64 fileBytes = QFileInfo(catalog).size();
    std::printf("listing: catalog of %lld bytes; records, indexes and schema take %lld pages of %d bytes\n",
                fileBytes, qint64(allowed.size()), pageSize);
    ReadCountingVfs::install(pageSize);

    const QString peerSql = QStringLiteral("SELECT category FROM images group by category; SELECT title, size FROM images;");
    auto peer = [&] { RunProgram(QStringLiteral("sqlite3"), {catalog, peerSql}); };

    for (const bool cold : {true, false}) {
        if (cold && !DropFromCache(catalog))
            std::printf("listing: cannot drop the file from the cache; the cold figures are warm\n");
        int rows = 0;
        // The pages counted are those of the last run of ours.
        const Comparison result = CompareAlternating(
            runs, [&] { rows = listTitlesAndSizes(catalog); }, peer,
            [&] {
                if (cold)
                    DropFromCache(catalog);
                ReadCountingVfs::reset();
            },
            [&] {
                if (cold)
                    DropFromCache(catalog);
            });
        const QSet<qint64> read = ReadCountingVfs::pagesRead();
        const QString label = cold ? QStringLiteral("cold") : QStringLiteral("warm");
        qint64 picturePages = 0;
        for (qint64 page : read)
            picturePages += allowed.contains(page) ? 0 : 1;
        std::printf("listing %s: ours %s (%d records and categories), sqlite3 %s; %lld reads of %lld pages, "
                    "%lld of them picture pages\n",
                    qPrintable(label), qPrintable(FormatSpread(result.ours.seconds)), rows,
                    qPrintable(FormatSpread(result.peer.seconds)), ReadCountingVfs::reads(), qint64(read.size()),
                    picturePages);
        PrintComparison(QStringLiteral("category list + title/size listing, %1, %2 records").arg(label).arg(records),
                        result, {BenchTarget::AtLeast, 1.0 / 3.0, QStringLiteral(">= 0.33 (within 3x)")});
        PrintResult(QStringLiteral("pages read, %1, of %2 in the file").arg(label).arg(fileBytes / pageSize),
                    QString::number(read.size()), QStringLiteral("-"), double(read.size()) / double(fileBytes / pageSize),
                    picturePages == 0 ? QStringLiteral("no picture page read: met")
                                      : QStringLiteral("%1 picture pages read: missed").arg(picturePages));
    }
    return 0;
}
