#pragma once

#include <QString>
#include <QStringList>

class CatalogEngine;
class CatalogRecords;

// Taking a stored picture out of the catalog as a file. Every view of a
// picture (thumbnail, preview, clipboard, slide show) writes it to a
// temporary picture file first; export writes it where the user chose.

// What an extraction did. message holds the text to show the user when it
// did not write: for NotFound the exclamation box titled "Error"
// ("<file> not found in database."), for WriteFailed the error description,
// for Refused why the target may not be written (ProtectedTargetReason),
// for ReadFailed that the stored picture could not be read from the catalog
// (naming it, with the engine's reason in brackets; nothing was written).
// Damaged: the whole file is written, but the bytes read from the catalog
// are not those stored (their checksum is not the one recorded with them);
// message says so, naming the picture (and, for ExtractTarget::UserFile, the
// file that holds them). The file is kept: it may be the only copy there is.
struct [[nodiscard]] ExtractResult
{
    enum Status { Written, NotFound, WriteFailed, Refused, Damaged, ReadFailed };
    Status status = Written;
    QString message;
    bool ok() const { return status == Written; }
    // Whether the file holds the record's bytes (damaged or not).
    bool written() const { return status == Written || status == Damaged; }
};

// The checksum of the bytes an extraction wrote against the one recorded
// with them.
struct [[nodiscard]] WrittenBytes
{
    qint64 size = 0;
    QString checksum; // the checksum text of the bytes written (as import writes it); empty for none
    QString recorded; // the record's crc field; empty when it holds none
    // Differs only when both are known; upper and lower case count alike.
    bool damaged() const
    {
        return !checksum.isEmpty() && !recorded.isEmpty() && checksum.compare(recorded, Qt::CaseInsensitive) != 0;
    }
};

// The sentence that tells a picture's damage: "The picture "<title>" is
// damaged: its stored bytes have the checksum <checksum>, not <recorded> as
// recorded when it was stored."
QString DamageMessage(const QString &title, const WrittenBytes &bytes);

// Where an extraction writes.
enum class ExtractTarget {
    // A file the user named (an export): the bytes go to a temporary file
    // beside it, flushed to disk and then renamed over the target, so the
    // target holds either its old content whole or the whole picture, never
    // a part. Costs a flush per picture.
    UserFile,
    // A temporary picture file of TempPictureFile, the program's own: written
    // in place, no flush (it is deleted again at once).
    TemporaryFile,
};

// Writes the picture bytes of the current record to path in
// pieces of 32768 bytes, the short piece first (BinDataReader), never
// holding the whole picture, and works out their checksum as they pass. A
// picture without bytes writes no file and counts as done. A file of that
// name is replaced; after a failure no partial file stays, and with
// ExtractTarget::UserFile a file that was there stays exactly as it was.
// Answers the checksum of the bytes written and the one the record's field
// crc holds: bytes that differ from it are written all the same (see
// WrittenBytes::damaged). Throws AppError when it could not write the whole
// picture: FileAccess, with the system's reason, when the file could not be
// written; any other number is the engine's error reading the stored bytes.
WrittenBytes SaveFieldToFile(CatalogRecords &records, const QString &path,
                             ExtractTarget target = ExtractTarget::UserFile);

// Why target may not be written by an export: empty when it may; otherwise
// a sentence naming the protected file it is (the same file reached through
// a link, a hard link or another spelling of its path counts). Never throws.
QString ProtectedTargetReason(const QString &target, const QStringList &protectedFiles);

// Writes the picture of the earliest stored record with this title,
// regardless of case ("img_0001.jpg" finds "IMG_0001.JPG"), to path. knownAs names the file in the "not found" message:
// the chosen path for an export, the program's folder and the title for a
// temporary picture file. Throws AppError when the catalog cannot be opened
// or queried.
ExtractResult ExtractPicture(const QString &catalogPath, const QString &title, const QString &path,
                             const QString &knownAs, ExtractTarget target = ExtractTarget::UserFile);

// The same on a catalog the caller holds open for a whole command (a listing
// extracts every row's picture): no open and no schema read per picture.
ExtractResult ExtractPicture(CatalogEngine &db, const QString &title, const QString &path, const QString &knownAs,
                             ExtractTarget target = ExtractTarget::UserFile);

// The same for the record with this key (its id), whatever its title: the
// item list's rows and the command line's --id name records this way, as
// titles need not be unique.
ExtractResult ExtractPictureById(const QString &catalogPath, qint64 id, const QString &path, const QString &knownAs,
                                 ExtractTarget target = ExtractTarget::UserFile);
ExtractResult ExtractPictureById(CatalogEngine &db, qint64 id, const QString &path, const QString &knownAs,
                                 ExtractTarget target = ExtractTarget::UserFile);

// A new, empty file with a unique name in the system's folder for temporary
// files, deleted again when the object goes (also when loading it failed).
// No part of a title enters its path, so no title can steer a write or a
// deletion onto another file.
class TempPictureFile
{
public:
    TempPictureFile();
    ~TempPictureFile();
    TempPictureFile(const TempPictureFile &) = delete;
    TempPictureFile &operator=(const TempPictureFile &) = delete;

    // Empty when no file could be made, also when the system's temporary
    // folder is not there.
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// The message for a picture no record holds: "<knownAs> not found in database."
QString NotFoundMessage(const QString &knownAs);

// The file name the "not found" message uses for a temporary extraction:
// the program's folder, the platform's separator and the title.
QString TempPictureKnownAs(const QString &appFolder, const QString &title);
