/*
 * Plays the parts of an EMF file that this program draws itself: EMF+ records and region fills.
 * need() walks the records and says which of the two applies; renderEmfPlus() then paints the EMF+
 * records onto a white picture, while drawRegionFills() paints regions over a picture that exists
 * already. withoutEmfPlus() makes a copy with the EMF+ comments disarmed and the end put in order.
 * PlusPlayer does the EMF+ work: objects are stored in numbered slots, later records draw with
 * them through a state of transform, clip and page unit. Damaged records end a walk or are
 * skipped; nothing throws on purpose.
 */
#include "imaging/metafile/EmfPlayer.h"

#include "imaging/metafile/EmfRecords.h"
#include "imaging/metafile/MetafileCanvas.h"
#include "imaging/metafile/MetafileFonts.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

// EMF records that draw, and those that map logical units away from the
// device's (after which region fills cannot be placed without a full
// player).
bool isEmfDrawing(quint32 type)
{
    // need() counts these: a single one rules out EmfPlusOnly. EmrFillRgn is among them, so a file
    // with region fills is not played as EMF+ alone.
    switch (type) {
    case EmrPolyBezier: case EmrPolygon: case EmrPolyline: case EmrPolyBezierTo: case EmrPolylineTo:
    case EmrPolyPolyline: case EmrPolyPolygon: case EmrSetPixelV: case EmrEllipse: case EmrRectangle:
    case EmrRoundRect: case EmrArc: case EmrChord: case EmrPie: case EmrExtFloodFill: case EmrLineTo: case EmrArcTo:
    case EmrFillPath: case EmrStrokeAndFillPath: case EmrStrokePath: case EmrFillRgn: case EmrFrameRgn:
    case EmrInvertRgn: case EmrPaintRgn: case EmrBitBlt: case EmrStretchBlt: case EmrMaskBlt: case EmrPlgBlt:
    case EmrSetDiBitsToDevice: case EmrStretchDiBits: case EmrExtTextOutA: case EmrExtTextOutW:
    case EmrPolyBezier16: case EmrPolygon16: case EmrPolyline16: case EmrPolyBezierTo16: case EmrPolylineTo16:
    case EmrPolyPolyline16: case EmrPolyPolygon16: case EmrPolyDraw16: case EmrPolyTextOutA: case EmrPolyTextOutW:
    case EmrSmallTextOut: case EmrAlphaBlend: case EmrTransparentBlt: case EmrGradientFill:
        return true;
    default:
        return false;
    }
}
// One of these anywhere in the file makes need() turn down RegionFills, because drawRegionFills()
// works out one transform from the header and keeps it to the end.
bool isEmfMapping(quint32 type)
{
    switch (type) {
    case EmrSetWindowExtEx: case EmrSetWindowOrgEx: case EmrSetViewportExtEx: case EmrSetViewportOrgEx:
    case EmrSetMapMode: case EmrScaleViewportExtEx: case EmrScaleWindowExtEx: case EmrSetWorldTransform:
    case EmrModifyWorldTransform:
        return true;
    default:
        return false;
    }
}

