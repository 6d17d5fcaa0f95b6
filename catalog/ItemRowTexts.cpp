/*
 * Builds the four texts of a single row; a catalog record goes through a formatter made for that
 * call, so no dimensions text is reused between calls.
 */
#include "catalog/ItemRowTexts.h"

#include "app/modFileFunc.h"
#include "catalog/ImportFile.h"
#include "catalog/CatalogRecord.h"
#include "catalog/ItemRowFormat.h"

QStringList ItemRowTexts(const CatalogRecord &record)
{
    std::array<QString, 4> texts;
    ItemRowFormat().texts(record, texts);
    return {texts[0], texts[1], texts[2], texts[3]};
}

QStringList ItemRowTexts(const ImportOutcome &imported)
{
    return {imported.title, QString::number(imported.size), DimensionsText(imported.width, imported.height),
            imported.type};
}
