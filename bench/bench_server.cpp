// A catalog on a PostgreSQL server, on loopback, against the server's own
// client psql. The benchmark starts a throwaway server of its own as the
// tests do (tests/pg: a temporary folder, pg_stat_statements loaded), with
// the server's durable commits, and stops it at the end, leaving nothing
// behind.
//  (a) A Details-view listing of 100,000 records (VELMORO_BENCH_LISTING_RECORDS),
//      driven in the main window under the offscreen platform as the user's
//      listing runs, against psql printing the same columns of the same
//      table into a pipe that discards them. Target: within 3x of psql.
//  (b) Importing 1,000 pictures of 200 KB (noise BMPs written for the run;
//      VELMORO_BENCH_SERVER_IMPORTS, VELMORO_BENCH_SERVER_PICTURE_BYTES)
//      through ImportBatch, the path of the window and of "velmoro import",
//      each time into a new server catalog, against psql's \copy of the same
//      bytes in COPY's binary format into a table of one bytea column.
//      Target: at least half as fast as psql. The statements of the last
//      import are shown, and the round trips of one more import, untimed.
//  (c) The statements a Details-view listing of 10,000 records sends
//      (VELMORO_BENCH_COUNTED_RECORDS), its connection's set-up and its
//      transactions' statements included, as the server's statement
//      statistics count them (reset just before, calls summed for the
//      catalog's database after): the window's first listing on a new
//      connection, then its next one on the connection it keeps. Target:
//      under 1 + rows/500. And what each would wait on a link of 20 ms round
//      trip: the window's catalog is reached through a relay that counts the
//      TCP connections and the answers waited for (RoundTripCounter), times
//      20 ms.
// Ours and the peer alternate (VELMORO_BENCH_RUNS repetitions each after a
// warm-up). The catalogs are made through the program's own write path
// (CatalogEngine::write and addPicture, in batches): setup, not timed.
#include "BenchSupport.h"
#include "RoundTripCounter.h"

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportBatch.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "tests/ScriptedPrompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <libpq-fe.h>
#include <zlib.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>


namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_server: %s\n", qPrintable(message));
    std::exit(1);
}

// ---- The throwaway server --------------------------------------------------

// The tests' throwaway PostgreSQL cluster (tests/pg/start.sh and stop.sh:
// a temporary folder, 127.0.0.1 at a free port, run as the user postgres
// under root, pg_stat_statements loaded), started for this benchmark alone
// with a state folder of its own, and stopped and removed at exit however
// the benchmark ends (std::exit and the usual signals included).
// The tests' cluster does not flush what it commits; a benchmark measures a
// server as it is run for real, so its commits are made durable again
// (fsync, synchronous_commit, full_page_writes back to PostgreSQL's
// defaults), unless VELMORO_BENCH_SERVER_DURABLE=0 keeps the tests' way.
class ThrowawayServer
{
public:
    static ThrowawayServer &start(const QString &state)
    {
        // Never destroyed: the exit handler below stops it after every
        // static of the program has gone.
        static ThrowawayServer *server = new ThrowawayServer(state);
        return *server;
    }
    quint16 port() const { return m_port; }
    bool durable() const { return m_durable; }
    // The superuser's address of the database (on 127.0.0.1, over TCP).
    QString uri(const QString &database) const { return uriThrough(m_port, database); }
    // The same through another port of 127.0.0.1 (a relay's).
    QString uriThrough(quint16 port, const QString &database) const
    {
        return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(port).arg(database);
    }

private:
    explicit ThrowawayServer(const QString &state) : m_state(state)
    {
        s_running = this;
        std::atexit([] {
            if (s_running)
                s_running->stop();
        });
        // An interrupted benchmark stops its server too. (exit from a
        // signal handler is not safe everywhere; a benchmark accepts that.)
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, [](int) { std::exit(1); });
        ProgramRun quiet;
        quiet.discardOutput = true;
        RunProgram(QStringLiteral("bash"), {QStringLiteral(VELMORO_PG_SCRIPTS "/start.sh"), m_state}, quiet);
        const QString uri = QString::fromUtf8(ReadWholeFile(m_state + QStringLiteral("/uri"))).trimmed();
        const QRegularExpressionMatch port = QRegularExpression(QStringLiteral(":(\\d+)/")).match(uri);
        if (!port.hasMatch())
            fail(QStringLiteral("the server's start wrote no address in %1/uri").arg(m_state));
        m_port = quint16(port.captured(1).toUInt());
        m_durable = EnvNumber("VELMORO_BENCH_SERVER_DURABLE", 1) != 0;
    }

    void stop()
    {
        s_running = nullptr;
        ProgramRun quiet;
        quiet.discardOutput = true;
        quiet.mustSucceed = false;
        RunProgram(QStringLiteral("bash"), {QStringLiteral(VELMORO_PG_SCRIPTS "/stop.sh"), m_state}, quiet);
    }

    static inline ThrowawayServer *s_running = nullptr;
    QString m_state;
    quint16 m_port = 0;
    bool m_durable = true;
};

