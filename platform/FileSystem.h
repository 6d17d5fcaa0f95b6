#pragma once

#include <QString>

#include <atomic>
#include <cstdio>
#include <memory>

// What the core needs of the operating system's file system beyond Qt, with
// one implementation per platform (FileSystemPosix.cpp, FileSystemWindows.cpp;
// the build picks one). The core libraries call these instead of keeping
// platform variants of their own. No widgets, no Qt beyond QtCore.

// Flushes the file's data to disk. False when the file cannot be opened or
// flushed.
[[nodiscard]] bool SyncFile(const QString &path);

// Flushes the folder's entries, so that a rename in it is on disk. Answers
// true where the system has no such call (Windows journals the rename
// itself). False when the folder cannot be opened or flushed.
[[nodiscard]] bool SyncDirectory(const QString &folder);

// Asks the system to begin writing the data of the open file (a file
// descriptor) to disk now and returns without waiting for the disk where it
// can (Linux's sync_file_range; it may wait while the disk's queue is
// full). Only a hint, never a flush: the data is safe only after SyncFile or
// FileSystemFlush::flush, and a failure to write it is told by those. Does
// nothing where the system has no such call.
void StartWriteBack(int fd);

// Flushes everything written to the file system that holds a folder in one
// call (Linux's syncfs): far cheaper than a flush per file when many files
// were written. The folder is opened when the object is made, and a flush
// reports every failure to write data of that file system back since then,
// so make it before the writing it must answer for.
class FileSystemFlush
{
public:
    explicit FileSystemFlush(const QString &folder);
    ~FileSystemFlush();
    FileSystemFlush(const FileSystemFlush &) = delete; // a copy would close the folder twice
    FileSystemFlush &operator=(const FileSystemFlush &) = delete;

    // False where the system has no such call or the folder cannot be
    // opened: the caller then flushes each file (SyncFile).
    bool available() const { return m_fd >= 0; }
    // Flushes and waits for the disk. False when this flush failed, when an
    // earlier one of this object did (the system reports a failure once), or
    // when not available. May run on several threads at once.
    [[nodiscard]] bool flush();

private:
    int m_fd = -1;
    std::atomic<bool> m_failed{false};
};

// The line end of the system's text files: "\r\n" on Windows, "\n" elsewhere.
QString NativeLineEnd();

// Whether the stream writes to a terminal, where a person may be watching.
[[nodiscard]] bool IsTerminal(FILE *stream);

// Which file a path names now: device and inode, following a symbolic link.
// A file renamed over the path has another identity. Where the system offers
// no such identity (Windows, where nothing can be renamed over an open file,
// so a file cannot be replaced under an open connection either) every
// identity is unknown.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false;
};
FileIdentity IdentityOf(const QString &path);

// Whether the file the path names now is the one before names. True where
// identities are unknown to the system; false when the path names no file.
bool StillSameFile(const FileIdentity &before, const QString &path);

// Whether the two paths name one file (a link, a hard link or another
// spelling of the path counts). False when either names no file.
[[nodiscard]] bool SameFile(const QString &a, const QString &b);

// What a compaction must know of the catalog file to refuse it or to give
// its copy the same rights. On Windows only exists is filled in (links 1).
struct FileState
{
    bool exists = false;
    QString error;       // the system's reason when the state could not be read
    quint64 links = 1;   // names the file has (hard links)
    quint32 mode = 0;    // permission bits
    quint32 owner = 0;
    quint32 group = 0;
};
FileState StateOf(const QString &path);

// Whether the user may change the file: the system's answer for the user,
// and a file marked read-only by its mode (no write bit at all, or none for
// its owner when the owner asks) counts as read-only for root as well.
// Always true on Windows, where only the system's answer would count and a
// failed write says so.
[[nodiscard]] bool UserMayChange(const QString &path, const FileState &state);

// Whether the file's permission bits give anyone the right to write it. The
// superuser passes every access check, so only the bits tell whether a
// folder is meant to be written. True where the system keeps no such bits
// (Windows).
[[nodiscard]] bool ModeAllowsWriting(const QString &path);

// A whole file read only when it is a regular file (after links) of at most
// maxBytes, and never waiting: the path is looked at before it is opened (a
// device is not even opened), opened without blocking, and the opened file
// itself must be regular too (a named pipe swapped in between cannot hold
// the caller). At most maxBytes + 1 bytes are read, so a file that grows
// meanwhile is refused as well.
struct SmallFileRead
{
    enum Result {
        Read,
        Missing,     // nothing of that name (a link to nothing is Unreadable)
        NotRegular,  // detail: "a named pipe", "a device", "a folder", "a socket"
        TooLarge,
        Unreadable,  // detail: the system's reason
    };
    Result result = Missing;
    QByteArray bytes; // Read only
    QString detail;
};
[[nodiscard]] SmallFileRead ReadSmallRegularFile(const QString &path, qint64 maxBytes);

