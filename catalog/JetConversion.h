#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a conversion of a Jet catalog did: one account for the window and
// the command line.
struct [[nodiscard]] JetConversionResult
{
    // A record the account names: its position among the records read
    // (1 for the first), its title, and what is to be said of it.
    struct Named
    {
        qint64 record = 0;
        QString title;
        QString what; // "checksum 1A2B, recorded 3C4D", "holds 10 bytes, recorded 12", "OLE wrapper of class PBrush removed"
    };
    // The same difference between the stored and a fresh measurement of
    // width and height throughout (the old program measured through a
    // picture holder with a border): said once, not per record. When the
    // records measured do not all show one difference, this is the most
    // common one (records tells how many show it) and sizeDiffers names the
    // others.
    struct UniformDifference
    {
        double width = 0;   // stored minus measured
        double height = 0;
        qint64 records = 0; // the records measured that show it
    };

    qint64 converted = 0;                  // records written to the new catalog
    QList<Named> checksumDiffers;          // bytes whose CRC-32 or length differs from crc / size
    QList<Named> wrappersRemoved;          // OLE wrappers taken off a picture (Paint bitmap, package)
    QList<Named> wrappersKept;             // OLE wrappers of another kind, kept as stored
    QList<Named> withoutBytes;             // NULL, empty or unreadable-in-part BinData
    std::optional<UniformDifference> sizeDifference; // none when the most common difference is none
    QList<Named> sizeDiffers;              // records measured whose difference is not the most common one
                                           // ("recorded 102 x 77, measured 100 x 75"); widths and heights
                                           // are kept as stored all the same
    qint64 milliseconds = 0;               // the time the conversion took
};

// Converts a catalog of the Windows program (a Jet 3 or Jet 4 database with
// a table `images`) into a new catalog file of today's format.
//
// - The old file is only read (JetCatalogReader): never written, locked or
//   renamed.
// - Every record is kept, in the old file's order, with its stored fields as
//   they are: duplicates and pictures an import would refuse included. Each
//   picture's CRC-32 and length are compared with its crc and size; a record
//   that disagrees is converted as it is and named in the result.
// - The new catalog is written under a temporary name in the target's
//   folder, flushed, checked, and only then moved to target without
//   replacing anything; a target that exists is refused (AppError
//   TargetExists) before anything is read. On failure or cancel nothing is
//   left at target or under the temporary name.
class JetConversion
{
public:
    // source: the Jet file; target: the new catalog file (a file, not a
    // server address); templatePath: the empty catalog the new one is made
    // from.
    JetConversion(QString source, QString target, QString templatePath);

    // The iconv name of the code page of a Jet 3 file's text
    // ("WINDOWS-1252" unless set); ignored for a Jet 4 file, whose text is
    // Unicode.
    void setEncoding(const QByteArray &encoding);

    // Called on the converting thread once before the first record (done
    // 0), then after a record when 100 ms have passed since the last call
    // (so at least every 200 ms while records of ordinary size come in),
    // after the last, and in the same way while the new file is read back
    // and checked (done == total then), with the records done and the
    // records of the table. Returning false cancels: run() then removes what
    // it wrote and throws AppError Cancelled.
    void setProgressHandler(std::function<bool(qint64 done, qint64 total)> handler);

    // Runs the conversion. Throws AppError: TargetExists (target is there),
    // NotACatalog (not a Jet catalog: not Jet, encrypted, no table images),
    // CatalogEngine (damaged file, rows read differ from the table's row
    // count; a Jet 3 file with an encoding iconv does not know),
    // FileAccess / DiskFull (the new file cannot be written), Cancelled. Nothing is left at target unless it returns.
    JetConversionResult run();

    // Whether the file's header says it is a Jet 3 or Jet 4 database (an
    // encrypted one included). Reads the first page only; never throws.
    static bool isJetFile(const QString &path);

    // Whether the file is a Jet 3 database, whose text is in a code page.
    // Never throws.
    static bool hasCodePage(const QString &path);

    // Whether the system's iconv knows the code page of that name (what
    // setEncoding takes). Never throws.
    static bool knowsEncoding(const QByteArray &encoding);

    // Up to count titles of the first records, decoded from encoding, for
    // the user to judge a code page by. Throws AppError as run() does for
    // the file.
    static QStringList firstTitles(const QString &source, const QByteArray &encoding, int count);

    // A name for the new catalog beside source that is not source's own
    // and names no file there yet ("images.mdb" → "images converted.mdb",
    // then "images converted 2.mdb", ...). Never throws.
    static QString proposedTarget(const QString &source);

private:
    QString m_source;
    QString m_target;
    QString m_template;
    QByteArray m_encoding = "WINDOWS-1252";
    std::function<bool(qint64, qint64)> m_progress;
};
