#include "imaging/metafile/WmfPlayer.h"

#include "imaging/metafile/MetafileCanvas.h"
#include "imaging/metafile/MetafileFonts.h"
#include "imaging/metafile/WmfRecords.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// More objects than any real file holds; a header asking for more is held
// to this, so a crafted count cannot make the table enormous.
constexpr int kMostObjects = 65535;
constexpr int kMostSavedStates = 1024;
// Bounds on what crafted records can ask of Qt, past which an element is
// drawn smaller or not at all: a pen at most MetafileCanvas::kMostPenPixels
// wide in the picture's pixels (a window of one unit makes a pen of 32,767
// units millions of pixels wide), and a
// bitmap of at most kMostBitmapPixels (64 MiB as 32-bit pixels), its size
// read from its header before it is decoded. Text is held to 4,000 pixels
// (see text()); points and counts are held by the records' 16-bit fields
// and lengths.
constexpr qint64 kMostBitmapPixels = qint64(1) << 24;

// The parameters of one record: every read is checked against their
// length; a read past it gives 0 and marks the record as short.
class Params
{
public:
    Params(const uchar *data, qsizetype size) : m_data(data), m_size(size) {}
    qsizetype size() const { return m_size; }
    bool has(qsizetype bytes) const { return bytes >= 0 && bytes <= m_size; }
    bool ok() const { return m_ok; }
    qint16 s16(qsizetype word)
    {
        if (!has(word * 2 + 2))
            return fail();
        return qFromLittleEndian<qint16>(m_data + word * 2);
    }
    quint16 u16(qsizetype word) { return quint16(s16(word)); }
    quint32 u32(qsizetype word)
    {
        if (!has(word * 2 + 4))
            return fail();
        return qFromLittleEndian<quint32>(m_data + word * 2);
    }
    quint8 byte(qsizetype at)
    {
        if (!has(at + 1))
            return fail();
        return m_data[at];
    }
    // The bytes from offset at to the end of the record.
    QByteArray tail(qsizetype at) const
    {
        return has(at) ? QByteArray(reinterpret_cast<const char *>(m_data + at), m_size - at) : QByteArray();
    }
    QColor color(qsizetype word)
    {
        const quint32 ref = u32(word);
        return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
    }

private:
    int fail()
    {
        m_ok = false;
        return 0;
    }
    const uchar *m_data;
    qsizetype m_size;
    bool m_ok = true;
};

struct WmfFont
{
    int height = 12;     // logical units; negative: the em, positive: the cell
    int escapement = 0;  // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 0;
    QString face;
};

struct WmfObject
{
    enum Kind { Empty, Pen, Brush, Font, Palette, Other } kind = Empty;
    QPen pen;
    QBrush brush;
    WmfFont font;
    std::vector<QColor> palette;
};

// What SaveDC keeps and RestoreDC brings back.
struct DcState
{
    QPen pen = QPen(Qt::black, 0);
    QBrush brush = QBrush(Qt::white);
    WmfFont font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool bkOpaque = true;
    int textAlign = 0;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    QPointF windowOrg;
    QSizeF windowExt;
    bool hasWindowExt = false;
    QPointF position;
    std::optional<QPainterPath> clip; // in picture pixels; none: the whole picture
    std::vector<QColor> palette;      // the entries of the palette selected; none: no palette
};

// Windows-1252's characters 0x80 to 0x9F, which Latin-1 leaves as controls.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Text bytes as the usual Western code page; the Symbol font's letters as
// the Greek ones they show.
QString decodeText(const QByteArray &bytes, int charset)
{
    static const char16_t greek[] = u"\u0391\u0392\u03A7\u0394\u0395\u03A6\u0393\u0397\u0399\u03D1\u039A\u039B\u039C\u039D"
                                    u"\u039F\u03A0\u0398\u03A1\u03A3\u03A4\u03A5\u03C2\u03A9\u039E\u03A8\u0396";
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const uchar b = uchar(c);
        if (charset == 2 && ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))) {
            const QChar upper(greek[(b & 0xDF) - 'A']);
            text += b >= 'a' ? upper.toLower() : upper;
        } else if (b >= 0x80 && b < 0xA0) {
            text += QChar(kCp1252High[b - 0x80]);
        } else {
            text += QChar(b);
        }
    }
    return text;
}