// Reads little-endian values from a span; a read past its end gives 0 and
// marks the reader as short.
class Reader
{
public:
    // The reader borrows the span: data must stay alive and unchanged as long as the reader, and
    // here() points straight into it.
    Reader(const uchar *data, qsizetype size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    qsizetype left() const { return m_size - m_at; }
    qsizetype at() const { return m_at; }
    const uchar *here() const { return m_data + m_at; }
    // The count is 64 bits wide so that a caller can pass a product of 32-bit values without
    // wrapping. A negative or too large count moves to the end, so that later reads of a value
    // fail as well; ok() then stays false for good, and one check after a series of reads is
    // enough.
    bool skip(qint64 bytes)
    {
        if (bytes < 0 || bytes > left()) {
            m_ok = false;
            m_at = m_size;
            return false;
        }
        m_at += qsizetype(bytes);
        return true;
    }
    quint32 u32() { return take<quint32>(); }
    qint32 i32() { return take<qint32>(); }
    qint16 i16() { return take<qint16>(); }
    quint8 u8() { return take<quint8>(); }
    // NaN and infinities become 0 without marking the reader short, so geometry built from these
    // values starts out finite. The bits go through memcpy because reading an integer's storage as
    // a float is undefined in C++.
    float f32()
    {
        const quint32 bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return std::isfinite(f) ? f : 0.0f;
    }
    // Gives a copy that outlives the span. It is all or nothing: when fewer than n bytes are left
    // the result is empty and the reader is short.
    QByteArray bytes(qint64 n)
    {
        if (n < 0 || n > left()) {
            m_ok = false;
            m_at = m_size;
            return {};
        }
        const QByteArray b(reinterpret_cast<const char *>(here()), qsizetype(n));
        m_at += qsizetype(n);
        return b;
    }

private:
    // The common step of the fixed-size reads: the length is checked before the value is fetched,
    // and the position moves on by the size of T. The span need not be aligned, as
    // qFromLittleEndian reads from any address.
    template<typename T> T take()
    {
        if (qsizetype(sizeof(T)) > left()) {
            m_ok = false;
            m_at = m_size;
            return 0;
        }
        const T v = qFromLittleEndian<T>(m_data + m_at);
        m_at += qsizetype(sizeof(T));
        return v;
    }
    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// The EMF+ comments of an EMF, each as the span of its EMF+ records, and
// the EMF records' types, read within the file.
struct EmfScan
{
    // The pointers lead into the byte array given to scan(), which must outlive this and must not
    // be modified meanwhile.
    std::vector<std::pair<const uchar *, qsizetype>> plus;
    // In file order, up to and including the end-of-file record when one is reached.
    std::vector<quint32> types;
};

// Walks the records from the start and stops at the first one that breaks the rules, keeping what
// was gathered before it. The result may therefore describe the sound beginning of a damaged file,
// or be empty.
EmfScan scan(const QByteArray &bytes)
{
    EmfScan out;
    const uchar *d = reinterpret_cast<const uchar *>(bytes.constData());
    qint64 at = 0;
    const qint64 end = bytes.size();
    while (at + 8 <= end) {
        const quint32 type = qFromLittleEndian<quint32>(d + at);
        const quint32 size = qFromLittleEndian<quint32>(d + at + 4);
        // A size below 8 could not even hold the type and size, and a size of 0 would keep the
        // walk in place for ever. Comparing with what is left, not with at + size, keeps the
        // record within the file.
        if (size < 8 || size % 4 != 0 || qint64(size) > end - at)
            break;
        out.types.push_back(type);
        // The comment's layout: type at 0, size at 4, data size at 8, signature at 12, EMF+
        // records from 16. The size check comes first, as the signature is read from bytes 12 to
        // 15.
        if (type == EmrComment && size >= 16 && std::memcmp(d + at + 12, "EMF+", 4) == 0) {
            const qint64 dataSize = qFromLittleEndian<quint32>(d + at + 8);
            // The data size counts the signature but not the padding. A record of 40 bytes with 27
            // bytes of data gives min(27 - 4, 40 - 16) = 23. A data size below 4 gives a negative
            // span, which the next test drops.
            const qint64 span = qMin<qint64>(dataSize - 4, qint64(size) - 16);
            if (span > 0)
                out.plus.emplace_back(d + at + 16, qsizetype(span));
        }
        if (type == EmrEof)
            break;
        at += size;
    }
    return out;
}

// The stored value has the layout of a QRgb, alpha in the top byte. fromRgba keeps that alpha,
// where the QColor constructor taking a QRgb would make the colour opaque.
QColor argb(quint32 v)
{
    return QColor::fromRgba(QRgb(v));
}

// need() counts the range from kClear to kDrawString as drawing, so the numeric order matters as
// well as the values.
enum PlusRecord : quint16 {
    kHeader = 0x4001,
    kObject = 0x4008,
    kClear = 0x4009,
    kFillRects = 0x400A,
    kDrawRects = 0x400B,
    kFillPolygon = 0x400C,
    kDrawLines = 0x400D,
    kFillEllipse = 0x400E,
    kDrawEllipse = 0x400F,
    kFillPie = 0x4010,
    kDrawPie = 0x4011,
    kDrawArc = 0x4012,
    kFillPath = 0x4014,
    kDrawPath = 0x4015,
    kFillClosedCurve = 0x4016,
    kDrawClosedCurve = 0x4017,
    kDrawCurve = 0x4018,
    kDrawBeziers = 0x4019,
    kDrawImage = 0x401A,
    kDrawImagePoints = 0x401B,
    kDrawString = 0x401C,
    kSave = 0x4025,
    kRestore = 0x4026,
    kBeginContainer = 0x4027,
    kBeginContainerNoParams = 0x4028,
    kEndContainer = 0x4029,
    kSetWorldTransform = 0x402A,
    kResetWorldTransform = 0x402B,
    kMultiplyWorldTransform = 0x402C,
    kTranslateWorldTransform = 0x402D,
    kScaleWorldTransform = 0x402E,
    kRotateWorldTransform = 0x402F,
    kSetPageTransform = 0x4030,
    kResetClip = 0x4031,
    kSetClipRect = 0x4032,
    kSetClipPath = 0x4033,
    kStrokeFillPath = 0x4037,
};

// Record flags.
constexpr quint16 kSolid = 0x8000;      // the brush is a colour, not an object
// rect() looks at this flag alone; points() looks at it only when kRelative is not set.
constexpr quint16 kCompressed = 0x4000; // points and rectangles as 16-bit integers
// Tested by transformRecord() for the records that multiply; setting the world transform ignores
// it.
constexpr quint16 kAppend = 0x2000;     // transforms multiply after the world transform
// The same bit as kAppend: which meaning holds depends on the record type that carries the flags.
constexpr quint16 kClosed = 0x2000;     // DrawLines: back to the first point
// points() tests this flag before kCompressed, so it wins when both are set.
constexpr quint16 kRelative = 0x0800;   // points relative to the one before

// Bounds on what crafted records can ask of Qt. A record may set any
// transform and any size; Qt's glyph cache, its stroker and its image
// decoders were not made for sizes no picture has (a font of 100 units
// drawn 7,000 pixels wide and one pixel high crashed Qt's glyph loading).
// Past these the element is not drawn, the rest of the picture is.
//   - Text: the em in device pixels, across and down, at most
//     kMaxGlyphPixels, and neither more than kMaxGlyphStretch times the
//     other (no font is drawn stretched further than that).
//   - Pens: at most MetafileCanvas::kMostPenPixels wide in device pixels,
//     narrowed to that.
//   - Points: at most kMaxPoints in one record or path.
//   - Bitmaps: at most kMaxBitmapPixels (64 MiB of ARGB), also the
//     compressed ones, whose header is read before they are decoded.
constexpr double kMaxGlyphPixels = 2048;
constexpr double kMaxGlyphStretch = 16;
// 1,048,576. drawRegionFills() holds the count of a region's rectangles to the same bound.
constexpr quint32 kMaxPoints = 1u << 20;
constexpr qint64 kMaxBitmapPixels = qint64(1) << 24;

// The defaults are what drawString() uses when the slot named holds no font: 12 points (unit 3 in
// unitFactor()), plain, with an empty family name.
struct PlusFont
{
    double emSize = 12;
    int unit = 3;
    // Bits, as drawString() tests them: 1 bold, 2 italic, 4 underlined, 8 struck out.
    int style = 0;
    QString family;
};

struct PlusFormat
{
    // Only bit 0x1000 is used: it turns word wrapping off in drawString().
    quint32 flags = 0;
    int align = 0;     // 0 near, 1 centre, 2 far
    int lineAlign = 0;
};

// One slot of the object table. kind tells which member was filled in; the others keep their
// defaults, so a user of a slot has to compare kind before reading a member.
struct PlusObject
{
    enum Kind { Brush, Pen, Path, Font, Format, Image, Other } kind = Other;
    QBrush brush;
    QImage image;
    QPen pen;
    QPainterPath path;
    PlusFont font;
    PlusFormat format;
};

// What a save puts aside and a restore brings back as a whole. A field added here is saved and
// restored with it, but one that the painter mirrors, like clip, also has to be handed to the
// painter again after a restore.
struct PlusState
{
    QTransform world;
    // In the picture's pixels, already mapped when it was set, so that a later change of the world
    // or page transform does not move it. No value means no clipping, which differs from an empty
    // path.
    std::optional<QPainterPath> clip;
    // A unit number of unitFactor(); 1 is one of those with a factor of 1.
    int pageUnit = 1;
    double pageScale = 1.0;
};

// Plays EMF+ records onto an image it does not own. Slots, saved states and transforms live on
// between calls of play(), because an object made in one EMF comment may be used in a later one:
// one player has to see the comments of a file in order. The painter is open from the constructor
// to the destructor, so the image must outlive the player and is finished only once the player is
// gone.
class PlusPlayer
{
public:
    // hmmPerPixel: the reference device's pixel in hundredths of a
    // millimetre (across, down).
    PlusPlayer(QImage *image, QRectF frame, QSizeF hmmPerPixel)
        : m_image(image), m_frame(frame), m_hmmPerPixel(hmmPerPixel), m_painter(image)
    {
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.setRenderHint(QPainter::TextAntialiasing);
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    // May be called again with the next span; the state carries over.
    void play(const uchar *data, qsizetype size);
    // Counts the elements handed to the painter, also those that a clip hides or that fall outside
    // the picture. renderEmfPlus() takes 0 as a failure.
    int drawn() const { return m_drawn; }

private:
    void record(quint16 type, quint16 flags, Reader &r);
    void object(quint16 flags, Reader &r);
    bool readBrush(Reader &r, QBrush *brush);
    bool readPath(Reader &r, QPainterPath *path);
    static QImage readImage(Reader &r);
    void drawImage(quint16 type, quint16 flags, Reader &r);
    double unitFactor(int unit) const;
    QTransform pageAndDevice() const;
    // QTransform products apply the left factor first: world coordinates to page units, then those
    // to the picture's pixels.
    QTransform full() const { return m_state.world * pageAndDevice(); }
    void applyClip();
    void combineClip(const QPainterPath &logical, int mode);
    QBrush brushFor(quint16 flags, quint32 id) const;
    QPen penFor(quint32 id) const;
    QPolygonF points(Reader &r, quint32 count, quint16 flags);
    QRectF rect(Reader &r, quint16 flags);
    void fill(const QPainterPath &path, const QBrush &brush);
    void stroke(const QPainterPath &path, const QPen &pen);
    void transformRecord(quint16 type, quint16 flags, Reader &r);
    void drawString(quint16 flags, Reader &r);

    QImage *m_image;
    // Must not be empty, since pageAndDevice() divides by its width and height; renderEmfPlus()
    // sees to that.
    QRectF m_frame; // in hundredths of a millimetre
    QSizeF m_hmmPerPixel;
    QPainter m_painter;
    double m_dpiY = 96; // the EMF+ header's, for points, inches and millimetres
    PlusState m_state;
    // By the index the file gave the save, not by order of saving. The ordering of the map is used
    // when a restore discards the higher indices.
    std::map<quint32, PlusState> m_saved;
    // Keyed by the low byte of a record's flags or id, hence at most 256 slots.
    std::map<int, PlusObject> m_objects;
    std::map<int, QByteArray> m_parts; // objects that come in several records
    int m_drawn = 0;
};

// No branch gives 0, as m_dpiY is positive; other code divides by the result. At 96 dots an inch a
// point is 96 / 72 = 1.33 pixels and a millimetre 96 / 25.4 = 3.78.
double PlusPlayer::unitFactor(int unit) const
{
    // Device pixels a unit, at the reference device's resolution.
    switch (unit) {
    case 3: return m_dpiY / 72.0;   // point
    case 4: return m_dpiY;          // inch
    case 5: return m_dpiY / 300.0;  // document
    case 6: return m_dpiY / 25.4;   // millimetre
    default: return 1.0;            // world, display, pixel
    }
}

// An example across, with a page factor of 1, a device pixel of 25 hundredths of a millimetre, a
// frame from 1000 that is 5000 wide, and a picture 400 pixels wide: x = 100 becomes 2500, less the
// frame's left 1500, times 400 / 5000 gives pixel 120.
QTransform PlusPlayer::pageAndDevice() const
{
    const double page = m_state.pageScale * unitFactor(m_state.pageUnit);
    // Device pixels to hundredths of a millimetre, then the frame onto the
    // picture. EMF+ coordinates are the reference device's pixels (of the
    // EMF header), whatever resolution the EMF+ header gives for units.
    QTransform t = QTransform::fromScale(page * m_hmmPerPixel.width(), page * m_hmmPerPixel.height());
    t *= QTransform::fromTranslate(-m_frame.left(), -m_frame.top());
    t *= QTransform::fromScale(m_image->width() / m_frame.width(), m_image->height() / m_frame.height());
    return t;
}

// To be called after each change of m_state.clip, since the painter holds a clip of its own that
// does not follow the state.
void PlusPlayer::applyClip()
{
    MetafileCanvas::applyClip(m_painter, m_state.clip);
}

// Maps the new area to the picture's pixels with the transforms in force now, joins it with the
// clip so far by mode, and hands the result to the painter. The modes are 0 replace, 1 intersect,
// 2 unite, 3 exclusive or, 4 take the new area out of the old, 5 take the old out of the new; any
// other leaves the clip as it was.
void PlusPlayer::combineClip(const QPainterPath &logical, int mode)
{
    const QPainterPath area = full().map(logical);
    const QPainterPath current = MetafileCanvas::clipOrWhole(m_state.clip, m_image->size());
    switch (mode) {
    case 0: m_state.clip = area; break;
    case 1: m_state.clip = current.intersected(area); break;
    // Without a clip nothing can be added, so it stays unset instead of shrinking to the new area.
    case 2: m_state.clip = m_state.clip ? current.united(area) : std::optional<QPainterPath>(); break;
    case 3: m_state.clip = current.united(area).subtracted(current.intersected(area)); break;
    case 4: m_state.clip = current.subtracted(area); break;
    case 5: m_state.clip = area.subtracted(current); break;
    default: break;
    }
    applyClip();
}

// id is a colour when flags has kSolid, otherwise the slot number in its low byte. A slot that is
// empty or holds another kind gives black, so the shape is still drawn.
QBrush PlusPlayer::brushFor(quint16 flags, quint32 id) const
{
    if (flags & kSolid)
        return QBrush(argb(id));
    const auto it = m_objects.find(int(id & 0xFF));
    if (it != m_objects.end() && it->second.kind == PlusObject::Brush)
        return it->second.brush;
    return QBrush(Qt::black);
}

// Callers pass either a record's flags or an id read from its data; the low byte is the slot in
// both. Without a pen there, a black line of width 0 is used.
QPen PlusPlayer::penFor(quint32 id) const
{
    const auto it = m_objects.find(int(id & 0xFF));
    if (it != m_objects.end() && it->second.kind == PlusObject::Pen)
        return it->second.pen;
    return QPen(Qt::black, 0);
}

// Reads count points in one of three codings. An empty result stands for failure as well as for no
// points, so callers test the size of what they get rather than an error.
QPolygonF PlusPlayer::points(Reader &r, quint32 count, quint16 flags)
{
    QPolygonF out;
    if (count == 0 || count > quint32(r.left()) || count > kMaxPoints)
        return out; // every point takes at least a byte
    // Reached only after count was checked against the bytes left and kMaxPoints, so the memory
    // asked for stays within what the record can account for.
    out.reserve(int(count));
    // The first relative point counts from the origin.
    QPointF last(0, 0);
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        if (flags & kRelative) {
            // Each coordinate in 7 bits, or 15 when the first byte's top bit is set.
            auto coordinate = [&r]() -> double {
                // Both widths are two's complement. 0x05 is 5, and 0x7F has bit 0x40 set, so it is
                // 127 - 128 = -1. The pair 0x81 0x02 is 0x0102 = 258, and 0xFF 0xFF is 0x7FFF,
                // which less 0x8000 is -1.
                const quint8 b = r.u8();
                if (b & 0x80) {
                    const int v = ((b & 0x7F) << 8) | r.u8();
                    return (v & 0x4000) ? v - 0x8000 : v;
                }
                return (b & 0x40) ? int(b) - 0x80 : int(b);
            };
            const double dx = coordinate();
            const double dy = coordinate();
            last += QPointF(dx, dy);
            out << last;
        } else if (flags & kCompressed) {
            const double x = r.i16();
            const double y = r.i16();
            out << QPointF(x, y);
        } else {
            const double x = r.f32();
            const double y = r.f32();
            out << QPointF(x, y);
        }
    }
    // Points read past the end would be made of zeros, so a list cut short is dropped as a whole.
    if (!r.ok())
        out.clear();
    return out;
}

// Takes 8 bytes when compressed, otherwise 16. A short reader yields zeros, not an error, so
// callers check ok() before they use the rectangle. Reading into separate variables fixes the
// order x, y, width, height, which constructor arguments would leave open.
QRectF PlusPlayer::rect(Reader &r, quint16 flags)
{
    if (flags & kCompressed) {
        const double x = r.i16();
        const double y = r.i16();
        const double w = r.i16();
        const double h = r.i16();
        return QRectF(x, y, w, h);
    }
    const double x = r.f32();
    const double y = r.f32();
    const double w = r.f32();
    const double h = r.f32();
    return QRectF(x, y, w, h);
}

// path is in world coordinates. The transform is set anew for each element because records change
// it in between, and kClear and drawImage() leave another one in the painter.
void PlusPlayer::fill(const QPainterPath &path, const QBrush &brush)
{
    ++m_drawn;
    m_painter.setTransform(full());
    m_painter.fillPath(path, brush);
}

// As fill(), with the pen's width held to the limit for the transform it is drawn through.
void PlusPlayer::stroke(const QPainterPath &path, const QPen &pen)
{
    const QTransform transform = full();
    ++m_drawn;
    m_painter.setTransform(transform);
    m_painter.strokePath(path, MetafileCanvas::boundedPen(pen, transform));
}

// Reads a brush object, or the brush at the end of a pen object. False means the data was short or
// inconsistent; the callers then drop what they were building, and *brush may have been changed by
// that time.
bool PlusPlayer::readBrush(Reader &r, QBrush *brush)
{
    r.u32(); // version
    const quint32 type = r.u32();
    switch (type) {
    case EmfPlusBrushSolidColor:
        *brush = QBrush(argb(r.u32()));
        break;
    case EmfPlusBrushHatchFill: {
        // Styles 0 to 5 index this table; any other number becomes a dense dot pattern. The back
        // colour is read only to keep the place in the record, so the gaps of the hatch are left
        // unpainted.
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern, Qt::BDiagPattern,
                                                 Qt::CrossPattern, Qt::DiagCrossPattern};
        const quint32 style = r.u32();
        const QColor fore = argb(r.u32());
        r.u32(); // back colour
        *brush = QBrush(fore, style < 6 ? hatches[style] : Qt::Dense4Pattern);
        break;
    }
    case EmfPlusBrushPathGradient: {
        // Path gradient: drawn as a radial gradient from the centre colour
        // to the first surrounding colour over the boundary.
        const quint32 dataFlags = r.u32();
        r.i32(); // wrap mode
        const QColor centre = argb(r.u32());
        const double cx = r.f32();
        const double cy = r.f32();
        const quint32 surrounding = r.u32();
        // Each colour takes 4 bytes, so with 40 bytes left a count above 10 cannot be true and is
        // refused before the loop.
        if (surrounding > quint32(r.left() / 4))
            return false;
        QColor outer = centre;
        for (quint32 i = 0; i < surrounding; ++i) {
            const QColor c = argb(r.u32());
            if (i == 0)
                outer = c;
        }
        QRectF bounds;
        // The flag tells the boundary's form: a path with its size in bytes ahead, or a plain list
        // of points as floats.
        if (dataFlags & 0x01) {
            const qint32 pathSize = r.i32();
            QPainterPath boundary;
            // The path gets a reader of its own, confined to its stated size and to what is left;
            // a negative size counts as none. r itself is not moved past the path, which is
            // harmless as nothing after it is read.
            Reader inner(r.here(), qMin<qsizetype>(qMax(pathSize, 0), r.left()));
            if (readPath(inner, &boundary))
                bounds = boundary.boundingRect();
        } else {
            const quint32 count = r.u32();
            bounds = points(r, count, 0).boundingRect();
        }
        // Half the longer side: bounds of 200 by 100 give a radius of 100. Without a usable
        // boundary the bounds are empty and the brush falls back to the plain centre colour.
        const double radius = qMax(bounds.width(), bounds.height()) / 2.0;
        if (!(radius > 0)) {
            *brush = QBrush(centre);
            break;
        }
        QRadialGradient gradient(QPointF(cx, cy), radius);
        gradient.setColorAt(0, centre);
        gradient.setColorAt(1, outer);
        *brush = QBrush(gradient);
        break;
    }
    case EmfPlusBrushLinearGradient: {
        const quint32 dataFlags = r.u32();
        r.i32(); // wrap mode
        const QRectF area = rect(r, 0);
        const QColor start = argb(r.u32());
        const QColor end = argb(r.u32());
        // Two words that are stepped over so that the matrix, when present, is read from the right
        // place.
        r.u32();
        r.u32();
        // Runs from left to right along the top edge. Any other direction comes from the matrix
        // that follows when bit 0x02 is set.
        QLinearGradient gradient(area.topLeft(), area.topRight());
        gradient.setColorAt(0, start);
        gradient.setColorAt(1, end);
        *brush = QBrush(gradient);
        if (dataFlags & 0x02) {
            const double m11 = r.f32(), m12 = r.f32(), m21 = r.f32(), m22 = r.f32(), dx = r.f32(), dy = r.f32();
            brush->setTransform(QTransform(m11, m12, m21, m22, dx, dy));
        }
        break;
    }
    default:
        *brush = QBrush(Qt::gray); // textures: a stand-in
        break;
    }
    return r.ok();
}

// Reads a path object: points first, then a type byte for each of them. *path is assigned at the
// very end, so on false it is unchanged. A count of 0 is accepted and gives an empty path.
bool PlusPlayer::readPath(Reader &r, QPainterPath *path)
{
    r.u32(); // version
    const quint32 count = r.u32();
    const quint32 pathFlags = r.u32();
    // The mask lets through just the two flags that say how points are coded; the other path flags
    // have meanings of their own.
    const QPolygonF pts = points(r, count, quint16(pathFlags & (kCompressed | kRelative)));
    // points() answers trouble with an empty list, which shows here as a size other than count.
    if (pts.size() != qsizetype(count))
        return false;
    std::vector<quint8> types;
    types.reserve(count);
    if (pathFlags & 0x1000) {
        // Run-length coded types: a count in the low 6 bits, then the type.
        while (types.size() < count && r.ok()) {
            // The bytes 0x03 0x01 stand for three points of type 1. A run of 0 adds nothing but
            // uses up two bytes, so the loop still ends when the reader runs short.
            const int run = r.u8() & 0x3F;
            const quint8 type = r.u8();
            for (int i = 0; i < run && types.size() < count; ++i)
                types.push_back(type);
        }
    } else {
        for (quint32 i = 0; i < count && r.ok(); ++i)
            types.push_back(r.u8());
    }
    if (!r.ok() || types.size() != count)
        return false;
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    for (quint32 i = 0; i < count; ++i) {
        // The low three bits are the kind: 0 starts a figure, 3 is a Bézier point, others are
        // drawn as lines. Bit 0x80 closes the figure after the point.
        const int kind = types[i] & 0x07;
        // The first point starts the path whatever its kind says (the
        // path's element count cannot tell: setting the fill rule already
        // gave it a move to the origin, which a line would start from).
        if (kind == 0 || i == 0) {
            p.moveTo(pts[i]);
        } else if (kind == 3 && i + 2 < count) {
            p.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
            // Together with the loop's own step this passes the three points just used. It also
            // makes the test for closing below look at the curve's last point: for the types 0, 3,
            // 3, 0x83 the curve takes points 1 to 3, i becomes 3 and the figure closes.
            i += 2;
        } else {
            // Also reached by a Bézier point with fewer than two points after it.
            p.lineTo(pts[i]);
        }
        if (types[i] & 0x80)
            p.closeSubpath();
    }
    *path = p;
    return true;
}

// An EMF+ image: a bitmap as pixels (the common 24- and 32-bit formats,
// and 1-, 4- and 8-bit ones with their palette) or compressed (PNG, JPEG,
// GIF, BMP: what Qt reads); metafiles inside metafiles are not drawn.
QImage PlusPlayer::readImage(Reader &r)
{
    r.u32(); // version
    // Only type 1, a bitmap, goes on; a null image makes object() leave the slot as it was.
    if (r.u32() != 1)
        return {};
    const qint32 width = r.i32();
    const qint32 height = r.i32();
    const qint32 stride = r.i32();
    const quint32 format = r.u32();
    const quint32 kind = r.u32();
    if (!r.ok())
        return {};
    // Compressed data: the size is taken from the picture's own header, and the width, height,
    // stride and format read above go unused. The data runs to the end of the object.
    if (kind == 1) {
        QByteArray data = r.bytes(r.left());
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        // Asked before read(), so that a picture that is too large, or does not tell its size, is
        // turned down without being decoded.
        const QSize size = reader.size();
        if (!size.isValid() || qint64(size.width()) * size.height() > kMaxBitmapPixels)
            return {};
        // The limit is in MiB: 2^24 pixels of 4 bytes over 2^20 gives 64.
        reader.setAllocationLimit(int(kMaxBitmapPixels * 4 / (1024 * 1024)));
        return reader.read();
    }
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxBitmapPixels || stride == 0)
        return {};
    QList<QRgb> palette;
    if (format & 0x00010000) { // indexed: a palette first
        r.u32(); // palette flags
        const quint32 count = r.u32();
        if (count > 256 || count > quint32(r.left() / 4))
            return {};
        for (quint32 i = 0; i < count; ++i)
            palette << r.u32();
    }
    // The format's second byte is the number of bits a pixel: 0x00021808 holds 0x18, which is 24.
    const int bits = int((format >> 8) & 0xFF);
    const qint64 rowBytes = std::abs(qint64(stride));
    // The loops below index the rows directly, without the reader's checks, so both conditions are
    // needed: a row must hold width pixels and the data must hold all rows. Ten pixels of 24 bits
    // are 240 bits, so the stride has to be at least 30 bytes.
    if (qint64(width) * bits > rowBytes * 8 || rowBytes * height > r.left())
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const uchar *rows = r.here();
    for (int y = 0; y < height; ++y) {
        // A negative stride keeps the rows bottom up.
        const uchar *row = rows + (stride > 0 ? qint64(y) : qint64(height - 1 - y)) * rowBytes;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (format) {
            case 0x0026200A: // 32 bits with alpha
            case 0x000E200B: // 32 bits, alpha premultiplied (drawn as if not)
                line[x] = qFromLittleEndian<quint32>(row + qint64(x) * 4);
                break;
            case 0x00022009: // 32 bits without alpha
                line[x] = qFromLittleEndian<quint32>(row + qint64(x) * 4) | 0xFF000000u;
                break;
            case 0x00021808: { // 24 bits: blue, green, red
                const uchar *px = row + qint64(x) * 3;
                line[x] = qRgb(px[2], px[1], px[0]);
                break;
            }
            default: {
                // Formats that are neither listed above nor indexed with a palette end here, at
                // the first pixel, with a null image.
                if (palette.isEmpty() || (bits != 1 && bits != 4 && bits != 8))
                    return {};
                // The leftmost pixel sits in the highest bits. With 4 bits there are 2 pixels a
                // byte: the byte 0xA3 gives 10 for x = 0 (shifted by 4) and 3 for x = 1 (shifted
                // by 0).
                const int perByte = 8 / bits;
                const int v = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1 << bits) - 1);
                // The file may use an index its palette does not have; such pixels become opaque
                // black.
                line[x] = v < palette.size() ? palette[v] : 0xFF000000u;
                break;
            }
            }
        }
    }
    return image;
}

