/*
 * Passes each Registry call to the matching Win32 function and turns its result code into a
 * Registry::Status through ToStatus. The object keeps no state: openKey hands the HKEY out as the
 * integer Key, and queryValue and closeKey cast it back, so both need a key that openKey has set.
 */
#include "platform/Registry.h"

#include <windows.h>

// The Windows registry itself, through its 8-bit (ANSI) calls, so that the
// bytes and sizes are those a caller's buffer receives.
namespace {

HKEY RootKey(quint32 root)
{
    // Going through the signed LONG extends the top bit: on 64-bit Windows 0x80000002 becomes
    // 0xFFFFFFFF80000002, the form the system headers give HKEY_LOCAL_MACHINE.
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
}

Registry::Status ToStatus(LONG result)
{
    switch (result) {
    case ERROR_SUCCESS:
        return Registry::Status::Success;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Registry::Status::NotFound;
    case ERROR_MORE_DATA:
        return Registry::Status::MoreData;
    case ERROR_ACCESS_DENIED:
        return Registry::Status::AccessDenied;
    default:
        return Registry::Status::Failed;
    }
}

class WindowsRegistry : public Registry
{
public:
    Status openKey(quint32 root, const QString &keyName, quint32 options, quint32 access, Key &key) override
    {
        HKEY opened = nullptr;
        const QByteArray name = keyName.toLocal8Bit();
        const LONG result = RegOpenKeyExA(RootKey(root), name.constData(), options, access, &opened);
        // On failure key keeps the value the caller gave it.
        if (result != ERROR_SUCCESS)
            return ToStatus(result);
        key = reinterpret_cast<Key>(opened);
        return Status::Success;
    }

    Status queryValue(Key key, const QString &valueName, quint32 &type, char *buffer, quint32 &size) override
    {
        const QByteArray name = valueName.toLocal8Bit();
        DWORD valueType = REG_NONE;
        DWORD length = size;
        const LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), name.constData(), nullptr, &valueType,
                                             reinterpret_cast<LPBYTE>(buffer), &length);
        // Type and length are copied back whatever the result, because with MoreData the caller
        // reads the needed length from size.
        type = valueType;
        size = length;
        return ToStatus(result);
    }

    void closeKey(Key key) override { RegCloseKey(reinterpret_cast<HKEY>(key)); }
};

} // namespace

std::unique_ptr<Registry> SystemRegistry()
{
    return std::make_unique<WindowsRegistry>();
}
