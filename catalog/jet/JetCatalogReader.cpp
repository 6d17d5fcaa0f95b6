#include "JetCatalogReader.h"

#include "app/AppError.h"
#include "catalog/jet/JetDatabase.h"
#include "catalog/jet/JetTableScan.h"

#include <QFileInfo>

namespace {

const QString Source = QStringLiteral("JetCatalogReader");

std::optional<qint64> integerOf(const QVariant &v)
{
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (v.typeId() == QMetaType::Double)
        return qint64(v.toDouble());
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> numberOf(const QVariant &v)
{
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
        return v.toDouble();
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

JetCatalogReader::JetCatalogReader(const QString &path, const Options &options)
    : m_db(std::make_unique<JetDatabase>(path, options.jet3Charset))
{
    const QString shown = QFileInfo(path).fileName();
    if (m_db->tableNamed(QStringLiteral("images")).isEmpty())
        throw AppError(AppError::NotACatalog, Source,
                       QStringLiteral("%1 is a Jet database, but it has no table images: it is not a catalog "
                                      "of pictures.").arg(shown));
    m_scan = std::make_unique<JetTableScan>(*m_db, QStringLiteral("images"));
    const JetTableScan &scan = *m_scan;
    const struct { const char *name; int *column; } fields[] = {
        {"title", &m_title}, {"crc", &m_crc}, {"size", &m_size}, {"width", &m_width}, {"height", &m_height},
        {"type", &m_type}, {"category", &m_category}, {"BinData", &m_binData}};
    for (const auto &f : fields) {
        *f.column = scan.column(QLatin1String(f.name));
        if (*f.column < 0)
            throw AppError(AppError::NotACatalog, Source,
                           QStringLiteral("The table images of %1 has no field %2: it is not a catalog of pictures.")
                               .arg(shown, QLatin1String(f.name)));
    }
    for (int i = 0; i < scan.columnNames().size(); ++i)
        if (scan.isAutoNumber(i)) {
            m_key = i;
            break;
        }
    const qint64 defined = scan.definedRows();
    const qint64 found = qint64(scan.rows().size());
    if (found != defined)
        throw AppError(AppError::CatalogEngine, Source,
                       QStringLiteral("The table images of %1 holds %2 records by its definition, but %3 were "
                                      "found: the file is cut short or damaged.")
                           .arg(shown).arg(defined).arg(found));
    if (m_key >= 0)
        m_scan->orderBy(m_key);
}

JetCatalogReader::~JetCatalogReader() = default;

JetHeader::Version JetCatalogReader::version() const
{
    return m_db->version();
}

qsizetype JetCatalogReader::recordCount() const
{
    return qsizetype(m_scan->rows().size());
}

bool JetCatalogReader::next(JetRecord &record)
{
    if (m_next >= recordCount())
        return false;
    JetTableScan &scan = *m_scan;
    scan.load(m_next++);
    record = JetRecord();
    if (m_key >= 0)
        record.key = integerOf(scan.value(m_key));
    record.title = scan.value(m_title).toString();
    record.crc = scan.value(m_crc).toString();
    record.size = integerOf(scan.value(m_size));
    record.width = numberOf(scan.value(m_width));
    record.height = numberOf(scan.value(m_height));
    record.type = scan.value(m_type).toString();
    record.category = scan.value(m_category).toString();
    // Last: reading a long value may move libmdb off the row's page.
    JetLongBinary bin = scan.longBinary(m_binData);
    record.binDataState = bin.state;
    record.statedLength = bin.statedLength;
    record.storedLength = bin.bytes.size();
    const AccessOleObject object = AccessOleObject::parse(bin.bytes);
    record.wrapper = object.kind;
    record.wrapperClass = object.className;
    if (object.kind == AccessOleObject::Kind::PaintBitmap || object.kind == AccessOleObject::Kind::Package)
        record.bytes = object.contents;
    else
        record.bytes = std::move(bin.bytes);
    return true;
}
