/*
 * Stamps a file through fstat on a descriptor or stat on a path, both converted by one helper so
 * that the results compare directly.
 */
#include "platform/FileStamp.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

FileStamp fromStat(int result, const struct stat &st)
{
    FileStamp stamp;
    // After a failed call st may hold nothing, so it is not read.
    if (result != 0) {
        stamp.error = QString::fromLocal8Bit(std::strerror(errno));
        return stamp;
    }
    stamp.known = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    // Joined into one integer: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

} // namespace

FileStamp StampOfOpenFile(int fd)
{
    struct stat st;
    const int result = ::fstat(fd, &st);
    return fromStat(result, st);
}

FileStamp StampOfPath(const QString &path)
{
    struct stat st;
    const int result = ::stat(QFile::encodeName(path).constData(), &st);
    return fromStat(result, st);
}
