#include "catalog/modDatabaseFunc.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"
#include "catalog/FileSync.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QSaveFile>

CatalogCheck CheckCatalogFile(const QString &path)
{
    return CatalogEngine::check(path);
}

bool IsCatalogFile(const QString &path)
{
    return CheckCatalogFile(path).ok;
}

QString CompactionReportText(const QString &catalogPath, const QString &before, const QString &after,
                             const QString &lineBreak)
{
    // The 31 blanks after the first line belong to the report as written
    // (they widen the message box); intended, keep them.
    return QStringLiteral("Database was successfully compacted.") + QString(31, QLatin1Char(' ')) + lineBreak
        + lineBreak + QStringLiteral("Database filename: ") + catalogPath + lineBreak + lineBreak
        + QStringLiteral("      Filesize before :  ") + before + lineBreak + QStringLiteral("      Filesize after :  ")
        + after + lineBreak + lineBreak;
}

QStringList CatalogCategories(const QString &catalogPath)
{
    return CatalogEngine::open(catalogPath)->categories();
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

void CreateCatalogFromTemplate(const QString &templatePath, const QString &target)
{
    const QString source = QStringLiteral("Create New Database");
    const auto exists = [&] {
        return AppError(AppError::TargetExists, source,
                        QStringLiteral("%1 exists already.").arg(QDir::toNativeSeparators(target)));
    };
    // Asked first only to spare writing a copy that cannot be used; the
    // rename below is what decides.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        throw exists();
    QFile shell(templatePath);
    if (!shell.open(QIODevice::ReadOnly))
        throw AppError(AppError::FileNotFound, source,
                       QStringLiteral("The template '%1' cannot be read: %2").arg(templatePath, shell.errorString()));
    const QByteArray bytes = shell.readAll();
    // Why not QSaveFile: its rename replaces whatever has the name by then,
    // so a check before it leaves a moment in which another program's new
    // catalog (or a file a script made) would be lost. The copy gets a new
    // file's usual mode (QFile::NewOnly creates it, refusing a name taken),
    // is flushed so that the name never stands for a file whose bytes a
    // power cut could lose, and is removed on every failure.
    const QFileInfo info(target);
    QString fresh;
    QFile out;
    for (int attempt = 0; attempt < 100 && !out.isOpen(); ++attempt) {
        fresh = info.absolutePath() + QStringLiteral("/.") + info.fileName()
            + QStringLiteral(".new-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        out.setFileName(fresh);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo(fresh).exists())
            break; // not a name taken: the folder refuses the file
    }
    if (!out.isOpen())
        throw AppError(AppError::FileAccess, source,
                       QStringLiteral("Cannot write '%1': %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    QString reason;
    if (out.write(bytes) != bytes.size() || !out.flush())
        reason = out.errorString();
    out.close();
    if (reason.isEmpty() && !SyncFile(fresh))
        reason = QStringLiteral("the copy could not be flushed to disk");
    RenameResult renamed = RenameResult::Failed;
    if (reason.isEmpty())
        renamed = RenameWithoutReplacing(fresh, target, &reason);
    if (renamed == RenameResult::Renamed) {
        // The folder's entry: a failure leaves a whole catalog that a power
        // cut might take away again, as with any new file; not worth failing.
        (void)SyncDirectory(info.absolutePath());
        return;
    }
    QFile::remove(fresh);
    if (renamed == RenameResult::TargetExists)
        throw exists();
    throw AppError(AppError::FileAccess, source,
                   QStringLiteral("Cannot write '%1': %2").arg(QDir::toNativeSeparators(target), reason));
}

namespace {

// Whether a file can be made in folder: tried for real, with a file made and
// removed at once, since the system's access check answers for the
// superuser's permitted rights, not for what this thread may do.
bool FolderTakesFiles(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.velmoro-probe-XXXXXX"));
    return probe.open();
}

} // namespace

QString CompactionTempName()
{
    return QStringLiteral("temp_0000.mdb");
}

namespace {

// Clears the status text however the compaction ends.
struct StatusReset
{
    explicit StatusReset(const StatusSink &sink) : status(sink) {}
    StatusReset(const StatusReset &) = delete;
    StatusReset &operator=(const StatusReset &) = delete;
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


// The compaction's own temporary file: created empty and exclusively (two
// compactions in one folder cannot both have it) and locked for as long as
// the compaction runs, so that a second compaction can tell a copy under
// way from one an interrupted compaction left behind. A copy left behind
// (the compaction was killed, or the power went) is removed, with its
// journal, and the compaction goes on: nobody holds its lock, so no
// compaction works on it, and it is never the catalog (a catalog of that name
// is refused before the claim, and a copy put in place no longer has the
// name). Refusing it until the user deleted it by hand, as before, stopped
// every later compaction, also the one on closing the window, for a file
// nobody needed. Decided by the lock alone: a process id written into the
// file could be reused by another process, or be one of another machine
// sharing the folder. VACUUM INTO writes into the empty file. Removed again
// when the compaction ends without putting it in place, but only while the
// name still is this file; with it go its journal and the copy brought
// beside the catalog (sibling()) unless that was put in place. The one guard of every temporary file of a
// compaction: no other code removes them.
class TempClaim
{
public:
    TempClaim(const TempClaim &) = delete;
    TempClaim &operator=(const TempClaim &) = delete;

    explicit TempClaim(const QString &path) : m_path(path), m_file(path, ExclusiveFile::RemoveLeftBehind)
    {
        switch (m_file.result()) {
        case ExclusiveFile::Created:
            // A journal beside a copy just claimed can only be that of a
            // copy left behind; the engine would take it for the new copy's.
            QFile::remove(m_path + QStringLiteral("-journal"));
            return;
        case ExclusiveFile::InUse:
            throw AppError(AppError::TargetExists, kWhere,
                           QStringLiteral("Another compaction is under way in this folder (its copy '%1' is in "
                                          "use). Wait for it to finish; the catalog was left as it was.")
                               .arg(native(path)));
        case ExclusiveFile::LeftBehind:
            // Where the system has no locks, a compaction under way looks
            // alike, and the copy stays; the message names both.
            throw AppError(AppError::TargetExists, kWhere,
                           QStringLiteral("The temporary file '%1' is left over from an earlier compaction that did "
                                          "not finish. Move or delete it, then compact again.")
                               .arg(native(m_path)));
        case ExclusiveFile::NotAFile:
            throw AppError(AppError::TargetExists, kWhere,
                           QStringLiteral("'%1' is in the way of the compaction's copy: it is a folder, a link or a "
                                          "device, not a copy a compaction left. Move or rename it, then compact "
                                          "again; the catalog was left as it was.")
                               .arg(native(path)));
        case ExclusiveFile::CannotCreate:
            throw AppError(AppError::FileAccess, kWhere,
                           QStringLiteral("Cannot create '%1': %2. The catalog was left as it was.")
                               .arg(native(path), m_file.error()));
        case ExclusiveFile::CannotLock:
            throw AppError(AppError::FileAccess, kWhere,
                           QStringLiteral("Cannot lock '%1': %2.").arg(native(path), m_file.error()));
        }
    }

    ~TempClaim() { release(); }

    ExclusiveFile &file() { return m_file; }

    // The file is the catalog now: nothing to remove.
    void placed()
    {
        m_placed = true;
        release();
    }

    // The name of a copy beside target, for a catalog on another file system
    // than the current folder; a file of that name left by an earlier run is
    // removed first. Removed with the claim unless siblingPlaced() is called.
    QString sibling(const QString &target)
    {
        m_sibling = target + QStringLiteral(".compacting");
        QFile::remove(m_sibling);
        return m_sibling;
    }
    // The sibling is the catalog now.
    void siblingPlaced() { m_sibling.clear(); }

    // Removes the file (and its journal) if it still is ours, closes it;
    // removes the sibling.
    void release()
    {
        if (!m_sibling.isEmpty()) {
            QFile::remove(m_sibling);
            m_sibling.clear();
        }
        if (m_placed)
            m_file.close();
        else if (m_file.remove())
            QFile::remove(m_path + QStringLiteral("-journal"));
    }

private:
    QString m_path;
    ExclusiveFile m_file;
    QString m_sibling;
    bool m_placed = false;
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
// catalog's write lock through CatalogEngine::openForWriting, which makes sure the
// lock is on the file the path names now; this compaction holds that lock
// from before its copy is read until the copy is in place.
CompactionOutcome CompactCatalog(const QString &catalogPath, const StatusSink &status, FreePages afterwards)
{
    const QString &where = kWhere;
    StatusReset reset(status);
    auto say = [&](const QString &text) {
        if (status)
            status(text);
    };
    say(QStringLiteral("Compacting Database..."));

    // The copy goes to the current folder. Where that folder takes no file
    // (an installed program started from a folder the user may not write, a
    // current folder on a read-only card an import was made from, or one
    // that has been deleted, which has no path and for which QDir would fall
    // back to the root folder), it goes to the catalog's own folder instead,
    // which must take a file anyway for the rename that puts the copy in
    // place: the way a current folder on another file system takes at its
    // end. Cost: one file made and removed in the current folder to find out.
    QString folder = QDir::currentPath();
    if (folder.isEmpty() || !FolderTakesFiles(folder))
        folder = QFileInfo(catalogPath).absolutePath();
    const QString temp = QDir(folder).absoluteFilePath(CompactionTempName());

    // Replace the file a link points to, not the link.
    const QFileInfo catalogInfo(catalogPath);
    const QString target = catalogInfo.isSymLink() ? catalogInfo.canonicalFilePath() : catalogPath;

    FileState catalogState = StateOf(target);
    const bool catalogThere = catalogState.exists;
    if (catalogThere && SameFile(temp, target))
        throw AppError(AppError::TargetExists, where,
                       QStringLiteral("The catalog '%1' cannot be compacted into a file of its own name: the "
                                      "compaction writes its copy to '%2' in the current folder, which is the "
                                      "catalog itself. Compact it from another folder, or give it another name.")
                           .arg(native(catalogPath), CompactionTempName()));
    if (catalogThere && !UserMayChange(target, catalogState))
        throw AppError(AppError::NotWritable, where,
                       QStringLiteral("You may not change the catalog '%1' (it is read-only), so it was not "
                                      "compacted.")
                           .arg(native(catalogPath)));
    if (catalogThere && catalogState.links > 1)
        throw AppError(AppError::NotWritable, where,
                       QStringLiteral("The catalog '%1' has other names (hard links): a compacted copy put in its "
                                      "place would leave them on the old file. It was left as it was.")
                           .arg(native(catalogPath)));

    TempClaim claim(temp);

    // Hold the write lock for the whole compaction: another running copy can
    // still read, but cannot store a picture that the compacted copy would
    // then miss. It waits, as for any lock.
    auto lock = CatalogEngine::openForWriting(catalogPath);
    // The file now locked may be another than the one looked at above.
    catalogState = StateOf(target);
    if (!catalogState.exists)
        throw AppError(AppError::FileAccess, where,
                       QStringLiteral("Cannot read the state of '%1': %2.").arg(native(catalogPath), catalogState.error));
    if (catalogState.links > 1 || !UserMayChange(target, catalogState))
        throw AppError(AppError::NotWritable, where,
                       QStringLiteral("The catalog '%1' was replaced by one that may not be compacted; it was left "
                                      "as it was.")
                           .arg(native(catalogPath)));

    // The engine's check of the catalog's structure, before anything is
    // copied. VACUUM copies what it can still read: where a chain of a
    // picture's pages leads into another picture's chain, the copy reads
    // whole, holds the other picture's bytes in the first one's place, and
    // the pages the first one really had are gone with the old file. A
    // damaged catalog is the best evidence of what it held (tools that read
    // pages one by one may still find them), so it is not compacted; the
    // user learns that it is damaged. quick_check, not integrity_check: it
    // walks every b-tree, every chain of overflow pages and every record,
    // which is all a copy can lose or carry on (and the list of free pages,
    // whose damage also means pages were written behind the engine's back);
    // integrity_check adds the comparison of each index with its table (a
    // look-up per record and index, O(N log N)), but VACUUM builds the copy's
    // indexes anew from the table, so a faulty index is mended by the
    // compaction, not carried on, and need not stop it. Cost: one more read
    // of the whole catalog (the pictures' pages too), mostly from the
    // system's cache, as the copy reads the same pages next.
    const QString damage = lock->structureProblems();
    if (!damage.isEmpty())
        throw AppError(AppError::CatalogEngine, where,
                       QStringLiteral("The catalog '%1' is damaged (%2), so it was not compacted: a compacted copy "
                                      "would keep only what can still be read, and the rest would be gone for good. "
                                      "\"velmoro check\" lists the pictures it affects; the catalog was left as it "
                                      "was.")
                           .arg(native(catalogPath), damage));

    CatalogEngine::compactInto(catalogPath, temp, true, afterwards == FreePages::GiveBackInPlace);

    const CatalogCheck copyCheck = CheckCatalogFile(temp);
    if (!copyCheck)
        throw AppError(AppError::CatalogEngine, where,
                       QStringLiteral("The compacted copy of '%1' does not open as a catalog (%2); "
                                      "the catalog was left as it was.")
                           .arg(catalogPath, copyCheck.reason));
    {
        auto copy = CatalogEngine::open(temp);
        // The same check of the copy, before it may take the catalog's
        // place: the copy is written anew, so what fails here was written
        // wrong (a failing disk, memory, or a record VACUUM carried over as
        // it stood). Cost: one read of the copy, which the system still
        // holds in its cache.
        const QString copyDamage = copy->structureProblems();
        if (!copyDamage.isEmpty())
            throw AppError(AppError::CatalogEngine, where,
                           QStringLiteral("The compacted copy of '%1' fails the engine's check (%2); the catalog "
                                          "was left as it was.")
                               .arg(native(catalogPath), copyDamage));
        const CatalogEngine::Counts copied = copy->counts();
        const CatalogEngine::Counts held = lock->counts();
        if (copied.records != held.records || copied.pictures != held.pictures)
            throw AppError(AppError::CatalogEngine, where,
                           QStringLiteral("The compacted copy of '%1' did not hold the same records; "
                                          "the catalog was left as it was.")
                               .arg(catalogPath));
    }

    say(QStringLiteral("Compacting Database...   Writing database."));
    auto fail = [&](const QString &what) {
        throw AppError(AppError::FileAccess, where, what + QStringLiteral(" The catalog was left as it was."));
    };
    claim.file().giveState(catalogState, where);
    if (!claim.file().flush())
        fail(QStringLiteral("Cannot flush '%1' to disk: %2.").arg(native(temp), claim.file().error()));

    // A "-wal" file beside the catalog belongs to the file there now: the
    // compacted copy put in its place would get that file's pages laid over
    // its own by the next connection. Every connection of this program takes
    // the catalog out of WAL mode when it opens it (CatalogEngine::open),
    // and while this compaction holds the write lock in that mode no program
    // that keeps to the engine's locks can turn WAL mode on again (that is a
    // write), so no log should be here. Should one be all the same (another
    // program turned WAL on between the open and the lock, or a program that
    // copies or syncs files brought one), the copy is not put in place.
    // Looked at last, when nothing but the rename is left: cost, one look at
    // the folder; a copy made in vain in that rare case.
    const QFileInfo log(target + QStringLiteral("-wal"));
    if (log.exists() || log.isSymLink())
        fail(QStringLiteral("The catalog '%1' has the log '%2' of another program beside it (that program keeps "
                            "the catalog in WAL mode): a compacted copy put in its place would be damaged by it. "
                            "Close the other program and compact again.")
                 .arg(native(catalogPath), native(log.filePath())));

    // Where a file cannot be renamed over one that is open (Windows), the
    // lock goes first; the claim holds no handle there.
    if (RenameNeedsClosedFiles())
        lock.reset();
    try {
        if (ReplaceFile(temp, target)) {
            claim.placed();
        } else {
            // Another file system: bring the copy beside the catalog first.
            const QString sibling = claim.sibling(target);
            QFile copy(temp);
            if (!copy.copy(sibling) || !SyncFile(sibling))
                throw AppError(AppError::FileAccess, where,
                               QStringLiteral("Cannot write '%1': %2").arg(native(sibling), copy.errorString()));
            GiveFileState(sibling, catalogState, where);
            // The sibling lies beside the catalog, so no file system
            // boundary can stand between them; should one all the same,
            // that is a failure like any other.
            if (!ReplaceFile(sibling, target))
                throw AppError(AppError::FileAccess, where,
                               QStringLiteral("Cannot move '%1' to '%2': they lie on different file systems")
                                   .arg(native(sibling), native(target)));
            claim.siblingPlaced();
        }
    } catch (const AppError &error) {
        fail(error.description() + QLatin1Char('.'));
    }
    claim.release();
    // A folder that cannot be flushed leaves the rename to the system's own
    // schedule: a power cut before it may bring back the old catalog, whole,
    // with every record the compacted copy holds. The next commit to the
    // catalog flushes the folder itself (synchronous = EXTRA) before it
    // returns, so nothing stored later can be lost that way. Not an error:
    // the outcome says so, for the caller to tell.
    CompactionOutcome outcome;
    outcome.folderFlushed = SyncDirectory(QFileInfo(target).absolutePath());
    lock.reset();

    say(QStringLiteral("Checking database integrity"));
    const CatalogCheck check = CheckCatalogFile(catalogPath);
    if (!check)
        throw AppError(AppError::NotACatalog, where,
                       QStringLiteral("After compaction '%1' no longer opens as a catalog: %2")
                           .arg(catalogPath, check.reason));
    return outcome;
}
