#include "JetTableScan.h"

#include "app/AppError.h"
#include "catalog/jet/JetDatabase.h"
#include "catalog/jet/JetLib.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace {

const QString Source = QStringLiteral("JetTableScan");

MdbTableDef *def(void *t)
{
    return static_cast<MdbTableDef *>(t);
}

MdbColumn *columnAt(void *t, int n)
{
    return static_cast<MdbColumn *>(g_ptr_array_index(def(t)->columns, guint(n)));
}

quint32 le32(const unsigned char *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

JetTableScan::JetTableScan(const JetDatabase &db, const QString &table) : m_db(db)
{
    MdbHandle *mdb = db.handle().mdb;
    const QString name = db.tableNamed(table);
    if (name.isEmpty())
        throw AppError(AppError::NotACatalog, Source,
                       QStringLiteral("%1 has no table %2.").arg(db.path(), table));
    QByteArray raw = name.toUtf8();
    MdbTableDef *t = mdb_read_table_by_name(mdb, raw.data(), MDB_TABLE);
    if (!t || !mdb_read_columns(t))
        throw AppError(AppError::CatalogEngine, Source,
                       QStringLiteral("The definition of table %1 in %2 is damaged.").arg(name, db.path()));
    m_table = t;
    for (guint i = 0; i < t->num_cols; ++i)
        m_columns << QString::fromUtf8(columnAt(t, int(i))->name);
    findRows();
}

JetTableScan::~JetTableScan()
{
    if (m_table)
        mdb_free_tabledef(def(m_table));
}

int JetTableScan::column(const QString &name) const
{
    const auto it = std::find_if(m_columns.cbegin(), m_columns.cend(), [&](const QString &c) {
        return c.compare(name, Qt::CaseInsensitive) == 0;
    });
    return it == m_columns.cend() ? -1 : int(it - m_columns.cbegin());
}

bool JetTableScan::isLongBinary(int column) const
{
    return columnAt(m_table, column)->col_type == MDB_OLE;
}

bool JetTableScan::isAutoNumber(int column) const
{
    const MdbColumn *c = columnAt(m_table, column);
    return c->is_long_auto && c->col_type == MDB_LONGINT;
}

qint64 JetTableScan::definedRows() const
{
    return def(m_table)->num_rows;
}

// mdbtools 1.0 swaps the two flags of a row's offset word against the
// format's notes: it skips rows flagged 0x4000 as deleted and reads rows
// flagged 0x8000. In the format, 0x8000 marks a deleted row and 0x4000 a row
// that was moved (its place holds a pointer to the row's new place, which
// carries the deleted flag so that a scan meets it only through the
// pointer). Reading through mdb_fetch_row would bring deleted pictures back
// and drop moved ones, so the rows are found here from the data pages
// themselves, and libmdb cracks one row at a time (load()).
void JetTableScan::findRows()
{
    MdbHandle *mdb = m_db.handle().mdb;
    MdbTableDef *t = def(m_table);
    const int countAt = mdb->fmt->row_count_offset;
    const int pageSize = int(mdb->fmt->pg_size);
    const auto damaged = [&](quint32 page) {
        return AppError(AppError::CatalogEngine, Source,
                        QStringLiteral("Data page %1 of table %2 in %3 is damaged.")
                            .arg(page).arg(QString::fromUtf8(t->name), m_db.path()));
    };
    struct Found
    {
        Location at;
        bool throughPointer;
    };
    std::vector<Found> found;
    QSet<quint64> moved;
    const auto key = [](Location l) { return (quint64(l.page) << 16) | l.row; };
    mdb_rewind_table(t);
    while (mdb_read_next_dpg(t)) {
        const quint32 page = t->cur_phys_pg;
        const unsigned char *p = mdb->pg_buf;
        if (p[0] != 0x01 || le32(p + 4) != quint32(t->entry->table_pg))
            continue;   // a page the usage map names but another table owns
        const int rows = p[countAt] | (p[countAt + 1] << 8);
        if (countAt + 2 + 2 * rows > pageSize)
            throw damaged(page);
        for (int r = 0; r < rows; ++r) {
            const int word = p[countAt + 2 + 2 * r] | (p[countAt + 3 + 2 * r] << 8);
            if (word & 0x8000)
                continue;
            if (word & 0x4000) {
                const int at = word & 0x1fff;
                if (at + 4 > pageSize)
                    throw damaged(page);
                const quint32 pointer = le32(p + at);
                const Location target{pointer >> 8, pointer & 0xff};
                if (target.page == 0 || qint64(target.page) >= m_db.pageCount())
                    throw damaged(page);
                moved.insert(key(target));
                found.push_back({target, true});
                continue;
            }
            found.push_back({{page, quint32(r)}, false});
        }
    }
    // A moved row's new place that carries no deleted flag would be met
    // twice: it counts once, in its home row's place.
    for (const Found &f : found)
        if (f.throughPointer || !moved.contains(key(f.at)))
            m_rows.push_back(f.at);
}

void JetTableScan::orderBy(int column)
{
    std::vector<std::pair<std::optional<qint64>, Location>> keyed;
    keyed.reserve(m_rows.size());
    for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
        load(i);
        const QVariant v = value(column);
        keyed.push_back({v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong()), m_rows[size_t(i)]});
    }
    // NULL (which an AutoNumber never is) sorts after every number.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return a.first.value_or(std::numeric_limits<qint64>::max())
               < b.first.value_or(std::numeric_limits<qint64>::max());
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        m_rows[i] = keyed[i].second;
    m_loaded = -1;
}

