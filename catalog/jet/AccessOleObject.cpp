#include "AccessOleObject.h"

// The layout (Access's own header, then the OLE 1.0 stream it wraps):
//   15 1C, header length (2), object type (4), name and class lengths and
//   offsets (2 each), 4 bytes, the two names; at header length the stream:
//   version 0x0501 (4), format (4, 2 = embedded), class, topic and item as
//   length-prefixed strings, data length (4), data.
// A Paint bitmap's data is a BMP file. A package's data is the packager's
// record: 02 00, label, source path (both zero-ended), icon index (2),
// type (2, 3 = an embedded file), temporary path length (4) and path, data
// length (4), the file. Every length is checked against the value before it
// is used, so a damaged wrapper is "Other", never a read past the end.

namespace {

class Cursor
{
public:
    explicit Cursor(const QByteArray &b, qsizetype at) : m_b(b), m_at(at) {}
    bool ok() const { return m_ok; }
    quint32 u16() { return take(2); }
    quint32 u32() { return take(4); }
    QByteArray bytes(qint64 n)
    {
        if (!m_ok || n < 0 || n > m_b.size() - m_at) {
            m_ok = false;
            return {};
        }
        QByteArray out = m_b.mid(m_at, qsizetype(n));
        m_at += qsizetype(n);
        return out;
    }
    QByteArray zeroEnded()
    {
        const qsizetype end = m_ok ? m_b.indexOf('\0', m_at) : -1;
        if (end < 0) {
            m_ok = false;
            return {};
        }
        QByteArray out = m_b.mid(m_at, end - m_at);
        m_at = end + 1;
        return out;
    }
    // A length-prefixed string whose length counts its closing zero.
    QByteArray lengthPrefixed()
    {
        QByteArray s = bytes(u32());
        if (s.endsWith('\0'))
            s.chop(1);
        return s;
    }

private:
    quint32 take(int n)
    {
        if (!m_ok || m_b.size() - m_at < n) {
            m_ok = false;
            return 0;
        }
        quint32 v = 0;
        for (int i = 0; i < n; ++i)
            v |= quint32(quint8(m_b[m_at + i])) << (8 * i);
        m_at += n;
        return v;
    }

    const QByteArray &m_b;
    qsizetype m_at;
    bool m_ok = true;
};

} // namespace

AccessOleObject AccessOleObject::parse(const QByteArray &value)
{
    AccessOleObject object;
    if (value.size() < 2 || quint8(value[0]) != 0x15 || quint8(value[1]) != 0x1c)
        return object;
    object.kind = Kind::Other;
    Cursor header(value, 2);
    const quint32 headerLength = header.u16();
    if (!header.ok() || headerLength < 20 || headerLength > quint32(value.size()))
        return object;
    Cursor stream(value, qsizetype(headerLength));
    const quint32 version = stream.u32();
    const quint32 format = stream.u32();
    const QByteArray className = stream.lengthPrefixed();
    object.className = QString::fromLatin1(className);
    stream.lengthPrefixed();   // topic
    stream.lengthPrefixed();   // item
    const QByteArray data = stream.bytes(stream.u32());
    if (!stream.ok() || version != 0x0501 || format != 2)
        return object;
    if (className == "PBrush" && data.startsWith("BM")) {
        object.kind = Kind::PaintBitmap;
        object.contents = data;
    } else if (className == "Package") {
        Cursor package(data, 0);
        const quint32 signature = package.u16();
        const QByteArray label = package.zeroEnded();
        package.zeroEnded();   // the source path
        package.u16();         // icon index
        const quint32 type = package.u16();
        package.bytes(package.u32());   // the temporary path
        const QByteArray file = package.bytes(package.u32());
        if (package.ok() && signature == 2 && type == 3) {
            object.kind = Kind::Package;
            object.fileName = QString::fromLocal8Bit(label);
            object.contents = file;
        }
    }
    return object;
}
