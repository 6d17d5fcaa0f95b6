#include "catalog/ItemRowTexts.h"

#include "app/modFileFunc.h"
#include "catalog/ImportFile.h"
#include "catalog/CatalogRecord.h"

QStringList ItemRowTexts(const CatalogRecord &record)
{
    const std::optional<double> size = record.size ? std::optional<double>(double(*record.size)) : std::nullopt;
    return {record.title, FormatFileSize(size), DimensionsText(record.width, record.height), record.type};
}

QStringList ItemRowTexts(const ImportOutcome &imported)
{
    return {imported.title, QString::number(imported.size), DimensionsText(imported.width, imported.height),
            imported.type};
}
