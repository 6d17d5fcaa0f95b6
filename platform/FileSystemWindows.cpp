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
