#pragma once

#include <QString>

#include <cstdint>

// Whether a file lies on a network file system, where SQLite's file locks
// are known to fail (the catalog file's warning). One implementation per
// platform (NetworkFolderPosix.cpp, NetworkFolderWindows.cpp; the build picks
// one). No widgets, no Qt beyond QtCore.

// The name of the network file system a Linux statfs() f_type stands for:
// "NFS" (0x6969), "SMB" (0x517B), "CIFS" (0xFF534D42), "SMB2" (0xFE534D42),
// "FUSE" (0x65735546); empty for every other type (a local file system).
QString NetworkFileSystemName(std::uint64_t fileSystemType);

// The name of the network file system that holds path (the file, or its
// folder when the file does not exist yet): one of the names above on
// Linux, "network drive" on Windows (a remote drive); empty for a local one
// and when the system cannot tell (a folder that does not exist either).
// Never throws; reads no file.
QString NetworkFileSystemOf(const QString &path);
