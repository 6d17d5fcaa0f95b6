// Converting a catalog of the Windows program: a Jet 4 file of 1,000
// pictures of about 200 KB (VELMORO_BENCH_JET_RECORDS,
// VELMORO_BENCH_JET_PICTURE_BYTES), each a JPEG of noise made here so that
// no two are alike and none compresses away, written with the tests' Jet
// writer (tests/JetFileWriter) once and kept in the benchmark folder.
//
// Ours: the command "velmoro convert-jet OLD NEW", a process started afresh,
// writing a new catalog file (flushed to disk and renamed into place before
// it exits).
//
// The peer: mdbtools and the sqlite3 shell, a pipeline of processes that
// writes the same table with its binary as hex (X'...' literals) into a new
// SQLite file, timed as one command line:
//   bash -o pipefail -c "mdb-schema -T images OLD sqlite | sqlite3 NEW.db &&
//     { echo 'BEGIN;'; mdb-export -I sqlite -b hex OLD images; echo 'COMMIT;'; } | sqlite3 NEW.db"
// (pipefail: a failing stage fails the run). The rows go in one
// transaction, as ours do, and sqlite3 commits it with its defaults
// (rollback journal, synchronous FULL): flushed to disk as ours is. The
// peer writes one table and no index; ours writes the catalog's two tables,
// its three indexes and its key table, computes every picture's CRC-32, and
// reads every picture back from the new file to check it before renaming.
// The peer's peak memory is the largest of its processes'.
//
// Both read the Jet file warm from the system's cache; the system's pending
// writes are flushed before every run. Ours and the peer alternate
// (VELMORO_BENCH_RUNS repetitions each after a warm-up). Between runs,
// untimed, each side's result is checked: all records there, every
// picture's length equal to its size field and its CRC-32 (zlib's) equal to
// its crc field, both written by this benchmark from the bytes it wrote;
// then the file is removed. Target: ours at least half as fast as the peer.
#include "BenchSupport.h"
#include "JetFileWriter.h"

#include <sqlite3.h>
#include <zlib.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_jetconvert: %s\n", qPrintable(message));
    std::exit(1);
}

// A JPEG of noise side pixels wide and 3/4 of that high, different for
// every seed; its size in *size.
QByteArray noiseJpeg(quint32 seed, int side, QSize *size)
{
    QImage image(side, side * 3 / 4, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), image.width());
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85))
        fail(QStringLiteral("cannot encode a JPEG"));
    *size = image.size();
    return jpeg;
}

QString crcText(const QByteArray &bytes)
{
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    return QString::number(quint32(crc), 16).toUpper();
}

