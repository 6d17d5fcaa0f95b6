#include "platform/FileSystem.h"

#include "app/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio> // renameat2
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Gives the file the owner, group and mode of state, so that the same
// people may read and write it as before (a copy made with the process's
// umask would turn a private 0600 file into 0644, and a 0660 file shared
// with a group would lose the group's write). Only root may give a file
// away: for another user the owner stays the user who runs this. That opens
// nothing to anyone: that user could write the original already, and its
// former owner keeps what the group and other bits give. The group, though,
// is set or this throws: without it the group's members would lose what the
// mode gave them. The mode comes last, because a change of owner clears the
// set-id bits.
void giveState(int fd, const QString &path, const FileState &state, const QString &source)
{
    struct stat own;
    if (::fstat(fd, &own) != 0)
        throw AppError(AppError::FileAccess, source,
                       QStringLiteral("Cannot read the state of '%1': %2.").arg(native(path), systemReason(errno)));
    const uid_t owner = uid_t(state.owner);
    const gid_t group = gid_t(state.group);
    if ((own.st_uid != owner || own.st_gid != group) && ::fchown(fd, owner, group) != 0 && own.st_gid != group
        && ::fchown(fd, uid_t(-1), group) != 0 && (state.mode & S_IRWXG) != 0) {
        throw AppError(AppError::NotWritable, source,
                       QStringLiteral("The compacted copy cannot be given the catalog's group (%1), so its members "
                                      "would lose their access; the catalog was left as it was.")
                           .arg(systemReason(errno)));
    }
    if (::fchmod(fd, mode_t(state.mode & 07777)) != 0)
        throw AppError(AppError::FileAccess, source,
                       QStringLiteral("Cannot give '%1' the catalog's permissions: %2.").arg(native(path), systemReason(errno)));
}

} // namespace

bool SyncFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return ::fsync(file.handle()) == 0;
}

bool SyncDirectory(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void StartWriteBack(int fd)
{
#if defined(__linux__)
    // Its answer is of no use: a failure to write is reported by the flush.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
#endif
}

FileSystemFlush::FileSystemFlush(const QString &folder)
{
#if defined(__linux__)
    m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#else
    Q_UNUSED(folder); // sync() may return before the writing is done
#endif
}

FileSystemFlush::~FileSystemFlush()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileSystemFlush::flush()
{
#if defined(__linux__)
    if (m_fd < 0)
        return false;
    if (::syncfs(m_fd) != 0)
        m_failed = true;
    return !m_failed;
#else
    return false;
#endif
}

QString NativeLineEnd()
{
    return QStringLiteral("\n");
}

FileIdentity IdentityOf(const QString &path)
{
    struct stat st;
    FileIdentity id;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.device = quint64(st.st_dev);
        id.inode = quint64(st.st_ino);
        id.known = true;
    }
    return id;
}

bool StillSameFile(const FileIdentity &before, const QString &path)
{
    const FileIdentity now = IdentityOf(path);
    return before.known && now.known && before.device == now.device && before.inode == now.inode;
}

WritebackNudge::WritebackNudge(const QString &path) : m_path(QFile::encodeName(path)) {}

WritebackNudge::~WritebackNudge()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WritebackNudge::nudge()
{
#if defined(__linux__)
    // sync_file_range starts the writing of the file's dirty pages and
    // returns at once; only Linux has it. The file is opened on the first
    // nudge, when the writer has created it.
    if (m_fd < 0)
        m_fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0)
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool SameFile(const QString &a, const QString &b)
{
    const FileIdentity first = IdentityOf(a);
    const FileIdentity second = IdentityOf(b);
    return first.known && second.known && first.device == second.device && first.inode == second.inode;
}

FileState StateOf(const QString &path)
{
    struct stat st;
    FileState state;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        state.error = systemReason(errno);
        return state;
    }
    state.exists = true;
    state.links = quint64(st.st_nlink);
    state.mode = quint32(st.st_mode);
    state.owner = quint32(st.st_uid);
    state.group = quint32(st.st_gid);
    return state;
}

