#include "imaging/MetafileRenderer.h"

#include "imaging/PictureLoader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <csignal>
#include <cstring>

#include <sys/resource.h>

#ifndef VELMORO_METAFILE_HELPER_INSTALLED
#define VELMORO_METAFILE_HELPER_INSTALLED "/usr/local/bin/velmoro-metafile"
#endif

namespace {

const char kHelperName[] = "velmoro-metafile";

// Runs in the child between fork and exec, so it calls setrlimit only
// (async-signal-safe). A file that makes a library allocate without end
// meets the address-space limit and fails there; one that loops meets the
// processor limit (SIGXCPU) even when the caller's wall clock is not looked
// at; the helper writes no files and leaves no core dumps.
void limitChild()
{
    const rlimit cpu{rlim_t(MetafileRenderer::kCpuSeconds), rlim_t(MetafileRenderer::kCpuSeconds + 1)};
    const rlimit memory{rlim_t(MetafileRenderer::kAddressSpaceBytes), rlim_t(MetafileRenderer::kAddressSpaceBytes)};
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_AS, &memory);
    setrlimit(RLIMIT_FSIZE, &none);
    setrlimit(RLIMIT_CORE, &none);
}

} // namespace

QString MetafileRenderer::helperPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORO_METAFILE_HELPER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kHelperName);
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(VELMORO_METAFILE_HELPER_INSTALLED);
}

QImage MetafileRenderer::render(const QString &path, QSize size, qint64 maxBytes)
{
    QStringList arguments{path};
    if (!size.isEmpty())
        arguments << QString::number(size.width()) << QString::number(size.height());
    QProcess helper;
    helper.setProgram(helperPath());
    helper.setArguments(arguments);
    // Its complaints are of no use to the user, who sees "Error loading
    // picture"; read, they could fill the pipe and stall it.
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setChildProcessModifier(&limitChild);
    helper.start(QIODevice::ReadOnly);
    if (!helper.waitForStarted(kTimeoutMs))
        PictureLoader::throwLoadError(path);

    // Read as it comes (the pipe holds only 64 KiB, and the helper blocks on
    // a full one), stopping at the size the answer may have.
    // A helper that answers more than the picture asked for is cut off there.
    if (!size.isEmpty())
        maxBytes = qMin(maxBytes, qint64(size.width()) * size.height() * 4);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // One deadline for the whole wait: its time left is never negative
    // (0 once passed), so no wait below is ever handed the -1 that QProcess
    // reads as "for ever".
    const QDeadlineTimer deadline(kTimeoutMs);
    bool tooLong = false;
    for (;;) {
        if (deadline.hasExpired()) {
            tooLong = true;
            break;
        }
        if (!helper.waitForReadyRead(int(deadline.remainingTime()))) {
            // No more output: the helper ended, closed its output, or took
            // all its time; one still running has the time left to end.
            if (helper.state() != QProcess::NotRunning && !helper.waitForFinished(int(deadline.remainingTime())))
                tooLong = true;
            break;
        }
        answer += helper.readAll();
        if (answer.size() > maxBytes + kMetafileAnswerHeadBytes) {
            tooLong = true;
            break;
        }
    }
    // A helper that ran out of its time, of the wall clock's or of the
    // processor's (SIGXCPU, then SIGKILL a second later), is named as such:
    // the file may be a sound picture too costly to draw, not a broken one.
    const QString tooSlow = QStringLiteral("took longer than %1 s to draw").arg(kTimeoutMs / 1000);
    if (tooLong) {
        helper.kill();
        helper.waitForFinished(-1);
        if (answer.size() > maxBytes + kMetafileAnswerHeadBytes)
            PictureLoader::throwLoadError(path);
        PictureLoader::throwLoadError(path, tooSlow);
    }
    helper.waitForFinished(-1);
    answer += helper.readAll();
    if (helper.exitStatus() != QProcess::NormalExit
        && (helper.exitCode() == SIGXCPU || (helper.exitCode() == SIGKILL && clock.elapsed() >= kCpuSeconds * 1000)))
        PictureLoader::throwLoadError(path, tooSlow);
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        PictureLoader::throwLoadError(path);

    if (answer.size() < kMetafileAnswerHeadBytes || std::memcmp(answer.constData(), kMetafileAnswerMagic, 4) != 0)
        PictureLoader::throwLoadError(path);
    const quint32 width = qFromLittleEndian<quint32>(answer.constData() + 4);
    const quint32 height = qFromLittleEndian<quint32>(answer.constData() + 8);
    // Each side checked against the limit before they are multiplied, so
    // that no product of two 32-bit sides overflows.
    if (width == 0 || height == 0 || qint64(width) > maxBytes / 4 || qint64(height) > maxBytes / 4 / qint64(width))
        PictureLoader::throwLoadError(path);
    const qint64 pixelBytes = qint64(width) * height * 4;
    if (answer.size() != kMetafileAnswerHeadBytes + pixelBytes
        || (!size.isEmpty() && QSize(int(width), int(height)) != size))
        PictureLoader::throwLoadError(path);
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull())
        PictureLoader::throwLoadError(path);
    const char *pixels = answer.constData() + kMetafileAnswerHeadBytes;
    for (quint32 y = 0; y < height; ++y)
        std::memcpy(image.scanLine(int(y)), pixels + qint64(y) * width * 4, size_t(width) * 4);
    return image;
}
