// The category list plus a title-and-size listing over a catalog of 100,000
// pictures of 200 KB, cold (the file dropped from the system's cache) and
// warm, with the bytes read from the file. Peer: the sqlite3 command running
// the same two queries on the same file. Target: no picture bytes read, that
// is, no more bytes read than the pages of the record table and its indexes.
#include "BenchSupport.h"

#include "catalog/CatalogSchema.h"
#include "catalog/Database.h"
#include "catalog/Recordset.h"
#include "catalog/modDatabaseFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

#include <cstdio>

namespace {

// Bytes this process has read through system calls (from cache or disk).
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Setup, not what is measured: one transaction, raw statements.
void buildCatalog(const QString &path, int records, int bytesEach)
{
    CatalogSchema::createEmptyCatalog(path);
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *meta = nullptr, *bin = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO images (title, crc, size, width, height, type, category) VALUES (?1, ?2, ?3, 640, 480, 'jpg', ?4);", -1, &meta, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO images_bin (id, BinData) VALUES (?1, zeroblob(?2));", -1, &bin, nullptr);
    for (int i = 0; i < records; ++i) {
        const QByteArray title = QStringLiteral("picture%1.jpg").arg(i).toUtf8();
        const QByteArray crc = QByteArray::number(i, 16).toUpper();
        const QByteArray category = QStringLiteral("category%1").arg(i % 50).toUtf8();
        sqlite3_bind_text(meta, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(meta, 2, crc.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(meta, 3, bytesEach);
        sqlite3_bind_text(meta, 4, category.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(meta);
        sqlite3_reset(meta);
        sqlite3_bind_int64(bin, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_int(bin, 2, bytesEach);
        sqlite3_step(bin);
        sqlite3_reset(bin);
        if (i % 10000 == 9999) {
            std::printf("listing: built %d records\n", i + 1);
            std::fflush(stdout);
        }
    }
    sqlite3_finalize(meta);
    sqlite3_finalize(bin);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

qint64 recordPages(const QString &path, int *pageSize)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    qint64 pages = -1;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM dbstat WHERE name <> 'images_bin';", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        pages = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "PRAGMA page_size;", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        *pageSize = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return pages;
}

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
    const int bytesEach = int(EnvNumber("VELMORO_BENCH_PICTURE_BYTES", 200 * 1024));
    const QString catalog = BenchDataFolder() + QStringLiteral("/listing-%1x%2.mdb").arg(records).arg(bytesEach);
    if (!IsCatalogFile(catalog)) {
        QFile::remove(catalog);
        std::printf("listing: building %d records of %d bytes (kept for later runs in %s)...\n", records, bytesEach,
                    qPrintable(catalog));
        std::fflush(stdout);
        buildCatalog(catalog, records, bytesEach);
    }
    int pageSize = 4096;
    const qint64 metaPages = recordPages(catalog, &pageSize);
    const qint64 fileBytes = QFileInfo(catalog).size();
    std::printf("listing: catalog of %lld bytes; records and indexes take %lld pages of %d bytes\n", fileBytes,
                metaPages, pageSize);

    const QString peerSql = QStringLiteral("SELECT category FROM images group by category; SELECT title, size FROM images;");
    auto peer = [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("sqlite3"), {catalog, peerSql});
        process.waitForFinished(-1);
    };

    for (const bool cold : {true, false}) {
        if (cold && !DropFromCache(catalog))
            std::printf("listing: cannot drop the file from the cache; the cold figures are warm\n");
        const qint64 before = bytesRead();
        int rows = 0;
        const double ours = TimeSeconds([&] { rows = listTitlesAndSizes(catalog); });
        const qint64 read = bytesRead() - before;
        if (cold)
            DropFromCache(catalog);
        const double theirs = TimeSeconds(peer);
        const QString label = cold ? QStringLiteral("cold") : QStringLiteral("warm");
        std::printf("listing %s: ours %.3f s (%d records and categories), sqlite3 %.3f s; read %lld bytes\n",
                    qPrintable(label), ours, rows, theirs, read);
        PrintResult(QStringLiteral("category list + title/size listing, %1, %2 records (s)").arg(label).arg(records),
                    QString::number(ours, 'f', 3), QString::number(theirs, 'f', 3), ours / theirs,
                    QStringLiteral("(no target)"));
        const qint64 pagesRead = read / pageSize;
        const qint64 picturePages = qMax<qint64>(0, pagesRead - metaPages);
        PrintResult(QStringLiteral("pages read, %1 (of %2 record pages)").arg(label).arg(metaPages),
                    QString::number(pagesRead), QString::number(fileBytes / pageSize), double(pagesRead) / double(fileBytes / pageSize),
                    picturePages == 0 ? QStringLiteral("no picture page read: met") : QStringLiteral("picture pages read: MISSED"));
    }
    return 0;
}