// Draws the image in the slot named by the low byte of flags. Both record types are brought to the
// same form, three corners of a parallelogram, so that turned and sheared images take the same
// path as upright ones.
void PlusPlayer::drawImage(quint16 type, quint16 flags, Reader &r)
{
    const auto it = m_objects.find(flags & 0xFF);
    r.u32(); // image attributes
    r.i32(); // source unit: pixels
    const QRectF source = rect(r, 0);
    QPolygonF target;
    if (type == kDrawImage) {
        const QRectF dest = rect(r, flags);
        target << dest.topLeft() << dest.topRight() << dest.bottomLeft();
    } else {
        target = points(r, r.u32(), flags);
    }
    // Slot and target are checked together once the record is read; three corners are required
    // because the code below uses indices 0 to 2.
    if (!r.ok() || target.size() != 3 || it == m_objects.end() || it->second.kind != PlusObject::Image)
        return;
    const QImage &image = it->second.image;
    // An empty source means the whole image. from therefore has a width and height above 0, which
    // the divisions below rely on.
    const QRectF from = source.isEmpty() ? QRectF(image.rect()) : source;
    // The source rectangle onto the parallelogram of the upper left, upper
    // right and lower left corners.
    const QPointF ux = (target[1] - target[0]) / from.width();
    const QPointF uy = (target[2] - target[0]) / from.height();
    QTransform place(ux.x(), ux.y(), uy.x(), uy.y(), target[0].x(), target[0].y());
    // With a source of 100 by 50 at (10, 0) and corners (0, 0), (200, 0), (0, 100), a source pixel
    // is 2 units each way: (60, 25) is first moved to (50, 25) and then lands at (100, 50).
    place = QTransform::fromTranslate(-from.x(), -from.y()) * place;
    ++m_drawn;
    m_painter.setTransform(place * full());
    // Source and target are the same rectangle, since the transform does the whole placing.
    m_painter.drawImage(from, image, from);
}

