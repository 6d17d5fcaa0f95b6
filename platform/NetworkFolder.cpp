#include "platform/NetworkFolder.h"

QString NetworkFileSystemName(std::uint64_t fileSystemType)
{
    // The magic numbers of linux/magic.h and of the CIFS client; f_type is
    // signed on some architectures, so only its low 32 bits are compared.
    switch (fileSystemType & 0xFFFFFFFFu) {
    case 0x6969u:
        return QStringLiteral("NFS");
    case 0x517Bu:
        return QStringLiteral("SMB");
    case 0xFF534D42u:
        return QStringLiteral("CIFS");
    case 0xFE534D42u:
        return QStringLiteral("SMB2");
    case 0x65735546u:
        return QStringLiteral("FUSE");
    default:
        return QString();
    }
}
