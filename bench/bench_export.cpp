// Bulk export: "velmoro export --all FOLDER" writing every picture of a
// catalog of 1,000 pictures of 200 KB to files named by title, against the
// sqlite3 command writing the same records under the same names with
// writefile(). Both are whole programs started afresh, the catalog warm in
// the system's cache, each run into a new, empty folder. Target: ours at
// least 1.5x as fast. Ours also flushes its files to disk before it reports
// success and gives each its name only afterwards (temporary name, rename
// without replacing); writefile() does neither, so a second row compares
// with writefile() followed by one sync of the file system ("sync -f"), the
// same flush ours makes.
#include "BenchSupport.h"

#include "catalog/CatalogSchema.h"
#include "catalog/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = int(EnvNumber("VELMORO_BENCH_EXPORT_RECORDS", 1000));
    const int bytesEach = int(EnvNumber("VELMORO_BENCH_PICTURE_BYTES", 200 * 1024));
    const int runs = BenchRepetitions();
    const QString folder = BenchDataFolder() + QStringLiteral("/export");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString catalog = folder + QStringLiteral("/images.mdb");
    CatalogSchema::createEmptyCatalog(catalog);
    {
        // Random bytes: nothing in the files compresses or repeats.
        auto db = Database::OpenDatabase(catalog);
        QByteArray bytes(bytesEach, Qt::Uninitialized);
        QRandomGenerator random(5);
        db->execute("BEGIN;");
        sqlite3_stmt *meta = nullptr, *bin = nullptr;
        sqlite3_prepare_v2(db->handle(), "INSERT INTO images (title, size, category) VALUES (?1, ?2, 'bench');", -1,
                           &meta, nullptr);
        sqlite3_prepare_v2(db->handle(), "INSERT INTO images_bin (id, BinData) VALUES (?1, ?2);", -1, &bin, nullptr);
        for (int i = 0; i < records; ++i) {
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            const QByteArray title = QByteArray("photo") + QByteArray::number(i) + ".jpg";
            sqlite3_bind_text(meta, 1, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(meta, 2, bytesEach);
            sqlite3_step(meta);
            sqlite3_reset(meta);
            sqlite3_bind_int64(bin, 1, sqlite3_last_insert_rowid(db->handle()));
            sqlite3_bind_blob(bin, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            sqlite3_step(bin);
            sqlite3_reset(bin);
        }
        sqlite3_finalize(meta);
        sqlite3_finalize(bin);
        db->execute("COMMIT;");
    }
    const QString oursOut = folder + QStringLiteral("/ours");
    const QString peerOut = folder + QStringLiteral("/peer");
    auto fresh = [](const QString &dir) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        SyncEverything(); // the last run's files are not this run's to write
    };
    auto ours = [&] {
        RunProgram(QStringLiteral(VELMORO_CLI), {QStringLiteral("--catalog"), catalog, QStringLiteral("export"),
                                                 QStringLiteral("--all"), oursOut},
                   ProgramRun{true, {}, true});
    };
    auto writefile = [&] {
        RunProgram(QStringLiteral("sqlite3"),
                   {catalog, QStringLiteral("SELECT writefile('%1/' || title, BinData) FROM images JOIN images_bin "
                                            "USING (id) ORDER BY id;")
                                 .arg(peerOut)},
                   ProgramRun{true, {}, true});
    };
    const std::vector<SideResult> sides = AlternateSides(
        runs, {{ours, [&] { fresh(oursOut); }},
               {writefile, [&] { fresh(peerOut); }},
               {[&] {
                    writefile();
                    RunProgram(QStringLiteral("sync"), {QStringLiteral("-f"), peerOut}, ProgramRun{});
                },
                [&] { fresh(peerOut); }}});
    if (QDir(oursOut).entryList(QDir::Files).size() != records || QDir(peerOut).entryList(QDir::Files).size() != records) {
        std::fprintf(stderr, "bench_export: a side did not write %d files\n", records);
        return 1;
    }
    const double mb = double(records) * bytesEach / 1e6;
    std::printf("export (medians): ours %.0f MB/s, sqlite3 writefile() %.0f MB/s, writefile() + sync -f %.0f MB/s\n",
                mb / sides[0].seconds.median, mb / sides[1].seconds.median, mb / sides[2].seconds.median);
    PrintComparison(QStringLiteral("bulk export, %1 x %2 KB, vs writefile()").arg(records).arg(bytesEach / 1024),
                    {sides[0], sides[1]}, {BenchTarget::AtLeast, 1.5, QStringLiteral(">= 1.50")});
    PrintComparison(QStringLiteral("bulk export vs writefile() + sync -f (same flush)"), {sides[0], sides[2]},
                    {BenchTarget::Report, 0, QStringLiteral("(report)")});
    QDir(folder).removeRecursively();
    return 0;
}