bool UserMayChange(const QString &path, const FileState &state)
{
    // access() answers for the user's rights, but says yes to root for every
    // file: the mode bits are asked as well.
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return false;
    if ((state.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return !(::geteuid() == uid_t(state.owner) && (state.mode & S_IWUSR) == 0);
}

bool IsTerminal(FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

bool ModeAllowsWriting(const QString &path)
{
    return QFileInfo(path).permissions().testAnyFlags(QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
}

namespace {

QString KindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

} // namespace

SmallFileRead ReadSmallRegularFile(const QString &path, qint64 maxBytes)
{
    SmallFileRead read;
    const QByteArray name = QFile::encodeName(path);
    // A look first, so that a device (a tape rewinds when it is opened) or
    // a pipe is never opened at all; the descriptor is checked again below,
    // because the path may name another file by then.
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        const int error = errno;
        struct stat link;
        const bool dangling = error == ENOENT && ::lstat(name.constData(), &link) == 0;
        read.result = (error == ENOENT && !dangling) ? SmallFileRead::Missing : SmallFileRead::Unreadable;
        read.detail = systemReason(error);
        return read;
    }
    const auto refused = [&read, maxBytes](const struct stat &s) {
        if (!S_ISREG(s.st_mode)) {
            read.result = SmallFileRead::NotRegular;
            read.detail = KindOfFile(s.st_mode);
            return true;
        }
        if (s.st_size > maxBytes) {
            read.result = SmallFileRead::TooLarge;
            return true;
        }
        return false;
    };
    if (refused(st))
        return read;
    // O_NONBLOCK: opening a named pipe put there since the look returns at
    // once instead of waiting for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.result = SmallFileRead::Unreadable;
        read.detail = systemReason(errno);
        return read;
    }
    const auto fail = [&read, fd](int error) {
        read.result = SmallFileRead::Unreadable;
        read.detail = systemReason(error);
        ::close(fd);
        return read;
    };
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (refused(st)) {
        ::close(fd);
        return read;
    }
    // Room for one byte more than allowed, whatever size the look gave: a
    // file that grew since (or reports no size, as /proc's do) is read up to
    // there and then refused. The room is taken, not touched: it costs no
    // memory beyond the bytes read.
    QByteArray bytes(qsizetype(maxBytes + 1), Qt::Uninitialized);
    qint64 total = 0;
    while (total < qint64(bytes.size())) {
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(qint64(bytes.size()) - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            break;
        total += n;
    }
    ::close(fd);
    if (total > maxBytes) {
        read.result = SmallFileRead::TooLarge; // it grew while it was read
        return read;
    }
    bytes.truncate(qsizetype(total));
    read.result = SmallFileRead::Read;
    read.bytes = std::move(bytes);
    return read;
}

bool SystemForbidsInName(const QString &name)
{
    Q_UNUSED(name);
    return false;
}

void GiveFileState(const QString &path, const FileState &state, const QString &source)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw AppError(AppError::FileAccess, source,
                       QStringLiteral("Cannot open '%1': %2.").arg(native(path), systemReason(errno)));
    try {
        giveState(fd, path, state, source);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

RenameResult RenameWithoutReplacing(const QString &source, const QString &target, QString *error)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
#if defined(__linux__)
    // One call that refuses an existing target. File systems without it
    // (some network ones) answer EINVAL; they take the link below.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return RenameResult::Renamed;
    if (errno == EEXIST)
        return RenameResult::TargetExists;
    if (errno != EINVAL && errno != ENOSYS) {
        *error = systemReason(errno);
        return RenameResult::Failed;
    }
#endif
    // link() never replaces a file either; the old name goes afterwards.
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno == EEXIST)
            return RenameResult::TargetExists;
        *error = systemReason(errno);
        return RenameResult::Failed;
    }
    if (::unlink(from.constData()) != 0) {
        // Both names are the same file now; the caller keeps what it asked for.
        *error = systemReason(errno);
        ::unlink(to.constData());
        return RenameResult::Failed;
    }
    return RenameResult::Renamed;
}

bool RenameNeedsClosedFiles()
{
    return false;
}

namespace {

// Whether the name names the file st describes (a link is not followed).
bool namesFile(const QByteArray &name, const struct stat &st)
{
    struct stat now;
    return ::lstat(name.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// What stands under the name an ExclusiveFile wants to create.
enum class Found { Removed, InUse, LeftBehind, NotAFile };

// Looks at the file of that name without following a link; with remove,
// removes it when it is a regular file nobody holds. The remover holds the
// file's lock while it looks and removes, and removes it only while the name
// still names that file: a file its maker has just created, and not yet
// locked, may be removed under it, but its maker sees that (see below) and
// gives way, so that two makers never both go on with one name. error gets
// the system's reason when the file stays for a reason of the system's.
Found lookAt(const QByteArray &name, bool remove, QString *error)
{
    const int other = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (other < 0) {
        if (errno == ENOENT)
            return Found::Removed; // gone meanwhile: the name is free again
        if (errno == ELOOP)
            return Found::NotAFile;
        *error = systemReason(errno);
        return Found::LeftBehind;
    }
    struct stat st;
    Found found = Found::LeftBehind;
    if (::fstat(other, &st) != 0) {
        *error = systemReason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        found = Found::NotAFile;
    } else if (::flock(other, (remove ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // A file system without locks cannot tell a file in use from one
        // left behind: it stays.
        if (errno == EWOULDBLOCK)
            found = Found::InUse;
        else
            *error = systemReason(errno);
    } else if (remove) {
        if (!namesFile(name, st))
            found = Found::Removed; // another took the name away first: look again
        else if (::unlink(name.constData()) == 0)
            found = Found::Removed;
        else
            *error = systemReason(errno);
    }
    ::close(other); // also drops the lock
    return found;
}

} // namespace

ExclusiveFile::ExclusiveFile(const QString &path, Leftover leftover) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // A second round only after a file left behind was removed. Should the
    // name be taken again by then, another maker got in first: it is in use.
    for (int round = 0; round < 2; ++round) {
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno == EEXIST) {
            // Its owner holds a lock while it lives; a file nobody locks was
            // left behind.
            switch (lookAt(name, leftover == RemoveLeftBehind && round == 0, &m_error)) {
            case Found::Removed:
                continue;
            case Found::InUse:
                m_result = InUse;
                return;
            case Found::LeftBehind:
                m_result = round == 0 ? LeftBehind : InUse;
                return;
            case Found::NotAFile:
                m_result = NotAFile;
                return;
            }
        }
        if (m_fd < 0) {
            m_result = CannotCreate;
            m_error = systemReason(errno);
            return;
        }
        struct stat st;
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(m_fd, &st) != 0) {
            // Held already: another maker's removal of a file it took for
            // one left behind has it, and removes it.
            const bool taken = errno == EWOULDBLOCK;
            m_error = systemReason(errno);
            const bool ours = ::fstat(m_fd, &st) == 0 && namesFile(name, st);
            ::close(m_fd);
            m_fd = -1;
            if (ours && !taken)
                ::unlink(name.constData());
            m_result = taken ? InUse : CannotLock;
            return;
        }
        // Between the creation and the lock another maker may have taken
        // the file for one left behind and removed it (and made its own):
        // then the name is no longer this file, and that maker goes on.
        if (!namesFile(name, st)) {
            ::close(m_fd);
            m_fd = -1;
            m_result = InUse;
            return;
        }
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
        m_result = Created;
        return;
    }
    m_result = InUse;
}

ExclusiveFile::~ExclusiveFile()
{
    close();
}

bool ExclusiveFile::flush()
{
    if (m_fd < 0 || ::fsync(m_fd) != 0) {
        m_error = m_fd < 0 ? QStringLiteral("the file is not open") : systemReason(errno);
        return false;
    }
    return true;
}

void ExclusiveFile::giveState(const FileState &state, const QString &source)
{
    if (m_fd < 0)
        throw AppError(AppError::FileAccess, source, QStringLiteral("'%1' is not open.").arg(native(m_path)));
    ::giveState(m_fd, m_path, state, source);
}

bool ExclusiveFile::remove()
{
    if (m_fd < 0)
        return false;
    struct stat now;
    const QByteArray name = QFile::encodeName(m_path);
    const bool ours = ::stat(name.constData(), &now) == 0 && quint64(now.st_dev) == m_device
        && quint64(now.st_ino) == m_inode;
    if (ours)
        ::unlink(name.constData());
    close();
    return ours;
}

void ExclusiveFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // also drops the lock
    m_fd = -1;
}

HeldLock::HeldLock(const QString &path) : m_path(path)
{
    // Made and locked under a name of its own, then renamed into place: a
    // prober that found the file under its name unlocked would take it for
    // one left behind. (A kill between the two leaves the ".new" file; no
    // one takes that for a lock.)
    const QByteArray name = QFile::encodeName(path);
    const QByteArray fresh = name + ".new";
    const int fd = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = systemReason(errno);
        return;
    }
    struct stat st;
    struct stat there;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
        m_error = systemReason(errno);
    } else if (::lstat(name.constData(), &there) == 0 || errno != ENOENT) {
        m_error = systemReason(EEXIST); // never replaces another's lock
    } else if (::rename(fresh.constData(), name.constData()) != 0) {
        m_error = systemReason(errno);
    } else {
        m_handle = fd;
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
        m_held = true;
        return;
    }
    ::unlink(fresh.constData());
    ::close(fd);
}

HeldLock::~HeldLock()
{
    if (!m_held)
        return;
    // Unlinked before the lock drops: a prober then finds no file, never
    // our file unlocked.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat now;
    if (::stat(name.constData(), &now) == 0 && quint64(now.st_dev) == m_device && quint64(now.st_ino) == m_inode)
        ::unlink(name.constData());
    ::close(int(m_handle));
}

LockState ProbeLock(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? LockState::Missing : LockState::Held;
    struct stat st;
    LockState state = LockState::Held;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0)
        state = LockState::Free; // the shared lock goes with the close
    ::close(fd);
    return state;
}
