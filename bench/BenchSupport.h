#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Small helpers shared by the benchmarks.

// Seconds taken by fn, on a steady clock.
double TimeSeconds(const std::function<void()> &fn);

// The median of runs timings of fn.
double MedianSeconds(int runs, const std::function<void()> &fn);

// Runs a program to its end, its standard output discarded; fails the
// benchmark when it does not succeed. Its peak memory counts for the side
// being measured, as with the RunProgram below.
void RunProgram(const QString &program, const QStringList &arguments);

// Writes key=value into the [Settings] section of the settings file ini;
// ends the benchmark with a message when it cannot.
void WriteBenchSetting(const QString &ini, const QString &key, const QString &value);

// Drops the file's pages from the operating system's cache, so that the next
// read comes from the disk (a "cold" read). False where that is not possible.
bool DropFromCache(const QString &path);

// Writes everything the system holds for the disk, so that one timed run
// does not pay for the writes of the run before.
void SyncEverything();

// Prints one row of the closing table from figures already formatted: the
// figure, ours, the peer's, the ratio and the target, with no memory and no
// verdict. PrintComparison is the one to use for a new figure.
void PrintResult(const QString &figure, const QString &ours, const QString &peer, double ratio, const QString &target);

// The folder for benchmark data: VELMORO_BENCH_DIR or ./bench-data.
QString BenchDataFolder();

// The whole content of a file (empty when it cannot be read).
QByteArray ReadWholeFile(const QString &path);

// Writes a catalog of records pictures of bytesEach zero bytes in 50
// categories, fast (one transaction, no journal): setup, not a measurement.
void BuildBulkCatalog(const QString &path, int records, int bytesEach);
// A new catalog at path of records pictures of bytesEach random bytes
// (random from seed), titled titleStem0.jpg, titleStem1.jpg, ..., in the
// category "bench".
void BuildRandomCatalog(const QString &path, int records, int bytesEach, const char *titleStem, quint32 seed);

// A catalog of 100,000 pictures of 200 KB (or the sizes the environment
// asks for), built once and kept in the benchmark folder.
QString SharedBulkCatalog();

// The pages of a catalog's record table, its indexes and its schema (and
// page 1): everything a listing may read. pageSize receives the page size.
QSet<qint64> RecordPages(const QString &path, int *pageSize);

// Seconds vipsthumbnail takes to make 100 x 100 thumbnails of files in one
// process with VIPS_CONCURRENCY=1; 0 when it is not installed. It runs
// through RunProgram (its peak memory counts); a file it refuses is said on
// standard error and does not stop the benchmark.
double RunVipsThumbnail(const QStringList &files, const QString &outFolder);

// An environment number with a default.
long long EnvNumber(const char *name, long long fallback);

// ---- Alternating repetitions, spreads and peak memory ---------------------
//
// Every figure is taken in repetitions that alternate between our side and
// the peer's (ours, peer, ours, peer, ...) after one untimed warm-up of each,
// so that a slow spell of the shared machine falls on both sides alike. A
// figure reports the median of its repetitions with the fastest and slowest,
// and the largest peak resident memory (RSS) seen in any repetition.

// The median, fastest and slowest of a figure's repetitions, in seconds.
struct TimeSpread
{
    double median = 0;
    double min = 0;
    double max = 0;
};

// The spread of samples (none: all zero).
TimeSpread SpreadOf(std::vector<double> samples);

// One side of a figure: its times and its peak memory.
struct SideResult
{
    TimeSpread seconds;
    // Largest peak RSS over the repetitions, in KiB; 0 when it could not be
    // read. When the side ran programs through RunProgram, it is the peak of
    // the largest of those programs (wait4's ru_maxrss); otherwise it is the
    // peak of this process while the side ran (VmHWM after clearing it
    // through /proc/self/clear_refs), which includes whatever the benchmark
    // holds besides (its buffers, its window). A program the code under
    // test starts itself (the metafile helper) is not counted.
    long long peakRssKb = 0;
};

// Both sides of a figure.
struct Comparison
{
    SideResult ours;
    SideResult peer;
};

// Repetitions of each side: VELMORO_BENCH_RUNS, default 5, never below 1.
int BenchRepetitions();

// Runs prepare (untimed, may be empty) then times run, once untimed as a
// warm-up and then repetitions times. For a figure with no peer.
SideResult MeasureRepeated(int repetitions, const std::function<void()> &run,
                           const std::function<void()> &prepare = {});

// One warm-up of each side, then repetitions of ours and of the peer in
// turn: ours, peer, ours, peer... Each run is preceded by its side's prepare
// (untimed, may be empty), for example to put back a file the last run
// changed or to drop a file from the system's cache.
Comparison CompareAlternating(int repetitions, const std::function<void()> &ours, const std::function<void()> &peer,
                              const std::function<void()> &prepareOurs = {},
                              const std::function<void()> &preparePeer = {});

// One side of AlternateSides: what is timed, and what is done untimed
// before it (may be empty).
struct BenchSide
{
    std::function<void()> run;
    std::function<void()> prepare;
};

// CompareAlternating for more than one peer: the sides in turn, round after
// round (one warm-up round first); the results in the sides' order.
std::vector<SideResult> AlternateSides(int repetitions, const std::vector<BenchSide> &sides);

// A figure's target. The ratio is always the peer's median time over ours
// (how many times as fast ours is: above 1, ours is faster).
//  - AtLeast: the ratio must reach threshold. Met ("shown") when even the
//    least favourable pairing of the ranges reaches it, peer.min / ours.max
//    >= threshold; missed when even the most favourable does not,
//    peer.max / ours.min < threshold; otherwise the ranges overlap the
//    threshold and the figure is "not yet shown".
//  - OursBelow: our own time must stay under threshold seconds: shown when
//    ours.max < threshold, missed when ours.min >= threshold, otherwise not
//    yet shown.
//  - Report: no target, the figure is reported.
struct BenchTarget
{
    enum Kind { AtLeast, OursBelow, Report };
    Kind kind = Report;
    double threshold = 0;
    QString text; // what the table shows in the target column
};

// The verdict of the rule above: "shown", "missed", "not yet shown", or
// "reported" for a figure without a target.
QString Verdict(const Comparison &result, const BenchTarget &target);

// Prints one row of the closing table, machine-readable (a RESULT line with
// tab-separated columns, read by run.sh): the figure, our median [min..max]
// and peak RSS, the peer's, the ratio of medians with its range, the target
// and the verdict. Without a peer (hasPeer false) the peer's columns and the
// ratio show "-".
void PrintComparison(const QString &figure, const Comparison &result, const BenchTarget &target, bool hasPeer = true);

// The same for a figure with no peer.
void PrintAlone(const QString &figure, const SideResult &ours, const BenchTarget &target);

// "45.6 us [40.1..52.0]", "12.3 ms [11.9..13.0]" or "1.234 s [1.200..1.310]":
// a spread in the unit its median reads best in.
QString FormatSpread(const TimeSpread &spread);

// Options for RunProgram.
struct ProgramRun
{
    bool discardOutput = false;          // standard output to /dev/null
    QStringList environment;             // NAME=value added to this process's environment
    bool mustSucceed = true;             // false: a failure is said on standard error only
};

// Runs a program to its end (searched on PATH) and answers its peak RSS in
// KiB; fails the benchmark when it cannot start or does not succeed. The
// peak also counts for the side being measured (see SideResult).
long long RunProgram(const QString &program, const QStringList &arguments, const ProgramRun &options);
