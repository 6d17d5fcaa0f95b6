#include "catalog/ImportFile.h"

#include "app/AppError.h"
#include "app/modFileFunc.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogQuery.h"
#include "catalog/CatalogEngine.h"
#include "catalog/clsCRC.h"
#include "imaging/PictureCompleteness.h"
#include "imaging/PictureLoader.h"
#include "imaging/modGDIPlusResize.h"
#include "platform/FileStamp.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>

namespace {

constexpr int kPiece = BinDataReader::kPiece;

// Whether the current record's stored bytes equal the file's, compared in
// pieces: the size first, then piece by piece, stopping at the first
// difference.
bool holdsSameBytes(CatalogRecords &records, QFile &file)
{
    BinDataReader stored(records);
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
// does, duplicateOf and duplicateId receive its title and key. Runs inside
// the caller's write transaction.
bool findDuplicate(CatalogEngine &db, const QString &crc, QFile &file, QString *duplicateOf, qint64 *duplicateId)
{
    const auto candidates = db.withChecksum(crc);
    for (; !candidates->atEnd(); candidates->next()) {
        if (holdsSameBytes(*candidates, file)) {
            const CatalogRecord found = candidates->record();
            *duplicateOf = found.title;
            *duplicateId = found.id;
            return true;
        }
    }
    return false;
}

// The file as one reading saw it: its CRC-32 register (not complemented),
// its length, and what the completeness check says of it.
struct FileReading
{
    uint32_t crc = 0xFFFFFFFFu;
    qint64 length = 0;
    QString damage;
};

// Reads the open file from its start to its end in pieces: its checksum and
// whether its picture data is all there, never more than a piece in memory.
FileReading readThrough(QFile &file)
{
    FileReading reading;
    PictureCompleteness completeness;
    std::vector<char> piece(kPiece);
    if (!file.seek(0))
        refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + file.errorString());
    for (;;) {
        const qint64 n = file.read(piece.data(), kPiece);
        if (n < 0)
            refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + file.errorString());
        if (n == 0)
            break;
        reading.crc = Crc32Update(reading.crc, reinterpret_cast<const unsigned char *>(piece.data()), size_t(n));
        completeness.add(QByteArrayView(piece.data(), n));
        reading.length += n;
    }
    reading.damage = completeness.problem();
    return reading;
}

// A refusal of a file that changed while it was read; nothing is stored.
[[noreturn]] void refuseChanging(const QString &how)
{
    refuse(AppError::FileAccess,
           QStringLiteral("changing: the file changed while it was read (%1); nothing was stored").arg(how));
}

// How the file differs now from when it was opened, through the open file
// and through its path; empty when both are as they were.
QString changeSince(const FileStamp &opened, QFile &file, const QString &path)
{
    QString change = DescribeChange(opened, StampOfOpenFile(file.handle()));
    if (change.isEmpty())
        change = DescribeChange(opened, StampOfPath(path));
    return change;
}

// Stores the open file's bytes as a new record with fields, read again from
// the file and handed to the catalog piece by piece (the short piece first,
// then whole pieces, as BinDataReader reads them back), with the window
// kept alive after each whole piece. Answers the new record's key, and in
// crc the CRC-32 register of the bytes stored. Runs inside the caller's
// write transaction.
qint64 storePicture(CatalogEngine &db, const CatalogRecord &fields, QFile &file, qint64 length,
                    const std::function<void()> &pumpEvents, uint32_t *crc)
{
    *crc = 0xFFFFFFFFu;
    if (!file.seek(0))
        refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + file.errorString());
    qint64 offset = 0;
    return db.addPicture(fields, length, [&](char *piece, int n) {
        const qint64 got = file.read(piece, n);
        if (got < 0)
            refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + file.errorString());
        if (got != n)
            refuseChanging(QStringLiteral("it ended after %1 of its %2 bytes").arg(offset + got).arg(length));
        *crc = Crc32Update(*crc, reinterpret_cast<const unsigned char *>(piece), size_t(n));
        offset += n;
        if (n == kPiece && pumpEvents)
            pumpEvents();
    });
}

