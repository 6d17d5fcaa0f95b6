#include "catalog/ImportFile.h"

#include "app/AppError.h"
#include "app/modFileFunc.h"
#include "catalog/Database.h"
#include "catalog/Recordset.h"
#include "catalog/clsCRC.h"
#include "imaging/PictureLoader.h"
#include "imaging/modGDIPlusResize.h"

#include <QFile>

#include <cstring>
#include <vector>

namespace {

constexpr int kPiece = 32768;
const QString kBinData = QStringLiteral("BinData");

// Whether the current record's stored bytes equal the file's, compared in
// pieces: the size first, then piece by piece, stopping at the first
// difference.
bool holdsSameBytes(Recordset &rs, QFile &file)
{
    const qint64 length = file.size();
    if (rs.FieldSize(kBinData) != length)
        return false;
    std::vector<char> stored(kPiece);
    file.seek(0);
    for (qint64 at = 0; at < length; at += kPiece) {
        const int n = int(qMin<qint64>(kPiece, length - at));
        const QByteArray piece = file.read(n);
        if (piece.size() != n)
            throw AppError(AppError::FileAccess, QStringLiteral("ImportFile"), file.errorString());
        rs.ReadChunk(kBinData, at, stored.data(), n);
        if (std::memcmp(piece.constData(), stored.data(), size_t(n)) != 0)
            return false;
    }
    return true;
}

} // namespace

QString ImportCategory(const QString &listText)
{
    if (listText.isEmpty() || listText == QLatin1String("All images"))
        return QStringLiteral("unsorted");
    return listText;
}

QString ChecksumText(int32_t value)
{
    return QString::number(uint32_t(value), 16).toUpper();
}

ImportOutcome ImportFile(const QString &catalogPath, const QString &path, const ImportOptions &options,
                         const ImportHooks &hooks)
{
    ImportOutcome out;
    out.title = GetFileName(path).remove(QLatin1Char('\''));
    out.type = GetFileExtension(path).toLower();
    out.category = options.category;
    try {
        clsCRC crc;
        // One decode checks that the file is a picture, gives its size and
        // feeds the thumbnail; it runs at a reduced scale where the format
        // allows (the whole file is still decoded, so a broken one fails).
        QSize natural;
        const QImage picture = PictureLoader::loadAtLeast(
            path,
            [&](QSize size) {
                return options.thumbnailSize.isEmpty() ? QSize(1, 1)
                                                       : ThumbnailDecodeSize(size, options.thumbnailSize, true);
            },
            &natural);
        out.width = float(natural.width());
        out.height = float(natural.height());
        if (hooks.status)
            hooks.status(QStringLiteral("Importing ") + out.title);

        const std::optional<int32_t> checksum = crc.CalculateFile(path);
        if (!checksum)
            throw AppError(AppError::FileAccess, QStringLiteral("ImportFile"), QStringLiteral("The file is empty."));
        out.crc = ChecksumText(*checksum);

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(AppError::FileAccess, QStringLiteral("ImportFile"), file.errorString());
        out.size = file.size();

        auto db = Database::OpenDatabase(catalogPath);
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE crc = ?;"), {out.crc});
        for (; !rs.Eof(); rs.MoveNext()) {
            if (holdsSameBytes(rs, file)) {
                out.kind = ImportOutcome::Duplicate;
                out.duplicateOf = rs.Fields(QStringLiteral("title")).toString();
                break;
            }
        }

        if (out.kind != ImportOutcome::Duplicate) {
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
            file.seek(0);
            const qint64 count = out.size / kPiece;
            const qint64 rest = out.size % kPiece;
            rs.AppendChunk(kBinData, file.read(rest));
            for (qint64 i = 0; i < count; ++i) {
                const QByteArray piece = file.read(kPiece);
                if (piece.size() != kPiece)
                    throw AppError(AppError::FileAccess, QStringLiteral("ImportFile"), file.errorString());
                rs.AppendChunk(kBinData, piece);
                if (hooks.pumpEvents)
                    hooks.pumpEvents();
            }
            // One transaction: the record and its bytes, or nothing.
            rs.Update();
            out.kind = ImportOutcome::Stored;
            out.id = rs.lastAddedId();
            if (!options.thumbnailSize.isEmpty())
                out.thumbnail = DrawThumbnail(picture, natural, options.thumbnailSize, options.backColor, true);
        }
        rs.Close();
        db->Close();
        file.close();
        // Only now are the bytes safe in the catalog (committed, or held by
        // a record that has exactly them): the source may go.
        if (options.deleteSource)
            out.sourceDeleted = QFile::remove(path);
    } catch (const AppError &error) {
        out.kind = ImportOutcome::Skipped;
        out.reason = error.description();
    }
    return out;
}