// Decodes an object and puts it in its slot, replacing what was there. It is built in a local and
// stored by the last line, so an object that cannot be read leaves the slot's former content in
// use.
void PlusPlayer::object(quint16 flags, Reader &r)
{
    // Flags of 0x0501 mean slot 1 and type 5.
    const int id = flags & 0xFF;
    const int type = (flags >> 8) & 0x7F; // an EmfPlusObjectType
    QByteArray data;
    if (flags & 0x8000) {
        // Continued: the whole object's size, then this part of it.
        const quint32 total = r.u32();
        // Parts are gathered by slot number until the stated total is reached; until then the slot
        // in m_objects keeps what it had.
        QByteArray &parts = m_parts[id];
        parts += r.bytes(r.left());
        if (qint64(parts.size()) < qint64(total) || total == 0)
            return;
        // Bytes beyond the total are cut off. The copy has to be taken before the erase, as parts
        // refers to the map's element.
        data = parts.left(qsizetype(total));
        m_parts.erase(id);
    } else {
        data = r.bytes(r.left());
    }
    Reader o(reinterpret_cast<const uchar *>(data.constData()), data.size());
    PlusObject object;
    switch (type) {
    case EmfPlusObjectBrush:
        object.kind = PlusObject::Brush;
        if (!readBrush(o, &object.brush))
            return;
        break;
    case EmfPlusObjectPen: {
        object.kind = PlusObject::Pen;
        o.u32(); // version
        o.u32(); // type
        const quint32 penFlags = o.u32();
        const int unit = int(o.u32());
        const double width = o.f32();
        QPen pen;
        // Converts the width to world units under the page transform in force now, not the one at
        // drawing time. With 96 dots an inch and pixels as page unit, 1.5 points become 1.5 * 96 /
        // 72 = 2 units. Unit 0 is world units already.
        const double scale = unit == 0 ? 1.0 : unitFactor(unit) / (m_state.pageScale * unitFactor(m_state.pageUnit));
        pen.setWidthF(width * scale);
        // A width of 0, which is also what f32() gives for NaN, makes a line whose thickness the
        // transform does not scale.
        if (!(width > 0))
            pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        // From here on each flag bit announces an optional field, stored in the order of the bits.
        // Fields that are not used must still be stepped over, or the brush at the end would be
        // read from the wrong place. This one is a matrix of six floats.
        if (penFlags & 0x01)
            o.skip(24);
        // A QPen has one cap style for both ends. The value under this bit sets it; the one under
        // 0x04 is just stepped over.
        if (penFlags & 0x02) {
            const qint32 cap = o.i32();
            pen.setCapStyle(cap == 1 ? Qt::SquareCap : cap == 2 ? Qt::RoundCap : Qt::FlatCap);
        }
        if (penFlags & 0x04)
            o.i32();
        if (penFlags & 0x08) {
            const quint32 join = o.u32();
            pen.setJoinStyle(join == 1 ? Qt::BevelJoin : join == 2 ? Qt::RoundJoin : Qt::MiterJoin);
        }
        if (penFlags & 0x10)
            pen.setMiterLimit(o.f32());
        // Values other than 1 to 4 leave the line solid, unless a dash pattern follows below.
        if (penFlags & 0x20) {
            switch (o.i32()) {
            case 1: pen.setStyle(Qt::DashLine); break;
            case 2: pen.setStyle(Qt::DotLine); break;
            case 3: pen.setStyle(Qt::DashDotLine); break;
            case 4: pen.setStyle(Qt::DashDotDotLine); break;
            default: break;
            }
        }
        if (penFlags & 0x40)
            o.f32();
        if (penFlags & 0x80)
            pen.setDashOffset(o.f32());
        if (penFlags & 0x100) {
            const quint32 n = o.u32();
            if (n > quint32(o.left() / 4))
                return;
            QList<qreal> dashes;
            // Zero, negative and non-finite lengths become 0.01, so that the pattern always moves
            // forward.
            for (quint32 i = 0; i < n; ++i)
                dashes << qMax(0.01, double(o.f32()));
            // QPen wants dashes and gaps in pairs; with an odd count the style set before stays.
            if (dashes.size() >= 2 && dashes.size() % 2 == 0)
                pen.setDashPattern(dashes);
        }
        if (penFlags & 0x200)
            o.i32();
        if (penFlags & 0x400) {
            const quint32 n = o.u32();
            // Multiplied in 64 bits: a count of 0x40000001 would wrap to 4 bytes in 32, while here
            // the skip fails and the pen is dropped.
            o.skip(qint64(n) * 4);
        }
        // The length comes from the file and may be negative, which skip() treats as a short read.
        if (penFlags & 0x800)
            o.skip(o.i32());
        if (penFlags & 0x1000)
            o.skip(o.i32());
        QBrush brush(Qt::black);
        // ok() is checked here for the whole series of optional fields above; the brush is the
        // pen's last part.
        if (!o.ok() || !readBrush(o, &brush))
            return;
        pen.setBrush(brush);
        object.pen = pen;
        break;
    }
    case EmfPlusObjectPath:
        object.kind = PlusObject::Path;
        if (!readPath(o, &object.path))
            return;
        break;
    case EmfPlusObjectFont: {
        object.kind = PlusObject::Font;
        o.u32(); // version
        object.font.emSize = o.f32();
        object.font.unit = int(o.u32());
        object.font.style = o.i32();
        o.u32();
        const quint32 length = o.u32();
        // The length counts UTF-16 units, two bytes each. A name beyond 256 units is cut, which
        // upsets nothing as it is the last field read.
        const QByteArray name = o.bytes(qint64(qMin<quint32>(length, 256)) * 2);
        if (!o.ok())
            return;
        object.font.family = QString::fromUtf16(reinterpret_cast<const char16_t *>(name.constData()), name.size() / 2);
        break;
    }
    case EmfPlusObjectImage:
        object.kind = PlusObject::Image;
        object.image = readImage(o);
        if (object.image.isNull())
            return;
        break;
    case EmfPlusObjectStringFormat:
        object.kind = PlusObject::Format;
        o.u32(); // version
        object.format.flags = o.u32();
        o.u32(); // language
        object.format.align = int(o.u32());
        object.format.lineAlign = int(o.u32());
        if (!o.ok())
            return;
        break;
    default:
        // Stored all the same, so that a record naming this slot does not find the object that was
        // there before.
        object.kind = PlusObject::Other; // images, regions, image attributes
        break;
    }
    m_objects[id] = object;
}

