#include "catalog/ItemRowTexts.h"

#include "app/modFileFunc.h"
#include "catalog/ImportFile.h"
#include "catalog/Recordset.h"

namespace {

std::optional<double> number(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

std::optional<float> floatNumber(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<float>(value.toFloat());
}

} // namespace

QStringList ItemRowTexts(const Recordset &rs)
{
    return {rs.Fields(QStringLiteral("title")).toString(), FormatFileSize(number(rs.Fields(QStringLiteral("size")))),
            DimensionsText(floatNumber(rs.Fields(QStringLiteral("width"))), floatNumber(rs.Fields(QStringLiteral("height")))),
            rs.Fields(QStringLiteral("type")).toString()};
}

QStringList ItemRowTexts(const ImportOutcome &imported)
{
    return {imported.title, QString::number(imported.size), DimensionsText(imported.width, imported.height),
            imported.type};
}
