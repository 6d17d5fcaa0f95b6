#include "catalog/ImportFile.h"

#include "app/AppError.h"
#include "app/modFileFunc.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogQuery.h"
#include "catalog/Database.h"
#include "catalog/Recordset.h"
#include "catalog/clsCRC.h"
#include "imaging/PictureLoader.h"
#include "imaging/modGDIPlusResize.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>

namespace {

constexpr int kPiece = BinDataReader::kPiece;
const QString kBinData = QStringLiteral("BinData");

// Whether the current record's stored bytes equal the file's, compared in
// pieces: the size first, then piece by piece, stopping at the first
// difference.
bool holdsSameBytes(Recordset &rs, QFile &file)
{
    BinDataReader stored(rs, kBinData);
    if (stored.size() != file.size())
        return false;
    std::vector<char> piece(BinDataReader::kPiece);
    if (!file.seek(0))
        throw AppError(AppError::FileAccess, QStringLiteral("ImportFile"), QStringLiteral("unreadable: ") + file.errorString());
    while (!stored.atEnd()) {
        const int n = stored.readNext(piece.data());
        const QByteArray own = file.read(n);
        if (own.size() != n)
            throw AppError(AppError::FileAccess, QStringLiteral("ImportFile"), QStringLiteral("unreadable: ") + file.errorString());
        if (std::memcmp(own.constData(), piece.data(), size_t(n)) != 0)
            return false;
    }
    return true;
}

} // namespace

QString ImportCategory(const QString &listText)
{
    if (listText.isEmpty() || IsAllImages(listText))
        return QStringLiteral("unsorted");
    return listText;
}

QString ChecksumText(int32_t value)
{
    return QString::number(uint32_t(value), 16).toUpper();
}

namespace {

const QString kSource = QStringLiteral("ImportFile");

// A refusal: its reason begins with the word that names the cause.
[[noreturn]] void refuse(int number, const QString &reason)
{
    throw AppError(number, kSource, reason);
}

// Whether a record of the catalog holds exactly the file's bytes; when one
// does, duplicateOf receives its title. Runs inside the caller's write
// transaction.
bool findDuplicate(Database &db, const QString &crc, QFile &file, QString *duplicateOf)
{
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE crc = ?;"), {crc});
    for (; !rs.Eof(); rs.MoveNext()) {
        if (holdsSameBytes(rs, file)) {
            *duplicateOf = rs.Fields(QStringLiteral("title")).toString();
            return true;
        }
    }
    return false;
}

// The length of the picture stored under id, read back from the catalog;
// -1 when there is no such record.
qint64 storedLength(const QString &catalogPath, qint64 id)
{
    auto db = Database::OpenDatabase(catalogPath);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id = ?;"), {id});
    if (rs.Eof())
        return -1;
    return rs.FieldSize(kBinData);
}

} // namespace

QImage DecodeForImport(const QString &path, QSize thumbnailSize, QSize *natural)
{
    return PictureLoader::loadAtLeast(
        path,
        [&](QSize size) { return thumbnailSize.isEmpty() ? QSize(1, 1) : ThumbnailDecodeSize(size, thumbnailSize, true); },
        natural);
}

