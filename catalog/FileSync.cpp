/*
 * Turns the error code of one rename into true, false or an AppError, and flushes nothing to disk
 * itself.
 */
#include "catalog/FileSync.h"

#include "app/AppError.h"

#include <QFile>

#include <filesystem>
#include <system_error>

bool ReplaceFile(const QString &source, const QString &target)
{
    // Given this, rename reports a failure here instead of throwing filesystem_error.
    std::error_code error;
    // rename(2) on POSIX, MoveFileExW with MOVEFILE_REPLACE_EXISTING on
    // Windows: both replace the target in one step.
    std::filesystem::rename(std::filesystem::path(source.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    // Must precede the general test, which would throw for this error too.
    if (error == std::errc::cross_device_link)
        return false;
    if (error) {
        throw AppError(AppError::FileAccess, QStringLiteral("ReplaceFile"),
                       QStringLiteral("Cannot move '%1' to '%2': %3")
                           .arg(source, target, QString::fromLocal8Bit(error.message().c_str())));
    }
    return true;
}