// Changes the world transform. Setting replaces it at once; the others build m and multiply it in
// at the end. For a world that moves by 10 and a scaling by 2, x = 5 becomes 20 when the scaling
// is put before (5 to 10 to 20), and 30 when it is appended (5 to 15 to 30). A short record
// changes nothing.
void PlusPlayer::transformRecord(quint16 type, quint16 flags, Reader &r)
{
    QTransform m;
    switch (type) {
    case kSetWorldTransform:
    case kMultiplyWorldTransform: {
        // Separate declarators are evaluated from left to right, which keeps the file's order;
        // calls written as constructor arguments could run in any order.
        const double m11 = r.f32(), m12 = r.f32(), m21 = r.f32(), m22 = r.f32(), dx = r.f32(), dy = r.f32();
        m = QTransform(m11, m12, m21, m22, dx, dy);
        if (!r.ok())
            return;
        if (type == kSetWorldTransform) {
            m_state.world = m;
            return;
        }
        break;
    }
    case kTranslateWorldTransform: {
        const double dx = r.f32();
        const double dy = r.f32();
        m = QTransform::fromTranslate(dx, dy);
        break;
    }
    case kScaleWorldTransform: {
        const double sx = r.f32();
        const double sy = r.f32();
        m = QTransform::fromScale(sx, sy);
        break;
    }
    case kRotateWorldTransform:
        m.rotate(r.f32());
        break;
    default:
        return;
    }
    // Checked before the product, since the zeros of a short read would, for a scaling, collapse
    // the world transform.
    if (!r.ok())
        return;
    // Appended: after the world transform; else before it.
    m_state.world = (flags & kAppend) ? m_state.world * m : m * m_state.world;
}

