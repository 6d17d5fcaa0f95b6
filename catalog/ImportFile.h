#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/FileStamp.h"

#include <cstdint>
#include <exception>
#include <functional>

// Importing one picture file into the catalog: decoded once to check and
// measure it, checksummed, compared with the records of the same checksum,
// and stored as a new record with its bytes unless one of them already holds
// exactly these bytes.

struct ImportOptions
{
    QString category;          // as stored: see ImportCategory
    bool deleteSource = false; // delete the file once its bytes are safe in the catalog
    QSize thumbnailSize;       // a thumbnail of this size comes back with a stored record; empty: none
    uint32_t backColor = 0xFFFFFF;
    // The file's decode when it was made ahead (see DecodeAheadForImport): gives what
    // DecodeForImport(path, thumbnailSize, natural) gives, or throws what it
    // throws, and in seen the file as that decode found it. Used only when
    // seen is the file the import opens; otherwise, or when empty, the file
    // is decoded in the call.
    std::function<QImage(QSize *natural, FileStamp *seen)> decoded;
};

// The one decode import makes of a file: it checks that the file is a
// picture and gives its natural size in natural, at a scale reduced to what a
// thumbnail of thumbnailSize needs (to almost nothing when it is empty).
// Throws AppError 999 when the file is no picture. Safe on any thread.
QImage DecodeForImport(const QString &path, QSize thumbnailSize, QSize *natural);

// A file's import decode made ahead, on a worker (see DecodeAhead), while
// the files before it are checksummed and stored: what DecodeForImport gave
// or threw, and the file as the decode found it (unknown when the file
// changed while it was decoded: the decode is then of no one version).
struct ImportDecode
{
    QImage picture;
    QSize natural;
    FileStamp seen;
    std::exception_ptr failure;
};

// The work that makes path's ImportDecode for thumbnailSize; safe on any
// thread, never throws (a failure is kept in the ImportDecode).
std::function<ImportDecode()> ImportDecodeWork(const QString &path, QSize thumbnailSize);

// ImportOptions::decoded for a decode made ahead: hands it over once.
std::function<QImage(QSize *natural, FileStamp *seen)> DecodedAhead(ImportDecode decode);

struct ImportHooks
{
    std::function<void(const QString &)> status; // "Importing <title>", before the file is read
    std::function<void()> pumpEvents;            // before the file is read, after each 32768-byte
                                                 // piece stored, and after each piece read back
                                                 // from the catalog once committed
};

struct [[nodiscard]] ImportOutcome
{
    enum Kind { Stored, Duplicate, Skipped };
    Kind kind = Skipped;
    QString title;       // the file's name without apostrophes
    QString crc;         // checksum text: upper-case hexadecimal, no leading zeros
    qint64 size = 0;     // the file's length in bytes
    float width = 0;     // the picture's own size in pixels
    float height = 0;
    QString type;        // the extension in lower case
    QString category;
    QString duplicateOf; // Duplicate: the title of the record that holds these bytes
    qint64 duplicateId = -1; // Duplicate: that record's key
    QString reason;      // Skipped: why, beginning with the cause: "not a regular file", "unreadable",
                         // "too large", "not a picture", "not decoded" (with what the loader names:
                         // "the file took longer than 5 s to draw"), "damaged" (picture data cut
                         // short), "changing" (written to while it was read), "no title"; or the
                         // catalog's error
    qint64 id = -1;      // Stored: the new record's key
    QImage thumbnail;    // Stored with a thumbnail size asked
    bool sourceDeleted = false;
    bool sourceDeleteFailed = false; // deleteSource asked, the bytes safe, and the file could not be
                                     // deleted, or was kept because it changed after it was read
    QString sourceDeleteError;       // then: the system's reason, or how the file changed, or storedWarning
    QString storedWarning;           // Stored, but the bytes read back after the commit are not the file's
                                     // (their length or checksum, or they cannot be read): the record is
                                     // kept as committed, the source is kept (sourceDeleteFailed with
                                     // deleteSource)
};

// The category a picture imported while the category list shows listText is
// filed under: the text itself, or "unsorted" for no text or "All images".
QString ImportCategory(const QString &listText);

// The checksum text stored for a CRC-32 value.
QString ChecksumText(int32_t value);

// Imports the file at path into the catalog. Only a regular file is opened
// (a named pipe would block for ever); a file that cannot be read or
// decoded, one whose picture data is cut short (PictureCompleteness), one
// longer than a record can hold, or one whose name leaves no title is
// skipped with nothing stored. The file is read whole for its checksum and
// the completeness check before it is decoded, and read again into the
// record piece by piece: memory stays at a few pieces of 32768 bytes plus
// the decode, whatever the file's size. The duplicate check and the store
// are one write transaction, so two imports of one file at once store it
// once. A record whose checksum matches is a duplicate only when its stored
// bytes equal the file's; otherwise the file is stored as a new record with
// the same checksum text. The record and its bytes are written in one
// transaction: a failure stores nothing, and so does a file that changes
// while it is read (its length or time, through the open file or its path,
// or its bytes from one reading to the next): skipped as "changing". The
// stored checksum is that of the bytes stored. The source is deleted (with
// deleteSource) only after its record's commit is on disk and the stored
// bytes read back have the file's length and checksum (or a stored record
// holds exactly its bytes), and only while the file's length and time are
// still those it had when opened; otherwise it is kept (sourceDeleteFailed,
// with how it changed). Bytes read back that fail that check are stored all
// the same (the commit holds them): Stored with storedWarning, the source
// kept. Throws nothing: failures come back as Skipped with their reason, a
// source that could not be deleted as sourceDeleteFailed.
ImportOutcome ImportFile(const QString &catalogPath, const QString &path, const ImportOptions &options,
                         const ImportHooks &hooks = {});
