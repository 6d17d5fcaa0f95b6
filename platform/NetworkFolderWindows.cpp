#include "platform/NetworkFolder.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

QString NetworkFileSystemOf(const QString &path)
{
    // The root of the path's drive ("C:\", "\\server\share\"): a mapped
    // network drive and a UNC path both answer DRIVE_REMOTE.
    QString root = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (root.startsWith(QLatin1String("\\\\"))) {
        const qsizetype server = root.indexOf(QLatin1Char('\\'), 2);
        const qsizetype share = server < 0 ? -1 : root.indexOf(QLatin1Char('\\'), server + 1);
        root = share < 0 ? root + QLatin1Char('\\') : root.left(share + 1);
    } else {
        root = root.left(3);
    }
    const UINT type = GetDriveTypeW(reinterpret_cast<const wchar_t *>(root.utf16()));
    return type == DRIVE_REMOTE ? QStringLiteral("network drive") : QString();
}