// Draws text with the font in the slot of flags, a brush and an optional format. The font size is
// brought to world units, checked in device pixels and handed to Qt as a point size; the transform
// does the scaling. Missing font or format objects give defaults instead of dropping the text.
void PlusPlayer::drawString(quint16 flags, Reader &r)
{
    const quint32 brushId = r.u32();
    const quint32 formatId = r.u32();
    const quint32 length = r.u32();
    const QRectF layout = rect(r, 0);
    // At most 32,768 UTF-16 units are taken; longer text is cut there.
    const QByteArray chars = r.bytes(qint64(qMin<quint32>(length, 32768)) * 2);
    if (!r.ok() || chars.isEmpty())
        return;
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(chars.constData()), chars.size() / 2);
    const auto fontIt = m_objects.find(flags & 0xFF);
    PlusFont described;
    if (fontIt != m_objects.end() && fontIt->second.kind == PlusObject::Font)
        described = fontIt->second.font;
    PlusFormat format;
    // The id 0xFFFFFFFF means no format. It needs the test of its own below, as its low byte would
    // otherwise pick slot 255.
    const auto formatIt = m_objects.find(int(formatId & 0xFF));
    if (formatId != 0xFFFFFFFFu && formatIt != m_objects.end() && formatIt->second.kind == PlusObject::Format)
        format = formatIt->second.format;

    // The em in world units: a font in world units as it is, others through
    // the device's pixels and the page transform.
    const double em = described.unit == 0 ? described.emSize
                                     : described.emSize * unitFactor(described.unit)
            / (m_state.pageScale * unitFactor(m_state.pageUnit));
    if (!(em > 0))
        return;
    // The scales turn the em into device pixels across and down, which is what the glyph limits
    // are stated in.
    const QSizeF scales = MetafileCanvas::axisScales(full());
    const double emAcross = em * scales.width();
    const double emDown = em * scales.height();
    // Written as the negation of what is allowed, so that a NaN is refused too. An em of 1200
    // pixels across and 60 down is within both sizes but stretched 20 times, above the 16 allowed,
    // and is not drawn.
    if (!(emAcross >= 0.01 && emDown >= 0.01 && emAcross <= kMaxGlyphPixels && emDown <= kMaxGlyphPixels)
        || emAcross > emDown * kMaxGlyphStretch || emDown > emAcross * kMaxGlyphStretch)
        return;
    QFont font(MetafileFontFamily(described.family));
    // The picture counts 72 points an inch, so a point size is a size in
    // the painter's units, fractions kept.
    font.setPointSizeF(em);
    font.setBold(described.style & 1);
    font.setItalic(described.style & 2);
    font.setUnderline(described.style & 4);
    font.setStrikeOut(described.style & 8);
    font.setHintingPreference(QFont::PreferNoHinting);

    ++m_drawn;
    m_painter.setTransform(full());
    m_painter.setFont(font);
    // Text is painted with the pen, so the brush is wrapped in one; a gradient brush then colours
    // the letters as well.
    m_painter.setPen(QPen(brushFor(flags, brushId), 0));
    Qt::Alignment align = format.align == 1 ? Qt::AlignHCenter : format.align == 2 ? Qt::AlignRight : Qt::AlignLeft;
    align |= format.lineAlign == 1 ? Qt::AlignVCenter : format.lineAlign == 2 ? Qt::AlignBottom : Qt::AlignTop;
    QRectF box = layout;
    // Measured for the image, whose resolution differs from a screen's, so that the sizes agree
    // with what the painter draws.
    const QFontMetricsF metrics(font, m_image);
    if (box.width() <= 0 || box.height() <= 0) {
        // No layout rectangle: the text hangs from the point, as aligned.
        const QSizeF size = metrics.size(0, text);
        double x = layout.x();
        double y = layout.y();
        if (format.align == 1)
            x -= size.width() / 2;
        else if (format.align == 2)
            x -= size.width();
        if (format.lineAlign == 1)
            y -= size.height() / 2;
        else if (format.lineAlign == 2)
            y -= size.height();
        // With the point at (100, 50) and text of 40 by 10, centred across and aligned to the
        // bottom, the box starts at (80, 40).
        box = QRectF(QPointF(x, y), size);
    }
    const int wrap = (format.flags & 0x1000) ? 0 : int(Qt::TextWordWrap);
    m_painter.drawText(box, int(align) | wrap, text);
}

// Carries out one record. r covers just this record's data, so a case may leave bytes unread
// without upsetting the next record. Unknown types and records that are cut short are passed over,
// and the play goes on.
void PlusPlayer::record(quint16 type, quint16 flags, Reader &r)
{
    switch (type) {
    case kHeader: {
        r.u32(); // version
        r.u32(); // flags
        const quint32 dpiX = r.u32();
        const quint32 dpiY = r.u32();
        // The bounds keep m_dpiY above 0, as unitFactor() needs; a header outside them leaves the
        // resolution in force.
        if (r.ok() && dpiX > 0 && dpiY > 0 && dpiX < 100000 && dpiY < 100000)
            m_dpiY = dpiY;
        break;
    }
    case kObject: object(flags, r); break;
    case kClear: {
        const QColor colour = argb(r.u32());
        if (!r.ok())
            break;
        ++m_drawn;
        // The whole picture is filled, in pixels, whatever the world transform. The state is
        // untouched, and the next element sets the painter's transform again.
        m_painter.resetTransform();
        m_painter.fillRect(QRectF(QPointF(0, 0), QSizeF(m_image->size())), colour);
        break;
    }
    case kFillRects: {
        const QBrush brush = brushFor(flags, r.u32());
        const quint32 count = r.u32();
        // 8 bytes is the smaller of the two rectangle sizes. It bounds the loop for both; a count
        // too high for 16-byte rectangles shows in r.ok() while reading.
        if (!r.ok() || count > quint32(r.left() / 8))
            break;
        QPainterPath path;
        for (quint32 i = 0; i < count && r.ok(); ++i)
            path.addRect(rect(r, flags));
        if (r.ok())
            fill(path, brush);
        break;
    }
    case kDrawRects: {
        // Outline records carry no pen id in their data: the low byte of flags is the pen's slot.
        const quint32 count = r.u32();
        if (!r.ok() || count > quint32(r.left() / 8))
            break;
        QPainterPath path;
        for (quint32 i = 0; i < count && r.ok(); ++i)
            path.addRect(rect(r, flags));
        if (r.ok())
            stroke(path, penFor(flags));
        break;
    }
    case kFillEllipse:
    case kDrawEllipse: {
        // The filling variant has the brush id ahead of the rectangle, so it must be read first.
        const quint32 brushId = type == kFillEllipse ? r.u32() : 0;
        QPainterPath path;
        path.addEllipse(rect(r, flags));
        if (!r.ok())
            break;
        if (type == kFillEllipse)
            fill(path, brushFor(flags, brushId));
        else
            stroke(path, penFor(flags));
        break;
    }
    case kFillPie:
    case kDrawPie:
    case kDrawArc: {
        const quint32 brushId = type == kFillPie ? r.u32() : 0;
        const double start = r.f32();
        const double sweep = r.f32();
        const QRectF box = rect(r, flags);
        if (!r.ok())
            break;
        // Angles run clockwise from the x axis, as the picture's y points down.
        QPainterPath path;
        if (type != kDrawArc)
            path.moveTo(box.center());
        // Qt counts angles anticlockwise, hence the signs: a start of 0 and a sweep of 90 run from
        // the right of the ellipse down to its bottom.
        path.arcTo(box, -start, -sweep);
        if (type != kDrawArc)
            path.closeSubpath();
        if (type == kFillPie)
            fill(path, brushFor(flags, brushId));
        else if (type == kDrawArc) {
            // An arc needs a path of its own: arcTo() draws a line from the current position to
            // the arc's start, so that start has to be moved to first.
            QPainterPath arc;
            arc.arcMoveTo(box, -start);
            arc.arcTo(box, -start, -sweep);
            stroke(arc, penFor(flags));
        } else
            stroke(path, penFor(flags));
        break;
    }
    case kFillPolygon: {
        const QBrush brush = brushFor(flags, r.u32());
        const QPolygonF pts = points(r, r.u32(), flags);
        if (pts.isEmpty())
            break;
        QPainterPath path;
        path.addPolygon(pts);
        path.closeSubpath();
        fill(path, brush);
        break;
    }
    case kDrawLines:
    case kDrawBeziers: {
        const QPolygonF pts = points(r, r.u32(), flags);
        if (pts.isEmpty())
            break;
        QPainterPath path;
        path.moveTo(pts[0]);
        if (type == kDrawLines) {
            for (qsizetype i = 1; i < pts.size(); ++i)
                path.lineTo(pts[i]);
            if (flags & kClosed)
                path.closeSubpath();
        } else {
            // One starting point, then three for each curve: 7 points make two curves, and with 8
            // the last one is left over and ignored.
            for (qsizetype i = 1; i + 2 < pts.size(); i += 3)
                path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
        }
        stroke(path, penFor(flags));
        break;
    }
    case kFillClosedCurve:
    case kDrawClosedCurve:
    case kDrawCurve: {
        // Cardinal splines, each stretch as a Bézier whose handles reach a
        // third of the tension along the line between the neighbours.
        const quint32 brushId = type == kFillClosedCurve ? r.u32() : 0;
        const double tension = r.f32();
        // These two fields are read to get to the points; the curve is drawn through the whole
        // list.
        if (type == kDrawCurve) {
            r.u32(); // offset
            r.u32(); // segments
        }
        const QPolygonF pts = points(r, r.u32(), flags);
        if (pts.size() < 2)
            break;
        const bool closed = type != kDrawCurve;
        const qsizetype n = pts.size();
        // The neighbours beyond the ends: a closed curve wraps round, an open one repeats its end
        // point. For 4 points, at(-1) is point 3 when closed and point 0 when open.
        auto at = [&](qsizetype i) { return closed ? pts[(i % n + n) % n] : pts[qBound<qsizetype>(0, i, n - 1)]; };
        QPainterPath path;
        path.moveTo(pts[0]);
        // Four points make four stretches when closed, the last one back to the start, and three
        // when open.
        const qsizetype segments = closed ? n : n - 1;
        for (qsizetype i = 0; i < segments; ++i) {
            // At a point at x = 30 with neighbours at 0 and 60 and a tension of 0.5, the handle
            // lies at 30 + 60 * 0.5 / 3 = 40. A tension of 0 gives straight lines.
            const QPointF c1 = at(i) + (at(i + 1) - at(i - 1)) * (tension / 3.0);
            const QPointF c2 = at(i + 1) - (at(i + 2) - at(i)) * (tension / 3.0);
            path.cubicTo(c1, c2, at(i + 1));
        }
        if (closed)
            path.closeSubpath();
        if (type == kFillClosedCurve)
            fill(path, brushFor(flags, brushId));
        else
            stroke(path, penFor(flags));
        break;
    }
    case kFillPath:
    case kDrawPath: {
        // The id is the brush when filling and the pen when drawing; the path's slot is in the
        // flags for both.
        const quint32 id = r.u32();
        const auto it = m_objects.find(flags & 0xFF);
        if (!r.ok() || it == m_objects.end() || it->second.kind != PlusObject::Path)
            break;
        if (type == kFillPath)
            fill(it->second.path, brushFor(flags, id));
        else
            stroke(it->second.path, penFor(id));
        break;
    }
    case kStrokeFillPath:
        break; // needs a path under construction, which EMF+ keeps in EMF records
    case kDrawImage:
    case kDrawImagePoints:
        drawImage(type, flags, r);
        break;
    case kDrawString: drawString(flags, r); break;
    case kSave:
    case kBeginContainerNoParams: {
        const quint32 index = r.u32();
        // The bound keeps a file from piling up states without end. The ok() check matters because
        // a short read would give index 0, which may be in use.
        if (r.ok() && m_saved.size() < 4096)
            m_saved[index] = m_state;
        break;
    }
    case kBeginContainer: {
        const int unit = flags & 0xFF;
        const QRectF dest = rect(r, 0);
        const QRectF source = rect(r, 0);
        const quint32 index = r.u32();
        if (!r.ok() || m_saved.size() >= 4096)
            break;
        m_saved[index] = m_state;
        if (source.width() != 0 && source.height() != 0) {
            // The source rectangle, in the container's unit, onto the destination.
            const double u = unitFactor(unit) / (m_state.pageScale * unitFactor(m_state.pageUnit));
            // Put before the world transform, so the container's content goes through it first.
            // With a source of 100 by 100 at the origin, a destination of 50 by 50 at (10, 10) and
            // u = 1, the point (100, 100) becomes (50, 50) and then (60, 60).
            QTransform m = QTransform::fromTranslate(-source.x(), -source.y());
            m *= QTransform::fromScale(dest.width() / source.width() * u, dest.height() / source.height() * u);
            m *= QTransform::fromTranslate(dest.x(), dest.y());
            m_state.world = m * m_state.world;
        }
        break;
    }
    case kRestore:
    case kEndContainer: {
        // As in saving, a short read gives index 0, so ok() is checked before the entry found is
        // used.
        const auto it = m_saved.find(r.u32());
        if (!r.ok() || it == m_saved.end())
            break;
        m_state = it->second;
        // States with higher indices are discarded along with the one restored, being taken as
        // saved inside it. The state is copied first, as the erase ends the entry.
        m_saved.erase(it, m_saved.end());
        applyClip();
        break;
    }
    case kSetWorldTransform:
    case kMultiplyWorldTransform:
    case kTranslateWorldTransform:
    case kScaleWorldTransform:
    case kRotateWorldTransform:
        transformRecord(type, flags, r);
        break;
    case kResetWorldTransform: m_state.world = QTransform(); break;
    case kSetPageTransform: {
        const double scale = r.f32();
        // Other code divides by the page scale, so 0 and negative values are refused and both unit
        // and scale stay as they were.
        if (r.ok() && scale > 0) {
            m_state.pageUnit = flags & 0xFF;
            m_state.pageScale = scale;
        }
        break;
    }
    case kResetClip:
        m_state.clip.reset();
        applyClip();
        break;
    case kSetClipRect: {
        QPainterPath path;
        path.addRect(rect(r, 0));
        // Bits 8 to 11 of flags are the mode: 0x0100 is 1, an intersection.
        if (r.ok())
            combineClip(path, (flags >> 8) & 0x0F);
        break;
    }
    case kSetClipPath: {
        const auto it = m_objects.find(flags & 0xFF);
        if (it != m_objects.end() && it->second.kind == PlusObject::Path)
            combineClip(it->second.path, (flags >> 8) & 0x0F);
        break;
    }
    default:
        break; // images, regions, rendering hints: stepped over
    }
}