// A device-independent bitmap (its info header, colours and bits, as WMF
// records carry it) as a picture: a BMP file is put around it for Qt's own
// reader, which checks the rest. JPEG and PNG bits are read as they are.
QImage decodeDib(const QByteArray &dib)
{
    if (dib.size() < 12)
        return {};
    const uchar *d = reinterpret_cast<const uchar *>(dib.constData());
    const quint32 headerSize = qFromLittleEndian<quint32>(d);
    {
        const qint64 width = headerSize == 12 ? qFromLittleEndian<quint16>(d + 4) : std::abs(qint64(qFromLittleEndian<qint32>(d + 4)));
        const qint64 height = headerSize == 12 ? qFromLittleEndian<quint16>(d + 6) : std::abs(qint64(qFromLittleEndian<qint32>(d + 8)));
        if (width * height > kMostBitmapPixels)
            return {};
    }
    qint64 colours = 0;
    qint64 colourBytes = 4;
    if (headerSize == 12) {
        const int bits = qFromLittleEndian<quint16>(d + 10);
        colours = bits <= 8 ? (qint64(1) << bits) : 0;
        colourBytes = 3;
    } else if (headerSize >= 40 && dib.size() >= 40) {
        const int bits = qFromLittleEndian<quint16>(d + 14);
        const quint32 compression = qFromLittleEndian<quint32>(d + 16);
        const quint32 used = qFromLittleEndian<quint32>(d + 32);
        if (compression == 4 || compression == 5) // BI_JPEG, BI_PNG
            return QImage::fromData(dib.mid(headerSize));
        colours = used != 0 ? qint64(used) : (bits <= 8 ? (qint64(1) << bits) : 0);
        if (compression == 3 && headerSize == 40) // BI_BITFIELDS: three masks after the header
            colours += 3;
    } else {
        return {};
    }
    const qint64 offset = 14 + qint64(headerSize) + colours * colourBytes;
    if (offset > 14 + dib.size())
        return {};
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<quint32>(quint32(14 + dib.size()), file.data() + 2);
    qToLittleEndian<quint32>(quint32(offset), file.data() + 10);
    file += dib;
    return QImage::fromData(file, "BMP");
}

// An old device-dependent bitmap (Bitmap16): its size, bytes a row, planes,
// bits a pixel, then rows top to bottom. Where the bytes a row contradict
// the bits a pixel, the row length decides (writers have put 32-bit rows
// under a header saying 1 bit).
QImage decodeBitmap16(Params &p, qsizetype word)
{
    const int width = p.s16(word + 1);
    const int height = p.s16(word + 2);
    const int rowBytes = p.s16(word + 3);
    int bits = p.byte((word + 4) * 2 + 1);
    const qsizetype at = (word + 5) * 2;
    if (!p.ok() || width <= 0 || height <= 0 || rowBytes <= 0 || !p.has(at + qsizetype(rowBytes) * height))
        return {};
    if ((qint64(width) * bits + 15) / 16 * 2 != rowBytes) {
        bits = 0;
        for (int b : {32, 24, 16, 8, 4, 1}) {
            if (qint64(width) * b <= qint64(rowBytes) * 8) {
                bits = b;
                break;
            }
        }
    }
    if (bits == 0)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const QByteArray rows = p.tail(at);
    const uchar *d = reinterpret_cast<const uchar *>(rows.constData());
    for (int y = 0; y < height; ++y) {
        const uchar *row = d + qsizetype(y) * rowBytes;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (bits) {
            case 32:
            case 24: {
                const uchar *px = row + qsizetype(x) * (bits / 8);
                line[x] = qRgb(px[2], px[1], px[0]);
                break;
            }
            case 16: {
                const quint16 v = qFromLittleEndian<quint16>(row + qsizetype(x) * 2);
                line[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                break;
            }
            default: {
                // No palette travels with these: grey levels.
                const int perByte = 8 / bits;
                const int v = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1 << bits) - 1);
                const int grey = v * 255 / ((1 << bits) - 1);
                line[x] = qRgb(grey, grey, grey);
                break;
            }
            }
        }
    }
    return image;
}

// The raster operations of bitmaps and pattern fills as QPainter modes
// (on an RGB32 picture); the rest draw the source over the picture.
QPainter::CompositionMode compositionFor(quint32 rop)
{
    switch (rop >> 16) {
    case 0x88: return QPainter::RasterOp_SourceAndDestination; // SRCAND
    case 0xEE: return QPainter::RasterOp_SourceOrDestination;  // SRCPAINT
    case 0x66: return QPainter::RasterOp_SourceXorDestination; // SRCINVERT
    case 0x5A: return QPainter::RasterOp_SourceXorDestination; // PATINVERT
    case 0x55: return QPainter::RasterOp_NotDestination;       // DSTINVERT
    case 0x33: return QPainter::RasterOp_NotSource;            // NOTSRCCOPY
    default: return QPainter::CompositionMode_SourceOver;
    }
}

class Player
{
public:
    Player(const QByteArray &bytes, QImage *image) : m_bytes(bytes), m_image(image), m_painter(image) {}

