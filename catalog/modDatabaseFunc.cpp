#include "catalog/modDatabaseFunc.h"

#include "app/AppError.h"
#include "catalog/CatalogQuery.h"
#include "catalog/CatalogSchema.h"
#include "catalog/Database.h"
#include "catalog/FileSync.h"
#include "catalog/Recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool IsCatalogFile(const QString &path)
{
    try {
        auto db = Database::OpenDatabase(path);
        // Opening record sets proves both tables are there; LIMIT 0 keeps it
        // from reading a single record.
        db->OpenRecordset(QStringLiteral("SELECT * FROM images LIMIT 0;"));
        db->OpenRecordset(QStringLiteral("SELECT id, BinData FROM %1 LIMIT 0;").arg(CatalogSchema::bytesTable()));
        return true;
    } catch (const AppError &) {
        return false;
    }
}

QStringList CatalogCategories(const QString &catalogPath)
{
    auto db = Database::OpenDatabase(catalogPath);
    return ListedCategories(*db);
}

void CopyCatalogTemplate(const QString &templatePath, const QString &target)
{
    const QString source = QStringLiteral("Create New Database");
    QFile shell(templatePath);
    if (!shell.open(QIODevice::ReadOnly))
        throw AppError(AppError::FileNotFound, source,
                       QStringLiteral("The template '%1' cannot be read: %2").arg(templatePath, shell.errorString()));
    const QByteArray bytes = shell.readAll();
    // QSaveFile writes beside the target and renames on commit, so a file
    // that already had the name is replaced whole or not at all.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw AppError(AppError::FileAccess, source,
                       QStringLiteral("Cannot write '%1': %2").arg(target, out.errorString()));
}

QString CompactionTempName()
{
    return QStringLiteral("temp_0000.mdb");
}

namespace {

qint64 countRows(Database &db, const QString &table)
{
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM %1;").arg(table));
    return rs.Fields(QStringLiteral("n")).toLongLong();
}

// Clears the status text however the compaction ends.
struct StatusReset
{
    const StatusSink &status;
    ~StatusReset()
    {
        if (status)
            status(QString());
    }
};

const QString kWhere = QStringLiteral("CompactCatalog");

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

#ifdef Q_OS_UNIX
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the user may change the catalog. access() answers for the user's
// rights, but says yes to root for every file: a catalog marked read-only by
// its mode (no write bit at all, or none for its owner when the owner
// compacts) is read-only for root as well.
bool userMayChange(const QByteArray &path, const struct stat &st)
{
    if (::access(path.constData(), W_OK) != 0)
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return !(::geteuid() == st.st_uid && (st.st_mode & S_IWUSR) == 0);
}

// Gives the compacted copy the catalog's owner, group and mode, so that the
// same people may read and write it as before (a copy made with the
// process's umask would turn a private 0600 catalog into 0644, and a 0660
// catalog shared with a group would lose the group's write). Only root may
// give a file away: for another user the owner stays the user who compacts.
// That opens nothing to anyone: the compacting user could write the catalog
// already, and its former owner keeps what the group and other bits give.
// The group, though, is set or the compaction stops: without it the group's
// members would lose what the mode gave them. The mode comes last, because
// a change of owner clears the set-id bits.
void takeOwnership(int fd, const QString &copy, const struct stat &catalog)
{
    struct stat own;
    if (::fstat(fd, &own) != 0)
        throw AppError(AppError::FileAccess, kWhere,
                       QStringLiteral("Cannot read the state of '%1': %2.").arg(native(copy), systemReason(errno)));
    if ((own.st_uid != catalog.st_uid || own.st_gid != catalog.st_gid)
        && ::fchown(fd, catalog.st_uid, catalog.st_gid) != 0 && own.st_gid != catalog.st_gid
        && ::fchown(fd, uid_t(-1), catalog.st_gid) != 0 && (catalog.st_mode & S_IRWXG) != 0) {
        throw AppError(AppError::NotWritable, kWhere,
                       QStringLiteral("The compacted copy cannot be given the catalog's group (%1), so its members "
                                      "would lose their access; the catalog was left as it was.")
                           .arg(systemReason(errno)));
    }
    if (::fchmod(fd, catalog.st_mode & 07777) != 0)
        throw AppError(AppError::FileAccess, kWhere,
                       QStringLiteral("Cannot give '%1' the catalog's permissions: %2.").arg(native(copy), systemReason(errno)));
}

void takeOwnership(const QString &copy, const struct stat &catalog)
{
    const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw AppError(AppError::FileAccess, kWhere,
                       QStringLiteral("Cannot open '%1': %2.").arg(native(copy), systemReason(errno)));
    try {
        takeOwnership(fd, copy, catalog);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}
#endif

// The compaction's own temporary file: created empty and exclusively (two
// compactions in one folder cannot both have it) and locked for as long as
// the compaction runs, so that a second compaction can tell a copy under
// way from one an interrupted compaction left behind. VACUUM INTO writes
// into the empty file. Removed again when the compaction ends without
// putting it in place, but only while the name still is this file.
class TempClaim
{
public:
    explicit TempClaim(const QString &path) : m_path(path)
    {
#ifdef Q_OS_UNIX
        const QByteArray name = QFile::encodeName(path);
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno == EEXIST) {
            const int other = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            const bool underWay = other >= 0 && ::flock(other, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (other >= 0)
                ::close(other);
            if (underWay)
                throw AppError(AppError::TargetExists, kWhere,
                               QStringLiteral("Another compaction is under way in this folder (its copy '%1' is in "
                                              "use). Wait for it to finish; the catalog was left as it was.")
                                   .arg(native(path)));
            throw leftOver();
        }
        if (m_fd < 0)
            throw AppError(AppError::FileAccess, kWhere,
                           QStringLiteral("Cannot create '%1': %2. The catalog was left as it was.")
                               .arg(native(path), systemReason(errno)));
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(m_fd, &m_identity) != 0) {
            const int error = errno;
            ::close(m_fd);
            ::unlink(name.constData());
            throw AppError(AppError::FileAccess, kWhere,
                           QStringLiteral("Cannot lock '%1': %2.").arg(native(path), systemReason(error)));
        }
#else
        // Without advisory locks the two cases look alike; the message names both.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                throw leftOver();
            throw AppError(AppError::FileAccess, kWhere,
                           QStringLiteral("Cannot create '%1': %2. The catalog was left as it was.")
                               .arg(native(path), file.errorString()));
        }
        m_created = true;
#endif
    }

