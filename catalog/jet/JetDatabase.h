#pragma once

#include "catalog/jet/JetHeader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct JetHandle;

// A Jet 3 or Jet 4 database opened read-only through libmdb. The file is
// never written, locked or renamed: libmdb opens it for reading and keeps no
// lock file.
//
// Opening sets the process's environment variables MDBICONV (UTF-8) and
// MDB_JET3_CHARSET (jet3Charset), which libmdb reads when it opens a file;
// opens are serialised, but another thread reading those variables at the
// same time would see them change. Costs a few pages of memory plus the
// table list.
class JetDatabase
{
public:
    // jet3Charset: the iconv name of the code page the text of a Jet 3 file
    // is in (a Jet 4 file's text is Unicode). Throws AppError:
    //  - NotACatalog: not a Jet 3 or Jet 4 database (by its header), or encrypted;
    //  - FileAccess: the file cannot be opened for reading;
    //  - CatalogEngine: the header or the table list is damaged.
    explicit JetDatabase(const QString &path, const QByteArray &jet3Charset = "WINDOWS-1252");
    ~JetDatabase();
    JetDatabase(const JetDatabase &) = delete;
    JetDatabase &operator=(const JetDatabase &) = delete;

    const QString &path() const { return m_path; }
    JetHeader::Version version() const { return m_header.version; }
    // The user tables (not MSys*), as the table list names them.
    const QStringList &tableNames() const { return m_tables; }
    // The name of the user table called name, compared as Jet compares names
    // (without regard to case); empty when there is none.
    QString tableNamed(const QString &name) const;
    qint64 pageCount() const { return m_pageCount; }

    JetHandle &handle() const { return *m_handle; }

private:
    QString m_path;
    JetHeader m_header;
    qint64 m_pageCount = 0;
    QStringList m_tables;
    std::unique_ptr<JetHandle> m_handle;
};