ImportOutcome ImportFile(const QString &catalogPath, const QString &path, const ImportOptions &options,
                         const ImportHooks &hooks)
{
    ImportOutcome out;
    out.title = GetFileName(path).remove(QLatin1Char('\''));
    out.type = GetFileExtension(path).toLower();
    out.category = options.category;
    try {
        // Only a regular file is opened: open() of a named pipe waits for a
        // writer for ever, and a device may never end.
        const QFileInfo info(path);
        if (!info.exists())
            refuse(AppError::FileNotFound, QStringLiteral("unreadable: no such file"));
        if (!info.isFile())
            refuse(AppError::NotRegularFile, QStringLiteral("not a regular file"));
        if (out.title.isEmpty())
            refuse(AppError::FileAccess, QStringLiteral("no title: the file's name leaves none (a bare name "
                                                        "without its folder, or apostrophes only)"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + file.errorString());
        out.size = file.size();
        {
            // Refused before anything is decoded, checksummed or stored; the
            // engine itself would notice only when the bytes are written.
            auto db = Database::OpenDatabase(catalogPath);
            if (out.size > db->longestPicture())
                refuse(AppError::TooLarge, QStringLiteral("too large: %1 bytes, a catalog record holds at most %2")
                                               .arg(out.size)
                                               .arg(db->longestPicture()));
        }

        // One decode checks that the file is a picture, gives its size and
        // feeds the thumbnail; it runs at a reduced scale where the format
        // allows. A file cut short still fails: a progressive JPEG's scans
        // that a small size does not need are skipped but read to the end.
        // Damage inside those skipped scans is not seen here; the picture
        // is stored as it is and shows it at full size.
        QSize natural;
        QImage picture;
        try {
            picture = options.decoded ? options.decoded(&natural)
                                      : DecodeForImport(path, options.thumbnailSize, &natural);
        } catch (const AppError &error) {
            if (error.number() != AppError::PictureLoad)
                throw;
            // A cause the loader names (too slow to draw, too many scans)
            // is the reason; "not a picture" would send the user looking
            // for damage that is not there.
            const QString cause = PictureLoader::failureCause(error, path);
            if (!cause.isEmpty())
                refuse(AppError::PictureLoad, QStringLiteral("not decoded: the file ") + cause);
            refuse(AppError::PictureLoad,
                   QStringLiteral("not a picture: it does not decode as JPEG, GIF, BMP, icon, PNG or metafile"));
        }
        out.width = float(natural.width());
        out.height = float(natural.height());
        if (hooks.status)
            hooks.status(QStringLiteral("Importing ") + out.title);

        clsCRC crc;
        std::optional<int32_t> checksum;
        try {
            checksum = crc.CalculateFile(path, hooks.pumpEvents);
        } catch (const AppError &error) {
            refuse(error.number(), QStringLiteral("unreadable: ") + error.description());
        }
        if (!checksum)
            refuse(AppError::FileAccess, QStringLiteral("not a picture: the file is empty"));
        out.crc = ChecksumText(*checksum);

        // The duplicate check and the store in one write transaction: an
        // import of the same file by another window or the command line
        // waits for it, and then finds this record. Run again from the start
        // should the catalog be replaced under it (see Database::Write).
        // Cost: other writers wait while the file is read into the record
        // (readers do not).
        Database::Write(catalogPath, [&](Database &db) {
            out.kind = ImportOutcome::Skipped;
            out.id = -1;
            if (findDuplicate(db, out.crc, file, &out.duplicateOf)) {
                out.kind = ImportOutcome::Duplicate;
                return;
            }
            Recordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id IS NULL;"));
            rs.AddNew();
            rs.SetField(QStringLiteral("title"), out.title);
            rs.SetField(QStringLiteral("crc"), out.crc);
            rs.SetField(QStringLiteral("size"), int(out.size));
            rs.SetField(QStringLiteral("width"), out.width);
            rs.SetField(QStringLiteral("height"), out.height);
            rs.SetField(QStringLiteral("type"), out.type);
            rs.SetField(QStringLiteral("category"), out.category);
            // The short piece first, then whole pieces, with the window
            // kept alive between them.
            if (!file.seek(0))
                refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + file.errorString());
            const qint64 count = out.size / kPiece;
            const qint64 rest = out.size % kPiece;
            const QByteArray first = file.read(rest);
            if (first.size() != rest)
                refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + file.errorString());
            rs.AppendChunk(kBinData, first);
            for (qint64 i = 0; i < count; ++i) {
                const QByteArray piece = file.read(kPiece);
                if (piece.size() != kPiece)
                    refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + file.errorString());
                rs.AppendChunk(kBinData, piece);
                if (hooks.pumpEvents)
                    hooks.pumpEvents();
            }
            // The record and its bytes, or nothing; Write commits.
            rs.Update();
            out.id = rs.lastAddedId();
            out.kind = ImportOutcome::Stored;
        });
        file.close();

        if (out.kind == ImportOutcome::Stored) {
            // What the catalog holds, read back after the commit: only bytes
            // that are there whole let the source go.
            const qint64 stored = storedLength(catalogPath, out.id);
            if (stored != out.size)
                throw AppError(AppError::CatalogEngine, kSource,
                               QStringLiteral("The catalog holds %1 bytes of the picture's %2.").arg(stored).arg(out.size));
            if (!options.thumbnailSize.isEmpty())
                out.thumbnail = DrawThumbnail(picture, natural, options.thumbnailSize, options.backColor, true);
        }
        // Only now are the bytes safe in the catalog (committed durably, or
        // held by a record that has exactly them): the source may go.
        if (options.deleteSource) {
            QFile source(path);
            out.sourceDeleted = source.remove();
            if (!out.sourceDeleted) {
                out.sourceDeleteFailed = true;
                out.sourceDeleteError = source.errorString();
            }
        }
    } catch (const AppError &error) {
        out.kind = ImportOutcome::Skipped;
        out.reason = error.description();
    }
    return out;
}
