#pragma once

#include <QByteArray>
#include <QString>

// A Long Binary value that Access wrapped as an OLE object (it begins with
// the bytes 15 1C): the header Access puts before an OLE 1.0 object stream,
// and the file inside where the object is one that holds a picture file.
class AccessOleObject
{
public:
    enum class Kind {
        NotWrapped,   // the value does not begin with an Access OLE header
        PaintBitmap,  // class "PBrush": a Paint bitmap; contents is the BMP file
        Package,      // class "Package": an embedded file; contents is the file
        Other,        // another class, or a wrapper that cannot be parsed: keep the value as it is
    };

    // Parses value; never throws. Costs one copy of the contents found.
    static AccessOleObject parse(const QByteArray &value);

    Kind kind = Kind::NotWrapped;
    QString className;       // the OLE class named in the wrapper ("PBrush", "Word.Document.8", ...)
    QString fileName;        // for a package: the embedded file's name as packaged
    QByteArray contents;     // the unwrapped file; empty unless kind is PaintBitmap or Package
};
