#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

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
