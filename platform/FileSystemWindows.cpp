#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

#include <io.h>
#include <windows.h>

bool SyncFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return ::_commit(file.handle()) == 0;
}

bool SyncDirectory(const QString &folder)
{
    Q_UNUSED(folder);
    return true; // NTFS journals the rename itself; there is no folder handle to flush
}

// Flushing a whole volume needs the administrator's rights: never available.
FileSystemFlush::FileSystemFlush(const QString &folder)
{
    Q_UNUSED(folder);
}

FileSystemFlush::~FileSystemFlush() = default;

void StartWriteBack(int)
{
}

bool FileSystemFlush::flush()
{
    return false;
}

QString NativeLineEnd()
{
    return QStringLiteral("\r\n");
}

FileIdentity IdentityOf(const QString &path)
{
    Q_UNUSED(path);
    return {};
}

bool StillSameFile(const FileIdentity &before, const QString &path)
{
    Q_UNUSED(before);
    Q_UNUSED(path);
    return true; // no file can be renamed over one that is open here
}

WritebackNudge::WritebackNudge(const QString &path) : m_path(QFile::encodeName(path)) {}

WritebackNudge::~WritebackNudge() = default;

void WritebackNudge::nudge() {}

bool SameFile(const QString &a, const QString &b)
{
    const QString first = QFileInfo(a).canonicalFilePath();
    return !first.isEmpty() && first == QFileInfo(b).canonicalFilePath();
}

FileState StateOf(const QString &path)
{
    FileState state;
    state.exists = QFileInfo::exists(path);
    if (!state.exists)
        state.error = QStringLiteral("no such file");
    return state;
}

bool UserMayChange(const QString &path, const FileState &state)
{
    Q_UNUSED(path);
    Q_UNUSED(state);
    return true;
}

bool IsTerminal(FILE *stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

bool ModeAllowsWriting(const QString &path)
{
    Q_UNUSED(path);
    return true;
}

bool SystemForbidsInName(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringLiteral(":*?\"<>|").contains(c))
            return true;
    }
    return false;
}

void GiveFileState(const QString &path, const FileState &state, const QString &source)
{
    Q_UNUSED(path);
    Q_UNUSED(state);
    Q_UNUSED(source); // a new file inherits the folder's access rules
}

RenameResult RenameWithoutReplacing(const QString &source, const QString &target, QString *error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target.
    const std::wstring from = QDir::toNativeSeparators(source).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    if (::MoveFileExW(from.c_str(), to.c_str(), 0))
        return RenameResult::Renamed;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return RenameResult::TargetExists;
    *error = QStringLiteral("system error %1").arg(quint32(code));
    return RenameResult::Failed;
}

bool RenameNeedsClosedFiles()
{
    return true;
}

ExclusiveFile::ExclusiveFile(const QString &path, Leftover) : m_path(path)
{
    // Without advisory locks a file in use and one left behind look alike,
    // so none is removed.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_result = QFileInfo::exists(path) ? LeftBehind : CannotCreate;
        m_error = file.errorString();
        return;
    }
    m_fd = 0; // created; no handle is kept open, which a rename over it would need closed
    m_result = Created;
}

ExclusiveFile::~ExclusiveFile()
{
    close();
}

bool ExclusiveFile::flush()
{
    if (!SyncFile(m_path)) {
        m_error = QStringLiteral("the file cannot be flushed");
        return false;
    }
    return true;
}

void ExclusiveFile::giveState(const FileState &state, const QString &source)
{
    GiveFileState(m_path, state, source);
}

bool ExclusiveFile::remove()
{
    if (m_fd < 0)
        return false;
    m_fd = -1;
    return QFile::remove(m_path);
}

void ExclusiveFile::close()
{
    m_fd = -1;
}

HeldLock::HeldLock(const QString &path) : m_path(path)
{
    // Open without sharing: every other open fails while the holder lives,
    // from the moment the file exists, and the system closes the handle
    // (and deletes the file) however the holder ends.
    HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                                  GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = QStringLiteral("system error %1").arg(::GetLastError());
        return;
    }
    m_handle = reinterpret_cast<qintptr>(handle);
    m_held = true;
}

HeldLock::~HeldLock()
{
    if (m_held)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // deletes the file
}

LockState ProbeLock(const QString &path)
{
    HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                                  GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? LockState::Missing : LockState::Held;
    }
    ::CloseHandle(handle);
    return LockState::Free;
}

SmallFileRead ReadSmallRegularFile(const QString &path, qint64 maxBytes)
{
    // No named pipe or device can stand at a path of a Windows folder:
    // what is there is a file or a folder.
    SmallFileRead read;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return read;
    if (!info.isFile()) {
        read.result = info.isDir() ? SmallFileRead::NotRegular : SmallFileRead::Unreadable;
        read.detail = info.isDir() ? QStringLiteral("a folder") : QStringLiteral("the link leads nowhere");
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.result = SmallFileRead::Unreadable;
        read.detail = file.errorString();
        return read;
    }
    if (file.size() > maxBytes) {
        read.result = SmallFileRead::TooLarge;
        return read;
    }
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        read.result = SmallFileRead::Unreadable;
        read.detail = file.errorString();
        return read;
    }
    if (bytes.size() > maxBytes) {
        read.result = SmallFileRead::TooLarge;
        return read;
    }
    read.result = SmallFileRead::Read;
    read.bytes = std::move(bytes);
    return read;
}
