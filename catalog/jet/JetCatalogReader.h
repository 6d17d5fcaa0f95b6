#pragma once

#include "catalog/jet/JetHeader.h"
#include "catalog/jet/JetRecord.h"

#include <QByteArray>
#include <QString>

#include <memory>

class JetDatabase;
class JetTableScan;

// Reads the table `images` of a catalog made by the Windows program (a Jet 3
// or Jet 4 database), record by record, by the names of its fields: title,
// crc, size, width, height, type, category, BinData. Records come in the
// order of the table's AutoNumber column when it has one, otherwise in the
// file's row order.
//
// The old file is only read: opened read-only, never changed or locked.
// Memory: 8 bytes per record for the order, and the record being read, whose
// BinData is whole in memory (twice, for a moment, while it is copied out of
// libmdb; once more while an OLE wrapper is taken off). Not thread-safe.
class JetCatalogReader
{
public:
    struct Options
    {
        // The code page of a Jet 3 file's text (an iconv name); Jet 4 text is Unicode.
        QByteArray jet3Charset = "WINDOWS-1252";
    };

    // Opens the file and finds its records. Throws AppError:
    //  - NotACatalog: not a Jet 3 or 4 database, encrypted, no table images,
    //    or a field of images missing;
    //  - FileNotFound / FileAccess: the file cannot be read;
    //  - CatalogEngine: damaged header or table list, or fewer (or more)
    //    rows found than the table's definition counts (a file cut short).
    JetCatalogReader(const QString &path, const Options &options);
    explicit JetCatalogReader(const QString &path) : JetCatalogReader(path, Options()) {}
    ~JetCatalogReader();

    JetHeader::Version version() const;
    qsizetype recordCount() const;
    bool orderedByKey() const { return m_key >= 0; }

    // Reads the next record into record; false after the last. Throws
    // AppError CatalogEngine when a row cannot be read. A BinData shorter
    // than its header states is not an error: binDataState says Short.
    [[nodiscard]] bool next(JetRecord &record);

private:
    std::unique_ptr<JetDatabase> m_db;
    std::unique_ptr<JetTableScan> m_scan;
    int m_key = -1;
    int m_title = -1, m_crc = -1, m_size = -1, m_width = -1, m_height = -1, m_type = -1, m_category = -1,
        m_binData = -1;
    qsizetype m_next = 0;
};