// The CRC-32 register of the picture stored under id, read back from the
// catalog piece by piece (a connection of its own, after the commit), with
// the window kept alive after each piece; its length in length (-1 when
// there is no such record).
uint32_t storedChecksum(const QString &catalogPath, qint64 id, qint64 *length, const std::function<void()> &pumpEvents)
{
    auto db = CatalogEngine::open(catalogPath);
    const auto record = db->byKey(id);
    *length = -1;
    uint32_t crc = 0xFFFFFFFFu;
    if (record->atEnd())
        return crc;
    BinDataReader stored(*record);
    *length = stored.size();
    std::vector<char> piece(kPiece);
    while (!stored.atEnd()) {
        const int n = stored.readNext(piece.data());
        crc = Crc32Update(crc, reinterpret_cast<const unsigned char *>(piece.data()), size_t(n));
        if (pumpEvents)
            pumpEvents();
    }
    return crc;
}

} // namespace

QImage DecodeForImport(const QString &path, QSize thumbnailSize, QSize *natural)
{
    return PictureLoader::loadAtLeast(
        path,
        [&](QSize size) { return thumbnailSize.isEmpty() ? QSize(1, 1) : ThumbnailDecodeSize(size, thumbnailSize, true); },
        natural);
}

std::function<ImportDecode()> ImportDecodeWork(const QString &path, QSize thumbnailSize)
{
    return [path, thumbnailSize] {
        // The file before and after the decode: the same, and the decode is
        // of that version; the importer decodes again when the file it opens
        // is another (a download still being written when it was decoded).
        ImportDecode decode;
        const FileStamp before = StampOfPath(path);
        try {
            decode.picture = DecodeForImport(path, thumbnailSize, &decode.natural);
        } catch (...) {
            decode.failure = std::current_exception();
        }
        if (StampOfPath(path) == before)
            decode.seen = before;
        return decode;
    };
}

