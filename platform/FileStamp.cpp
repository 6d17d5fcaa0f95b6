/*
 * Puts the difference between two stamps into words, testing identity before length, so a
 * replacement is not reported as a resize.
 */
#include "platform/FileStamp.h"

QString DescribeChange(const FileStamp &before, const FileStamp &now)
{
    if (before == now)
        return {};
    if (!now.known)
        return now.error.isEmpty() ? QStringLiteral("it is gone") : QStringLiteral("it is gone (%1)").arg(now.error);
    if (!before.known)
        return QStringLiteral("its state could not be read before");
    if (now.device != before.device || now.inode != before.inode)
        return QStringLiteral("another file took its name");
    if (now.size != before.size)
        return QStringLiteral("it was %1 bytes long and is now %2").arg(before.size).arg(now.size);
    // Same file and same length, so only the modification time differs, earlier or later.
    return QStringLiteral("it was written to again");
}
