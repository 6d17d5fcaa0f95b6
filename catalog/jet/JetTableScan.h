#pragma once

#include "catalog/jet/JetLongBinary.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class JetDatabase;

// The rows of one table of a JetDatabase and the values of the row loaded.
// Finding the rows reads every data page of the table once (not its long
// values) and keeps 8 bytes per row; loading a row reads its page; a long
// value is read whole into memory when asked for.
//
// Not thread-safe; the database must outlive the scan.
class JetTableScan
{
public:
    struct Location
    {
        quint32 page = 0;
        quint32 row = 0;
    };

    // Reads the table's definition and finds its rows, in the file's row
    // order. Throws AppError NotACatalog when the database has no table of
    // that name, CatalogEngine when its definition or a data page is damaged.
    JetTableScan(const JetDatabase &db, const QString &table);
    ~JetTableScan();
    JetTableScan(const JetTableScan &) = delete;
    JetTableScan &operator=(const JetTableScan &) = delete;

    const QStringList &columnNames() const { return m_columns; }
    // The column called name (without regard to case), or -1.
    int column(const QString &name) const;
    bool isLongBinary(int column) const;       // an OLE (Long Binary) column
    bool isAutoNumber(int column) const;       // a Long Integer AutoNumber

    // The row count the table's definition states.
    qint64 definedRows() const;
    // The rows found, in the order they are visited.
    const std::vector<Location> &rows() const { return m_rows; }

    // Visits the rows in ascending order of an integer column (stable: rows
    // with equal or NULL values keep the file's order, NULLs last). Loads
    // every row once.
    void orderBy(int column);

    // Makes row i (of rows()) the row whose values are read. Throws AppError
    // CatalogEngine when the row cannot be read.
    void load(qsizetype i);
    // The loaded row's value of a text or number column: a QString, a
    // qint64 (Byte, Integer, Long Integer) or a double (Single, Double);
    // a null QVariant for NULL or a type not read here. A NULL text and an
    // empty one both read as an empty QString: the row stores both alike.
    QVariant value(int column);
    // The loaded row's Long Binary (OLE) value, read with libmdb and checked
    // against the length its header states; a chain of pages that ends
    // early or loops reads as Short (a loop with no bytes).
    JetLongBinary longBinary(int column);

private:
    void findRows();
    bool chainLoops(quint32 pointer) const;

    const JetDatabase &m_db;
    void *m_table = nullptr;   // MdbTableDef
    QStringList m_columns;
    std::vector<Location> m_rows;
    qsizetype m_loaded = -1;
    std::vector<char> m_bindBuffer;
};