    ~TempClaim() { release(); }

    int fd() const { return m_fd; }

    // The file is the catalog now: nothing to remove.
    void placed()
    {
        m_placed = true;
        release();
    }

    // Removes the file if it still is ours, closes it.
    void release()
    {
#ifdef Q_OS_UNIX
        if (m_fd < 0)
            return;
        struct stat now;
        if (!m_placed && ::stat(QFile::encodeName(m_path).constData(), &now) == 0 && sameFile(now, m_identity)) {
            ::unlink(QFile::encodeName(m_path).constData());
            ::unlink(QFile::encodeName(m_path + QStringLiteral("-journal")).constData());
        }
        ::close(m_fd); // also drops the lock
        m_fd = -1;
#else
        if (m_created && !m_placed) {
            QFile::remove(m_path);
            QFile::remove(m_path + QStringLiteral("-journal"));
        }
        m_created = false;
#endif
    }

private:
    AppError leftOver() const
    {
        return AppError(AppError::TargetExists, kWhere,
                        QStringLiteral("The temporary file '%1' is left over from an earlier compaction that did "
                                       "not finish. Move or delete it, then compact again.")
                            .arg(native(m_path)));
    }

    QString m_path;
    int m_fd = -1;
    bool m_placed = false;
#ifdef Q_OS_UNIX
    struct stat m_identity = {};
#else
    bool m_created = false;
#endif
};

} // namespace