void JetTableScan::load(qsizetype i)
{
    MdbHandle *mdb = m_db.handle().mdb;
    const Location loc = m_rows.at(size_t(i));
    const int countAt = mdb->fmt->row_count_offset;
    bool read = mdb_read_pg(mdb, loc.page) == mdb->fmt->pg_size && mdb->pg_buf[0] == 0x01;
    if (read) {
        const int rows = mdb->pg_buf[countAt] | (mdb->pg_buf[countAt + 1] << 8);
        read = int(loc.row) < rows;
    }
    if (read) {
        // The flags were judged by findRows(); cleared in this copy of the
        // page (never in the file) so that libmdb cracks the row as it is.
        mdb->pg_buf[countAt + 3 + 2 * loc.row] &= 0x1f;
        read = mdb_read_row(def(m_table), loc.row);
    }
    if (!read)
        throw AppError(AppError::CatalogEngine, Source,
                       QStringLiteral("Row %1 on page %2 of %3 cannot be read.").arg(loc.row).arg(loc.page).arg(m_db.path()));
    m_loaded = i;
}

QVariant JetTableScan::value(int column)
{
    MdbHandle *mdb = m_db.handle().mdb;
    const MdbColumn *c = columnAt(m_table, column);
    const int start = c->cur_value_start;
    const int len = c->cur_value_len;
    const bool text = c->col_type == MDB_TEXT || c->col_type == MDB_MEMO;
    if (len <= 0 || start < 0 || start + len > mdb->fmt->pg_size)
        return text ? QVariant(QString()) : QVariant();
    const unsigned char *p = mdb->pg_buf + start;
    const int needed = c->col_type == MDB_BYTE ? 1 : c->col_type == MDB_INT ? 2 : c->col_type == MDB_DOUBLE ? 8 : 4;
    if (!text && len < needed)
        return {};   // a damaged row: a number field shorter than its type
    switch (c->col_type) {
    case MDB_BYTE:
        return qint64(p[0]);
    case MDB_INT:
        return qint64(qint16(quint16(p[0] | (p[1] << 8))));
    case MDB_LONGINT:
        return qint64(qint32(le32(p)));
    case MDB_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        return double(f);
    }
    case MDB_DOUBLE: {
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
    case MDB_TEXT:
    case MDB_MEMO: {
        char *s = mdb_col_to_string(mdb, mdb->pg_buf, start, c->col_type, len);
        const QString out = QString::fromUtf8(s ? s : "");
        g_free(s);
        return out;
    }
    default:
        return {};
    }
}

// mdb_ole_read_full follows a value's chain of long-value pages until a
// pointer is 0 and would follow a chain that comes back on itself for ever,
// growing its buffer until memory runs out. So the chain is walked first,
// reading each page once more (the system's cache usually serves the second
// read), and a chain longer than the file or meeting a row twice is not read.
// A chain that ends early (a page past the end of the file) is left to
// libmdb, which then answers fewer bytes than the header states.
bool JetTableScan::chainLoops(quint32 pointer) const
{
    MdbHandle *mdb = m_db.handle().mdb;
    QSet<quint32> seen;
    while (pointer != 0) {
        if (seen.contains(pointer) || qint64(seen.size()) > m_db.pageCount())
            return true;
        seen.insert(pointer);
        void *buf = nullptr;
        int off = 0;
        size_t len = 0;
        if (mdb_find_pg_row(mdb, int(pointer), &buf, &off, &len) != 0 || !buf || off < 0 || len < 4
            || size_t(off) + len > size_t(mdb->fmt->pg_size))
            return false;
        pointer = le32(static_cast<const unsigned char *>(buf) + off);
    }
    return false;
}

JetLongBinary JetTableScan::longBinary(int column)
{
    MdbHandle *mdb = m_db.handle().mdb;
    MdbColumn *c = columnAt(m_table, column);
    JetLongBinary out;
    const int start = c->cur_value_start;
    const int len = c->cur_value_len;
    if (len <= 0)
        return out;
    if (len < MDB_MEMO_OVERHEAD || start < 0 || start + len > mdb->fmt->pg_size) {
        out.state = JetLongBinary::State::BadHeader;
        return out;
    }
    const quint32 word = le32(mdb->pg_buf + start);
    out.statedLength = word & 0x3fffffff;
    if ((word & 0xc0000000u) == 0 && chainLoops(le32(mdb->pg_buf + start + 4))) {
        out.state = JetLongBinary::State::Short;
        return out;
    }
    // mdb_ole_read_full takes the field's header from the column's bound
    // buffer and reads each piece through it: bound only for this call, so
    // that loading a row reads no long value.
    m_bindBuffer.assign(mdb->bind_size + 64, 0);
    std::memcpy(m_bindBuffer.data(), mdb->pg_buf + start, size_t(std::min(len, int(mdb->bind_size))));
    c->bind_ptr = m_bindBuffer.data();
    size_t size = 0;
    void *data = mdb_ole_read_full(mdb, c, &size);
    c->bind_ptr = nullptr;
    if (data) {
        out.bytes = QByteArray(static_cast<const char *>(data), qsizetype(size));
        g_free(data);
    }
    out.state = qint64(out.bytes.size()) == out.statedLength ? JetLongBinary::State::Whole
                                                              : JetLongBinary::State::Short;
    return out;
}
