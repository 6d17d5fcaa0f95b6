#include "catalog/PictureExtraction.h"

#include "app/AppError.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportFile.h"
#include "catalog/clsCRC.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// Pieces are gathered up to this much before a write: a file system pays
// per write call (one write of 200 KB costs half of seven of 32 KB), and
// the memory stays bounded whatever the picture's size.
constexpr qint64 kWriteBuffer = 1024 * 1024;

} // namespace

QString DamageMessage(const QString &title, const WrittenBytes &bytes)
{
    return QStringLiteral("The picture \"%1\" is damaged: its stored bytes have the checksum %2, not %3 as recorded "
                          "when it was stored.")
        .arg(title, bytes.checksum, bytes.recorded);
}

WrittenBytes SaveFieldToFile(CatalogRecords &records, const QString &path, ExtractTarget target)
{
    const QString source = QStringLiteral("SaveFieldToFile");
    // An export goes through a sibling file renamed over the target on
    // commit: a full disk or a crash part-way leaves the old file whole (or
    // no file), never the first half of a picture under the user's name.
    // The temporary picture files are new files of our own; they are written
    // in place, as a flush per thumbnail would cost more than the thumbnail.
    QSaveFile saved(path);
    QFile direct(path);
    QFileDevice &file = target == ExtractTarget::UserFile ? static_cast<QFileDevice &>(saved)
                                                          : static_cast<QFileDevice &>(direct);
    auto failed = [&](const QString &what) {
        const QString reason = file.errorString();
        return AppError(AppError::FileAccess, source,
                        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason));
    };
    WrittenBytes written;
    // The checksum as the bytes pass: the bytes a damaged page gives differ
    // from the ones stored, and nothing else on the way out would notice.
    // Costs a pass of the CRC over bytes already in the cache (about 1 ms
    // per 10 MB with the folding loop), no second read.
    uint32_t crc = 0xFFFFFFFFu;
    try {
        written.recorded = records.record().crc.trimmed();
        BinDataReader pieces(records);
        if (pieces.size() == 0)
            return written;
        // Unbuffered: our own buffer gathers the pieces, and a failing write
        // then reports the system's reason (a buffered one reports none).
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw failed(QStringLiteral("Cannot write"));
        // Reused from picture to picture, one per thread: the slide show and
        // the thumbnails extract on worker threads too.
        static thread_local std::vector<char> buffer = std::vector<char>(size_t(kWriteBuffer));
        qint64 filled = 0;
        auto flushBuffer = [&] {
            // A write that fills the disk stores what fits and reports no
            // error; the next one fails with the reason.
            for (qint64 done = 0; done < filled;) {
                const qint64 n = file.write(buffer.data() + done, filled - done);
                if (n <= 0)
                    throw failed(QStringLiteral("Cannot write"));
                done += n;
            }
            filled = 0;
        };
        while (!pieces.atEnd()) {
            if (filled + pieces.nextLength() > kWriteBuffer)
                flushBuffer();
            const int n = pieces.readNext(buffer.data() + filled);
            crc = Crc32Update(crc, reinterpret_cast<const unsigned char *>(buffer.data() + filled), size_t(n));
            filled += n;
        }
        flushBuffer();
        written.size = pieces.size();
        if (target == ExtractTarget::UserFile) {
            if (!saved.commit())
                throw failed(QStringLiteral("Cannot write"));
        } else {
            if (!direct.flush())
                throw failed(QStringLiteral("Cannot write"));
            direct.close();
            if (direct.error() != QFileDevice::NoError)
                throw failed(QStringLiteral("Cannot write"));
        }
    } catch (const AppError &) {
        // A piece of a picture looks like a picture and is not one: it goes.
        // (QSaveFile discards its sibling file when it is not committed.)
        if (direct.isOpen()) {
            direct.close();
            direct.remove();
        }
        if (saved.isOpen())
            saved.cancelWriting();
        throw;
    }
    written.checksum = ChecksumText(int32_t(~crc));
    return written;
}

