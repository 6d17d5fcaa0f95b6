#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

class CatalogEngine;

// A stored picture turned into an image for one view of it (a listing's
// thumbnail, the preview, the clipboard, the slide show). The bytes pass
// through a temporary picture file, deleted before the call returns.
struct [[nodiscard]] StoredPicture
{
    enum Status {
        Loaded,
        NotFound,      // no record has the key
        CatalogFailed, // the catalog cannot be opened or read
        WriteFailed,   // the temporary picture file cannot be written
        NotDecodable,  // the stored bytes are no picture this program reads
    };
    Status status = Loaded;
    QImage image;
    QString message;   // what went wrong, for the user; empty when Loaded
    // The bytes read are not those stored: their checksum is not the one
    // recorded with them. status and image tell what they decoded to (a
    // damaged picture may still decode, wrongly); damage is the sentence
    // that says so, naming the picture (DamageMessage). Every view that
    // shows the picture tells the user.
    bool damaged = false;
    QString damage;
    // The image compressed without loss (PNG), when it came so from the
    // thumbnail cache (KeptThumbnails::load); empty otherwise.
    QByteArray png;
    bool ok() const { return status == Loaded; }
};

// Decodes the picture file at path; throws AppError when it cannot.
using PictureDecoder = std::function<QImage(const QString &path)>;

// The picture of the record with this key, decoded by decode (at natural
// size by PictureLoader::load when decode is empty). knownAs names the
// picture in the "not found" message ("<knownAs> not found in database.").
// Never throws: every failure, of the engine, the disk or the decoder, comes
// back as a status and a message naming the catalog or the picture and the
// reason; damaged bytes come back with damaged set.
StoredPicture LoadStoredPicture(const QString &catalogPath, qint64 id, const QString &knownAs,
                                const PictureDecoder &decode = {});
// The same on a catalog the caller holds open for a whole listing.
StoredPicture LoadStoredPicture(CatalogEngine &db, qint64 id, const QString &knownAs, const PictureDecoder &decode = {});
