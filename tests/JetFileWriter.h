#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Writes small Jet 4 databases (Access 2000 format, 4 KB pages) and Jet 3
// ones (Access 97, 2 KB pages, text in a code page, rows under 256 bytes) for the
// tests of the Jet reader: a system table MSysObjects naming one user table,
// and that table with the fields of the old program's `images` table. It
// knows only what a reader needs: no indexes, no properties, plain UCS-2 text.
//
// Long Binary values are stored as the format stores them: up to 256 bytes
// (Jet 3: 64) inside the row, up to 4,000 (2,000) bytes in one row of a long-value page, longer
// ones in a chain of long-value pages. A record can be written as deleted
// (its bytes stay on the page, flagged 0x8000) or as relocated (its home row
// holds a pointer, flagged 0x4000, to the row's bytes on a later page, that
// row itself flagged 0x8000 so that a scan meets it only through the pointer).
class JetFileWriter
{
public:
    enum class Fate { Live, Deleted, Relocated };
    enum class Version { Jet3, Jet4 };

    struct Record
    {
        std::optional<qint32> id;           // the AutoNumber, when the table has the column
        std::optional<QString> title;       // nullopt: NULL
        std::optional<QString> crc;
        std::optional<qint32> size;
        std::optional<float> width;
        std::optional<float> height;
        std::optional<QString> type;
        std::optional<QString> category;
        std::optional<QByteArray> binData;  // nullopt: NULL; empty: a value of 0 bytes
        Fate fate = Fate::Live;
    };

    struct Options
    {
        Version version = Version::Jet4;
        // Jet 3 only: the code page its text is written in (an iconv name).
        QByteArray codePage = "WINDOWS-1252";
        QString tableName = QStringLiteral("images");
        bool withIdColumn = true;
        // The order of the columns in the table definition; empty: ID, title,
        // crc, size, width, height, type, category, BinData.
        QStringList columnOrder;
        // The header's encryption key; not 0: the header says the pages are
        // encrypted (they are not: a reader must refuse the file by its header).
        quint32 databaseKey = 0;
        // false: MSysObjects does not list itself (a damaged table list).
        bool listSystemTable = true;
    };

    // Writes the file at path (replacing it). Returns false with *error set
    // when the file cannot be written; never throws.
    [[nodiscard]] static bool write(const QString &path, const std::vector<Record> &records,
                                    const Options &options, QString *error);
    [[nodiscard]] static bool write(const QString &path, const std::vector<Record> &records,
                                    QString *error)
    {
        return write(path, records, Options(), error);
    }

    // Writes the file as write() does, then checks it with mdbtools'
    // mdb-export: every record not deleted that has a title is listed with
    // its title and its BinData's bytes. (mdbtools 1.0 lists deleted rows as
    // well, the fault the reader mends, so their absence is not asked for.)
    // That proves the writer only: mdb-export reads through the same libmdb
    // as the program. Returns false with *error set when the file cannot be
    // written, mdb-export is missing or fails, or a record is not listed;
    // runs mdb-export as a child process (up to two minutes).
    [[nodiscard]] static bool writeChecked(const QString &path, const std::vector<Record> &records,
                                           const Options &options, QString *error);

    // The bytes of an Access OLE object of class "PBrush" (a Paint bitmap)
    // around a BMP file, as Access stores an embedded bitmap in a Long Binary
    // field; and of class "Package" around a file named fileName.
    static QByteArray paintObject(const QByteArray &bmp);
    static QByteArray packageObject(const QString &fileName, const QByteArray &contents);
    // n bytes that differ from position to position and from seed to seed
    // (a xorshift sequence): Long Binary values no two of which are alike.
    static QByteArray pattern(qsizetype n, int seed);

    // An OLE object of a class the reader cannot unwrap.
    static QByteArray otherObject(const QByteArray &data);
};
