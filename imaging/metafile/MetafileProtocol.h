#pragma once

#include <QtGlobal>

// What the metafile helper process (velmoro-metafile) and its caller
// (MetafileRenderer) agree on: the answer's layout and the bounds of a run.
// Constants only; included by both sides.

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
// Processor time and address space a helper may use: the caller sets them
// (setrlimit in the child before it starts) and the helper lowers its own
// to them when it is run alone.
inline constexpr int kMetafileCpuSeconds = 5;
inline constexpr qint64 kMetafileAddressSpaceBytes = qint64(1536) * 1024 * 1024;