    bool play(qint64 start, std::optional<QRectF> frame, int objects, QString *problem);

private:
    void record(quint16 function, Params &p);
    QTransform transform() const;
    void applyTransform() { m_painter.setTransform(transform()); }
    void applyClip();
    void addObject(const WmfObject &object);
    void selectObject(int index);
    void setClip(const QPainterPath &path, bool exclude);
    QRectF rectFromLtrb(Params &p, qsizetype word); // bottom, right, top, left from word on
    QPolygonF points(Params &p, qsizetype word, int count);
    QColor colour(Params &p, qsizetype word) const; // the colour reference at word, palette indexes looked up
    void fillAndStroke(const QPainterPath &path);
    void setPen(); // the pen of the state on the painter, no wider than MetafileCanvas::kMostPenPixels
    void text(const QString &text, QPointF at, const std::vector<double> &dx, int options, QRectF box);
    void bitmap(const QImage &source, QRectF sourceRect, QRectF target, quint32 rop);
    void patBlt(QRectF target, quint32 rop);

    const QByteArray &m_bytes;
    QImage *m_image;
    QPainter m_painter;
    std::optional<QRectF> m_frame; // the placeable header's bounding box
    DcState m_dc;
    std::vector<DcState> m_saved;
    std::vector<WmfObject> m_objects;
    int m_drawn = 0; // records that put something on the picture
};

QTransform Player::transform() const
{
    QRectF from;
    if (m_dc.hasWindowExt)
        from = QRectF(m_dc.windowOrg, m_dc.windowExt);
    else if (m_frame)
        from = *m_frame;
    else
        from = QRectF(m_dc.windowOrg, QSizeF(m_image->size()));
    QTransform t;
    t.scale(m_image->width() / from.width(), m_image->height() / from.height());
    t.translate(-from.left(), -from.top());
    return t;
}

void Player::applyClip()
{
    MetafileCanvas::applyClip(m_painter, m_dc.clip);
    applyTransform();
}

void Player::setClip(const QPainterPath &logical, bool exclude)
{
    const QPainterPath area = transform().map(logical);
    const QPainterPath current = MetafileCanvas::clipOrWhole(m_dc.clip, m_image->size());
    m_dc.clip = exclude ? current.subtracted(area) : current.intersected(area);
    applyClip();
}

void Player::addObject(const WmfObject &object)
{
    // A new object takes the lowest free place in the table.
    for (WmfObject &slot : m_objects) {
        if (slot.kind == WmfObject::Empty) {
            slot = object;
            return;
        }
    }
}

void Player::selectObject(int index)
{
    if (index < 0 || index >= int(m_objects.size()))
        return;
    const WmfObject &o = m_objects[size_t(index)];
    switch (o.kind) {
    case WmfObject::Pen: m_dc.pen = o.pen; break;
    case WmfObject::Brush: m_dc.brush = o.brush; break;
    case WmfObject::Font: m_dc.font = o.font; break;
    default: break;
    }
}

QRectF Player::rectFromLtrb(Params &p, qsizetype word)
{
    const double bottom = p.s16(word);
    const double right = p.s16(word + 1);
    const double top = p.s16(word + 2);
    const double left = p.s16(word + 3);
    return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
}

QPolygonF Player::points(Params &p, qsizetype word, int count)
{
    QPolygonF polygon;
    if (count <= 0 || !p.has((word + qsizetype(count) * 2) * 2))
        return polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i)
        polygon << QPointF(p.s16(word + 2 * i), p.s16(word + 2 * i + 1));
    return polygon;
}

QColor Player::colour(Params &p, qsizetype word) const
{
    // A reference whose high byte is 1 names an entry of the selected
    // palette by its low word; one that names no entry keeps its own bytes.
    const quint32 ref = p.u32(word);
    if ((ref >> 24) == 1 && (ref & 0xFFFF) < m_dc.palette.size())
        return m_dc.palette[ref & 0xFFFF];
    return p.color(word);
}

void Player::setPen()
{
    m_painter.setPen(MetafileCanvas::boundedPen(m_dc.pen, transform()));
}

void Player::fillAndStroke(const QPainterPath &path)
{
    ++m_drawn;
    setPen();
    m_painter.setBrush(m_dc.brush);
    m_painter.drawPath(path);
}

