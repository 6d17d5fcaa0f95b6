// Compaction of a catalog of 2,000 pictures of 200 KB (every tenth deleted)
// against the sqlite3 command's VACUUM INTO on a copy of the same file.
// Ours does more: it flushes the copy to disk, checks it and renames it over
// the catalog; the peer only writes the copy. A second figure sets ours
// beside the peer's copy flushed with sync(1), the part of the work that
// makes a compaction safe against a power cut. The three alternate
// (VELMORO_BENCH_RUNS repetitions each after a warm-up).
// Then closing the window with AutoCompact (CatalogEngine::compactAtClose)
// on the same catalog with 0.1 % of its file free (two of its 2,000
// pictures deleted) and with 10 % free (every tenth deleted), against the
// target "closing at 0.1 % free under 1 s".
#include "BenchSupport.h"

#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/CatalogEngine.h"
#include "catalog/modDatabaseFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <cstdio>

namespace {

// The catalog with the records the deletion statement names deleted again.
void buildCatalog(const QString &path, int records, int bytesEach, const char *deletion)
{
    CatalogSchema::createEmptyCatalog(path);
    QByteArray bytes(bytesEach, Qt::Uninitialized);
    QRandomGenerator random(42);
    auto db = Database::OpenDatabase(path);
    for (int i = 0; i < records; ++i) {
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE crc = ?;"), {QString::number(i)});
        rs.AddNew();
        rs.SetField(QStringLiteral("title"), QStringLiteral("picture%1.jpg").arg(i));
        rs.SetField(QStringLiteral("crc"), QString::number(i, 16).toUpper());
        rs.SetField(QStringLiteral("size"), bytesEach);
        rs.SetField(QStringLiteral("width"), 640.0f);
        rs.SetField(QStringLiteral("height"), 480.0f);
        rs.SetField(QStringLiteral("type"), QStringLiteral("jpg"));
        rs.SetField(QStringLiteral("category"), QStringLiteral("c%1").arg(i % 20));
        rs.AppendChunk(QStringLiteral("BinData"), bytes);
        rs.Update();
    }
    db->execute(deletion);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = int(EnvNumber("VELMORO_BENCH_COMPACT_RECORDS", 2000));
    const int bytesEach = int(EnvNumber("VELMORO_BENCH_PICTURE_BYTES", 200 * 1024));
    const int runs = BenchRepetitions();

    const QString folder = BenchDataFolder() + QStringLiteral("/compaction");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString master = folder + QStringLiteral("/master.mdb");
    std::printf("compaction: building %d records of %d bytes...\n", records, bytesEach);
    std::fflush(stdout);
    buildCatalog(master, records, bytesEach, "DELETE FROM images WHERE id % 10 = 0;");
    std::printf("compaction: catalog of %lld bytes\n", QFileInfo(master).size());

    const QString catalog = folder + QStringLiteral("/images.mdb");
    const QString peerCopy = folder + QStringLiteral("/peer.mdb");
    const QString peerOut = folder + QStringLiteral("/peer-out.mdb");
    QDir::setCurrent(folder);

    // Each side starts from a fresh copy of the same catalog, put in place
    // and flushed before the clock starts.
    auto freshCatalog = [&] {
        QFile::remove(catalog);
        QFile::copy(master, catalog);
        SyncEverything();
    };
    auto freshPeer = [&] {
        QFile::remove(peerCopy);
        QFile::remove(peerOut);
        QFile::copy(master, peerCopy);
        SyncEverything();
    };
    auto vacuumInto = [&] {
        RunProgram(QStringLiteral("sqlite3"), {peerCopy, QStringLiteral("VACUUM INTO '%1';").arg(peerOut)});
    };
    const std::vector<SideResult> sides = AlternateSides(
        runs, {{[&] { (void)CompactCatalog(catalog, {}); /* the flush is timed, not its outcome */ }, freshCatalog},
               {vacuumInto, freshPeer},
               // The same copy made durable, as ours is: flushed to disk.
               {[&] {
                    vacuumInto();
                    RunProgram(QStringLiteral("sync"), {peerOut});
                },
                freshPeer}});
    // The ratio is the peer's time over ours: ours may take up to 1.5 times
    // the peer's time, a ratio of at least 1 / 1.5.
    PrintComparison(QStringLiteral("compaction, %1 x %2 KB").arg(records).arg(bytesEach / 1024), {sides[0], sides[1]},
                    {BenchTarget::AtLeast, 1.0 / 1.5, QStringLiteral(">= 0.67 (time <= 1.5x)")});
    PrintComparison(QStringLiteral("compaction vs VACUUM INTO + sync of the copy"), {sides[0], sides[2]},
                    {BenchTarget::Report, 0, QStringLiteral("(report)")});

    // Closing: a catalog with 0.1 % free is left as it is, one with 10 %
    // free is rewritten. Each run starts from a fresh copy.
    const QString lightMaster = folder + QStringLiteral("/light.mdb");
    buildCatalog(lightMaster, records, bytesEach, "DELETE FROM images WHERE id IN (1, 2);");
    auto freeShare = [](const QString &path) {
        const Database::Pages pages = Database::OpenDatabase(path)->pageCounts();
        return 100.0 * double(pages.free) / double(pages.total);
    };
    std::printf("compaction: close figures on %lld bytes with %.2f %% free, %lld bytes with %.2f %% free\n",
                QFileInfo(lightMaster).size(), freeShare(lightMaster), QFileInfo(master).size(), freeShare(master));
    auto freshFrom = [&](const QString &source) {
        return [&, source] {
            QFile::remove(catalog);
            QFile::copy(source, catalog);
            SyncEverything();
        };
    };
    auto close = [&] { (void)CatalogEngine::compactAtClose(catalog, {}); };
    const SideResult light = MeasureRepeated(runs, close, freshFrom(lightMaster));
    const SideResult heavy = MeasureRepeated(runs, close, freshFrom(master));
    const QString size = QStringLiteral("%1 MB").arg(QFileInfo(master).size() / (1024 * 1024));
    PrintAlone(QStringLiteral("closing with AutoCompact, 0.1 % free, %1").arg(size), light,
               {BenchTarget::OursBelow, 1.0, QStringLiteral("< 1 s")});
    PrintAlone(QStringLiteral("closing with AutoCompact, 10 % free, %1").arg(size), heavy,
               {BenchTarget::Report, 0, QStringLiteral("(report)")});
    QDir(folder).removeRecursively();
    return 0;
}
