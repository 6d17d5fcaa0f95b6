#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Small helpers shared by the benchmarks.

// Seconds taken by fn, on a steady clock.
double TimeSeconds(const std::function<void()> &fn);

// The median of runs timings of fn.
double MedianSeconds(int runs, const std::function<void()> &fn);

// Runs a program to its end; fails the benchmark when it does not succeed.
void RunProgram(const QString &program, const QStringList &arguments);

// Drops the file's pages from the operating system's cache, so that the next
// read comes from the disk (a "cold" read). False where that is not possible.
bool DropFromCache(const QString &path);

// Writes everything the system holds for the disk, so that one timed run
// does not pay for the writes of the run before.
void SyncEverything();

// Prints one row of the closing table: the figure, ours, the peer's, the
// ratio ours / peer and the target, in one machine-readable line.
void PrintResult(const QString &figure, const QString &ours, const QString &peer, double ratio, const QString &target);

// The folder for benchmark data: VELMORO_BENCH_DIR or ./bench-data.
QString BenchDataFolder();

// The whole content of a file (empty when it cannot be read).
QByteArray ReadWholeFile(const QString &path);

// Writes a catalog of records pictures of bytesEach zero bytes in 50
// categories, fast (one transaction, no journal): setup, not a measurement.
void BuildBulkCatalog(const QString &path, int records, int bytesEach);

// A catalog of 100,000 pictures of 200 KB (or the sizes the environment
// asks for), built once and kept in the benchmark folder.
QString SharedBulkCatalog();

// The pages of a catalog's record table, its indexes and its schema (and
// page 1): everything a listing may read. pageSize receives the page size.
QSet<qint64> RecordPages(const QString &path, int *pageSize);

// Seconds vipsthumbnail takes to make 100 x 100 thumbnails of files in one
// process with VIPS_CONCURRENCY=1; 0 when it is not installed.
double RunVipsThumbnail(const QStringList &files, const QString &outFolder);

// An environment number with a default.
long long EnvNumber(const char *name, long long fallback);