std::function<QImage(QSize *natural, FileStamp *seen)> DecodedAhead(ImportDecode decode)
{
    return [decode = std::move(decode)](QSize *natural, FileStamp *seen) {
        if (seen)
            *seen = decode.seen;
        if (decode.failure)
            std::rethrow_exception(decode.failure);
        if (natural)
            *natural = decode.natural;
        return decode.picture;
    };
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
        // The file as it is now: whatever is stored must be the file as it
        // stays from here until its source is deleted. A file still being
        // written (a download, a copy) changes its length or time.
        const FileStamp opened = StampOfOpenFile(file.handle());
        if (!opened.known)
            refuse(AppError::FileAccess, QStringLiteral("unreadable: ") + opened.error);
        out.size = opened.size;
        {
            // Refused before anything is decoded, checksummed or stored; the
            // engine itself would notice only when the bytes are written.
            auto db = CatalogEngine::open(catalogPath);
            if (out.size > db->longestPicture())
                refuse(AppError::TooLarge, QStringLiteral("too large: %1 bytes, a catalog record holds at most %2")
                                               .arg(out.size)
                                               .arg(db->longestPicture()));
        }
        if (hooks.status)
            hooks.status(QStringLiteral("Importing ") + out.title);

        // One reading of the whole file, before anything is decoded or
        // stored: its checksum, and whether its picture data is all there (a
        // GIF, BMP, icon or WMF cut short decodes all the same).
        if (hooks.pumpEvents)
            hooks.pumpEvents();
        const FileReading reading = readThrough(file);
        if (reading.length != opened.size)
            refuseChanging(QStringLiteral("it was %1 bytes long when opened, %2 were read").arg(opened.size).arg(reading.length));
        if (reading.length == 0)
            refuse(AppError::FileAccess, QStringLiteral("not a picture: the file is empty"));
        if (!reading.damage.isEmpty())
            refuse(AppError::PictureLoad, QStringLiteral("damaged: ") + reading.damage);
        out.crc = ChecksumText(int32_t(~reading.crc));

        // One decode checks that the file is a picture, gives its size and
        // feeds the thumbnail; it runs at a reduced scale where the format
        // allows. A file cut short still fails: a progressive JPEG's scans
        // that a small size does not need are skipped but read to the end.
        // Damage inside those skipped scans is not seen here; the picture
        // is stored as it is and shows it at full size.
        QSize natural;
        QImage picture;
        try {
            // A decode made ahead serves only when it was of the file opened
            // here; one of an earlier version (a file still being written
            // then) is made again.
            bool decodedAhead = false;
            if (options.decoded) {
                FileStamp seen;
                try {
                    picture = options.decoded(&natural, &seen);
                } catch (const AppError &) {
                    if (seen == opened)
                        throw;
                }
                decodedAhead = seen == opened;
            }
            if (!decodedAhead)
                picture = DecodeForImport(path, options.thumbnailSize, &natural);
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

        // The duplicate check and the store in one write transaction: an
        // import of the same file by another window or the command line
        // waits for it, and then finds this record. Run again from the start
        // should the catalog be replaced under it (see CatalogEngine::write).
        // Cost: other writers wait while the file is read into the record
        // (readers do not).
        CatalogEngine::write(catalogPath, [&](CatalogEngine &db) {
            out.kind = ImportOutcome::Skipped;
            out.id = -1;
            if (findDuplicate(db, out.crc, file, &out.duplicateOf, &out.duplicateId)) {
                out.kind = ImportOutcome::Duplicate;
                return;
            }
            CatalogRecord fields;
            fields.title = out.title;
            fields.crc = out.crc;
            fields.size = out.size;
            fields.width = out.width;
            fields.height = out.height;
            fields.type = out.type;
            fields.category = out.category;
            // The bytes, streamed from the file into the record: memory stays
            // at one piece whatever the picture's size. The record's checksum
            // is that of the bytes stored only when they are the bytes of the
            // first reading, and the file is still as it was when opened:
            // otherwise it was being written meanwhile, and nothing is kept
            // (Write rolls back).
            uint32_t stored = 0;
            out.id = storePicture(db, fields, file, out.size, hooks.pumpEvents, &stored);
            if (stored != reading.crc)
                refuseChanging(QStringLiteral("its bytes differ from one reading to the next"));
            const QString change = changeSince(opened, file, path);
            if (!change.isEmpty())
                refuseChanging(change);
            // The record and its bytes, or nothing; Write commits.
            out.kind = ImportOutcome::Stored;
        });

        if (out.kind == ImportOutcome::Stored) {
            // What the catalog holds, read back after the commit: only bytes
            // that are there whole and whose checksum is the recorded one
            // let the source go. Cost: one more reading of the picture, from
            // the catalog (mostly from the system's cache, just written).
            // The record is committed whatever this finds: a check that
            // fails (or cannot read) tells it as a warning of a stored
            // picture, and the source, perhaps the only good copy, stays.
            try {
                qint64 length = -1;
                const uint32_t stored = storedChecksum(catalogPath, out.id, &length, hooks.pumpEvents);
                if (length != out.size)
                    out.storedWarning = QStringLiteral("the catalog holds %1 bytes of the picture's %2")
                                            .arg(length)
                                            .arg(out.size);
                else if (stored != reading.crc)
                    out.storedWarning = QStringLiteral("the catalog's copy of the picture reads with the checksum %1, not %2")
                                            .arg(ChecksumText(int32_t(~stored)), out.crc);
            } catch (const AppError &error) {
                out.storedWarning = QStringLiteral("the catalog's copy of the picture cannot be read back: ")
                    + error.description();
            }
            if (!options.thumbnailSize.isEmpty())
                out.thumbnail = DrawThumbnail(picture, natural, options.thumbnailSize, options.backColor, true);
        }
        // Only now are the bytes safe in the catalog (committed durably, or
        // held by a record that has exactly them): the source may go, if it
        // is still the file that was read. One written to since keeps its
        // new bytes.
        if (options.deleteSource) {
            const QString change = changeSince(opened, file, path);
            if (!out.storedWarning.isEmpty()) {
                out.sourceDeleteFailed = true;
                out.sourceDeleteError = out.storedWarning;
            } else if (!change.isEmpty()) {
                out.sourceDeleteFailed = true;
                out.sourceDeleteError = QStringLiteral("the file changed after it was read (%1)").arg(change);
            } else {
                QFile source(path);
                out.sourceDeleted = source.remove();
                if (!out.sourceDeleted) {
                    out.sourceDeleteFailed = true;
                    out.sourceDeleteError = source.errorString();
                }
            }
        }
    } catch (const AppError &error) {
        out.kind = ImportOutcome::Skipped;
        out.reason = error.description();
    }
    return out;
}
