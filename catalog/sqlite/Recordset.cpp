#include "catalog/sqlite/Recordset.h"

#include "app/AppError.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/RecordKeys.h"
#include "catalog/sqlite/SqliteTransaction.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

const QString kSource = QStringLiteral("Recordset");

// Records are read in batches of kBatch ids, the ids that follow the current
// record: one statement and one read lock per batch instead of per record,
// which makes a pass over a large record set about five times cheaper. The
// lock is released between batches, so another command (or another running
// copy) can write while a listing lets window events run.
constexpr int kBatch = 64;

// The fields of table images a record set may write, in column order. Field
// names become part of SQL text, so they come from this list only.
const QStringList &writableFields()
{
    static const QStringList fields = {
        QStringLiteral("title"), QStringLiteral("crc"),  QStringLiteral("size"),   QStringLiteral("width"),
        QStringLiteral("height"), QStringLiteral("type"), QStringLiteral("category"),
    };
    return fields;
}


void bindValue(sqlite3 *db, sqlite3_stmt *stmt, int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc, kSource);
}

} // namespace

QVariant Recordset::columnValue(sqlite3_stmt *stmt, int column, const QString &name)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        if (name == QLatin1String("width") || name == QLatin1String("height"))
            return QVariant(float(sqlite3_column_int64(stmt, column)));
        if (name == QLatin1String("size"))
            return QVariant(int(sqlite3_column_int64(stmt, column)));
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        if (name == QLatin1String("width") || name == QLatin1String("height"))
            return QVariant(float(sqlite3_column_double(stmt, column)));
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }
}

Recordset::Recordset(Database *db, const QString &sql, const QVariantList &params) : m_db(db), m_sql(sql)
{
    sqlite3 *handle = db->handle();
    // The query's statement is kept by the database; it is reset however
    // this constructor ends, which also releases its read lock.
    struct Reset
    {
        explicit Reset(SqliteStatement &s) : statement(s), stmt(s.get()) {}
        Reset(const Reset &) = delete;
        Reset &operator=(const Reset &) = delete;
        SqliteStatement &statement;
        sqlite3_stmt *stmt;
        ~Reset() { statement.reset(); }
    } st(db->cachedStatement(sql));
    if (sqlite3_bind_parameter_count(st.stmt) != params.size())
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("The query takes %1 values, %2 given.")
                           .arg(sqlite3_bind_parameter_count(st.stmt))
                           .arg(params.size()));
    for (int i = 0; i < params.size(); ++i)
        bindValue(handle, st.stmt, i + 1, params[i]);

    const int columns = sqlite3_column_count(st.stmt);
    int idColumn = -1;
    for (int c = 0; c < columns; ++c) {
        const QString name = QString::fromUtf8(sqlite3_column_name(st.stmt, c)).toLower();
        m_columns << name;
        if (name == QLatin1String("id"))
            idColumn = c;
    }
    m_keyed = idColumn >= 0;

    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        if (m_keyed) {
            m_ids.push_back(sqlite3_column_int64(st.stmt, idColumn));
        } else {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row << columnValue(st.stmt, c, m_columns[c]);
            m_rows.push_back(std::move(row));
        }
    }
    if (rc != SQLITE_DONE)
        ThrowEngineError(handle, rc, kSource);
}

Recordset::Recordset(Recordset &&other) noexcept
    : m_db(other.m_db), m_sql(std::move(other.m_sql)), m_keyed(other.m_keyed), m_ids(std::move(other.m_ids)),
      m_columns(std::move(other.m_columns)), m_rows(std::move(other.m_rows)), m_pos(other.m_pos),
      m_loaded(other.m_loaded), m_rowStatement(std::move(other.m_rowStatement)), m_rowColumns(std::move(other.m_rowColumns)),
      m_batch(std::move(other.m_batch)),
      m_current(std::move(other.m_current)), m_mode(other.m_mode),
      m_pending(std::move(other.m_pending)), m_pendingBytes(std::move(other.m_pendingBytes)),
      m_lastAddedId(other.m_lastAddedId), m_blob(other.m_blob), m_blobId(other.m_blobId)
{
    other.m_blob = nullptr;
    other.m_db = nullptr;
}

Recordset::~Recordset()
{
    Close();
}

void Recordset::Close()
{
    closeBlob();
    m_rowStatement = SqliteStatement();
    m_batch.clear();
    m_ids.clear();
    m_rows.clear();
    m_current.clear();
    m_loaded = false;
    m_mode = EditMode::None;
}