// Why the compaction renames instead of deleting and copying back: the
// catalog is the only store of the pictures. Deleting it and then copying the
// compacted file back would lose everything to a full disk, a crash or a
// power cut between the two. Here the compacted copy is written, checked and
// flushed beside the catalog, and one rename puts it in place; until that
// rename the old catalog is untouched, after it the new one is on disk whole.
// Cost: the disk must hold the catalog twice while it runs (VACUUM INTO needs
// the same), plus a third copy when the current folder lies on another file
// system and the copy has to be brought next to the catalog first.
//
// The rename replaces a file other programs may be waiting to write to: a
// second compaction or an import that waited for the lock on the old file
// would write to a file no longer in use. Every writer therefore takes the
// catalog's write lock through Database::OpenForWriting, which makes sure the
// lock is on the file the path names now; this compaction holds that lock
// from before its copy is read until the copy is in place.
void CompactCatalog(const QString &catalogPath, const StatusSink &status)
{
    const QString &where = kWhere;
    StatusReset reset{status};
    auto say = [&](const QString &text) {
        if (status)
            status(text);
    };
    say(QStringLiteral("Compacting Database..."));

    // A current folder that has been deleted has no path; QDir would then
    // fall back to the root folder, which is not where the file belongs.
    const QString folder = QDir::currentPath();
    if (folder.isEmpty())
        throw AppError(AppError::FileAccess, where,
                       QStringLiteral("The current folder no longer exists, so %1 cannot be written there.")
                           .arg(CompactionTempName()));
    const QString temp = QDir(folder).absoluteFilePath(CompactionTempName());

    // Replace the file a link points to, not the link.
    const QFileInfo catalogInfo(catalogPath);
    const QString target = catalogInfo.isSymLink() ? catalogInfo.canonicalFilePath() : catalogPath;

#ifdef Q_OS_UNIX
    const QByteArray targetName = QFile::encodeName(target);
    struct stat catalogState;
    struct stat tempState;
    const bool catalogThere = ::stat(targetName.constData(), &catalogState) == 0;
    if (catalogThere && ::stat(QFile::encodeName(temp).constData(), &tempState) == 0 && sameFile(catalogState, tempState))
#else
    const bool catalogThere = QFileInfo::exists(target);
    if (catalogThere && QFileInfo(temp).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
#endif
        throw AppError(AppError::TargetExists, where,
                       QStringLiteral("The catalog '%1' cannot be compacted into a file of its own name: the "
                                      "compaction writes its copy to '%2' in the current folder, which is the "
                                      "catalog itself. Compact it from another folder, or give it another name.")
                           .arg(native(catalogPath), CompactionTempName()));
#ifdef Q_OS_UNIX
    if (catalogThere && !userMayChange(targetName, catalogState))
        throw AppError(AppError::NotWritable, where,
                       QStringLiteral("You may not change the catalog '%1' (it is read-only), so it was not "
                                      "compacted.")
                           .arg(native(catalogPath)));
    if (catalogThere && catalogState.st_nlink > 1)
        throw AppError(AppError::NotWritable, where,
                       QStringLiteral("The catalog '%1' has other names (hard links): a compacted copy put in its "
                                      "place would leave them on the old file. It was left as it was.")
                           .arg(native(catalogPath)));
#endif

    TempClaim claim(temp);

    // Hold the write lock for the whole compaction: another running copy can
    // still read, but cannot store a picture that the compacted copy would
    // then miss. It waits, as for any lock.
    auto lock = Database::OpenForWriting(catalogPath);
#ifdef Q_OS_UNIX
    // The file now locked may be another than the one looked at above.
    if (::stat(targetName.constData(), &catalogState) != 0)
        throw AppError(AppError::FileAccess, where,
                       QStringLiteral("Cannot read the state of '%1': %2.").arg(native(catalogPath), systemReason(errno)));
    if (catalogState.st_nlink > 1 || !userMayChange(targetName, catalogState))
        throw AppError(AppError::NotWritable, where,
                       QStringLiteral("The catalog '%1' was replaced by one that may not be compacted; it was left "
                                      "as it was.")
                           .arg(native(catalogPath)));
#endif

    Database::CompactDatabase(catalogPath, temp, true);

    bool checked = IsCatalogFile(temp);
    if (checked) {
        auto copy = Database::OpenDatabase(temp);
        checked = countRows(*copy, QStringLiteral("images")) == countRows(*lock, QStringLiteral("images"))
            && countRows(*copy, CatalogSchema::bytesTable()) == countRows(*lock, CatalogSchema::bytesTable());
    }
    if (!checked)
        throw AppError(AppError::CatalogEngine, where,
                       QStringLiteral("The compacted copy of '%1' did not hold the same records; "
                                      "the catalog was left as it was.")
                           .arg(catalogPath));

    say(QStringLiteral("Compacting Database...   Writing database."));
    auto fail = [&](const QString &what) {
        throw AppError(AppError::FileAccess, where, what + QStringLiteral(" The catalog was left as it was."));
    };
#ifdef Q_OS_UNIX
    takeOwnership(claim.fd(), temp, catalogState);
    if (::fsync(claim.fd()) != 0)
        fail(QStringLiteral("Cannot flush '%1' to disk: %2.").arg(native(temp), systemReason(errno)));
#else
    if (!SyncFile(temp))
        fail(QStringLiteral("Cannot flush '%1' to disk.").arg(native(temp)));
#endif

#ifdef Q_OS_WIN
    // Windows refuses to rename over a file that is open.
    claim.release();
    lock.reset();
#endif
    try {
        if (ReplaceFile(temp, target)) {
            claim.placed();
        } else {
            // Another file system: bring the copy beside the catalog first.
            const QString sibling = target + QStringLiteral(".compacting");
            QFile::remove(sibling);
            QFile copy(temp);
            if (!copy.copy(sibling) || !SyncFile(sibling)) {
                const QString reason = copy.errorString();
                QFile::remove(sibling);
                throw AppError(AppError::FileAccess, where,
                               QStringLiteral("Cannot write '%1': %2").arg(native(sibling), reason));
            }
            try {
#ifdef Q_OS_UNIX
                takeOwnership(sibling, catalogState);
#endif
                ReplaceFile(sibling, target);
            } catch (const AppError &) {
                QFile::remove(sibling);
                throw;
            }
        }
    } catch (const AppError &error) {
        fail(error.description() + QLatin1Char('.'));
    }
    claim.release();
    // A folder that cannot be flushed leaves the rename to the system's own
    // schedule: a power cut before it may bring back the old catalog, whole,
    // with every record the compacted copy holds. The next commit to the
    // catalog flushes the folder itself (synchronous = EXTRA) before it
    // returns, so nothing stored later can be lost that way. Not an error.
    SyncDirectory(QFileInfo(target).absolutePath());
    lock.reset();

    say(QStringLiteral("Checking database integrity"));
    if (!IsCatalogFile(catalogPath))
        throw AppError(AppError::NotACatalog, where,
                       QStringLiteral("After compaction '%1' no longer opens as a catalog.").arg(catalogPath));
}