// Walks one span of EMF+ records, each a type, flags, the record's size and its data's size in 12
// bytes, then the data. The first record that does not fit ends this span; what was drawn stays,
// and the next span can still be played.
void PlusPlayer::play(const uchar *data, qsizetype size)
{
    qsizetype at = 0;
    while (at + 12 <= size) {
        const quint16 type = qFromLittleEndian<quint16>(data + at);
        const quint16 flags = qFromLittleEndian<quint16>(data + at + 2);
        const quint32 recordSize = qFromLittleEndian<quint32>(data + at + 4);
        const quint32 dataSize = qFromLittleEndian<quint32>(data + at + 8);
        // The order of the tests matters: recordSize - 12 is unsigned and would wrap if sizes
        // below 12 had not been ruled out first.
        if (recordSize < 12 || qint64(recordSize) > size - at || dataSize > recordSize - 12)
            break;
        Reader r(data + at + 12, qsizetype(dataSize));
        record(type, flags, r);
        // Steps by the record's size, not the data's, so that padding behind the data is passed
        // over.
        at += qsizetype(recordSize);
    }
}

// The size of the reference device's pixel in hundredths of a millimetre:
// its millimetres (micrometres where the header has them) over its pixels;
// empty when the header gives no device.
QSizeF devicePixel(const QByteArray &bytes)
{
    // Reads the header up to byte 87 without checking the length: callers ask frameOf() first,
    // which gives an empty frame for anything shorter than 88 bytes. A device of 1000 pixels over
    // 250 mm gives 25000 / 1000 = 25.
    const uchar *d = reinterpret_cast<const uchar *>(bytes.constData());
    const double pxX = qFromLittleEndian<qint32>(d + 72);
    const double pxY = qFromLittleEndian<qint32>(d + 76);
    double hmmX = qFromLittleEndian<qint32>(d + 80) * 100.0;
    double hmmY = qFromLittleEndian<qint32>(d + 84) * 100.0;
    const quint32 headerSize = qFromLittleEndian<quint32>(d + 4);
    // The micrometres end at byte 107, so both the header's stated size and the file itself must
    // reach that far.
    if (headerSize >= 108 && bytes.size() >= 108) {
        const double umX = qFromLittleEndian<qint32>(d + 100);
        const double umY = qFromLittleEndian<qint32>(d + 104);
        if (umX > 0 && umY > 0) {
            // A hundredth of a millimetre is 10 micrometres: 250,000 micrometres are 25,000
            // hundredths.
            hmmX = umX / 10.0;
            hmmY = umY / 10.0;
        }
    }
    if (pxX <= 0 || pxY <= 0 || hmmX <= 0 || hmmY <= 0)
        return {};
    return QSizeF(hmmX / pxX, hmmY / pxY);
}

