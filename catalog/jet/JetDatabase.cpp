#include "JetDatabase.h"

#include "app/AppError.h"
#include "catalog/jet/JetLib.h"

#include <QFileInfo>

#include <mutex>

// libmdb does not refuse a damaged header when it opens a file: a wrong
// version byte reads pages of the wrong size, and the damage shows only as
// garbage in the table list. So the header is first read without libmdb
// (JetHeader), and every entry of the table list is checked before a name
// from it is trusted: a readable name, and a definition page the file holds.

namespace {

std::mutex &openMutex()
{
    static std::mutex m;
    return m;
}

const QString Source = QStringLiteral("JetDatabase");

bool readableName(const char *raw)
{
    const QByteArray bytes(raw);
    if (bytes.isEmpty() || bytes.size() > 64 * 3)
        return false;
    const QString name = QString::fromUtf8(bytes);
    if (name.toUtf8() != bytes)
        return false;   // not valid UTF-8
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == QChar::ReplacementCharacter)
            return false;
    return true;
}

} // namespace

JetDatabase::JetDatabase(const QString &path, const QByteArray &jet3Charset)
    : m_path(path), m_header(JetHeader::read(path)), m_handle(std::make_unique<JetHandle>())
{
    const QString shown = QFileInfo(path).fileName();
    const QFileInfo info(path);
    if (!info.exists())
        throw AppError(AppError::FileNotFound, Source, QStringLiteral("The file %1 does not exist.").arg(path));
    if (m_header.version == JetHeader::Version::NotJet)
        throw AppError(AppError::NotACatalog, Source,
                       QStringLiteral("%1 is not a Jet (Access 97 to 2003) database.").arg(shown));
    if (m_header.encrypted)
        throw AppError(AppError::NotACatalog, Source,
                       QStringLiteral("%1 is an encrypted Jet database; encrypted databases cannot be read. "
                                      "Decrypt it in Access first.").arg(shown));
    m_pageCount = info.size() / m_header.pageSize;
    if (m_pageCount < 3)
        throw AppError(AppError::CatalogEngine, Source,
                       QStringLiteral("%1 is cut short: it ends before its table list.").arg(shown));
    {
        std::lock_guard lock(openMutex());
        // Read when the file is opened: text comes out as UTF-8, and a Jet 3
        // file's text is taken to be in the code page the caller chose.
        qputenv("MDBICONV", "UTF-8");
        qputenv("MDB_JET3_CHARSET", jet3Charset.isEmpty() ? QByteArray("WINDOWS-1252") : jet3Charset);
        m_handle->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    }
    if (!m_handle->mdb)
        throw AppError(AppError::FileAccess, Source, QStringLiteral("%1 cannot be opened for reading.").arg(path));

    const auto damaged = [&](const QString &why) {
        return AppError(AppError::CatalogEngine, Source,
                        QStringLiteral("The table list of %1 is damaged (%2): the file cannot be read as a "
                                       "Jet database.").arg(shown, why));
    };
    GPtrArray *catalog = mdb_read_catalog(m_handle->mdb, MDB_ANY);
    if (!catalog)
        throw damaged(QStringLiteral("it cannot be read"));
    bool systemTable = false;
    for (guint i = 0; i < catalog->len; ++i) {
        const auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(catalog, i));
        if (!readableName(entry->object_name))
            throw damaged(QStringLiteral("an entry without a readable name"));
        if (entry->object_type != MDB_TABLE)
            continue;
        if (entry->table_pg < 1 || qint64(entry->table_pg) >= m_pageCount)
            throw damaged(QStringLiteral("table %1 lies beyond the end of the file")
                              .arg(QString::fromUtf8(entry->object_name)));
        const QString name = QString::fromUtf8(entry->object_name);
        if (name.compare(QLatin1String("MSysObjects"), Qt::CaseInsensitive) == 0)
            systemTable = true;
        if (mdb_is_user_table(const_cast<MdbCatalogEntry *>(entry)))
            m_tables << name;
    }
    if (!systemTable)
        throw damaged(QStringLiteral("it does not name its own system table"));
}

JetDatabase::~JetDatabase() = default;

QString JetDatabase::tableNamed(const QString &name) const
{
    for (const QString &t : m_tables)
        if (t.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return {};
}
