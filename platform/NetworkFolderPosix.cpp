#include "platform/NetworkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef __linux__
#include <sys/vfs.h>
#endif

QString NetworkFileSystemOf(const QString &path)
{
#ifdef __linux__
    // The file itself when it is there (it may be a link into a mount), else
    // the folder a new catalog would be made in.
    QString probe = path;
    if (!QFileInfo::exists(probe))
        probe = QFileInfo(path).absolutePath();
    struct statfs info {};
    if (statfs(QFile::encodeName(probe).constData(), &info) != 0)
        return QString(); // nothing to tell: opening it reports what is wrong
    return NetworkFileSystemName(static_cast<std::uint64_t>(info.f_type));
#else
    // Other POSIX systems name their file systems differently (f_fstypename);
    // no warning there.
    (void)path;
    return QString();
#endif
}
