#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The client side of the metafile helper process velmoro-metafile: a WMF or
// EMF drawn in a process of its own, so that a crafted file that crashes,
// loops or exhausts memory in the drawing libraries ends that process and
// never harms the caller's.
//
// Finding the helper, first match wins:
//   1. the environment variable VELMORO_METAFILE_HELPER, when set and not
//      empty: the program to run (tests point it at the build's helper, or
//      at a program that sleeps or crashes; a packaged layout that keeps the
//      helper elsewhere sets it in a wrapper);
//   2. velmoro-metafile beside the running executable
//      (QCoreApplication::applicationDirPath()): the build folder and an
//      installation both put it there, next to velmoro and velmoro-view;
//   3. velmoro-metafile in the installation's program folder, fixed when the
//      project is built (CMAKE_INSTALL_FULL_BINDIR).
//
// The answer the helper writes on its standard output, and nothing else: the
// four bytes "VMF1", the width and the height as 32-bit little-endian
// numbers, then height rows of width 32-bit ARGB pixels (QImage::Format_ARGB32
// in memory order).
inline constexpr char kMetafileAnswerMagic[] = "VMF1";
inline constexpr int kMetafileAnswerHeadBytes = 12;
// The largest picture the helper draws (512 MiB of 32-bit pixels), and the
// longest file it reads; it refuses anything larger, asked for or natural.
inline constexpr qint64 kMetafileMostPixels = qint64(128) * 1024 * 1024;
inline constexpr qint64 kMetafileMostBytes = qint64(512) * 1024 * 1024;

class MetafileRenderer
{
public:
    // Wall-clock time a helper may take before it is killed.
    static constexpr int kTimeoutMs = 5000;
    // Processor time and address space the helper may use (setrlimit in
    // the child before it starts).
    static constexpr int kCpuSeconds = 5;
    static constexpr qint64 kAddressSpaceBytes = qint64(1536) * 1024 * 1024;

    // The program that draws metafiles, as found by the rules above. Never
    // empty; the file may not exist (running it then fails).
    static QString helperPath();

    // The metafile at path drawn by the helper at size (its natural size when
    // size is empty; the helper measures it when the header could not).
    // Blocks until the helper ends, at most kTimeoutMs. Throws AppError 999
    // ("GDI+ Module", "Error loading picture " and the path) when the helper
    // cannot start, fails, crashes, is killed, runs out of time, or answers
    // with anything but a picture of the size asked that fits
    // maxBytes; the helper is then killed and reaped, never left behind.
    // A helper that runs out of its time (kTimeoutMs of the wall clock, or
    // kCpuSeconds of processor time) names the cause: "took longer than 5 s
    // to draw" (PictureLoader::failureCause).
    static QImage render(const QString &path, QSize size, qint64 maxBytes);
};
