#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "catalog/sqlite/SqliteStatement.h"

#include <vector>

class Database;
struct sqlite3_blob;
struct sqlite3_stmt;

// The records a query found, with a current record, as the catalog commands
// use them: move through them, read fields by name, add, edit and delete
// records of table "images", and stream the picture bytes in chunks.
//
// A query whose result has the column "id" (every "SELECT * FROM images ...")
// gives an updatable record set: it keeps only the ids of the records found
// and reads the current record's fields when it moves, so a record set over
// 100,000 records holds 800 KB and no picture bytes. The picture bytes
// ("BinData") are read only through FieldSize and GetChunk. Any other query
// (a GROUP BY, say) gives a read-only record set holding its rows.
//
// A record set is only valid while the Database that opened it is open.
class Recordset
{
public:
    Recordset(Database *db, const QString &sql, const QVariantList &params);
    ~Recordset();
    Recordset(Recordset &&other) noexcept;
    Recordset &operator=(Recordset &&) = delete;
    Recordset(const Recordset &) = delete;

    // The number of records found. Always exact here; callers that also run
    // on engines where it is exact only after MoveLast call MoveLast first.
    int RecordCount() const;
    bool Eof() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    // The key of the record steps records after the current one (0: the
    // current record), for work done ahead of the moves; -1 when there is no
    // such record or the record set keeps no keys.
    qint64 KeyAhead(int steps) const;

    // The current record's field, by name regardless of case: text as
    // QString, size as int, width and height as float. A null QVariant for an
    // empty field. Throws AppError when there is no current record or no such
    // field ("BinData" is read with GetChunk).
    QVariant Fields(const QString &name) const;

    // AddNew starts a new record; SetField and AppendChunk fill it; Update
    // stores it with its bytes in one transaction (all or nothing). Edit
    // starts changing the current record; Update stores the changed fields.
    // Throws AppError; after a failed Update nothing of the record is stored.
    void AddNew();
    void Edit();
    void SetField(const QString &name, const QVariant &value);
    void Update();
    // Abandons an AddNew or Edit without storing it.
    void CancelUpdate();

    // Removes the current record and its bytes. Throws AppError.
    void Delete();

    // Adds bytes to the end of the picture of the record being added. The
    // bytes are held in memory until Update.
    void AppendChunk(const QString &field, const QByteArray &bytes);
    // The number of picture bytes of the current record (0 when it has none:
    // no bytes stored, or a NULL field). Throws AppError when the engine
    // cannot read them (a field of another kind, a damaged file).
    qint64 FieldSize(const QString &field);
    // count bytes from offset of the current record's picture, read straight
    // from the file with incremental blob I/O. Throws AppError past the end.
    QByteArray GetChunk(const QString &field, qint64 offset, int count);
    // The same into the caller's buffer of at least count bytes.
    void ReadChunk(const QString &field, qint64 offset, char *buffer, int count);

    // Releases the record set; the destructor does the same.
    void Close();

    // The id of the new record after Update of an AddNew; -1 before.
    qint64 lastAddedId() const { return m_lastAddedId; }

    // Whether the set keeps the keys of records of table images (see above).
    bool isKeyed() const { return m_keyed; }

    // Column column of stmt's current row as Fields answers the field name
    // (lower case) holding it: null for NULL, text as QString, bytes as
    // QByteArray, size as int, width and height as float, other numbers as
    // qint64 or double.
    static QVariant columnValue(sqlite3_stmt *stmt, int column, const QString &name);

private:
    enum class EditMode { None, Adding, Editing };

    void loadCurrent() const;
    void readBatch() const;
    qint64 currentId() const;
    void requireBinField(const QString &field) const;
    void closeBlob();
    // After a failed open of the picture: false when the record holds no
    // bytes (no bytes row, or a NULL field); throws AppError otherwise.
    bool hasStoredBytes(qint64 id) const;
    static QString canonicalField(const QString &name);

    Database *m_db;
    QString m_sql;
    bool m_keyed = false;                 // rows are ids of table images
    std::vector<qint64> m_ids;            // keyed: the ids found, in the engine's order
    QStringList m_columns;                // unkeyed: result column names
    std::vector<QVariantList> m_rows;     // unkeyed: the rows
    int m_pos = 0;

    mutable bool m_loaded = false;        // keyed: m_current holds record m_pos
    mutable SqliteStatement m_rowStatement; // keyed: reads a batch of records by id, prepared once
    mutable QStringList m_rowColumns;     // keyed: the column names of that statement
    mutable QHash<qint64, QVariantList> m_batch; // keyed: the records of the last batch read, by id
    mutable QVariantList m_current;       // keyed: the current record, in m_rowColumns order

    EditMode m_mode = EditMode::None;
    QHash<QString, QVariant> m_pending;   // fields set since AddNew or Edit
    QByteArray m_pendingBytes;            // picture of the record being added
    qint64 m_lastAddedId = -1;

    sqlite3_blob *m_blob = nullptr;       // open on the current record's picture
    qint64 m_blobId = -1;
};
