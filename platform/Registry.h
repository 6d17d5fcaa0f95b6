#pragma once

#include <QString>

#include <memory>

// The few calls the program makes on the Windows registry, as an interface:
// on Windows the real registry answers, elsewhere a stand-in that answers the
// keys naming the system information tool from the platform's own places,
// and in tests an in-memory registry. The calls keep the registry's byte-level
// contract (a caller's buffer with its size, "more data" when a value does not
// fit), so the reading rules built on them are the same everywhere.
class Registry
{
public:
    using Key = quintptr; // an open key, valid until closeKey

    // The constants carry the Windows registry's values under names of
    // their own: <windows.h> defines its names as macros.

    // Root keys, with the values of the Windows registry.
    static constexpr quint32 HKeyClassesRoot = 0x80000000u;
    static constexpr quint32 HKeyCurrentUser = 0x80000001u;
    static constexpr quint32 HKeyLocalMachine = 0x80000002u;
    static constexpr quint32 HKeyUsers = 0x80000003u;

    // Access rights, with the values of the Windows registry.
    static constexpr quint32 KeyQueryValue = 0x0001u;
    static constexpr quint32 KeySetValue = 0x0002u;
    static constexpr quint32 KeyCreateSubKey = 0x0004u;
    static constexpr quint32 KeyEnumerateSubKeys = 0x0008u;
    static constexpr quint32 KeyNotify = 0x0010u;
    static constexpr quint32 KeyCreateLink = 0x0020u;
    static constexpr quint32 KeyRead = 0x20019u;

    // Value types, with the values of the Windows registry.
    static constexpr quint32 RegNone = 0;
    static constexpr quint32 RegSz = 1;
    static constexpr quint32 RegExpandSz = 2;
    static constexpr quint32 RegBinary = 3;
    static constexpr quint32 RegDword = 4;

    enum class Status {
        Success,
        NotFound,     // no such key or value
        MoreData,     // the value does not fit the buffer
        AccessDenied, // the rights asked for are refused
        Failed,       // any other refusal
    };

    virtual ~Registry() = default;

    // Opens the key keyName (backslash-separated, any letter case) below
    // root with the access rights asked for. On Success key is set and must
    // be given back with closeKey; on any other status nothing is open.
    virtual Status openKey(quint32 root, const QString &keyName, quint32 options, quint32 access, Key &key) = 0;

    // Reads the value valueName of an open key into buffer, which holds
    // size bytes. On Success type is the value's type and size the number
    // of bytes written, a string's terminating zero byte included when it
    // is stored with one. MoreData when the value is longer than size bytes:
    // size is then the length needed and the buffer's content is undefined.
    virtual Status queryValue(Key key, const QString &valueName, quint32 &type, char *buffer, quint32 &size) = 0;

    // Gives back a key that openKey opened.
    virtual void closeKey(Key key) = 0;
};

// The registry of the platform the program runs on: the Windows registry on
// Windows; elsewhere a stand-in that answers the value "PATH" of the key
// "SOFTWARE\Microsoft\Shared Tools\MSINFO" under HKEY_LOCAL_MACHINE with the
// first common system information tool found on the search path, and has no
// other key. The caller owns it.
std::unique_ptr<Registry> SystemRegistry();

// The size of the buffer a value is read into: a longer value is not read.
inline constexpr quint32 kKeyValueBuffer = 1024;

// Reads the string value SubKeyRef of the key KeyName below KeyRoot into
// KeyVal. The key is opened for reading only, the value read into a buffer
// of 1024 bytes, zero beforehand; a value that does not fit counts as not
// read. A last byte of zero (a string's terminator) is dropped; the bytes
// are text in the system's 8-bit code page. Answers true when a string
// value was read; false, with KeyVal empty, when the key or the value is
// missing or refused, too long, or not a string. Closes every key it opened.
[[nodiscard]] bool GetKeyValue(Registry &registry, quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef,
                 QString &KeyVal);

// Where the system information tool lies, as the registry names it: the
// value "PATH" of "SOFTWARE\Microsoft\Shared Tools\MSINFO", else the folder
// in the value "MSINFO" of "SOFTWARE\Microsoft\Shared Tools Location"
// followed by "MSINFO32.EXE" when that file exists (both keys under
// HKEY_LOCAL_MACHINE). Empty when neither gives a tool. Starts nothing.
QString SysInfoToolPath(Registry &registry);
