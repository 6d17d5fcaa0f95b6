#include "catalog/sqlite/ListingReader.h"

#include "app/AppError.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

const QString kSource = QStringLiteral("Recordset");

// The fields a record is made of, in this column order in both statements.
enum Column { Id, Title, Crc, Size, Width, Height, Type, Category };
const char *const kColumns = "id, title, crc, size, width, height, type, category";

// A set of neighbouring keys (every record, or most of a category) is read
// as one range: one seek and then the rows in key order, where a list of
// keys costs a seek per key and the sorting of the list first. A range holds
// at most kDenseSpan keys per key wanted, so reading the records of others
// in it costs at most as much again.
constexpr qint64 kDenseSpan = 2;

// Each field as Recordset::Fields and SqliteRecords would answer it. The
// common stored kinds (text as text, numbers as numbers, NULL) are read
// straight from the row; any other goes through the QVariant Fields would
// give, converted the same way, so a field another program stored oddly
// (a number as title, text as size) reads exactly as before.
QString textField(sqlite3_stmt *stmt, int column, const QString &name)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    case SQLITE_NULL:
        return QString();
    default:
        return Recordset::columnValue(stmt, column, name).toString();
    }
}

// A text that recurs from record to record (the type, the category) is
// shared with the records before that hold it instead of made again: an
// allocation and a conversion fewer per row, and one string in the item
// list for all the rows of one type. A look-up of a few bytes costs less
// than either; a catalog of many different texts only fills the table up to
// its limit, after which it starts afresh.
template<typename Table>
QString recurringTextField(sqlite3_stmt *stmt, int column, const QString &name, Table &known, size_t limit)
{
    if (sqlite3_column_type(stmt, column) != SQLITE_TEXT)
        return textField(stmt, column, name);
    const std::string_view utf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                size_t(sqlite3_column_bytes(stmt, column)));
    const auto found = known.find(utf8);
    if (found != known.end())
        return found->second;
    if (known.size() >= limit)
        known.clear();
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    known.emplace(std::string(utf8), text);
    return text;
}

std::optional<qint64> sizeField(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        // Fields answers the size as an int.
        return qint64(int(sqlite3_column_int64(stmt, column)));
    default: {
        const QVariant value = Recordset::columnValue(stmt, column, QStringLiteral("size"));
        return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
    }
    }
}

std::optional<float> measureField(sqlite3_stmt *stmt, int column, const QString &name)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return float(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return float(sqlite3_column_double(stmt, column));
    default: {
        const QVariant value = Recordset::columnValue(stmt, column, name);
        return value.isNull() ? std::nullopt : std::optional<float>(value.toFloat());
    }
    }
}

} // namespace

ListingReader::ListingReader(Database &db) : m_db(db) {}

CatalogRecord ListingReader::record(qint64 id, const std::function<qint64(int)> &keyAhead)
{
    auto find = [&] {
        const auto it = std::lower_bound(m_batch.begin(), m_batch.end(), id,
                                         [](const CatalogRecord &r, qint64 key) { return r.id < key; });
        return (it != m_batch.end() && it->id == id) ? it : m_batch.end();
    };
    auto it = find();
    if (it == m_batch.end()) {
        readBatch(keyAhead);
        it = find();
    }
    if (it == m_batch.end())
        throw AppError(AppError::NoCurrentRecord, kSource, QStringLiteral("The record has been deleted."));
    return *it;
}

void ListingReader::readBatch(const std::function<qint64(int)> &keyAhead)
{
    // The keys of a longer run first; when they turn out scattered, only
    // the first kBatch of them go in one list.
    std::vector<qint64> wanted;
    wanted.reserve(size_t(m_nextRun));
    for (int i = 0; i < m_nextRun; ++i) {
        const qint64 key = keyAhead(i);
        if (key < 0)
            break;
        wanted.push_back(key);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    m_batch.clear();
    if (wanted.empty())
        return;
    const bool dense = wanted.back() - wanted.front() < kDenseSpan * qint64(wanted.size());
    if (dense) {
        m_nextRun = std::min(2 * m_nextRun, kLongestBatch);
    } else {
        m_nextRun = kBatch;
        std::vector<qint64> first;
        first.reserve(kBatch);
        for (int i = 0; i < kBatch; ++i) {
            const qint64 key = keyAhead(i);
            if (key < 0)
                break;
            first.push_back(key);
        }
        std::sort(first.begin(), first.end());
        first.erase(std::unique(first.begin(), first.end()), first.end());
        wanted = std::move(first);
    }

    sqlite3 *handle = m_db.handle();
    const qint64 low = wanted.front();
    const qint64 high = wanted.back();
    SqliteStatement &statement = dense ? m_range : m_listed;
    if (!statement) {
        const QString sql = dense
            ? QStringLiteral("SELECT %1 FROM images WHERE id BETWEEN ?1 AND ?2 ORDER BY id;").arg(QLatin1String(kColumns))
            : QStringLiteral("SELECT %1 FROM images WHERE id IN (%2) ORDER BY id;")
                  .arg(QLatin1String(kColumns), QStringList(kBatch, QStringLiteral("?")).join(QLatin1Char(',')));
        statement = SqliteStatement(handle, sql.toUtf8(), kSource, true);
    }
    sqlite3_stmt *stmt = statement.get();
    sqlite3_reset(stmt);
    int rc = SQLITE_OK;
    if (dense) {
        rc = sqlite3_bind_int64(stmt, 1, low);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(stmt, 2, high);
    } else {
        for (int i = 0; i < kBatch && rc == SQLITE_OK; ++i) // a short batch repeats its last key
            rc = sqlite3_bind_int64(stmt, i + 1, wanted[std::min(size_t(i), wanted.size() - 1)]);
    }
    if (rc != SQLITE_OK)
        ThrowEngineError(handle, rc, kSource);

    static const QString title = QStringLiteral("title");
    static const QString crc = QStringLiteral("crc");
    static const QString width = QStringLiteral("width");
    static const QString height = QStringLiteral("height");
    static const QString type = QStringLiteral("type");
    static const QString category = QStringLiteral("category");
    m_batch.reserve(wanted.size());
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(stmt, Id);
        // A range also holds records the set does not (of another category,
        // or added since the set was made): those are not the set's.
        if (dense && !std::binary_search(wanted.begin(), wanted.end(), id))
            continue;
        CatalogRecord &record = m_batch.emplace_back();
        record.id = id;
        record.title = textField(stmt, Title, title);
        record.crc = textField(stmt, Crc, crc);
        record.size = sizeField(stmt, Size);
        record.width = measureField(stmt, Width, width);
        record.height = measureField(stmt, Height, height);
        record.type = recurringTextField(stmt, Type, type, m_types, kLongestBatch);
        record.category = recurringTextField(stmt, Category, category, m_categories, kLongestBatch);
    }
    sqlite3_reset(stmt); // releases the read lock
    if (rc != SQLITE_DONE) {
        m_batch.clear();
        ThrowEngineError(handle, rc, kSource);
    }
}