// ---- Statements of the benchmark's own (set-up and statistics) -------------

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Runs sql on the database of uri and answers the first column of its rows.
QStringList Sql(const QString &uri, const QString &sql)
{
    Connection conn(PQconnectdb(uri.toUtf8().constData()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        fail(QStringLiteral("cannot reach %1: %2").arg(uri, QString::fromUtf8(PQerrorMessage(conn.get()))));
    // The server's notices (a table to drop that is not there) are not news.
    PQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr);
    Result result(PQexec(conn.get(), sql.toUtf8().constData()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(PQerrorMessage(conn.get()))));
    QStringList rows;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        rows << QString::fromUtf8(PQgetvalue(result.get(), row, 0));
    return rows;
}

QString ChecksumText(const QByteArray &bytes)
{
    return QString::number(quint32(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()))), 16)
        .toUpper();
}

// A new catalog in a new database of the server holding records pictures of
// bytesEach bytes (different for each record), titled picture0.jpg, ..., in
// 50 categories, stored through the program's write path in batches.
QString BuildServerCatalog(const ThrowawayServer &server, const QString &database, int records, int bytesEach)
{
    Sql(server.uri(QStringLiteral("postgres")),
        QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(database));
    const QString uri = server.uri(database);
    try {
        CatalogEngine::create(uri, QString(), false);
        constexpr int kBatch = 5000;
        for (int from = 0; from < records; from += kBatch) {
            CatalogEngine::write(uri, [&](CatalogEngine &engine) {
                for (int i = from; i < qMin(records, from + kBatch); ++i) {
                    QByteArray bytes(bytesEach, '\0');
                    for (int b = 0; b < bytesEach; ++b)
                        bytes[b] = char((i >> (8 * (b % 4))) + b);
                    CatalogRecord fields;
                    fields.title = QStringLiteral("picture%1.jpg").arg(i);
                    fields.crc = ChecksumText(bytes);
                    fields.size = bytesEach;
                    fields.width = 640 + i % 7;
                    fields.height = 480 + i % 5;
                    fields.type = QStringLiteral("jpg");
                    fields.category = QStringLiteral("category%1").arg(i % 50);
                    qint64 offset = 0;
                    (void)engine.addPicture(fields, bytesEach, [&](char *buffer, int count) {
                        std::memcpy(buffer, bytes.constData() + offset, size_t(count));
                        offset += count;
                    });
                }
            });
            std::printf("server: %s: %d records stored\n", qPrintable(database), qMin(records, from + kBatch));
            std::fflush(stdout);
        }
    } catch (const AppError &error) {
        fail(QStringLiteral("the catalog %1 cannot be made: %2").arg(uri, error.description()));
    }
    return uri;
}

// The table and columns of a server catalog's records, for the peer.
const QString kRecordColumns = QStringLiteral("title, size, width, height, type");
const QString kRecordTable = QStringLiteral("images");

// psql printing the columns of a listing to a pipe whose reader discards
// them: unaligned (no column widths to work out), no start-up file.
void PsqlListing(const QString &uri)
{
    ProgramRun run;
    run.environment = {QStringLiteral("BENCH_URI=") + uri,
                       QStringLiteral("BENCH_SQL=SELECT %1 FROM %2 ORDER BY id").arg(kRecordColumns, kRecordTable)};
    RunProgram(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("psql -X -q -A -c \"$BENCH_SQL\" \"$BENCH_URI\" | cat >/dev/null")},
               run);
}

// A window of its own program folder whose settings name catalog, in
// Details view.
std::unique_ptr<frmMain> DetailsWindow(const QString &folder, const QString &catalog, ScriptedPrompts &prompts)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    CatalogSchema::createEmptyCatalog(folder + QStringLiteral("/shell"));
    const QString ini = folder + QStringLiteral("/Config.ini");
    WriteBenchSetting(ini, QStringLiteral("ListView"), QString::number(ItemListView::Details));
    WriteBenchSetting(ini, QStringLiteral("AutoCompact"), QStringLiteral("False"));
    WriteBenchSetting(ini, QStringLiteral("Database"), catalog);
    auto window = std::make_unique<frmMain>(AppPaths(folder), prompts);
    window->show();
    return window;
}

