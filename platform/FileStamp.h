#pragma once

#include <QString>

// A file's state at one moment, as import compares it before it deletes a
// source: which file it is (device and inode), its length, and when its
// content last changed (to the nanosecond where the system keeps that). Two
// stamps of a file that nobody wrote in between are equal; a file appended
// to, cut or rewritten gets another length or time (the system's clock for
// file times may step by a few milliseconds only, so a rewrite of the same
// length within one step is not seen: callers compare contents too). One
// implementation per platform (FileStampPosix.cpp, FileStampWindows.cpp).
struct FileStamp
{
    bool known = false;   // false: the state could not be read (error says why)
    QString error;
    quint64 device = 0;   // 0 where the system gives no identity (Windows)
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since 1970

    // Both known, and the same file of the same length and time.
    bool operator==(const FileStamp &other) const
    {
        return known && other.known && device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The open file's stamp (fd as QFile::handle() gives it).
FileStamp StampOfOpenFile(int fd);
// The stamp of the file the path names now (following a symbolic link).
FileStamp StampOfPath(const QString &path);

// How now differs from before, for a user: "it was 12000 bytes long and is
// now 15000", "it was written to again", "another file took its name", "it
// is gone"; empty when they are equal.
QString DescribeChange(const FileStamp &before, const FileStamp &now);
