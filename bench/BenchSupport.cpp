/*
 * Times pieces of work, tracks their peak memory, prints the outcome as RESULT rows and builds the
 * catalogs the timings run on. AlternateSides and MeasureRepeated pass each run to measureOnce,
 * whose samples sideOf condenses into a SideResult; PrintComparison and PrintAlone then format
 * that with its Verdict. RunProgram reports to measureOnce through two file-level variables that
 * are reset before each run, so runs must follow one another and not overlap. The catalog builders
 * work outside the timed part and talk to SQLite directly.
 */
#include "BenchSupport.h"

#include "app/modINIFileFunc.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"

#include <sqlite3.h>

#include <QDir>
#include <QRandomGenerator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX provides this variable but leaves its declaration to the program; RunProgram copies the
// child's environment from it.
extern char **environ;
#endif

double TimeSeconds(const std::function<void()> &fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// runs must be at least 1, as the middle element is read without a check. An even count takes the
// upper of the middle two (4 runs give the third fastest), unlike SpreadOf, which averages them.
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
    // Its output is not wanted (sqlite3 prints what writefile() answers).
    ProgramRun options;
    options.discardOutput = true;
    // mustSucceed keeps its default of true, so a failing program ends the whole process.
    RunProgram(program, arguments, options);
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
    // The advice drops only clean pages, hence the flush before it; a length of 0 reaches to the
    // end of the file. The call returns its error number directly and does not set errno.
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
    // Fills the same eight columns as printRow, with "-" for both memories and the verdict, so
    // that rows from either function line up.
    std::printf("RESULT\t%s\t%s\t-\t%s\t-\t%.2f\t%s\t-\n", qPrintable(figure), qPrintable(ours), qPrintable(peer), ratio,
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

// An unset variable reads as empty text, which does not parse, so it gives the fallback just as
// "10k" does. A value that parses is taken as it is, zero and negative ones included.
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
    // Without a journal or syncs, a build that is cut short can leave a damaged file that SQLite
    // cannot roll back. SharedBulkCatalog therefore records completion in a separate file.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *meta = nullptr, *bin = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO images (title, crc, size, width, height, type, category) VALUES (?1, ?2, ?3, 640, 480, 'jpg', ?4);", -1, &meta, nullptr);
    // zeroblob lets SQLite write the zero bytes itself, so no picture buffer has to be built or
    // bound.
    sqlite3_prepare_v2(db, "INSERT INTO images_bin (id, BinData) VALUES (?1, zeroblob(?2));", -1, &bin, nullptr);
    for (int i = 0; i < records; ++i) {
        const QByteArray title = QStringLiteral("picture%1.jpg").arg(i).toUtf8();
        // Not a checksum of the picture: the record number in hexadecimal, which differs for each
        // record (255 gives "FF").
        const QByteArray crc = QByteArray::number(i, 16).toUpper();
        const QByteArray category = QStringLiteral("category%1").arg(i % 50).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, since these byte arrays live for one pass
        // of the loop only.
        sqlite3_bind_text(meta, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(meta, 2, crc.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(meta, 3, bytesEach);
        sqlite3_bind_text(meta, 4, category.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(meta);
        sqlite3_reset(meta);
        // Read before the second insert runs, so it is still the rowid of the images row; this
        // ties the picture bytes to their record.
        sqlite3_bind_int64(bin, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_int(bin, 2, bytesEach);
        sqlite3_step(bin);
        sqlite3_reset(bin);
        if (i % 10000 == 9999) {
            std::printf("listing: built %d records\n", i + 1);
            std::fflush(stdout);
        }
    }
    // Both statements must be finalized before sqlite3_close, which refuses to close a connection
    // that still has some.
    sqlite3_finalize(meta);
    sqlite3_finalize(bin);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}


void BuildRandomCatalog(const QString &path, int records, int bytesEach, const char *titleStem, quint32 seed)
{
    CatalogSchema::createEmptyCatalog(path);
    auto db = Database::OpenDatabase(path);
    QByteArray bytes(bytesEach, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, so results from different runs compare the
    // same data.
    QRandomGenerator random(seed);
    db->execute("BEGIN;");
    sqlite3_stmt *meta = nullptr, *bin = nullptr;
    sqlite3_prepare_v2(db->handle(), "INSERT INTO images (title, size, category) VALUES (?1, ?2, 'bench');", -1, &meta,
                       nullptr);
    sqlite3_prepare_v2(db->handle(), "INSERT INTO images_bin (id, BinData) VALUES (?1, ?2);", -1, &bin, nullptr);
    for (int i = 0; i < records; ++i) {
        // The count is in 32-bit words: 4096 bytes take 1024 of them. The generator carries on
        // from one record to the next, so each picture gets its own bytes.
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const QByteArray title = QByteArray(titleStem) + QByteArray::number(i) + ".jpg";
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

// Both sizes are part of the file name (listing-100000x204800.mdb by default), so a run with other
// settings builds its own catalog instead of reusing one of the wrong size.
QString SharedBulkCatalog()
{
    const int records = int(EnvNumber("VELMORO_BENCH_LISTING_RECORDS", 100000));
    const int bytesEach = int(EnvNumber("VELMORO_BENCH_PICTURE_BYTES", 200 * 1024));
    const QString catalog = BenchDataFolder() + QStringLiteral("/listing-%1x%2.mdb").arg(records).arg(bytesEach);
    const QString done = catalog + QStringLiteral(".complete");
    if (!QFile::exists(done)) {
        // No marker means that an earlier build may have stopped halfway, so whatever it left is
        // removed before starting again.
        QFile::remove(catalog);
        std::printf("building %d records of %d bytes (kept for later runs in %s)...\n", records, bytesEach,
                    qPrintable(catalog));
        std::fflush(stdout);
        BuildBulkCatalog(catalog, records, bytesEach);
        // Created only after the build has returned. The file stays empty, as its existence is all
        // that is checked.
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
    // Page 1 holds the database header as well as the root of the schema table. Pages are numbered
    // from 1 here and in ReadCountingVfs::pagesRead, so the two sets can be compared directly.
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
    // Finding the program and creating the folder happen before the clock starts, so only the
    // program's own run is timed. The %s in the output name below is for vipsthumbnail, which puts
    // each input's base name there.
    QDir().mkpath(outFolder);
    ProgramRun options;
    options.environment << QStringLiteral("VIPS_CONCURRENCY=1");
    options.mustSucceed = false;
    options.discardOutput = true;
    return TimeSeconds([&] {
        RunProgram(program,
                   QStringList{QStringLiteral("-s"), QStringLiteral("100x100"), QStringLiteral("-o"),
                               outFolder + QStringLiteral("/vips-%s.png")}
                       + files,
                   options);
    });
}

// ---- Alternating repetitions, spreads and peak memory ---------------------

namespace {

// The largest peak of the programs RunProgram ran since the last reset, and
// whether it ran any: how a side's memory is told from this process's own.
long long g_childPeakKb = 0;
// Kept apart from the peak because a program may have run without its peak being known, as on
// Windows. The side then reports 0, shown as "-", and not this process's memory.
bool g_childRan = false;

// Clears this process's peak RSS so that VmHWM measures from now on
// (Linux 4.0 and later). False where it cannot: VmHWM is then the peak
// since the start, an upper bound.
bool resetOwnPeak()
{
    // The write is buffered and reaches the kernel when clear closes on return, which is before
    // measureOnce starts the clock.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// VmHWM of this process in KiB, or getrusage's peak where /proc is missing.
long long ownPeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The line looks like "VmHWM:   123456 kB": dropping the 6 characters of the label,
            // trimming, and taking the part before the next blank leaves 123456.
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
#ifndef Q_OS_WIN
    // This peak cannot be reset, so it covers the whole life of the process and not just the last
    // run.
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        return usage.ru_maxrss;
#endif
    return 0;
}

struct Sample
{
    double seconds;
    long long peakKb;
};

// One timed run of fn with the peak memory of whatever did the work.
Sample measureOnce(const std::function<void()> &fn)
{
    // Reset after the side's prepare has run, so programs started by prepare do not count towards
    // the memory of the run.
    g_childPeakKb = 0;
    g_childRan = false;
    resetOwnPeak();
    const double seconds = TimeSeconds(fn);
    return {seconds, g_childRan ? g_childPeakKb : ownPeakKb()};
}

// Memory is the maximum over the samples, not a median, and an unknown peak of 0 never raises it.
// Without samples, all figures stay zero.
SideResult sideOf(const std::vector<Sample> &samples)
{
    std::vector<double> times;
    SideResult side;
    for (const Sample &sample : samples) {
        times.push_back(sample.seconds);
        side.peakRssKb = std::max(side.peakRssKb, sample.peakKb);
    }
    side.seconds = SpreadOf(times);
    return side;
}

// Divides KiB by 1024, so 1536 shows as "1.5 MB"; zero stands for an unknown peak.
QString formatMemory(long long kb)
{
    if (kb <= 0)
        return QStringLiteral("-");
    return QStringLiteral("%1 MB").arg(double(kb) / 1024.0, 0, 'f', 1);
}

QString formatRatio(double median, double low, double high)
{
    return QStringLiteral("%1 [%2..%3]").arg(median, 0, 'f', 2).arg(low, 0, 'f', 2).arg(high, 0, 'f', 2);
}

void printRow(const QString &figure, const QString &ours, const QString &oursMemory, const QString &peer,
              const QString &peerMemory, const QString &ratio, const QString &target, const QString &verdict)
{
    std::printf("RESULT\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(ours), qPrintable(oursMemory),
                qPrintable(peer), qPrintable(peerMemory), qPrintable(ratio), qPrintable(target), qPrintable(verdict));
    // Flushed row by row, so that a later figure that aborts the benchmark does not take the
    // finished rows with it.
    std::fflush(stdout);
}

} // namespace

// Takes its own copy, so sorting leaves the caller's order alone. The samples 4, 1, 3, 2 give
// median 2.5, min 1 and max 4.
TimeSpread SpreadOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    // An even count takes the mean of the middle two.
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

// 0 or a negative setting becomes 1, since without a counted repetition the spread would be all
// zeros. Text that is not a number gives 5.
int BenchRepetitions()
{
    return int(std::max<long long>(1, EnvNumber("VELMORO_BENCH_RUNS", 5)));
}

SideResult MeasureRepeated(int repetitions, const std::function<void()> &run, const std::function<void()> &prepare)
{
    std::vector<Sample> samples;
    for (int i = 0; i <= repetitions; ++i) { // the first run warms up and is not counted
        // Runs before the warm-up too, so 5 repetitions call prepare and run six times each. It
        // stays outside measureOnce and so outside the time.
        if (prepare)
            prepare();
        const Sample sample = measureOnce(run);
        if (i > 0)
            samples.push_back(sample);
    }
    return sideOf(samples);
}

std::vector<SideResult> AlternateSides(int repetitions, const std::vector<BenchSide> &sides)
{
    // One list per side, in the order of sides; the results keep that order, which
    // CompareAlternating relies on.
    std::vector<std::vector<Sample>> samples(sides.size());
    for (int i = 0; i <= repetitions; ++i) { // the first round warms up every side and is not counted
        QString line = QStringLiteral("  repetition %1:").arg(i);
        for (size_t s = 0; s < sides.size(); ++s) {
            if (sides[s].prepare)
                sides[s].prepare();
            const Sample sample = measureOnce(sides[s].run);
            // The first side is always ours. A single other side is "peer"; with more they are
            // numbered "peer 1", "peer 2" and so on.
            const QString side = s == 0                ? QStringLiteral("ours")
                                 : sides.size() == 2 ? QStringLiteral("peer")
                                                     : QStringLiteral("peer %1").arg(s);
            // Times under 10 ms get six decimals, as four would show 0.000042 s as 0.0000.
            line += QStringLiteral(" %1 %2 s,").arg(side).arg(sample.seconds, 0, 'f', sample.seconds < 0.01 ? 6 : 4);
            if (i > 0)
                samples[s].push_back(sample);
        }
        // Drops the comma left after the last side.
        line.chop(1);
        std::printf("%s%s\n", qPrintable(line), i == 0 ? " (warm-up)" : "");
        std::fflush(stdout);
    }
    std::vector<SideResult> results;
    for (const std::vector<Sample> &side : samples)
        results.push_back(sideOf(side));
    return results;
}

Comparison CompareAlternating(int repetitions, const std::function<void()> &ours, const std::function<void()> &peer,
                              const std::function<void()> &prepareOurs, const std::function<void()> &preparePeer)
{
    const std::vector<SideResult> sides = AlternateSides(repetitions, {{ours, prepareOurs}, {peer, preparePeer}});
    return {sides[0], sides[1]};
}

QString Verdict(const Comparison &result, const BenchTarget &target)
{
    const TimeSpread &o = result.ours.seconds;
    const TimeSpread &p = result.peer.seconds;
    switch (target.kind) {
    case BenchTarget::AtLeast:
        // A time of zero, as from an empty spread, would make the divisions below meaningless, so
        // nothing is decided from it.
        if (o.min <= 0 || o.max <= 0)
            return QStringLiteral("not yet shown");
        // With ours 1.0 to 1.2 s and the peer 3.0 to 3.6 s, the ratio lies between 3.0 / 1.2 = 2.5
        // and 3.6 / 1.0 = 3.6. A threshold of 2 is shown, 4 is missed, and 3 is not yet shown.
        if (p.min / o.max >= target.threshold)
            return QStringLiteral("shown");
        if (p.max / o.min < target.threshold)
            return QStringLiteral("missed");
        return QStringLiteral("not yet shown");
    case BenchTarget::OursBelow:
        // The peer is not looked at, which lets PrintAlone use this rule. A slowest run exactly at
        // the threshold is not enough: 0.08 to 0.1 s against 0.1 is not yet shown.
        if (o.max < target.threshold)
            return QStringLiteral("shown");
        if (o.min >= target.threshold)
            return QStringLiteral("missed");
        return QStringLiteral("not yet shown");
    case BenchTarget::Report:
        break;
    }
    return QStringLiteral("reported");
}

// The median alone picks the unit, and min and max follow it so that the three compare at a
// glance: a median of 0.0009 s with a maximum of 0.0015 s prints 900.0 us and 1500.0. A median of
// exactly 1 ms prints in ms, and one of exactly 1 s in s.
QString FormatSpread(const TimeSpread &spread)
{
    if (spread.median < 1e-3)
        return QStringLiteral("%1 us [%2..%3]")
            .arg(spread.median * 1e6, 0, 'f', 1)
            .arg(spread.min * 1e6, 0, 'f', 1)
            .arg(spread.max * 1e6, 0, 'f', 1);
    if (spread.median >= 1.0)
        return QStringLiteral("%1 s [%2..%3]").arg(spread.median, 0, 'f', 3).arg(spread.min, 0, 'f', 3).arg(spread.max, 0, 'f', 3);
    return QStringLiteral("%1 ms [%2..%3]")
        .arg(spread.median * 1e3, 0, 'f', 1)
        .arg(spread.min * 1e3, 0, 'f', 1)
        .arg(spread.max * 1e3, 0, 'f', 1);
}

void PrintComparison(const QString &figure, const Comparison &result, const BenchTarget &target, bool hasPeer)
{
    if (!hasPeer) {
        PrintAlone(figure, result.ours, target);
        return;
    }
    const TimeSpread &o = result.ours.seconds;
    const TimeSpread &p = result.peer.seconds;
    // The low end pairs the peer's fastest run with our slowest, and the high end the reverse.
    // Ours 2 [1.5..2.5] against 6 [5..7.5] gives 3.00 [2.00..5.00]. A zero among our times gives
    // "-" instead of a division by zero.
    const QString ratio = o.median > 0 && o.min > 0 && o.max > 0
        ? formatRatio(p.median / o.median, p.min / o.max, p.max / o.min)
        : QStringLiteral("-");
    printRow(figure, FormatSpread(o), formatMemory(result.ours.peakRssKb), FormatSpread(p),
             formatMemory(result.peer.peakRssKb), ratio, target.text, Verdict(result, target));
}

void PrintAlone(const QString &figure, const SideResult &ours, const BenchTarget &target)
{
    Comparison alone;
    alone.ours = ours;
    // AtLeast needs a peer's time, so it gets no verdict here. The other kinds can be judged with
    // the peer left at zero.
    const QString verdict = target.kind == BenchTarget::AtLeast ? QStringLiteral("-") : Verdict(alone, target);
    printRow(figure, FormatSpread(ours.seconds), formatMemory(ours.peakRssKb), QStringLiteral("-"), QStringLiteral("-"),
             QStringLiteral("-"), target.text, verdict);
}

long long RunProgram(const QString &program, const QStringList &arguments, const ProgramRun &options)
{
#ifdef Q_OS_WIN
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (options.discardOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // -1 waits without a limit, where the default would give up after 30 seconds. A program that
    // could not start also counts as failed here.
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    g_childRan = true;
    if (!ok && options.mustSucceed) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
    return 0;
#else
    // Everything the child needs is built before fork: after it, in a
    // process with threads, the child may only call what is safe there.
    QList<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argumentBytes << argument.toLocal8Bit();
    // argv only borrows the buffers of argumentBytes, so that list must be complete before this
    // and live until exec. The program's name comes first, and a null pointer must end the array;
    // envp below works the same way.
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    QList<QByteArray> environmentBytes;
    for (const QString &entry : options.environment)
        environmentBytes << entry.toLocal8Bit();
    std::vector<char *> envp;
    for (QByteArray &bytes : environmentBytes)
        envp.push_back(bytes.data());
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray whole(*entry);
        // The name keeps its "=", so that an added VIPS_CONCURRENCY=1 replaces only the variable
        // of exactly that name and not one whose name is merely the start of it. Replaced entries
        // are left out, so the child does not see the name twice.
        const QByteArray name = whole.left(whole.indexOf('=') + 1);
        bool replaced = false;
        for (const QByteArray &added : environmentBytes)
            replaced = replaced || added.startsWith(name);
        if (!replaced)
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    // The child leaves through _exit, never exit: it holds a copy of the parent's unwritten stdio
    // buffers, which exit would print a second time. exec returns only on failure, and 127 then
    // reaches the parent as an ordinary failed exit.
    if (pid == 0) {
        if (options.discardOutput) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0)
                ::_exit(126);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    // A signal can interrupt the wait before the child has ended; without the retry the child
    // would be left unreaped and its status and peak lost.
    do {
        waited = ::wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    g_childRan = true;
    const bool ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A side may run several programs in one run; the largest peak counts, not their sum. A
    // program that failed is included.
    if (waited == pid)
        g_childPeakKb = std::max<long long>(g_childPeakKb, usage.ru_maxrss);
    if (!ok) {
        // This is the raw wait status, not the exit code: on Linux an exit code of 1 prints as
        // 256.
        std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(program), status);
        if (options.mustSucceed)
            std::exit(1);
    }
    return waited == pid ? usage.ru_maxrss : 0;
#endif
}

// Ends the process on failure, because going on with the old setting would measure something other
// than what the figure claims.
void WriteBenchSetting(const QString &ini, const QString &key, const QString &value)
{
    QString reason;
    if (!WriteIniValue(ini, QStringLiteral("Settings"), key, value, &reason))
        qFatal("cannot write %s in %s: %s", qPrintable(key), qPrintable(ini), qPrintable(reason));
}