int Recordset::RecordCount() const
{
    return int(m_keyed ? m_ids.size() : m_rows.size());
}

bool Recordset::Eof() const
{
    return m_pos >= RecordCount();
}

void Recordset::MoveFirst()
{
    m_pos = 0;
    m_loaded = false;
}

void Recordset::MoveLast()
{
    m_pos = RecordCount() > 0 ? RecordCount() - 1 : 0;
    m_loaded = false;
}

void Recordset::MoveNext()
{
    if (m_pos < RecordCount())
        ++m_pos;
    m_loaded = false;
}

QString Recordset::canonicalField(const QString &name)
{
    // Names in the program's own code are already in this form: answering
    // them as they are spares two copies per field read (six per listed row).
    const bool canonical = std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.isUpper() || c.isSpace(); });
    return canonical ? name : name.trimmed().toLower();
}

qint64 Recordset::KeyAhead(int steps) const
{
    if (!m_keyed || steps < 0)
        return -1;
    const qint64 at = qint64(m_pos) + steps;
    return (at >= 0 && at < qint64(m_ids.size())) ? m_ids[size_t(at)] : -1;
}

qint64 Recordset::currentId() const
{
    if (!m_keyed || Eof())
        throw AppError(AppError::NoCurrentRecord, kSource, QStringLiteral("No current record."));
    return m_ids[size_t(m_pos)];
}

void Recordset::loadCurrent() const
{
    if (m_loaded)
        return;
    const qint64 id = currentId();
    if (!m_batch.contains(id))
        readBatch();
    const auto it = m_batch.constFind(id);
    if (it == m_batch.constEnd())
        throw AppError(AppError::NoCurrentRecord, kSource, QStringLiteral("The record has been deleted."));
    m_current = it.value();
    m_loaded = true;
}

void Recordset::readBatch() const
{
    sqlite3 *handle = m_db->handle();
    if (!m_rowStatement) {
        const QString sql = QStringLiteral("SELECT * FROM images WHERE id IN (%1);")
                                .arg(QStringList(kBatch, QStringLiteral("?")).join(QLatin1Char(',')));
        m_rowStatement = SqliteStatement(handle, sql.toUtf8(), kSource);
        for (int c = 0; c < sqlite3_column_count(m_rowStatement.get()); ++c)
            m_rowColumns << QString::fromUtf8(sqlite3_column_name(m_rowStatement.get(), c)).toLower();
    }
    sqlite3_reset(m_rowStatement.get()); // its result is the last step's, seen then
    const size_t first = size_t(m_pos);
    for (int i = 0; i < kBatch; ++i) {
        const size_t at = std::min(first + size_t(i), m_ids.size() - 1); // a short batch repeats its last id
        const int rc = sqlite3_bind_int64(m_rowStatement.get(), i + 1, m_ids[at]);
        if (rc != SQLITE_OK)
            ThrowEngineError(handle, rc, kSource);
    }
    m_batch.clear();
    int rc;
    while ((rc = sqlite3_step(m_rowStatement.get())) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(m_rowColumns.size());
        for (int c = 0; c < m_rowColumns.size(); ++c)
            row << columnValue(m_rowStatement.get(), c, m_rowColumns[c]);
        m_batch.insert(sqlite3_column_int64(m_rowStatement.get(), int(m_rowColumns.indexOf(QStringLiteral("id")))), row);
    }
    sqlite3_reset(m_rowStatement.get()); // releases the read lock
    if (rc != SQLITE_DONE)
        ThrowEngineError(handle, rc, kSource);
}

QVariant Recordset::Fields(const QString &name) const
{
    const QString field = canonicalField(name);
    if (!m_keyed) {
        if (Eof())
            throw AppError(AppError::NoCurrentRecord, kSource, QStringLiteral("No current record."));
        const qsizetype column = m_columns.indexOf(field);
        if (column < 0)
            throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("Item not found in this collection: %1").arg(name));
        return m_rows[size_t(m_pos)][column];
    }
    loadCurrent();
    const qsizetype column = m_rowColumns.indexOf(field);
    if (column < 0)
        throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("Item not found in this collection: %1").arg(name));
    return m_current[column];
}

void Recordset::AddNew()
{
    m_mode = EditMode::Adding;
    m_pending.clear();
    m_pendingBytes.clear();
}

void Recordset::Edit()
{
    currentId(); // throws without a current record
    m_mode = EditMode::Editing;
    m_pending.clear();
}

