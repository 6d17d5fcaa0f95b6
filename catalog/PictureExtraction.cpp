#include "catalog/PictureExtraction.h"

#include "app/AppError.h"
#include "catalog/Database.h"
#include "catalog/Recordset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <vector>

namespace {

constexpr int kPiece = 32768;
// Pieces are gathered up to this much before a write: a file system pays
// per write call (one write of 200 KB costs half of seven of 32 KB), and
// the memory stays bounded whatever the picture's size.
constexpr qint64 kWriteBuffer = 1024 * 1024;

} // namespace

int SaveFieldToFile(Recordset &rs, const QString &field, const QString &path, QString *error)
{
    QFile file(path);
    try {
        const qint64 n = rs.FieldSize(field);
        if (n == 0)
            return 1;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw AppError(AppError::FileAccess, QStringLiteral("SaveFieldToFile"),
                           QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        const qint64 count = n / kPiece;
        const int rest = int(n % kPiece);
        // One thread extracts; the buffer is reused from picture to picture.
        static std::vector<char> buffer = std::vector<char>(size_t(kWriteBuffer));
        qint64 filled = 0;
        auto flushBuffer = [&] {
            if (filled > 0 && file.write(buffer.data(), filled) != filled)
                throw AppError(AppError::FileAccess, QStringLiteral("SaveFieldToFile"),
                               QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
            filled = 0;
        };
        auto readPiece = [&](qint64 offset, int length) {
            if (filled + length > kWriteBuffer)
                flushBuffer();
            rs.ReadChunk(field, offset, buffer.data() + filled, length);
            filled += length;
        };
        if (rest > 0)
            readPiece(0, rest);
        for (qint64 i = 1; i <= count; ++i)
            readPiece(rest + (i - 1) * kPiece, kPiece);
        flushBuffer();
        if (!file.flush())
            throw AppError(AppError::FileAccess, QStringLiteral("SaveFieldToFile"),
                           QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        file.close();
        return 1;
    } catch (const AppError &e) {
        // A piece of a picture looks like a picture and is not one: it goes.
        if (file.isOpen()) {
            file.close();
            file.remove();
        }
        if (error)
            *error = e.description();
        return 0;
    }
}

ExtractResult ExtractPicture(const QString &catalogPath, const QString &title, const QString &path,
                             const QString &knownAs)
{
    auto db = Database::OpenDatabase(catalogPath);
    return ExtractPicture(*db, title, path, knownAs);
}

ExtractResult ExtractPicture(Database &db, const QString &title, const QString &path, const QString &knownAs)
{
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {title});
    ExtractResult result;
    if (rs.RecordCount() == 0) {
        result.status = ExtractResult::NotFound;
        result.message = knownAs + QStringLiteral(" not found in database.");
        return result;
    }
    QString error;
    if (SaveFieldToFile(rs, QStringLiteral("BinData"), path, &error) == 0) {
        result.status = ExtractResult::WriteFailed;
        result.message = error;
    }
    return result;
}

TempPictureFile::TempPictureFile()
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/velmoro-XXXXXX.tmp"));
    file.setAutoRemove(false);
    if (file.open())
        m_path = file.fileName();
}

TempPictureFile::~TempPictureFile()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

QString TempPictureKnownAs(const QString &appFolder, const QString &title)
{
    return QDir::toNativeSeparators(appFolder) + QDir::separator() + title;
}
