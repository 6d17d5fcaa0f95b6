#pragma once

#include "catalog/CatalogRecords.h"
#include "catalog/sqlite/ListingReader.h"
#include "catalog/sqlite/Recordset.h"

// CatalogRecords over a record set of the SQLite backend (see Recordset for
// what it holds and when it reads). The records of a set of keys are read
// through a ListingReader: the same fields, without a QVariant per field.
// db is the one that opened rs.
class SqliteRecords : public CatalogRecords
{
public:
    SqliteRecords(Database &db, Recordset rs) : m_rs(std::move(rs)), m_reader(db) {}

    int count() const override { return m_rs.RecordCount(); }
    bool atEnd() const override { return m_rs.Eof(); }
    void first() override { m_rs.MoveFirst(); }
    void last() override { m_rs.MoveLast(); }
    void next() override { m_rs.MoveNext(); }
    qint64 keyAhead(int steps) const override { return m_rs.KeyAhead(steps); }
    CatalogRecord record() const override;
    qint64 pictureSize() override;
    void readPicture(qint64 offset, char *buffer, int count) override;

private:
    mutable Recordset m_rs;
    mutable ListingReader m_reader;
};
