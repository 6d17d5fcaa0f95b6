#include "imaging/metafile/MetafileHeader.h"

#include "imaging/metafile/EmfRecords.h"
#include "imaging/metafile/WmfRecords.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace {

constexpr quint32 kEmfSignature = 0x464D4520u; // " EMF"
constexpr int kEmfHeaderBytes = 88;

quint16 u16(const QByteArray &b, qint64 at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
qint16 s16(const QByteArray &b, qint64 at)
{
    return qFromLittleEndian<qint16>(b.constData() + at);
}
quint32 u32(const QByteArray &b, qint64 at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
qint32 s32(const QByteArray &b, qint64 at)
{
    return qFromLittleEndian<qint32>(b.constData() + at);
}

// Pixels at 96 dots per inch for a length of units at unitsPerInch, to the
// nearest whole pixel (a half to the even neighbour, as every computed size
// of this program), and never less than one.
int pixels(double units, double unitsPerInch)
{
    const double px = std::nearbyint(units * 96.0 / unitsPerInch);
    return px < 1.0 ? 1 : int(std::min(px, 1.0e9));
}

// A WMF's own header (after the placeable header, if any): type 1 (in
// memory) or 2 (on disk), a header of 9 words, version 0x0100 or 0x0300.
bool isWmfHeader(const QByteArray &b, qint64 at)
{
    if (b.size() < at + kWmfHeaderBytes)
        return false;
    const quint16 type = u16(b, at);
    const quint16 words = u16(b, at + 2);
    const quint16 version = u16(b, at + 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

} // namespace

QByteArray MetafileHeader::format() const
{
    switch (m_kind) {
    case Wmf:
        return QByteArrayLiteral("wmf");
    case Emf:
        return QByteArrayLiteral("emf");
    default:
        return {};
    }
}

MetafileHeader MetafileHeader::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 length = file.size();
    QByteArray head = file.read(kHeadBytes);
    // A WMF without a placeable header keeps its window extent among its
    // records: read on (metafiles are small; the catalog's record size
    // bounds what is ever read here).
    if (isWmfHeader(head, 0)) {
        head += file.readAll();
        if (head.size() != length)
            return {};
    }
    return parse(head, length);
}

MetafileHeader MetafileHeader::parse(const QByteArray &b, qint64 fileLength)
{
    MetafileHeader h;
    auto broken = [&h](const QString &why) {
        h.m_kind = Broken;
        h.m_size = QSize();
        h.m_problem = why;
        return h;
    };

    if (b.size() >= kWmfPlaceableBytes && u32(b, 0) == kWmfPlaceableKey) {
        // The placeable header: a bounding box in the picture's own units and
        // how many of those units make an inch.
        h.m_kind = Wmf;
        const int left = s16(b, 6);
        const int top = s16(b, 8);
        const int right = s16(b, 10);
        const int bottom = s16(b, 12);
        const int inch = u16(b, 14);
        if (!isWmfHeader(b, kWmfPlaceableBytes))
            return broken(QStringLiteral("no metafile header after the placeable header"));
        if (inch == 0)
            return broken(QStringLiteral("zero units per inch"));
        if (right <= left || bottom <= top)
            return broken(QStringLiteral("an empty bounding box"));
        h.m_size = QSize(pixels(right - left, inch), pixels(bottom - top, inch));
        return h;
    }

    if (isWmfHeader(b, 0)) {
        h.m_kind = Wmf;
        // Without a placeable header a WMF says how large it is only through
        // its records. Assumed here, as most readers do: the first window
        // extent set before the end gives the size, in the units of the map
        // mode set before it; in the text, isotropic and anisotropic modes
        // (which have no physical unit) one unit is one pixel at 96 dots per
        // inch. The window origin moves the picture, not its size. Without a
        // window extent the picture draws in device pixels and its size is
        // that of its drawing, which the renderer measures (size() invalid).
        double unitsPerInch = 96.0;
        qint64 at = kWmfHeaderBytes;
        const qint64 end = b.size();
        while (at + 6 <= end) {
            const quint32 words = u32(b, at);
            const quint16 function = u16(b, at + 4);
            if (words < 3 || words > quint32((end - at) / 2))
                break; // a record that does not fit: the renderer judges the rest
            if (function == MetaEof)
                break;
            if (function == MetaSetMapMode && words >= 4) {
                switch (u16(b, at + 6)) {
                case 2: unitsPerInch = 254.0; break;   // MM_LOMETRIC, 0.1 mm
                case 3: unitsPerInch = 2540.0; break;  // MM_HIMETRIC, 0.01 mm
                case 4: unitsPerInch = 100.0; break;   // MM_LOENGLISH, 0.01 inch
                case 5: unitsPerInch = 1000.0; break;  // MM_HIENGLISH, 0.001 inch
                case 6: unitsPerInch = 1440.0; break;  // MM_TWIPS
                default: unitsPerInch = 96.0; break;
                }
            } else if (function == MetaSetWindowExt && words >= 5) {
                // Parameters come last first: the height, then the width. A
                // negative extent only flips an axis.
                const int height = std::abs(int(s16(b, at + 6)));
                const int width = std::abs(int(s16(b, at + 8)));
                if (width == 0 || height == 0)
                    return broken(QStringLiteral("an empty window extent"));
                h.m_size = QSize(pixels(width, unitsPerInch), pixels(height, unitsPerInch));
                return h;
            }
            at += qint64(words) * 2;
        }
        return h;
    }

    if (b.size() >= 44 && u32(b, 0) == EmrHeader && u32(b, 40) == kEmfSignature) {
        h.m_kind = Emf;
        if (b.size() < kEmfHeaderBytes)
            return broken(QStringLiteral("a header cut short"));
        const quint32 headerSize = u32(b, 4);
        const quint32 totalBytes = u32(b, 48);
        if (headerSize < kEmfHeaderBytes || headerSize > totalBytes)
            return broken(QStringLiteral("a header size of %1 bytes").arg(headerSize));
        // A file shorter than its header says is cut short: its end records
        // are missing, and renderers read past what is there.
        if (qint64(totalBytes) > fileLength)
            return broken(QStringLiteral("%1 bytes where the header promises %2").arg(fileLength).arg(totalBytes));
        // The frame, in hundredths of a millimetre, is the picture's size on
        // paper; at 96 dots per inch, 2540 hundredths are 96 pixels.
        const qint64 frameWidth = qint64(s32(b, 32)) - s32(b, 24);
        const qint64 frameHeight = qint64(s32(b, 36)) - s32(b, 28);
        if (frameWidth > 0 && frameHeight > 0) {
            h.m_size = QSize(pixels(double(frameWidth), 2540.0), pixels(double(frameHeight), 2540.0));
            return h;
        }
        // No frame: the bounds, in pixels of the reference device (edges
        // included), at that device's resolution (pixels per millimetre).
        const qint64 boundsWidth = qint64(s32(b, 16)) - s32(b, 8) + 1;
        const qint64 boundsHeight = qint64(s32(b, 20)) - s32(b, 12) + 1;
        const qint32 devicePxX = s32(b, 72);
        const qint32 devicePxY = s32(b, 76);
        const qint32 deviceMmX = s32(b, 80);
        const qint32 deviceMmY = s32(b, 84);
        if (boundsWidth <= 0 || boundsHeight <= 0 || devicePxX <= 0 || devicePxY <= 0 || deviceMmX <= 0
            || deviceMmY <= 0)
            return broken(QStringLiteral("neither a frame nor bounds"));
        h.m_size = QSize(pixels(double(boundsWidth) * deviceMmX, devicePxX * 25.4),
                         pixels(double(boundsHeight) * deviceMmY, devicePxY * 25.4));
        return h;
    }
    return h;
}