int ListedRows(frmMain &window)
{
    return window.findChild<ItemListView *>(QStringLiteral("ListView1"))->rowCount();
}

// A noise picture of about bytes bytes (a 24-bit BMP 256 pixels wide), seeded.
QByteArray NoiseBmp(qint64 bytes, quint32 seed)
{
    const int width = 256;
    const int height = int(qMax<qint64>(1, (bytes - 54) / (width * 3)));
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            line[x] = uchar(random.bounded(256));
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        fail(QStringLiteral("cannot make a BMP"));
    return out;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("cannot write %1").arg(path));
}

void AppendBigEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = BenchRepetitions();
    const int listingRecords = int(EnvNumber("VELMORO_BENCH_LISTING_RECORDS", 100000));
    const int countedRecords = int(EnvNumber("VELMORO_BENCH_COUNTED_RECORDS", 10000));
    const int imports = int(EnvNumber("VELMORO_BENCH_SERVER_IMPORTS", 1000));
    const qint64 importBytes = EnvNumber("VELMORO_BENCH_SERVER_PICTURE_BYTES", 200 * 1000);
    const QString folder = BenchDataFolder() + QStringLiteral("/server");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);

    ThrowawayServer &server = ThrowawayServer::start(BenchDataFolder() + QStringLiteral("/server-pgstate"));
    const QString admin = server.uri(QStringLiteral("postgres"));
    if (server.durable()) {
        for (const char *setting : {"fsync", "synchronous_commit", "full_page_writes"})
            Sql(admin, QStringLiteral("ALTER SYSTEM SET %1 = on").arg(QLatin1String(setting)));
    }
    // Planning times too, for the statements shown after the import.
    Sql(admin, QStringLiteral("ALTER SYSTEM SET pg_stat_statements.track_planning = on"));
    Sql(admin, QStringLiteral("SELECT pg_reload_conf()"));
    std::printf("server: PostgreSQL %s on 127.0.0.1:%d, fsync %s, synchronous_commit %s\n",
                qPrintable(Sql(admin, QStringLiteral("SHOW server_version")).value(0)), server.port(),
                qPrintable(Sql(admin, QStringLiteral("SHOW fsync")).value(0)),
                qPrintable(Sql(admin, QStringLiteral("SHOW synchronous_commit")).value(0)));

    // ---- (a) Details listing against psql ----
    const QString bulk = BuildServerCatalog(server, QStringLiteral("listing"), listingRecords, 64);
    ScriptedPrompts prompts;
    {
        auto window = DetailsWindow(folder + QStringLiteral("/listing"), bulk, prompts);
        auto list = [&] {
            window->bCancel = false;
            window->loadtitles();
        };
        const Comparison result = CompareAlternating(runs, list, [&] { PsqlListing(bulk); });
        const int rows = ListedRows(*window);
        if (rows != listingRecords)
            fail(QStringLiteral("the listing showed %1 rows of %2").arg(rows).arg(listingRecords));
        std::printf("server: Details listing of %d rows %s (psql %s)\n", rows, qPrintable(FormatSpread(result.ours.seconds)),
                    qPrintable(FormatSpread(result.peer.seconds)));
        PrintComparison(QStringLiteral("server listing, Details view, %1 records (peer: psql to a pipe)").arg(rows), result,
                        {BenchTarget::AtLeast, 1.0 / 3.0, QStringLiteral(">= 0.33 (within 3x)")});
    }

    // ---- (c) Statements and round trips of a listing of 10,000 ----
    {
        const QString counted = BuildServerCatalog(server, QStringLiteral("counted"), countedRecords, 64);
        RoundTripCounter relay(server.port());
        // The window starts on the catalog's own address; then the catalog
        // in use becomes the same one through the relay (as Select Database
        // makes it), so that the first listing counted logs in on a new
        // connection as a window's first command does, and the next one runs
        // on the connection the window keeps idle between commands.
        auto window = DetailsWindow(folder + QStringLiteral("/counted"), counted, prompts);
        window->appSettings().Database = server.uriThrough(relay.port(), QStringLiteral("counted"));
        const QString ofDatabase = QStringLiteral("FROM pg_stat_statements WHERE dbid = "
                                                  "(SELECT oid FROM pg_database WHERE datname = 'counted')");
        const double limit = 1.0 + countedRecords / 500.0;
        for (const bool fresh : {true, false}) {
            Sql(admin, QStringLiteral("SELECT pg_stat_statements_reset()"));
            relay.reset();
            window->bCancel = false;
            window->loadtitles();
            const RoundTripCounter::Counts trips = relay.counts();
            const int rows = ListedRows(*window);
            if (rows != countedRecords)
                fail(QStringLiteral("the counted listing showed %1 rows of %2").arg(rows).arg(countedRecords));
            const qint64 statements =
                Sql(admin, QStringLiteral("SELECT coalesce(sum(calls), 0) ") + ofDatabase).value(0).toLongLong();
            const QStringList kinds =
                Sql(admin, QStringLiteral("SELECT calls || ' x ' || regexp_replace(query, '\\s+', ' ', 'g') ") + ofDatabase
                               + QStringLiteral(" ORDER BY calls DESC, query"));
            const QString which = fresh ? QStringLiteral("on a new connection") : QStringLiteral("on the kept connection");
            std::printf("server: a Details listing of %d rows %s sent %lld statements (pg_stat_statements):\n", rows,
                        qPrintable(which), statements);
            for (const QString &kind : kinds)
                std::printf("  %s\n", qPrintable(kind.left(160)));
            std::printf("server: it opened %d TCP connections (one round trip each) and waited for %d answers "
                        "(libpq's SSL request and log-in included): %d round trips, %d ms on a link of 20 ms; "
                        "the server sent %.0f KB (their time on the wire is not counted)\n",
                        trips.connections, trips.turns, trips.roundTrips(), trips.roundTrips() * 20,
                        trips.answerBytes / 1000.0);
            PrintResult(QStringLiteral("statements of a Details listing of %1 records %2 (pg_stat_statements)").arg(rows).arg(which),
                        QString::number(statements), QStringLiteral("-"), double(statements),
                        QStringLiteral("< %1 (1 + rows/500): %2")
                            .arg(limit)
                            .arg(statements < limit ? QStringLiteral("met") : QStringLiteral("missed")));
            PrintResult(QStringLiteral("its wait on a 20 ms link: %1 round trips (%2 TCP + %3 answers) x 20 ms")
                            .arg(trips.roundTrips())
                            .arg(trips.connections)
                            .arg(trips.turns),
                        QStringLiteral("%1 ms").arg(trips.roundTrips() * 20), QStringLiteral("-"), double(trips.roundTrips()),
                        QStringLiteral("(report)"));
        }
        window.reset();
    }

    // ---- (b) Import against psql's COPY ----
    {
        const QString pictures = folder + QStringLiteral("/pictures");
        QDir().mkpath(pictures);
        QStringList paths;
        // COPY's binary format: a signature, flags and header extension,
        // then per row its field count and each field's length and bytes.
        QByteArray copy("PGCOPY\n\377\r\n\0", 11);
        AppendBigEndian(copy, 0, 4);
        AppendBigEndian(copy, 0, 4);
        for (int i = 0; i < imports; ++i) {
            const QByteArray bytes = NoiseBmp(importBytes, quint32(i + 1));
            const QString path = pictures + QStringLiteral("/noise%1.bmp").arg(i, 4, 10, QLatin1Char('0'));
            WriteFile(path, bytes);
            paths << path;
            AppendBigEndian(copy, 1, 2);
            AppendBigEndian(copy, quint32(bytes.size()), 4);
            copy.append(bytes);
        }
        AppendBigEndian(copy, 0xffff, 2);
        const QString copyFile = folder + QStringLiteral("/pictures.copy");
        WriteFile(copyFile, copy);
        const qint64 eachBytes = QFile(paths.first()).size();

        int round = 0;
        QString importUri;
        auto prepareOurs = [&] {
            if (!importUri.isEmpty())
                Sql(admin, QStringLiteral("DROP DATABASE import%1 WITH (FORCE)").arg(round));
            ++round;
            Sql(admin, QStringLiteral("CREATE DATABASE import%1 ENCODING 'UTF8' TEMPLATE template0").arg(round));
            importUri = server.uri(QStringLiteral("import%1").arg(round));
            try {
                CatalogEngine::create(importUri, QString(), false);
            } catch (const AppError &error) {
                fail(QStringLiteral("the catalog %1 cannot be made: %2").arg(importUri, error.description()));
            }
            // The statements of the last import are shown after the figure.
            Sql(admin, QStringLiteral("SELECT pg_stat_statements_reset()"));
        };
        auto ours = [&] {
            ImportBatch::Options options;
            options.category = [] { return QStringLiteral("bench"); };
            const ImportSummary summary = ImportBatch(importUri, options, {}).run(paths);
            if (summary.stored != imports)
                fail(QStringLiteral("the import stored %1 of %2 pictures: %3").arg(summary.stored).arg(imports).arg(summary.text()));
        };
        Sql(admin, QStringLiteral("CREATE DATABASE copied ENCODING 'UTF8' TEMPLATE template0"));
        const QString copied = server.uri(QStringLiteral("copied"));
        auto preparePeer = [&] {
            // Stored as the catalog stores its pictures: not compressed.
            Sql(copied, QStringLiteral("DROP TABLE IF EXISTS pictures; CREATE TABLE pictures (id bigserial PRIMARY KEY, data bytea); "
                                       "ALTER TABLE pictures ALTER COLUMN data SET STORAGE EXTERNAL"));
        };
        auto peer = [&] {
            ProgramRun run;
            run.discardOutput = true;
            RunProgram(QStringLiteral("psql"),
                       {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                        QStringLiteral("-c"), QStringLiteral("\\copy pictures (data) from '%1' with (format binary)").arg(copyFile),
                        copied},
                       run);
        };
        const Comparison result = CompareAlternating(runs, ours, peer, prepareOurs, preparePeer);
        const QString ofImport = QStringLiteral("FROM pg_stat_statements WHERE dbid = "
                                                "(SELECT oid FROM pg_database WHERE datname = 'import%1')")
                                     .arg(round);
        std::printf("server: the last import sent %s statements (pg_stat_statements):\n",
                    qPrintable(Sql(admin, QStringLiteral("SELECT coalesce(sum(calls), 0) ") + ofImport).value(0)));
        for (const QString &kind :
             Sql(admin, QStringLiteral("SELECT calls || ' x, planned ' || round(total_plan_time) || ' ms, run ' || "
                                       "round(total_exec_time) || ' ms: ' || "
                                       "regexp_replace(query, '\\s+', ' ', 'g') ")
                            + ofImport + QStringLiteral(" ORDER BY calls DESC, query")))
            std::printf("  %s\n", qPrintable(kind.left(160)));
        qint64 stored = 0;
        try {
            stored = CatalogEngine::open(importUri)->counts().records;
        } catch (const AppError &error) {
            fail(QStringLiteral("the catalog %1 cannot be read: %2").arg(importUri, error.description()));
        }
        std::printf("server: import of %d pictures of %lld bytes %s (psql \\copy %s); the last catalog holds %lld records\n",
                    imports, eachBytes, qPrintable(FormatSpread(result.ours.seconds)),
                    qPrintable(FormatSpread(result.peer.seconds)), stored);
        // Once more, untimed, through the relay: the round trips of an
        // import, for a link with a long round trip.
        {
            RoundTripCounter relay(server.port());
            prepareOurs();
            importUri = server.uriThrough(relay.port(), QStringLiteral("import%1").arg(round));
            relay.reset();
            ours();
            const RoundTripCounter::Counts trips = relay.counts();
            std::printf("server: the import opened %d TCP connections and waited for %d answers: %.1f round trips a "
                        "picture, %.0f ms a picture on a link of 20 ms\n",
                        trips.connections, trips.turns, double(trips.roundTrips()) / imports,
                        trips.roundTrips() * 20.0 / imports);
            PrintResult(QStringLiteral("import's wait on a 20 ms link: %1 round trips for %2 pictures x 20 ms")
                            .arg(trips.roundTrips())
                            .arg(imports),
                        QStringLiteral("%1 s").arg(trips.roundTrips() * 0.02, 0, 'f', 1), QStringLiteral("-"),
                        double(trips.roundTrips()) / imports, QStringLiteral("(report: round trips a picture)"));
        }
        PrintComparison(QStringLiteral("server import, %1 pictures of %2 KB (peer: psql \\copy binary)")
                            .arg(imports)
                            .arg(eachBytes / 1000),
                        result, {BenchTarget::AtLeast, 0.5, QStringLiteral(">= 0.5 (half as fast)")});
    }

    std::printf("server: load average %s\n", qPrintable(QString::fromLatin1(ReadWholeFile(QStringLiteral("/proc/loadavg"))).trimmed()));
    QDir(folder).removeRecursively();
    return 0;
}
