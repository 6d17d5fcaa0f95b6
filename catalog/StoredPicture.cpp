/*
 * Turns one catalog record into an image by way of a temporary file: the record's bytes are
 * extracted to it, then a decoder reads that file back. The overload taking a path only opens a
 * connection and hands over to the one taking an open engine, which does the work. Each stage that
 * fails returns at once with its own status, so decoding is reached only when the extraction
 * reports the bytes as written.
 */
#include "catalog/StoredPicture.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"
#include "catalog/PictureExtraction.h"
#include "imaging/PictureLoader.h"

#include <QDir>

#include <exception>
#include <memory>

namespace {

// Shared by both overloads, so a failed open and a failed query read alike to the user.
StoredPicture catalogFailed(const QString &catalogPath, const AppError &error)
{
    StoredPicture out;
    out.status = StoredPicture::CatalogFailed;
    out.message = QStringLiteral("The catalog %1 cannot be read: %2")
                      .arg(CatalogEngine::displayName(catalogPath), error.description());
    return out;
}

} // namespace

StoredPicture LoadStoredPicture(const QString &catalogPath, qint64 id, const QString &knownAs,
                                const PictureDecoder &decode)
{
    // Declared outside the try so that the connection outlives it and stays open for the whole
    // call below.
    std::unique_ptr<CatalogEngine> db;
    try {
        db = CatalogEngine::open(catalogPath);
    } catch (const AppError &error) {
        return catalogFailed(catalogPath, error);
    }
    return LoadStoredPicture(*db, id, knownAs, decode);
}

StoredPicture LoadStoredPicture(CatalogEngine &db, qint64 id, const QString &knownAs, const PictureDecoder &decode)
{
    StoredPicture out;
    TempPictureFile temp; // deleted however this ends, also when decoding fails
    if (temp.path().isEmpty()) {
        out.status = StoredPicture::WriteFailed;
        out.message = QStringLiteral("No temporary file can be made in %1.").arg(QDir::toNativeSeparators(QDir::tempPath()));
        return out;
    }
    try {
        const ExtractResult extracted = ExtractPictureById(db, id, temp.path(), knownAs, ExtractTarget::TemporaryFile);
        if (extracted.status == ExtractResult::NotFound) {
            out.status = StoredPicture::NotFound;
            out.message = extracted.message;
            return out;
        }
        // A failed read of the stored bytes counts as a catalog failure; its message already names
        // the picture, so it is passed on unchanged.
        if (extracted.status == ExtractResult::ReadFailed) {
            out.status = StoredPicture::CatalogFailed;
            out.message = extracted.message;
            return out;
        }
        // Damaged passes this test, since written() holds for it as well as for Written.
        if (!extracted.written()) {
            out.status = StoredPicture::WriteFailed;
            out.message = extracted.message;
            return out;
        }
        // Decoded all the same: what the damaged bytes still show may help
        // the user tell which picture it was.
        if (extracted.status == ExtractResult::Damaged) {
            // Kept apart from status: a damaged picture that decodes ends as Loaded with damaged
            // set, one that does not as NotDecodable with damaged set.
            out.damaged = true;
            out.damage = extracted.message;
        }
    } catch (const AppError &error) {
        return catalogFailed(db.name(), error);
    }
    // A try of its own, because an AppError from here on concerns the picture and must not be
    // reported as an unreadable catalog.
    try {
        out.image = decode ? decode(temp.path()) : PictureLoader::load(temp.path());
    } catch (const AppError &error) {
        // The decoder's own text names the temporary file, which the user
        // never sees; say what it means instead, or the cause it names.
        out.status = StoredPicture::NotDecodable;
        const QString cause = PictureLoader::failureCause(error, temp.path());
        out.message = cause.isEmpty() ? QStringLiteral("Its stored bytes are damaged or of a kind this program cannot read.")
                                      : QStringLiteral("Its stored file ") + cause + QLatin1Char('.');
        out.image = QImage();
    } catch (const std::exception &) {
        // An exhausted allocation ends here.
        out.status = StoredPicture::NotDecodable;
        out.message = QStringLiteral("Its stored bytes are damaged or of a kind this program cannot read.");
        out.image = QImage();
    }
    return out;
}