// Whether the system refuses a character of name in a file name beyond the
// path separators and NUL every system refuses: on Windows a drive or
// stream (":"), * ? " < > | and control characters; nothing elsewhere.
[[nodiscard]] bool SystemForbidsInName(const QString &name);

// Gives the file at path state's owner, group and mode (see the .cpp for
// what a process may and may not give). Throws AppError raised by source:
// NotWritable when the group cannot be given and the group had rights,
// FileAccess for anything else. Does nothing on Windows.
void GiveFileState(const QString &path, const FileState &state, const QString &source);

// Gives the file source the name target in one step, but only when target
// names nothing yet: an existing file is never replaced, also when another
// process creates target between a caller's check and this call. Answers
// Renamed, TargetExists (nothing changed), or Failed with the system's reason
// in error (nothing changed).
enum class RenameResult { Renamed, TargetExists, Failed };
[[nodiscard]] RenameResult RenameWithoutReplacing(const QString &source, const QString &target, QString *error);

// Whether a file must be closed by everyone before another can be renamed
// over it (Windows), or a rename replaces it under those who hold it open.
bool RenameNeedsClosedFiles();

// A new file created exclusively (mode 0600: a second one of that name
// cannot be created while it is there) and locked for as long as this object
// holds it open, so that another process can tell a file in use from one
// left behind by a process that ended (Windows has no such lock: a file that
// is there counts as left behind).
//
// With RemoveLeftBehind, a regular file of that name that nobody holds (its
// maker ended without removing it) is removed and the file created in its
// place; one held by its live owner is left alone (InUse), and so is anything
// that is not a regular file (NotAFile: a folder, a link, a device). Removal
// and creation are decided by the lock alone, never by a process id (one can
// be reused, or belong to another machine on a shared folder). Where the
// system has no locks (Windows) nothing is removed: LeftBehind.
class ExclusiveFile
{
public:
    enum Result {
        Created,
        InUse,       // the file is there and locked by its live owner
        LeftBehind,  // the file is there, nobody holds it (kept)
        NotAFile,    // the name is taken by a folder, a link or a device
        CannotCreate,
        CannotLock,
    };
    enum Leftover { KeepLeftBehind, RemoveLeftBehind };

    explicit ExclusiveFile(const QString &path, Leftover leftover = KeepLeftBehind);
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile &) = delete; // a copy would close and remove twice
    ExclusiveFile &operator=(const ExclusiveFile &) = delete;

    Result result() const { return m_result; }
    // The system's reason for CannotCreate and CannotLock.
    const QString &error() const { return m_error; }

    // Flushes the file's data to disk. False (error() tells why) when it
    // could not.
    [[nodiscard]] bool flush();
    // GiveFileState on the open file.
    void giveState(const FileState &state, const QString &source);
    // Removes the file when the path still names the file created here
    // (another may have been renamed over it), then closes it. Answers
    // whether it removed it.
    [[nodiscard]] bool remove();
    // Closes the file (dropping the lock) and leaves it where it is.
    void close();

private:
    QString m_path;
    Result m_result = CannotCreate;
    QString m_error;
    int m_fd = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// Asks the system to start writing a file that is being written to disk now
// and then, without waiting for it, so that a final flush waits only for the
// last part (Linux; elsewhere it does nothing). nudge() may be called often:
// it costs one system call.
class WritebackNudge
{
public:
    explicit WritebackNudge(const QString &path);
    ~WritebackNudge();
    WritebackNudge(const WritebackNudge &) = delete; // a copy would close the descriptor twice
    WritebackNudge &operator=(const WritebackNudge &) = delete;

    void nudge();

private:
    QByteArray m_path;
    int m_fd = -1;
};

// A lock file that tells other processes its holder is alive, whatever its
// process id (which a new process may bear, or which may be another
// machine's): the system drops the lock when the holder ends in any way,
// also by a kill. The file appears under its name already locked, so no
// other process ever sees it there unlocked while its holder lives. Removed
// again when the object goes (when the path still names it).
class HeldLock
{
public:
    // Creates the file at path, which must not exist yet.
    explicit HeldLock(const QString &path);
    ~HeldLock();
    HeldLock(const HeldLock &) = delete; // a copy would remove and unlock twice
    HeldLock &operator=(const HeldLock &) = delete;

    // Whether the file is there and locked by this object.
    bool held() const { return m_held; }
    // The system's reason when it is not.
    const QString &error() const { return m_error; }

private:
    QString m_path;
    bool m_held = false;
    QString m_error;
    qintptr m_handle = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// Whether a live process holds the lock file at path (HeldLock): Missing
// when there is no such file, Free when nobody holds it, Held when someone
// does, and Held too when the system cannot tell (what the lock guards is
// then kept).
enum class LockState { Missing, Free, Held };
LockState ProbeLock(const QString &path);