// The picture's frame in hundredths of a millimetre, from bytes 24 to 39 of the header. It is
// empty when the file is too short or the edges are equal or reversed, so a frame that is not
// empty can be divided by. The 88 bytes asked for also cover what devicePixel() reads.
QRectF frameOf(const QByteArray &bytes)
{
    if (bytes.size() < 88)
        return {};
    const uchar *d = reinterpret_cast<const uchar *>(bytes.constData());
    const double left = qFromLittleEndian<qint32>(d + 24);
    const double top = qFromLittleEndian<qint32>(d + 28);
    const double right = qFromLittleEndian<qint32>(d + 32);
    const double bottom = qFromLittleEndian<qint32>(d + 36);
    if (right <= left || bottom <= top)
        return {};
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

// Counts record kinds and decides from them. EMF+ drawing with no EMF drawing beside it gives
// EmfPlusOnly; region fills without any mapping record give RegionFills; the rest gives Nothing. A
// file that draws both ways is thus not EmfPlusOnly. The two answers exclude each other, as a
// region fill also counts as EMF drawing.
EmfPlayer::Need EmfPlayer::need(const QByteArray &bytes)
{
    const EmfScan s = scan(bytes);
    int emfDrawing = 0;
    int regionFills = 0;
    int mapping = 0;
    for (quint32 type : s.types) {
        emfDrawing += isEmfDrawing(type) ? 1 : 0;
        regionFills += type == EmrFillRgn ? 1 : 0;
        mapping += isEmfMapping(type) ? 1 : 0;
    }
    int plusDrawing = 0;
    for (const auto &[data, size] : s.plus) {
        qsizetype at = 0;
        // The same walk as PlusPlayer::play(), without looking at the data sizes.
        while (at + 12 <= size) {
            const quint16 type = qFromLittleEndian<quint16>(data + at);
            const quint32 recordSize = qFromLittleEndian<quint32>(data + at + 4);
            if (recordSize < 12 || qint64(recordSize) > size - at)
                break;
            if ((type >= kClear && type <= kDrawString) || type == kStrokeFillPath || type == 0x4036)
                ++plusDrawing;
            at += qsizetype(recordSize);
        }
    }
    if (plusDrawing > 0 && emfDrawing == 0)
        return EmfPlusOnly;
    if (regionFills > 0 && mapping == 0)
        return RegionFills;
    return Nothing;
}

// Gives the picture drawn from the EMF+ records alone, or a null image with the reason in
// *problem, which must point to a string. The frame is scaled to fill size in both directions, so
// keeping proportions is up to the caller.
QImage EmfPlayer::renderEmfPlus(const QByteArray &bytes, QSize size, QString *problem)
{
    const QRectF frame = frameOf(bytes);
    // devicePixel() is asked only once the frame has shown the file to be long enough for it.
    const QSizeF pixel = frame.isEmpty() ? QSizeF() : devicePixel(bytes);
    if (frame.isEmpty() || pixel.isEmpty() || size.isEmpty()) {
        *problem = QStringLiteral("no frame, no reference device or no size");
        return {};
    }
    QImage image = MetafileCanvas::white(size, problem);
    if (image.isNull())
        return {};
    // 72 dots an inch: a font's point size is then its size in the
    // painter's own units.
    image.setDotsPerMeterX(2835);
    // 72 dots over 0.0254 m is 2834.6, rounded to 2835. drawString() depends on this when it
    // passes an em in world units as a point size.
    image.setDotsPerMeterY(2835);
    int drawn = 0;
    {
        // The inner scope ends the player, and with it the painter, before the image is returned.
        PlusPlayer player(&image, frame, pixel);
        // The loop keeps scan()'s temporary result alive, as it binds to a member of it directly;
        // the spans themselves point into bytes. One player takes them all, in file order.
        for (const auto &[data, length] : scan(bytes).plus)
            player.play(data, length);
        drawn = player.drawn();
    }
    if (drawn == 0) {
        *problem = QStringLiteral("the EMF+ records draw nothing");
        return {};
    }
    return image;
}

// Paints the solid region fills of an EMF over a picture drawn before, and returns how many it
// painted; 0 also stands for a file without a usable frame or device. The coordinates are taken as
// device units throughout, which holds for files that need() answered with RegionFills.
int EmfPlayer::drawRegionFills(const QByteArray &bytes, QImage *picture)
{
    const QRectF frame = frameOf(bytes);
    if (frame.isEmpty() || bytes.size() < 88)
        return 0;
    const uchar *d = reinterpret_cast<const uchar *>(bytes.constData());
    // Device units onto the frame's hundredths of a millimetre.
    const QSizeF pixel = devicePixel(bytes);
    if (pixel.isEmpty())
        return 0;
    // The chain of PlusPlayer::pageAndDevice() without a page transform: device pixels to
    // hundredths of a millimetre, less the frame's corner, then scaled to the picture.
    QTransform t = QTransform::fromScale(pixel.width(), pixel.height());
    t *= QTransform::fromTranslate(-frame.left(), -frame.top());
    t *= QTransform::fromScale(picture->width() / frame.width(), picture->height() / frame.height());

    // Solid brushes by the index the file gives them, gathered during the same walk, so a brush
    // has to come before the fill that uses it.
    std::map<quint32, QColor> brushes;
    QPainter painter(picture);
    painter.setTransform(t);
    int drawn = 0;
    qint64 at = 0;
    const qint64 end = bytes.size();
    while (at + 8 <= end) {
        const quint32 type = qFromLittleEndian<quint32>(d + at);
        const quint32 size = qFromLittleEndian<quint32>(d + at + 4);
        if (size < 8 || qint64(size) > end - at)
            break;
        // Covers the record behind its type and size, so the reads below cannot run into the next
        // record.
        Reader r(d + at + 8, qsizetype(size) - 8);
        if (type == EmrCreateBrushIndirect) {
            // Index, then the brush: style, colour (red, green, blue), hatch.
            const quint32 index = r.u32();
            const quint32 style = r.u32();
            // Red is in the lowest byte: 0x00336699 is red 0x99, green 0x66, blue 0x33.
            const quint32 ref = r.u32();
            // Style 0 is a solid brush. Others are not noted, and a fill whose index has no colour
            // here is not painted or counted.
            if (r.ok() && style == 0 && brushes.size() < 65536)
                brushes[index] = QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
        } else if (type == EmrFillRgn) {
            // Bounds, region size, brush index, then the region: its header
            // (size, type, count of rectangles, their bytes, bounds) and the
            // rectangles.
            r.skip(16);
            r.u32();
            const quint32 brush = r.u32();
            r.u32(); // header size
            r.u32(); // type
            const quint32 count = r.u32();
            r.u32();
            r.skip(16);
            const auto colour = brushes.find(brush);
            // A rectangle takes 16 bytes, so the count is checked against the bytes left before
            // the loop, which then needs no checks of its own.
            if (r.ok() && count <= quint32(r.left() / 16) && count <= kMaxPoints && colour != brushes.end()) {
                QPainterPath region;
                for (quint32 i = 0; i < count; ++i) {
                    const double left = r.i32();
                    const double top = r.i32();
                    const double right = r.i32();
                    const double bottom = r.i32();
                    region.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
                }
                // The rectangles are joined into one outline first and filled in one go.
                painter.fillPath(region.simplified(), colour->second);
                ++drawn;
            }
        } else if (type == EmrEof) {
            break;
        }
        at += size;
    }
    return drawn;
}

// Gives a copy for libemf2svg. A file whose walk reaches its end-of-file record keeps its length
// and offsets, including bytes behind that record; only the signatures change.
QByteArray EmfPlayer::withoutEmfPlus(const QByteArray &bytes)
{
    // The record walk of scan(): records of at least 8 bytes, in whole
    // words, within the file. An EMF+ comment keeps its place and its size
    // (libemf2svg refused sound files whose EMF+ comments were cut out) but
    // loses its signature, which makes it a private comment that libemf2svg
    // steps over. At a record that breaks those rules the copy ends with an
    // end-of-file record of its own, the header's nBytes (at 48) and
    // nRecords (at 52) set to match, so that nothing past the break reaches
    // libemf2svg (whose own walk checks less).
    QByteArray out = bytes;
    // Still points at the caller's bytes: writing through out.data() gives the copy storage of its
    // own, so the walk reads unchanged data.
    const uchar *d = reinterpret_cast<const uchar *>(bytes.constData());
    qint64 at = 0;
    const qint64 end = bytes.size();
    quint32 records = 0;
    while (at + 8 <= end) {
        const quint32 type = qFromLittleEndian<quint32>(d + at);
        const quint32 size = qFromLittleEndian<quint32>(d + at + 4);
        if (size < 8 || size % 4 != 0 || qint64(size) > end - at)
            break;
        // The size test guarantees that the four bytes at 12 lie within the record, for the
        // comparison and for the overwriting.
        if (type == EmrComment && size >= 16 && std::memcmp(d + at + 12, "EMF+", 4) == 0)
            std::memset(out.data() + at + 12, 0, 4);
        ++records;
        at += size;
        if (type == EmrEof)
            return out;
    }
    // Reached when no end-of-file record was met. at is the end of the last sound record: with 5
    // records in 200 bytes the copy is cut to 200, becomes 220 with the new record, and nRecords
    // is set to 6.
    out.truncate(qsizetype(at));
    // EMR_EOF: no palette entries, the offset to them, the record's size.
    char eof[20];
    qToLittleEndian<quint32>(EmrEof, eof);
    qToLittleEndian<quint32>(20, eof + 4);
    qToLittleEndian<quint32>(0, eof + 8);
    qToLittleEndian<quint32>(16, eof + 12);
    qToLittleEndian<quint32>(20, eof + 16);
    out.append(eof, sizeof eof);
    // The two header fields exist only in a copy of at least 56 bytes; empty input, for one, gives
    // just the 20 bytes of the end record.
    if (out.size() >= 56) {
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + 48);
        qToLittleEndian<quint32>(records + 1, out.data() + 52);
    }
    return out;
}
