#include "catalog/FileSync.h"

#include "app/AppError.h"

#include <QFile>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

bool SyncFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool SyncDirectory(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return true; // NTFS journals the rename itself; there is no folder handle to flush
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

bool ReplaceFile(const QString &source, const QString &target)
{
    std::error_code error;
    // rename(2) on POSIX, MoveFileExW with MOVEFILE_REPLACE_EXISTING on
    // Windows: both replace the target in one step.
    std::filesystem::rename(std::filesystem::path(source.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error == std::errc::cross_device_link)
        return false;
    if (error) {
        throw AppError(AppError::FileAccess, QStringLiteral("ReplaceFile"),
                       QStringLiteral("Cannot move '%1' to '%2': %3")
                           .arg(source, target, QString::fromLocal8Bit(error.message().c_str())));
    }
    return true;
}