void Recordset::SetField(const QString &name, const QVariant &value)
{
    if (m_mode == EditMode::None)
        throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("Update without AddNew or Edit."));
    const QString field = canonicalField(name);
    if (!writableFields().contains(field))
        throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("Item not found in this collection: %1").arg(name));
    m_pending.insert(field, value);
}

void Recordset::CancelUpdate()
{
    m_mode = EditMode::None;
    m_pending.clear();
    m_pendingBytes.clear();
}

void Recordset::requireBinField(const QString &field) const
{
    if (canonicalField(field) != QLatin1String("bindata"))
        throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("'%1' is not a long binary field.").arg(field));
}

void Recordset::AppendChunk(const QString &field, const QByteArray &bytes)
{
    requireBinField(field);
    if (m_mode != EditMode::Adding)
        throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("AppendChunk without AddNew."));
    m_pendingBytes.append(bytes);
}

void Recordset::Update()
{
    if (m_mode == EditMode::None)
        throw AppError(AppError::CatalogEngine, kSource, QStringLiteral("Update without AddNew or Edit."));
    sqlite3 *handle = m_db->handle();

    if (m_mode == EditMode::Editing) {
        const qint64 id = currentId();
        QStringList sets;
        QVariantList values;
        for (const QString &field : writableFields()) {
            if (m_pending.contains(field)) {
                sets << field + QStringLiteral(" = ?");
                values << m_pending.value(field);
            }
        }
        if (!sets.isEmpty()) {
            SqliteStatement st(handle, QStringLiteral("UPDATE images SET %1 WHERE id = ?;").arg(sets.join(QStringLiteral(", "))).toUtf8(), kSource);
            for (int i = 0; i < values.size(); ++i)
                bindValue(handle, st.get(), i + 1, values[i]);
            int rc = sqlite3_bind_int64(st.get(), int(values.size()) + 1, id);
            if (rc == SQLITE_OK)
                rc = sqlite3_step(st.get());
            if (rc != SQLITE_DONE)
                ThrowEngineError(handle, rc, kSource);
        }
        CancelUpdate();
        m_batch.remove(id);
        m_loaded = false;
        return;
    }

    // A picture the engine cannot hold is refused before anything is
    // written. (The engine would refuse it too, when the bytes are bound.)
    if (qint64(m_pendingBytes.size()) > m_db->longestPicture()) {
        const qint64 length = m_pendingBytes.size();
        CancelUpdate();
        throw AppError(AppError::TooLarge, kSource,
                       QStringLiteral("The picture is too large for the catalog: %1 bytes, a record holds at most %2.")
                           .arg(length)
                           .arg(m_db->longestPicture()));
    }

    // A new record and its bytes go in one transaction: a failure or a crash
    // part-way leaves neither behind (the journal rolls the file back). Inside
    // the caller's transaction (an import holds one from its duplicate check
    // to its store) a savepoint gives the same all or nothing.
    SqliteTransaction transaction = SqliteTransaction::write(*m_db, "record_add");
    try {
        QStringList names;
        QVariantList values;
        for (const QString &field : writableFields()) {
            if (m_pending.contains(field)) {
                names << field;
                values << m_pending.value(field);
            }
        }
        // The key is chosen here, never by the engine, which would give the
        // key of a deleted last record again (see RecordKeys).
        RecordKeys::prepareForWriting(*m_db);
        const qint64 id = RecordKeys::next(*m_db);
        names.prepend(QStringLiteral("id"));
        values.prepend(id);
        {
            const QString sql = QStringLiteral("INSERT INTO images (%1) VALUES (%2);")
                                    .arg(names.join(QStringLiteral(", ")),
                                         QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
            SqliteStatement st(handle, sql.toUtf8(), kSource);
            for (int i = 0; i < values.size(); ++i)
                bindValue(handle, st.get(), i + 1, values[i]);
            const int rc = sqlite3_step(st.get());
            if (rc != SQLITE_DONE)
                ThrowEngineError(handle, rc, kSource);
        }
        if (!m_pendingBytes.isEmpty()) {
            SqliteStatement st(handle, QStringLiteral("INSERT INTO %1 (id, BinData) VALUES (?1, ?2);").arg(CatalogSchema::bytesTable()).toUtf8(), kSource);
            int rc = sqlite3_bind_int64(st.get(), 1, id);
            // The bytes stay ours until the statement is finalized: no copy.
            if (rc == SQLITE_OK)
                rc = sqlite3_bind_blob64(st.get(), 2, m_pendingBytes.constData(),
                                         sqlite3_uint64(m_pendingBytes.size()), SQLITE_STATIC);
            if (rc == SQLITE_OK)
                rc = sqlite3_step(st.get());
            if (rc != SQLITE_DONE)
                ThrowEngineError(handle, rc, kSource);
        }
        transaction.commit();
        m_lastAddedId = id;
    } catch (...) {
        transaction.rollback();
        CancelUpdate();
        throw;
    }
    CancelUpdate();
}

void Recordset::Delete()
{
    const qint64 id = currentId();
    closeBlob();
    sqlite3 *handle = m_db->handle();
    // A trigger removes the record's bytes in the same statement.
    SqliteStatement st(handle, QByteArrayLiteral("DELETE FROM images WHERE id = ?1;"), kSource);
    int rc = sqlite3_bind_int64(st.get(), 1, id);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st.get());
    if (rc != SQLITE_DONE)
        ThrowEngineError(handle, rc, kSource);
    m_batch.remove(id);
    m_loaded = false;
}

