#include "BenchSupport.h"

#include "catalog/CatalogSchema.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

double TimeSeconds(const std::function<void()> &fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MedianSeconds(int runs, const std::function<void()> &fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(TimeSeconds(fn));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void RunProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), qPrintable(process.errorString()));
        std::exit(1);
    }
}

bool DropFromCache(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
#endif
}

void SyncEverything()
{
#ifndef Q_OS_WIN
    ::sync();
#endif
}

void PrintResult(const QString &figure, const QString &ours, const QString &peer, double ratio, const QString &target)
{
    std::printf("RESULT\t%s\t%s\t%s\t%.2f\t%s\n", qPrintable(figure), qPrintable(ours), qPrintable(peer), ratio,
                qPrintable(target));
    std::fflush(stdout);
}

QString BenchDataFolder()
{
    const QByteArray env = qgetenv("VELMORO_BENCH_DIR");
    const QString folder = env.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("bench-data"))
                                         : QString::fromLocal8Bit(env);
    QDir().mkpath(folder);
    return folder;
}

QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

long long EnvNumber(const char *name, long long fallback)
{
    bool ok = false;
    const long long value = qgetenv(name).toLongLong(&ok);
    return ok ? value : fallback;
}

// Setup, not what is measured: one transaction, raw statements.
void BuildBulkCatalog(const QString &path, int records, int bytesEach)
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


QString SharedBulkCatalog()
{
    const int records = int(EnvNumber("VELMORO_BENCH_LISTING_RECORDS", 100000));
    const int bytesEach = int(EnvNumber("VELMORO_BENCH_PICTURE_BYTES", 200 * 1024));
    const QString catalog = BenchDataFolder() + QStringLiteral("/listing-%1x%2.mdb").arg(records).arg(bytesEach);
    const QString done = catalog + QStringLiteral(".complete");
    if (!QFile::exists(done)) {
        QFile::remove(catalog);
        std::printf("building %d records of %d bytes (kept for later runs in %s)...\n", records, bytesEach,
                    qPrintable(catalog));
        std::fflush(stdout);
        BuildBulkCatalog(catalog, records, bytesEach);
        QFile(done).open(QIODevice::WriteOnly);
    }
    return catalog;
}

// The pages of the record table, its indexes and the schema: everything a
// listing may read. The picture bytes live on the other pages.
QSet<qint64> RecordPages(const QString &path, int *pageSize)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QSet<qint64> pages{1};
    // dbstat looks up one name at a time quickly; a scan would read the
    // whole file.
    for (const char *name : {"sqlite_schema", "images", "images_title", "images_crc", "images_category"}) {
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1;", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            pages.insert(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_prepare_v2(db, "PRAGMA page_size;", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        *pageSize = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return pages;
}


double RunVipsThumbnail(const QStringList &files, const QString &outFolder)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (program.isEmpty())
        return 0;
    QDir().mkpath(outFolder);
    return TimeSeconds([&] {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(program, QStringList{QStringLiteral("-s"), QStringLiteral("100x100"), QStringLiteral("-o"),
                                           outFolder + QStringLiteral("/vips-%s.png")} + files);
        process.waitForFinished(-1);
    });
}
