#pragma once

#include <QString>

// Flushing to the disk what the operating system still holds in memory, for
// writes that must survive a power cut before the next step relies on them.

// Flushes the file's data. False when the file cannot be opened or flushed.
bool SyncFile(const QString &path);

// Flushes the folder's entries, so that a rename in it is on disk. Does
// nothing (and answers true) where the system has no such call.
bool SyncDirectory(const QString &folder);

// Replaces target with source by one rename: at every instant target names
// either the old file or the new one, whole. Answers false, changing nothing,
// when the two lie on different file systems (no rename can join them).
// Throws AppError with the system's reason for any other failure.
bool ReplaceFile(const QString &source, const QString &target);
