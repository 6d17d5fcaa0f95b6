#pragma once

#include "catalog/jet/AccessOleObject.h"
#include "catalog/jet/JetLongBinary.h"

#include <QByteArray>
#include <QString>

#include <optional>

// One record of the `images` table of a Jet catalog as JetCatalogReader
// reads it: the stored fields as they are, and the picture's bytes.
class JetRecord
{
public:
    std::optional<qint64> key;          // the AutoNumber, when the table has one
    QString title;                      // NULL reads as an empty text
    QString crc;
    std::optional<qint64> size;         // NULL: no number
    std::optional<double> width;
    std::optional<double> height;
    QString type;
    QString category;

    JetLongBinary::State binDataState = JetLongBinary::State::Null;
    qint64 statedLength = 0;            // the length BinData's header states
    qint64 storedLength = 0;            // the bytes BinData held as read (before unwrapping)
    // The picture's bytes: BinData as stored, or the file inside its OLE
    // wrapper when wrapper is PaintBitmap or Package.
    QByteArray bytes;
    AccessOleObject::Kind wrapper = AccessOleObject::Kind::NotWrapped;
    QString wrapperClass;               // the wrapper's OLE class, when there is one
};
