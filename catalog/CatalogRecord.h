#pragma once

#include <QString>

#include <optional>

// One record of the catalog as the program sees it: a picture's key and the
// fields stored with it. The picture's bytes are not part of it; they are
// read through CatalogRecords and stored through CatalogEngine::addPicture.
// A field the record holds nothing in (another program may leave any field
// empty) is an empty text or no number.
struct CatalogRecord
{
    qint64 id = -1;                // the key; never given to two records of one catalog
    QString title;                 // the file's name it was imported from, or the name given since
    QString crc;                   // the checksum text of the bytes when they were stored
    std::optional<qint64> size;    // the picture's length in bytes, as recorded
    std::optional<float> width;    // the picture's own size in pixels
    std::optional<float> height;
    QString type;                  // the extension in lower case, without its dot
    QString category;
};