void Recordset::closeBlob()
{
    if (m_blob) {
        sqlite3_blob_close(m_blob);
        m_blob = nullptr;
        m_blobId = -1;
    }
}

bool Recordset::hasStoredBytes(qint64 id) const
{
    sqlite3 *handle = m_db->handle();
    // Keep the engine's message of the failed open for the caller's throw.
    const QByteArray message = sqlite3_errmsg(handle);
    const QByteArray sql = QStringLiteral("SELECT BinData IS NOT NULL FROM %1 WHERE id = ?;")
                               .arg(CatalogSchema::bytesTable())
                               .toUtf8();
    SqliteStatement st(handle, sql, kSource);
    if (sqlite3_bind_int64(st.get(), 1, id) != SQLITE_OK)
        ThrowEngineError(handle, sqlite3_errcode(handle), kSource);
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        ThrowEngineError(handle, rc, kSource);
    if (sqlite3_column_int(st.get(), 0) == 0)
        return false;
    throw AppError(AppError::CatalogEngine, kSource,
                   QStringLiteral("The picture of record %1 cannot be read: %2").arg(id).arg(QString::fromUtf8(message)));
}

qint64 Recordset::FieldSize(const QString &field)
{
    requireBinField(field);
    const qint64 id = currentId();
    if (m_blob && m_blobId == id)
        return sqlite3_blob_bytes(m_blob);
    sqlite3 *handle = m_db->handle();
    int rc;
    if (m_blob) {
        rc = sqlite3_blob_reopen(m_blob, id);
        if (rc != SQLITE_OK)
            closeBlob();
    } else {
        const QByteArray table = CatalogSchema::bytesTable().toUtf8();
        rc = sqlite3_blob_open(handle, "main", table.constData(), "BinData", id, 0, &m_blob);
        if (rc != SQLITE_OK) {
            sqlite3_blob_close(m_blob);
            m_blob = nullptr;
        }
    }
    if (rc != SQLITE_OK) {
        // A record without a bytes row, or with a NULL field, holds no bytes.
        // The engine answers both with SQLITE_ERROR, as it does a field that
        // holds a number, a missing table or a damaged page: only the first
        // two mean an empty picture, so they are asked for; anything else is
        // the engine's error and is thrown, never read as "no bytes".
        if (rc == SQLITE_ERROR && !hasStoredBytes(id))
            return 0;
        ThrowEngineError(handle, rc, kSource);
    }
    m_blobId = id;
    return sqlite3_blob_bytes(m_blob);
}

QByteArray Recordset::GetChunk(const QString &field, qint64 offset, int count)
{
    QByteArray bytes(qMax(count, 0), Qt::Uninitialized);
    ReadChunk(field, offset, bytes.data(), count);
    return bytes;
}

void Recordset::ReadChunk(const QString &field, qint64 offset, char *buffer, int count)
{
    const qint64 size = FieldSize(field);
    if (count < 0 || offset < 0 || offset + count > size)
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("GetChunk of %1 bytes at %2 is past the picture's %3 bytes.")
                           .arg(count)
                           .arg(offset)
                           .arg(size));
    if (count == 0)
        return;
    const int rc = sqlite3_blob_read(m_blob, buffer, count, int(offset));
    if (rc != SQLITE_OK)
        ThrowEngineError(m_db->handle(), rc, kSource);
}