QString ProtectedTargetReason(const QString &target, const QStringList &protectedFiles)
{
    namespace fs = std::filesystem;
    const fs::path targetPath(target.toStdU16String());
    for (const QString &file : protectedFiles) {
        if (file.isEmpty())
            continue;
        // equivalent() compares device and inode (the file index on Windows):
        // a symbolic link, a hard link or "./x/../images.mdb" all reach the
        // same file. A target that does not exist yet is no protected file.
        std::error_code ec;
        if (fs::equivalent(targetPath, fs::path(file.toStdU16String()), ec) && !ec)
            return QStringLiteral("%1 is %2, a file Velmoro View works with (its catalog, template or settings). "
                                  "A picture cannot be saved over it; nothing was written.")
                .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(file));
    }
    return {};
}

ExtractResult ExtractPicture(const QString &catalogPath, const QString &title, const QString &path,
                             const QString &knownAs, ExtractTarget target)
{
    auto db = CatalogEngine::open(catalogPath);
    return ExtractPicture(*db, title, path, knownAs, target);
}

namespace {

ExtractResult extractFirst(CatalogRecords &rs, const QString &path, const QString &knownAs, ExtractTarget target)
{
    ExtractResult result;
    if (rs.count() == 0) {
        result.status = ExtractResult::NotFound;
        result.message = NotFoundMessage(knownAs);
        return result;
    }
    // Writing is this extraction's own outcome (the caller shows it as
    // such); a catalog that cannot be opened or queried was thrown before.
    QString title; // names the picture in a message; empty when not even its record can be read
    try {
        title = rs.record().title;
        const WrittenBytes written = SaveFieldToFile(rs, path, target);
        if (written.damaged()) {
            result.status = ExtractResult::Damaged;
            result.message = DamageMessage(title, written);
            if (target == ExtractTarget::UserFile)
                result.message += QStringLiteral(" They were written to %1 as they are.").arg(QDir::toNativeSeparators(path));
        }
    } catch (const AppError &error) {
        // The file is blamed only for what the file did; bytes the engine
        // cannot hand out (a field another program filled with a number, a
        // damaged page) are the catalog's, and writing elsewhere would not help.
        if (error.number() == AppError::FileAccess) {
            result.status = ExtractResult::WriteFailed;
            result.message = error.description();
        } else {
            result.status = ExtractResult::ReadFailed;
            result.message = QStringLiteral("The stored picture \"%1\" could not be read from the catalog; nothing was "
                                            "written (%2).")
                                 .arg(title, error.description());
        }
    }
    return result;
}

} // namespace

ExtractResult ExtractPicture(CatalogEngine &db, const QString &title, const QString &path, const QString &knownAs,
                             ExtractTarget target)
{
    return extractFirst(*db.titled(title), path, knownAs, target);
}

ExtractResult ExtractPictureById(const QString &catalogPath, qint64 id, const QString &path, const QString &knownAs,
                                 ExtractTarget target)
{
    auto db = CatalogEngine::open(catalogPath);
    return ExtractPictureById(*db, id, path, knownAs, target);
}

ExtractResult ExtractPictureById(CatalogEngine &db, qint64 id, const QString &path, const QString &knownAs,
                                 ExtractTarget target)
{
    return extractFirst(*db.byKey(id), path, knownAs, target);
}

TempPictureFile::TempPictureFile()
{
    // Qt answers an empty path when TMPDIR names a folder that is not there:
    // the file would then be made in the root folder, where root may write.
    // (A TMPDIR naming a file makes the open below fail.)
    const QString folder = QDir::tempPath();
    if (folder.isEmpty())
        return;
    QTemporaryFile file(folder + QStringLiteral("/velmoro-XXXXXX.tmp"));
    file.setAutoRemove(false);
    if (file.open())
        m_path = file.fileName();
}

TempPictureFile::~TempPictureFile()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

QString NotFoundMessage(const QString &knownAs)
{
    return knownAs + QStringLiteral(" not found in database.");
}

QString TempPictureKnownAs(const QString &appFolder, const QString &title)
{
    return QDir::toNativeSeparators(appFolder) + QDir::separator() + title;
}
