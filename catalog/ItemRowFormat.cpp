/*
 * Formats rows one after another, keeping only the last dimensions text, so an A, B, A run of
 * sizes makes it three times.
 */
#include "catalog/ItemRowFormat.h"

#include "app/modFileFunc.h"
#include "catalog/CatalogRecord.h"

#include <QLocale>

#include <bit>

namespace {

std::optional<std::uint32_t> bitsOf(std::optional<float> value)
{
    return value ? std::optional<std::uint32_t>(std::bit_cast<std::uint32_t>(*value)) : std::nullopt;
}

} // namespace

ItemRowFormat::ItemRowFormat() : m_decimalPoint(QLocale().decimalPoint()) {}

void ItemRowFormat::texts(const CatalogRecord &record, std::array<QString, 4> &texts)
{
    const std::optional<double> size = record.size ? std::optional<double>(double(*record.size)) : std::nullopt;
    texts[0] = record.title;
    texts[1] = FormatFileSize(size, m_decimalPoint);
    const std::optional<std::uint32_t> width = bitsOf(record.width);
    const std::optional<std::uint32_t> height = bitsOf(record.height);
    // The flag matters for the first record: without width and height it would match the still
    // empty m_width and m_height and get a null text instead of what DimensionsText gives.
    if (!m_haveDimensions || width != m_width || height != m_height) {
        m_dimensions = DimensionsText(record.width, record.height);
        m_width = width;
        m_height = height;
        m_haveDimensions = true;
    }
    texts[2] = m_dimensions;
    texts[3] = record.type;
}
