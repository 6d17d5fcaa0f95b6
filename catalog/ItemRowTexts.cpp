#include "catalog/ItemRowTexts.h"

#include "app/modFileFunc.h"
#include "catalog/ImportFile.h"
#include "catalog/CatalogRecord.h"

#include <QLocale>

QStringList ItemRowTexts(const CatalogRecord &record)
{
    std::array<QString, 4> texts;
    ItemRowTexts(record, QLocale().decimalPoint(), texts);
    return {texts[0], texts[1], texts[2], texts[3]};
}

void ItemRowTexts(const CatalogRecord &record, const QString &decimalPoint, std::array<QString, 4> &texts)
{
    const std::optional<double> size = record.size ? std::optional<double>(double(*record.size)) : std::nullopt;
    texts[0] = record.title;
    texts[1] = FormatFileSize(size, decimalPoint);
    texts[2] = DimensionsText(record.width, record.height);
    texts[3] = record.type;
}

QStringList ItemRowTexts(const ImportOutcome &imported)
{
    return {imported.title, QString::number(imported.size), DimensionsText(imported.width, imported.height),
            imported.type};
}
