#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct CatalogRecord;

// Makes the item list's row texts of many records in turn, as ItemRowTexts
// does for one: title, size text, dimensions text, type. The locale's
// decimal separator is read once, when it is made, and a record of the same
// width and height as the one before gets the same dimensions text, shared
// rather than made again (a listing of one camera's pictures holds one such
// text, not one per row).
class ItemRowFormat
{
public:
    ItemRowFormat();

    // Fills texts with the record's four texts.
    void texts(const CatalogRecord &record, std::array<QString, 4> &texts);

private:
    QString m_decimalPoint;
    // The last dimensions text made, and the bits of the width and height
    // it was made of (bits: -0 and 0 read differently, and NaN is never
    // equal to itself).
    QString m_dimensions;
    std::optional<std::uint32_t> m_width;
    std::optional<std::uint32_t> m_height;
    bool m_haveDimensions = false;
};
