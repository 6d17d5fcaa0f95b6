#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "imaging/metafile/MetafileProtocol.h"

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
// The answer it writes and the bounds of its run: metafile/MetafileProtocol.h.

class MetafileRenderer
{
public:
    // Wall-clock time a helper may take before it is killed.
    static constexpr int kTimeoutMs = 5000;
    // Processor time and address space the helper may use (setrlimit in
    // the child before it starts).
    static constexpr int kCpuSeconds = kMetafileCpuSeconds;
    static constexpr qint64 kAddressSpaceBytes = kMetafileAddressSpaceBytes;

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
