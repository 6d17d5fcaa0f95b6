#include "platform/FileStamp.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

// The C runtime's stat gives the length and the modification time in whole
// seconds, and no identity: a file renamed over the path is not told apart
// (Windows cannot rename over an open file, so the open source stays its
// own).

namespace {

FileStamp fromStat(int result, const struct _stat64 &st)
{
    FileStamp stamp;
    if (result != 0) {
        stamp.error = QString::fromLocal8Bit(std::strerror(errno));
        return stamp;
    }
    stamp.known = true;
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtime) * 1000000000;
    return stamp;
}

} // namespace

FileStamp StampOfOpenFile(int fd)
{
    struct _stat64 st;
    const int result = ::_fstat64(fd, &st);
    return fromStat(result, st);
}

FileStamp StampOfPath(const QString &path)
{
    struct _stat64 st;
    const int result = ::_wstat64(reinterpret_cast<const wchar_t *>(path.utf16()), &st);
    return fromStat(result, st);
}
