#pragma once

#include "platform/FileSystem.h" // SyncFile, SyncDirectory

#include <QString>

// Replaces target with source by one rename: at every instant target names
// either the old file or the new one, whole. Answers false, changing nothing,
// when the two lie on different file systems (no rename can join them).
// Throws AppError with the system's reason for any other failure.
[[nodiscard]] bool ReplaceFile(const QString &source, const QString &target);