// The Jet catalog of records pictures, built once and kept (setup, not
// measured).
QString jetCatalog(int records, int bytesEach)
{
    const QString folder = BenchDataFolder() + QStringLiteral("/jetconvert");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/images-%1x%2.mdb").arg(records).arg(bytesEach);
    const QString done = path + QStringLiteral(".complete");
    if (QFile::exists(done))
        return path;
    QFile::remove(path);
    std::printf("jetconvert: writing a Jet catalog of %d pictures of about %d bytes (kept in %s)...\n", records,
                bytesEach, qPrintable(folder));
    std::fflush(stdout);
    // Noise costs about the same bytes per pixel throughout: two trials
    // give the side for the size asked.
    QSize size;
    int side = 128;
    for (int trial = 0; trial < 2; ++trial) {
        const qsizetype bytes = noiseJpeg(0, side, &size).size();
        side = qMax(16, int(std::lround(side * std::sqrt(double(bytesEach) / double(bytes)))));
    }
    static const char *const categories[] = {"Holidays", "Family", "Garden", "Work", "Friends",
                                             "Animals", "Town", "Sea", "Mountains", "Winter"};
    std::vector<JetFileWriter::Record> rows;
    rows.reserve(size_t(records));
    for (int i = 0; i < records; ++i) {
        JetFileWriter::Record r;
        QByteArray jpeg = noiseJpeg(quint32(i + 1), side, &size);
        r.id = i + 1;
        r.title = QStringLiteral("Picture %1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
        r.crc = crcText(jpeg);
        r.size = qint32(jpeg.size());
        r.width = float(size.width());
        r.height = float(size.height());
        r.type = QStringLiteral("JPG");
        r.category = QString::fromLatin1(categories[i % 10]);
        r.binData = std::move(jpeg);
        rows.push_back(std::move(r));
    }
    QString error;
    if (!JetFileWriter::write(path, rows, &error))
        fail(QStringLiteral("cannot write %1: %2").arg(path, error));
    rows.clear();
    // The writer's file as mdbtools reads it: every row there.
    QFile count(folder + QStringLiteral("/count.txt"));
    {
        const QString command = QStringLiteral("mdb-count '%1' images > '%2'").arg(path, count.fileName());
        if (std::system(command.toLocal8Bit().constData()) != 0 || !count.open(QIODevice::ReadOnly)
            || count.readAll().trimmed().toInt() != records)
            fail(QStringLiteral("mdb-count does not read %1 records from %2").arg(records).arg(path));
        count.remove();
    }
    SyncEverything();
    if (!QFile(done).open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1").arg(done));
    return path;
}

// Checks the converted or exported file: records rows in query's answer
// (size, crc, bytes), every one's length equal to its size and its CRC-32 to
// its crc. Ends the benchmark when one is not.
void checkResult(const char *who, const QString &path, const char *query, int records)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail(QStringLiteral("%1: cannot open %2").arg(QLatin1String(who), path));
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("%1: %2").arg(QLatin1String(who), QString::fromUtf8(sqlite3_errmsg(db))));
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        if (sqlite3_column_type(stmt, 2) != SQLITE_BLOB)
            fail(QStringLiteral("%1: record %2 holds no blob").arg(QLatin1String(who)).arg(rows));
        const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(stmt, 2)), sqlite3_column_bytes(stmt, 2));
        const QString crc = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
        if (bytes.size() != sqlite3_column_int64(stmt, 0) || crcText(bytes) != crc)
            fail(QStringLiteral("%1: record %2 holds %3 bytes of CRC-32 %4, recorded %5 bytes, %6")
                     .arg(QLatin1String(who))
                     .arg(rows)
                     .arg(bytes.size())
                     .arg(crcText(bytes))
                     .arg(sqlite3_column_int64(stmt, 0))
                     .arg(crc));
    }
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("%1: %2").arg(QLatin1String(who), QString::fromUtf8(sqlite3_errmsg(db))));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rows != records)
        fail(QStringLiteral("%1: %2 records in %3, not %4").arg(QLatin1String(who)).arg(rows).arg(path).arg(records));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = int(EnvNumber("VELMORO_BENCH_JET_RECORDS", 1000));
    const int bytesEach = int(EnvNumber("VELMORO_BENCH_JET_PICTURE_BYTES", 200 * 1024));
    const int runs = BenchRepetitions();
    const QString source = jetCatalog(records, bytesEach);
    const qint64 sourceBytes = QFileInfo(source).size();
    const QString folder = BenchDataFolder() + QStringLiteral("/jetconvert/out");
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot make %1").arg(folder));
    const QString oursCatalog = folder + QStringLiteral("/converted.mdb");
    const QString peerCatalog = folder + QStringLiteral("/exported.db");

    auto checkAndRemove = [&](const char *who, const QString &path, const char *query) {
        if (QFile::exists(path)) {
            checkResult(who, path, query, records);
            QFile::remove(path);
        }
        QFile::remove(path + QStringLiteral("-journal"));
        SyncEverything();
    };
    const char *oursQuery = "SELECT i.size, i.crc, b.BinData FROM images i JOIN images_bin b ON b.id = i.id ORDER BY i.id;";
    const char *peerQuery = "SELECT size, crc, BinData FROM images;";
    auto prepareOurs = [&] { checkAndRemove("convert-jet", oursCatalog, oursQuery); };
    auto preparePeer = [&] { checkAndRemove("mdb-export | sqlite3", peerCatalog, peerQuery); };
    auto ours = [&] {
        RunProgram(QStringLiteral(VELMORO_CLI), {QStringLiteral("convert-jet"), source, oursCatalog},
                   ProgramRun{true, {}, true});
    };
    const QString pipeline = QStringLiteral("mdb-schema -T images '%1' sqlite | sqlite3 '%2' && "
                                            "{ echo 'BEGIN;'; mdb-export -I sqlite -b hex '%1' images; echo 'COMMIT;'; }"
                                            " | sqlite3 '%2'")
                                 .arg(source, peerCatalog);
    auto peer = [&] {
        RunProgram(QStringLiteral("bash"), {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"), pipeline},
                   ProgramRun{true, {}, true});
    };
    const Comparison result = CompareAlternating(runs, ours, peer, prepareOurs, preparePeer);
    prepareOurs();
    preparePeer();
    QDir(folder).removeRecursively();

    std::printf("converting a Jet catalog of %d pictures (%.0f MB; medians): convert-jet %.2f s, peak %.0f MB; "
                "mdb-export | sqlite3 %.2f s, peak %.0f MB\n",
                records, sourceBytes / 1e6, result.ours.seconds.median, result.ours.peakRssKb / 1024.0,
                result.peer.seconds.median, result.peer.peakRssKb / 1024.0);
    PrintComparison(QStringLiteral("convert-jet, %1 x %2 KB, vs mdb-export -b hex | sqlite3")
                        .arg(records)
                        .arg(bytesEach / 1024),
                    result, {BenchTarget::AtLeast, 0.5, QStringLiteral(">= 0.50 (half as fast)")});
    return 0;
}
