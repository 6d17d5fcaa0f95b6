#include "catalog/modDatabaseFunc.h"

#include "app/AppError.h"
#include "catalog/CatalogSchema.h"
#include "catalog/Database.h"
#include "catalog/FileSync.h"
#include "catalog/Recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT category FROM images group by category;"));
    QStringList categories;
    if (rs.RecordCount() > 0) {
        rs.MoveLast();
        rs.MoveFirst();
        for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext())
            categories << rs.Fields(QStringLiteral("category")).toString();
    }
    return categories;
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
void CompactCatalog(const QString &catalogPath, const StatusSink &status)
{
    const QString where = QStringLiteral("CompactCatalog");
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
    if (QFileInfo::exists(temp))
        throw AppError(AppError::TargetExists, where,
                       QStringLiteral("The temporary file '%1' is left over from an earlier compaction. "
                                      "Move or delete it, then compact again.")
                           .arg(QDir::toNativeSeparators(temp)));

    // Replace the file a link points to, not the link.
    const QFileInfo catalogInfo(catalogPath);
    const QString target = catalogInfo.isSymLink() ? catalogInfo.canonicalFilePath() : catalogPath;

    // Hold the write lock for the whole compaction: another running copy can
    // still read, but cannot store a picture that the compacted copy would
    // then miss. It waits, as for any lock.
    auto lock = Database::OpenDatabase(catalogPath);
    lock->execute("BEGIN IMMEDIATE;");

    Database::CompactDatabase(catalogPath, temp);

    bool checked = IsCatalogFile(temp);
    if (checked) {
        auto copy = Database::OpenDatabase(temp);
        checked = countRows(*copy, QStringLiteral("images")) == countRows(*lock, QStringLiteral("images"))
            && countRows(*copy, CatalogSchema::bytesTable()) == countRows(*lock, CatalogSchema::bytesTable());
    }
    if (!checked) {
        QFile::remove(temp);
        throw AppError(AppError::CatalogEngine, where,
                       QStringLiteral("The compacted copy of '%1' did not hold the same records; "
                                      "the catalog was left as it was.")
                           .arg(catalogPath));
    }

    say(QStringLiteral("Compacting Database...   Writing database."));
    auto fail = [&](const QString &what) {
        QFile::remove(temp);
        throw AppError(AppError::FileAccess, where, what + QStringLiteral(" The catalog was left as it was."));
    };
    if (!SyncFile(temp))
        fail(QStringLiteral("Cannot flush '%1' to disk.").arg(QDir::toNativeSeparators(temp)));

#ifdef Q_OS_WIN
    // Windows refuses to rename over a file that is open.
    lock.reset();
#endif
    try {
        if (!ReplaceFile(temp, target)) {
            // Another file system: bring the copy beside the catalog first.
            const QString sibling = target + QStringLiteral(".compacting");
            QFile::remove(sibling);
            if (!QFile::copy(temp, sibling) || !SyncFile(sibling)) {
                QFile::remove(sibling);
                throw AppError(AppError::FileAccess, where,
                               QStringLiteral("Cannot write '%1'").arg(QDir::toNativeSeparators(sibling)));
            }
            try {
                ReplaceFile(sibling, target);
            } catch (const AppError &) {
                QFile::remove(sibling);
                throw;
            }
            QFile::remove(temp);
        }
    } catch (const AppError &error) {
        fail(error.description() + QLatin1Char('.'));
    }
    SyncDirectory(QFileInfo(target).absolutePath());
    lock.reset();

    say(QStringLiteral("Checking database integrity"));
    if (!IsCatalogFile(catalogPath))
        throw AppError(AppError::NotACatalog, where,
                       QStringLiteral("After compaction '%1' no longer opens as a catalog.").arg(catalogPath));
}