bool Player::play(qint64 at, std::optional<QRectF> frame, int objects, QString *problem)
{
    m_frame = frame;
    m_objects.resize(size_t(qBound(0, objects, kMostObjects)));
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
    applyTransform();
    const qint64 end = m_bytes.size();
    const uchar *data = reinterpret_cast<const uchar *>(m_bytes.constData());
    int played = 0;
    while (at + 6 <= end) {
        const quint32 words = qFromLittleEndian<quint32>(data + at);
        const quint16 function = qFromLittleEndian<quint16>(data + at + 4);
        if (function == MetaEof)
            break;
        if (words < 3 || qint64(words) > (end - at) / 2)
            break; // runs past the file: keep what was drawn
        Params p(data + at + 6, qsizetype(words) * 2 - 6);
        record(function, p);
        ++played;
        at += qint64(words) * 2;
    }
    if (played == 0 || m_drawn == 0) {
        *problem = QStringLiteral("the records draw nothing");
        return false;
    }
    return true;
}

void Player::record(quint16 function, Params &p)
{
    switch (function) {
    case MetaSaveDc:
        if (m_saved.size() < size_t(kMostSavedStates))
            m_saved.push_back(m_dc);
        break;
    case MetaRestoreDc: {
        // A negative number counts back from the latest saved state; a
        // positive one names a state by its place from the first.
        const int n = p.s16(0);
        const qsizetype count = qsizetype(m_saved.size());
        const qsizetype index = n < 0 ? count + n : qsizetype(n) - 1;
        if (!p.ok() || index < 0 || index >= count)
            break;
        m_dc = m_saved[size_t(index)];
        m_saved.resize(size_t(index));
        applyClip();
        break;
    }
    case MetaSetBkColor: m_dc.bkColor = colour(p, 0); break;
    case MetaSetTextColor: m_dc.textColor = colour(p, 0); break;
    case MetaSetBkMode: m_dc.bkOpaque = p.u16(0) == 2; break;
    case MetaSetTextAlign: m_dc.textAlign = p.u16(0); break;
    case MetaSetPolyFillMode: m_dc.fillRule = p.u16(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
    case MetaSetMapMode: break; // the window decides the scale
    case MetaSetWindowOrg:
        if (p.has(4)) {
            m_dc.windowOrg = QPointF(p.s16(1), p.s16(0));
            applyTransform();
        }
        break;
    case MetaOffsetWindowOrg:
        if (p.has(4)) {
            m_dc.windowOrg += QPointF(p.s16(1), p.s16(0));
            applyTransform();
        }
        break;
    case MetaSetWindowExt:
        if (p.has(4) && p.s16(0) != 0 && p.s16(1) != 0) {
            m_dc.windowExt = QSizeF(p.s16(1), p.s16(0));
            m_dc.hasWindowExt = true;
            applyTransform();
        }
        break;
    case MetaScaleWindowExt:
        // yDenom, yNum, xDenom, xNum
        if (p.has(8) && m_dc.hasWindowExt && p.s16(0) != 0 && p.s16(2) != 0 && p.s16(1) != 0 && p.s16(3) != 0) {
            m_dc.windowExt = QSizeF(m_dc.windowExt.width() * p.s16(3) / p.s16(2),
                                    m_dc.windowExt.height() * p.s16(1) / p.s16(0));
            applyTransform();
        }
        break;
    case MetaCreatePenIndirect: {
        if (!p.has(10))
            break;
        const int style = p.u16(0);
        const double width = std::abs(p.s16(1));
        WmfObject o;
        o.kind = WmfObject::Pen;
        o.pen = QPen(colour(p, 3), width);
        o.pen.setCosmetic(width == 0);
        switch (style & 0x0F) {
        case 1: o.pen.setStyle(Qt::DashLine); break;
        case 2: o.pen.setStyle(Qt::DotLine); break;
        case 3: o.pen.setStyle(Qt::DashDotLine); break;
        case 4: o.pen.setStyle(Qt::DashDotDotLine); break;
        case 5: o.pen = QPen(Qt::NoPen); break;
        default: break;
        }
        switch (style & 0x0F00) {
        case 0x0100: o.pen.setCapStyle(Qt::SquareCap); break;
        case 0x0200: o.pen.setCapStyle(Qt::FlatCap); break;
        default: o.pen.setCapStyle(Qt::RoundCap); break;
        }
        switch (style & 0xF000) {
        case 0x1000: o.pen.setJoinStyle(Qt::BevelJoin); break;
        case 0x2000: o.pen.setJoinStyle(Qt::MiterJoin); break;
        default: o.pen.setJoinStyle(Qt::RoundJoin); break;
        }
        addObject(o);
        break;
    }
    case MetaCreateBrushIndirect: {
        if (!p.has(8))
            break;
        WmfObject o;
        o.kind = WmfObject::Brush;
        const QColor brushColour = colour(p, 1);
        switch (p.u16(0)) {
        case 1: o.brush = QBrush(Qt::NoBrush); break;
        case 2: {
            static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                     Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            const int hatch = p.u16(3);
            o.brush = QBrush(brushColour, hatch < 6 ? hatches[hatch] : Qt::SolidPattern);
            break;
        }
        default: o.brush = QBrush(brushColour); break;
        }
        addObject(o);
        break;
    }
    case MetaDibCreatePatternBrush:
    case MetaCreatePatternBrush: {
        // DIBCREATEPATTERNBRUSH: style, colour use, then a DIB (or, style 3,
        // an old bitmap); CREATEPATTERNBRUSH: an old bitmap with 18 bytes of
        // padding.
        WmfObject o;
        o.kind = WmfObject::Brush;
        QImage pattern;
        if (function == MetaDibCreatePatternBrush && p.u16(0) != 3)
            pattern = decodeDib(p.tail(4));
        else if (function == MetaDibCreatePatternBrush)
            pattern = decodeBitmap16(p, 2);
        else
            pattern = decodeBitmap16(p, 0);
        o.brush = pattern.isNull() ? QBrush(Qt::gray) : QBrush(pattern);
        addObject(o);
        break;
    }
    case MetaCreateFontIndirect: {
        if (!p.has(18))
            break;
        WmfObject o;
        o.kind = WmfObject::Font;
        o.font.height = p.s16(0);
        o.font.escapement = p.s16(2);
        o.font.weight = p.s16(4);
        o.font.italic = p.byte(10) != 0;
        o.font.underline = p.byte(11) != 0;
        o.font.strikeOut = p.byte(12) != 0;
        o.font.charset = p.byte(13);
        const QByteArray name = p.tail(18).left(32);
        o.font.face = QString::fromLatin1(name.left(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0')));
        addObject(o);
        break;
    }
    case MetaCreatePalette: {
        // A start word, the number of entries, then each entry as red,
        // green, blue and flags; entries past the record are left out. The
        // object takes its place in the table whatever it holds.
        WmfObject o;
        o.kind = WmfObject::Palette;
        const int count = p.u16(1);
        for (int i = 0; i < count && p.has(4 + qsizetype(i) * 4 + 4); ++i)
            o.palette.emplace_back(p.byte(4 + i * 4), p.byte(5 + i * 4), p.byte(6 + i * 4));
        addObject(o);
        break;
    }
    case MetaCreateRegion: {
        WmfObject o;
        o.kind = WmfObject::Other;
        addObject(o);
        break;
    }
    case MetaSelectPalette: {
        // Colours named by palette index from here on are those of this
        // palette; pens and brushes take their colour when they are made.
        const int index = p.u16(0);
        if (p.ok() && index < int(m_objects.size()) && m_objects[size_t(index)].kind == WmfObject::Palette)
            m_dc.palette = m_objects[size_t(index)].palette;
        break;
    }
    case MetaSelectObject: selectObject(p.u16(0)); break;
    case MetaDeleteObject: {
        const int index = p.u16(0);
        if (p.ok() && index < int(m_objects.size()))
            m_objects[size_t(index)] = WmfObject();
        break;
    }
    case MetaSelectClipRegion:
        // Regions are not kept: any region selected lifts the clipping,
        // drawing too much rather than nothing.
        m_dc.clip.reset();
        applyClip();
        break;
    case MetaIntersectClipRect:
    case MetaExcludeClipRect: {
        if (!p.has(8))
            break;
        QPainterPath path;
        path.addRect(rectFromLtrb(p, 0));
        setClip(path, function == MetaExcludeClipRect);
        break;
    }
    case MetaMoveTo:
        if (p.has(4))
            m_dc.position = QPointF(p.s16(1), p.s16(0));
        break;
    case MetaLineTo: {
        if (!p.has(4))
            break;
        const QPointF to(p.s16(1), p.s16(0));
        ++m_drawn;
        setPen();
        m_painter.drawLine(m_dc.position, to);
        m_dc.position = to;
        break;
    }
    case MetaSetPixel: {
        if (!p.has(8))
            break;
        ++m_drawn;
        m_painter.fillRect(QRectF(QPointF(p.s16(3), p.s16(2)), QSizeF(1, 1)), colour(p, 0));
        break;
    }
    case MetaPolyline:
    case MetaPolygon: {
        const QPolygonF polygon = points(p, 1, p.s16(0));
        if (polygon.isEmpty())
            break;
        if (function == MetaPolyline) {
            ++m_drawn;
            setPen();
            m_painter.drawPolyline(polygon);
        } else {
            QPainterPath path;
            path.setFillRule(m_dc.fillRule);
            path.addPolygon(polygon);
            path.closeSubpath();
            fillAndStroke(path);
        }
        break;
    }
    case MetaPolyPolygon: {
        // The number of polygons, the number of points of each, then the
        // points. Every read is checked against the record: a count past
        // it reads as 0, and the first polygon whose points do not fit ends
        // the list, those before it drawn; none drawn, the record draws
        // nothing.
        const int polygons = p.u16(0);
        QPainterPath path;
        path.setFillRule(m_dc.fillRule);
        qsizetype word = 1 + polygons;
        for (int i = 0; i < polygons; ++i) {
            const int count = p.u16(1 + i);
            const QPolygonF polygon = points(p, word, count);
            if (polygon.isEmpty())
                break;
            path.addPolygon(polygon);
            path.closeSubpath();
            word += qsizetype(count) * 2;
        }
        if (!path.isEmpty())
            fillAndStroke(path);
        break;
    }
    case MetaRectangle:
    case MetaEllipse: {
        if (!p.has(8))
            break;
        QPainterPath path;
        if (function == MetaRectangle)
            path.addRect(rectFromLtrb(p, 0));
        else
            path.addEllipse(rectFromLtrb(p, 0));
        fillAndStroke(path);
        break;
    }
    case MetaRoundRect: {
        if (!p.has(12))
            break;
        QPainterPath path;
        path.addRoundedRect(rectFromLtrb(p, 2), std::abs(p.s16(1)) / 2.0, std::abs(p.s16(0)) / 2.0);
        fillAndStroke(path);
        break;
    }
    case MetaArc:
    case MetaPie:
    case MetaChord: {
        if (!p.has(16))
            break;
        const QPointF end(p.s16(1), p.s16(0));
        const QPointF start(p.s16(3), p.s16(2));
        const QRectF box = rectFromLtrb(p, 4);
        if (box.isEmpty())
            break;
        // Angles as Qt counts them (degrees, counter-clockwise as seen),
        // taken on the ellipse made a circle; arcs run counter-clockwise.
        const QPointF c = box.center();
        auto angle = [&](QPointF q) {
            return std::atan2(-(q.y() - c.y()) / box.height(), (q.x() - c.x()) / box.width()) * 180.0 / M_PI;
        };
        const double a0 = angle(start);
        double sweep = angle(end) - a0;
        if (sweep <= 0)
            sweep += 360.0;
        QPainterPath path;
        path.arcMoveTo(box, a0);
        const QPointF first = path.currentPosition();
        path.arcTo(box, a0, sweep);
        if (function == MetaArc) {
            ++m_drawn;
            setPen();
            m_painter.setBrush(Qt::NoBrush);
            m_painter.drawPath(path);
            break;
        }
        if (function == MetaPie)
            path.lineTo(c);
        path.lineTo(first);
        path.closeSubpath();
        fillAndStroke(path);
        break;
    }
    case MetaTextOut: {
        const int count = p.s16(0);
        const qsizetype stringBytes = (qsizetype(qMax(count, 0)) + 1) / 2 * 2;
        if (count <= 0 || !p.has(2 + stringBytes + 4))
            break;
        const QString s = decodeText(p.tail(2).left(count), m_dc.font.charset);
        const qsizetype after = (2 + stringBytes) / 2;
        text(s, QPointF(p.s16(after + 1), p.s16(after)), {}, 0, QRectF());
        break;
    }
    case MetaExtTextOut: {
        if (!p.has(8))
            break;
        const QPointF at(p.s16(1), p.s16(0));
        const int count = p.s16(2);
        const int options = p.u16(3);
        qsizetype word = 4;
        QRectF box;
        // ETO_OPAQUE or ETO_CLIPPED bring a rectangle: left, top, right, bottom.
        if ((options & 0x0006) != 0 && p.size() >= 16 + qMax(count, 0)) {
            box = QRectF(QPointF(p.s16(4), p.s16(5)), QPointF(p.s16(6), p.s16(7))).normalized();
            word = 8;
        }
        if (count <= 0 || !p.has(word * 2 + count))
            break;
        const QString s = decodeText(p.tail(word * 2).left(count), m_dc.font.charset);
        word += (qsizetype(count) + 1) / 2;
        std::vector<double> dx;
        if (p.has((word + count) * 2)) {
            dx.reserve(size_t(count));
            for (int i = 0; i < count; ++i)
                dx.push_back(p.s16(word + i));
        }
        text(s, at, dx, options, box);
        break;
    }
    case MetaPatBlt: {
        if (!p.has(12))
            break;
        const quint32 rop = p.u32(0);
        patBlt(QRectF(p.s16(5), p.s16(4), p.s16(3), p.s16(2)), rop);
        break;
    }
    case MetaBitBlt:
    case MetaDibBitBlt: {
        // With a bitmap: rop, ySrc, xSrc, height, width, yDest, xDest, bitmap;
        // without one (9 words) a reserved word comes before height.
        if (!p.has(16))
            break;
        const quint32 rop = p.u32(0);
        if (qint64(p.size()) <= 18) {
            patBlt(QRectF(p.s16(8), p.s16(7), p.s16(6), p.s16(5)), rop);
            break;
        }
        const QImage source = function == MetaDibBitBlt ? decodeDib(p.tail(16)) : decodeBitmap16(p, 8);
        const QRectF sourceRect(p.s16(3), p.s16(2), p.s16(5), p.s16(4));
        bitmap(source, sourceRect, QRectF(p.s16(7), p.s16(6), p.s16(5), p.s16(4)), rop);
        break;
    }
    case MetaStretchBlt:
    case MetaDibStretchBlt: {
        // rop, srcHeight, srcWidth, ySrc, xSrc, destHeight, destWidth, yDest,
        // xDest, bitmap; without one a reserved word comes before destHeight.
        if (!p.has(20))
            break;
        const quint32 rop = p.u32(0);
        if (qint64(p.size()) <= 22) {
            patBlt(QRectF(p.s16(10), p.s16(9), p.s16(8), p.s16(7)), rop);
            break;
        }
        const QImage source = function == MetaDibStretchBlt ? decodeDib(p.tail(20)) : decodeBitmap16(p, 10);
        const QRectF sourceRect(p.s16(5), p.s16(4), p.s16(3), p.s16(2));
        bitmap(source, sourceRect, QRectF(p.s16(9), p.s16(8), p.s16(7), p.s16(6)), rop);
        break;
    }
    case MetaStretchDib: {
        // rop, colour use, srcHeight, srcWidth, ySrc, xSrc, destHeight,
        // destWidth, yDest, xDest, DIB
        if (!p.has(22))
            break;
        const QImage source = decodeDib(p.tail(22));
        const QRectF sourceRect(p.s16(6), p.s16(5), p.s16(4), p.s16(3));
        bitmap(source, sourceRect, QRectF(p.s16(10), p.s16(9), p.s16(8), p.s16(7)), p.u32(0));
        break;
    }
    case MetaSetDibToDev: {
        // colour use, scan count, start scan, ySrc, xSrc, height, width,
        // yDest, xDest, DIB
        if (!p.has(18))
            break;
        const QImage source = decodeDib(p.tail(18));
        const QRectF sourceRect(p.s16(4), p.s16(3), p.s16(6), p.s16(5));
        bitmap(source, sourceRect, QRectF(p.s16(8), p.s16(7), p.s16(6), p.s16(5)), 0x00CC0020u);
        break;
    }
    default:
        break; // palettes, escapes, flood fills, regions: stepped over
    }
}

void Player::text(const QString &s, QPointF at, const std::vector<double> &dx, int options, QRectF box)
{
    ++m_drawn;
    const QTransform t = transform();
    const double scaleY = std::hypot(t.m12(), t.m22());
    const double scaleX = std::hypot(t.m11(), t.m21());
    // A negative height is the em; a positive one the whole cell, of which
    // the em is about seven eighths in the usual faces.
    const double em = m_dc.font.height < 0 ? -m_dc.font.height
                                           : (m_dc.font.height == 0 ? 12.0 : m_dc.font.height * 0.87);
    const int pixelSize = qBound(1, int(std::lround(em * scaleY)), 4000);
    QFont font(MetafileFontFamily(m_dc.font.face));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(qBound(1, m_dc.font.weight == 0 ? 400 : m_dc.font.weight, 1000)));
    font.setItalic(m_dc.font.italic);
    font.setUnderline(m_dc.font.underline);
    font.setStrikeOut(m_dc.font.strikeOut);
    const QFontMetricsF metrics(font);

    const bool updateCp = (m_dc.textAlign & 0x0001) != 0;
    const QPointF origin = updateCp ? m_dc.position : at;
    QPointF device = t.map(origin);
    double width = 0;
    std::vector<double> advances; // in picture pixels
    if (dx.size() == size_t(s.size())) {
        for (double d : dx) {
            advances.push_back(d * scaleX);
            width += d * scaleX;
        }
    } else {
        width = metrics.horizontalAdvance(s);
    }

    m_painter.save();
    m_painter.resetTransform();
    if ((options & 0x0004) != 0 && !box.isEmpty())
        m_painter.setClipRect(t.mapRect(box), Qt::IntersectClip);
    if ((options & 0x0002) != 0 && !box.isEmpty())
        m_painter.fillRect(t.mapRect(box), m_dc.bkColor);
    m_painter.translate(device);
    // Escapement turns the baseline counter-clockwise as the reader sees it
    // (the picture's y axis points down).
    if (m_dc.font.escapement != 0)
        m_painter.rotate(-m_dc.font.escapement / 10.0);
    double x = 0;
    switch (m_dc.textAlign & 0x0006) {
    case 0x0002: x = -width; break;     // TA_RIGHT
    case 0x0006: x = -width / 2; break; // TA_CENTER
    default: break;
    }
    double y = 0;
    switch (m_dc.textAlign & 0x0018) {
    case 0x0008: y = -metrics.descent(); break; // TA_BOTTOM
    case 0x0018: y = 0; break;                  // TA_BASELINE
    default: y = metrics.ascent(); break;       // TA_TOP
    }
    m_painter.setFont(font);
    if (m_dc.bkOpaque && (options & 0x0002) == 0)
        m_painter.fillRect(QRectF(x, y - metrics.ascent(), width, metrics.height()), m_dc.bkColor);
    m_painter.setPen(m_dc.textColor);
    if (advances.empty()) {
        m_painter.drawText(QPointF(x, y), s);
    } else {
        double cx = x;
        for (qsizetype i = 0; i < s.size(); ++i) {
            m_painter.drawText(QPointF(cx, y), QString(s.at(i)));
            cx += advances[size_t(i)];
        }
    }
    m_painter.restore();
    if (updateCp)
        m_dc.position = origin + QPointF(width / (scaleX > 0 ? scaleX : 1), 0);
}

void Player::bitmap(const QImage &source, QRectF sourceRect, QRectF target, quint32 rop)
{
    if (source.isNull())
        return; // a bitmap that does not decode draws nothing
    ++m_drawn;
    // A source rectangle outside the bitmap (or empty) means all of it.
    sourceRect = sourceRect.normalized().intersected(QRectF(source.rect()));
    if (sourceRect.isEmpty())
        sourceRect = QRectF(source.rect());
    m_painter.setCompositionMode(compositionFor(rop));
    m_painter.drawImage(target, source, sourceRect);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Player::patBlt(QRectF target, quint32 rop)
{
    ++m_drawn;
    switch (rop >> 16) {
    case 0x00: m_painter.fillRect(target, Qt::black); return; // BLACKNESS
    case 0xFF: m_painter.fillRect(target, Qt::white); return; // WHITENESS
    case 0xAA: return;                                      // the picture as it is
    default: break;
    }
    m_painter.setCompositionMode(compositionFor(rop));
    m_painter.fillRect(target, m_dc.brush.style() == Qt::NoBrush ? QBrush(Qt::white) : m_dc.brush);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

quint16 le16(const QByteArray &b, qint64 at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

} // namespace

QImage WmfPlayer::render(const QByteArray &bytes, QSize size, QString *problem, std::optional<QRectF> drawing)
{
    if (size.isEmpty()) {
        *problem = QStringLiteral("no size");
        return {};
    }
    qint64 at = 0;
    std::optional<QRectF> frame;
    if (bytes.size() >= kWmfPlaceableBytes && qFromLittleEndian<quint32>(bytes.constData()) == kWmfPlaceableKey) {
        const double left = qint16(le16(bytes, 6));
        const double top = qint16(le16(bytes, 8));
        const double right = qint16(le16(bytes, 10));
        const double bottom = qint16(le16(bytes, 12));
        if (right > left && bottom > top)
            frame = QRectF(QPointF(left, top), QPointF(right, bottom));
        at = kWmfPlaceableBytes;
    }
    if (bytes.size() < at + kWmfHeaderBytes || le16(bytes, at + 2) != 9) {
        *problem = QStringLiteral("no metafile header");
        return {};
    }
    const int objects = le16(bytes, at + 10);
    at += kWmfHeaderBytes;
    if (!frame) {
        // Without a placeable header only a window extent says how the
        // records map onto the picture.
        bool window = false;
        for (qint64 r = at; r + 10 <= bytes.size();) {
            const quint32 words = qFromLittleEndian<quint32>(bytes.constData() + r);
            const quint16 function = le16(bytes, r + 4);
            if (words < 3 || qint64(words) > (bytes.size() - r) / 2 || function == MetaEof)
                break;
            if (function == MetaSetWindowExt) {
                window = true;
                break;
            }
            r += qint64(words) * 2;
        }
        if (!window) {
            if (!drawing) {
                *problem = QStringLiteral("neither a placeable header nor a window extent");
                return {};
            }
            frame = *drawing;
        }
    }
    QImage image = MetafileCanvas::white(size, problem);
    if (image.isNull())
        return {};
    {
        // The painter ends with the player, before the picture is handed on.
        Player player(bytes, &image);
        if (!player.play(at, frame, objects, problem))
            return {};
    }
    return image;
}
