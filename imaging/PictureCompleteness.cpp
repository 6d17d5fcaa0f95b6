#include "imaging/PictureCompleteness.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

// The check runs over every byte a picture has, once per import, beside the
// checksum: it is a small state machine that is told how many bytes the next
// step needs (a header, a block's length byte, an RLE pair) and how many to
// pass over (a colour table, a sub-block's data, an absolute run). Passing
// over costs nothing per byte; only GIF sub-block lengths (one per 255 bytes)
// and RLE pairs (one per 2 bytes of compressed data) are looked at, so the
// check costs far less than the checksum. A header that arrives in two pieces
// is gathered in m_partial; a whole one is read where it lies.
//
// Rejected: decoding to find the cut. Qt's GIF and BMP readers fill what is
// missing and report success, and the decode made for the thumbnail is at a
// reduced size where it can be, so it may not read everything.

namespace {

quint16 u16(const unsigned char *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 u32(const unsigned char *p)
{
    return qFromLittleEndian<quint32>(p);
}
qint32 s32(const unsigned char *p)
{
    return qFromLittleEndian<qint32>(p);
}

constexpr quint32 kPlaceableKey = 0x9AC6CDD7u;
constexpr qint64 kPlaceableBytes = 22;
constexpr unsigned char kWmfEndRecord[6] = {3, 0, 0, 0, 0, 0}; // 3 words, function 0

// The colour table a GIF flags byte announces, in bytes.
qint64 gifColourTable(unsigned char flags)
{
    return (flags & 0x80) ? qint64(3) << ((flags & 7) + 1) : 0;
}

// a * b, or the largest length there is when that does not fit (no file has
// that many bytes, so the verdict stays right).
qint64 saturatedProduct(qint64 a, qint64 b)
{
    qint64 product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<qint64>::max() : product;
}

qint64 saturatedSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

} // namespace

PictureCompleteness::PictureCompleteness() = default;

QString PictureCompleteness::check(QByteArrayView file)
{
    PictureCompleteness completeness;
    completeness.add(file);
    return completeness.problem();
}

bool PictureCompleteness::parsing() const
{
    return m_stage != Stage::Unjudged && m_stage != Stage::Whole && m_stage != Stage::LengthOnly;
}

void PictureCompleteness::needBytes(Stage stage, int count)
{
    m_stage = stage;
    m_need = count;
}

void PictureCompleteness::add(QByteArrayView bytes)
{
    auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    qint64 n = bytes.size();
    if (n <= 0)
        return;
    m_length += n;
    // The last six bytes: a WMF's verdict may look at its end record.
    if (n >= 6) {
        std::memcpy(m_tail, p + n - 6, 6);
    } else {
        std::memmove(m_tail, m_tail + n, size_t(6 - n));
        std::memcpy(m_tail + 6 - n, p, size_t(n));
    }
    while (n > 0 && parsing()) {
        if (m_skip > 0) {
            const qint64 passed = std::min(m_skip, n);
            m_skip -= passed;
            m_consumed += passed;
            p += passed;
            n -= passed;
            continue;
        }
        const int need = m_need;
        if (m_partial.isEmpty() && n >= need) {
            m_consumed += need;
            step(p);
            p += need;
            n -= need;
            continue;
        }
        const qint64 taken = std::min<qint64>(need - m_partial.size(), n);
        m_partial.append(reinterpret_cast<const char *>(p), taken);
        m_consumed += taken;
        p += taken;
        n -= taken;
        if (m_partial.size() == need) {
            const QByteArray gathered = std::exchange(m_partial, QByteArray());
            step(reinterpret_cast<const unsigned char *>(gathered.constData()));
        }
    }
}

void PictureCompleteness::step(const unsigned char *d)
{
    switch (m_stage) {
    case Stage::Detect:
        if (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0) {
            m_format = Format::Gif;
            needBytes(Stage::GifScreen, 7);
        } else if (d[0] == 'B' && d[1] == 'M') {
            m_format = Format::Bmp;
            needBytes(Stage::BmpFileHeader, 8);
        } else if (u16(d) == 0 && (u16(d + 2) == 1 || u16(d + 2) == 2) && u16(d + 4) > 0) {
            m_format = Format::Ico;
            needBytes(Stage::IcoDirectory, 16 * u16(d + 4));
        } else if (u32(d) == kPlaceableKey) {
            m_format = Format::Wmf;
            m_wmfBase = kPlaceableBytes;
            m_skip = kPlaceableBytes - 6;
            needBytes(Stage::WmfHeader, 18);
        } else if ((u16(d) == 1 || u16(d) == 2) && u16(d + 2) == 9 && (u16(d + 4) == 0x0100 || u16(d + 4) == 0x0300)) {
            m_format = Format::Wmf;
            needBytes(Stage::WmfSize, 4);
        } else {
            m_stage = Stage::Unjudged;
        }
        return;

    case Stage::GifScreen:
        m_skip = gifColourTable(d[4]);
        needBytes(Stage::GifBlock, 1);
        return;
    case Stage::GifBlock:
        if (d[0] == 0x21) {
            needBytes(Stage::GifExtensionLabel, 1);
        } else if (d[0] == 0x2C) {
            ++m_images;
            needBytes(Stage::GifImageDescriptor, 9);
        } else if (d[0] == 0x3B) {
            m_stage = Stage::Whole;
        } else {
            // No block begins so: readers stop here and show what they have.
            // Not a cut (a cut ends the bytes, it does not change them).
            m_stage = Stage::Unjudged;
        }
        return;
    case Stage::GifExtensionLabel:
        m_inImage = false;
        needBytes(Stage::GifSubBlockSize, 1);
        return;
    case Stage::GifImageDescriptor:
        m_skip = gifColourTable(d[8]);
        needBytes(Stage::GifCodeSize, 1);
        return;
    case Stage::GifCodeSize:
        m_inImage = true;
        needBytes(Stage::GifSubBlockSize, 1);
        return;
    case Stage::GifSubBlockSize:
        if (d[0] == 0) {
            needBytes(Stage::GifBlock, 1);
        } else {
            m_skip = d[0];
            needBytes(Stage::GifSubBlockSize, 1);
        }
        return;

    case Stage::BmpFileHeader:
        m_pixelOffset = u32(d + 4);
        needBytes(Stage::BmpInfoSize, 4);
        return;
    case Stage::BmpInfoSize:
        m_infoSize = int(std::min<quint32>(u32(d), 1u << 20));
        if (m_infoSize < 12) {
            m_stage = Stage::Unjudged;
            return;
        }
        // What the verdict needs lies in the first 20 bytes of any header
        // this long; the rest (masks, colour space) is passed over.
        needBytes(Stage::BmpInfo, std::min(m_infoSize, 20) - 4);
        return;
    case Stage::BmpInfo: {
        qint64 width, height;
        int bits;
        quint32 compression = 0;
        if (m_infoSize == 12) {
            width = u16(d);
            height = u16(d + 2);
            bits = u16(d + 6);
        } else {
            width = s32(d);
            height = s32(d + 4);
            bits = u16(d + 10);
            if (m_infoSize >= 20)
                compression = u32(d + 12);
        }
        // OS/2's headers of 16 to 64 bytes (other than Windows' 40, 52 and
        // 56) give compressions 3 and 4 other meanings (Huffman, RLE24).
        const bool os2 = m_infoSize > 12 && m_infoSize <= 64 && m_infoSize != 40 && m_infoSize != 52 && m_infoSize != 56;
        const bool plain = compression == 0 || ((compression == 3 || compression == 6) && !os2);
        const bool rle = compression == 1 || compression == 2;
        const bool knownBits = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        if (width <= 0 || height == 0 || !knownBits || !(plain || rle)) {
            m_stage = Stage::Unjudged; // the decoder refuses what it cannot read
            return;
        }
        // A pixel offset inside the headers is wrong; the pixels then begin
        // at the headers' end at the earliest, which is what is asked.
        const qint64 start = std::max<qint64>(m_pixelOffset, 14 + qint64(m_infoSize));
        if (rle) {
            m_rle4 = compression == 2;
            m_skip = start - m_consumed;
            needBytes(Stage::BmpRle, 2);
            return;
        }
        const qint64 rows = height < 0 ? -height : height;
        const qint64 stride = (width * bits + 31) / 32 * 4;
        m_required = saturatedSum(start, saturatedProduct(stride, rows));
        m_bmpWidth = width;
        m_bmpRows = rows;
        m_bmpBits = bits;
        m_stage = Stage::LengthOnly;
        return;
    }
    case Stage::BmpRle:
        if (d[0] > 0 || d[1] == 0) {
            needBytes(Stage::BmpRle, 2); // a run, or the end of a line
        } else if (d[1] == 1) {
            m_stage = Stage::Whole; // end of bitmap
        } else if (d[1] == 2) {
            needBytes(Stage::BmpRleDelta, 2);
        } else {
            // An absolute run of d[1] pixels, padded to a whole word.
            const qint64 bytes = m_rle4 ? (d[1] + 1) / 2 : d[1];
            m_skip = (bytes + 1) & ~qint64(1);
            needBytes(Stage::BmpRle, 2);
        }
        return;
    case Stage::BmpRleDelta:
        needBytes(Stage::BmpRle, 2);
        return;

    case Stage::IcoDirectory: {
        const int count = m_need / 16;
        m_entryEnds.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            m_entryEnds.push_back(qint64(u32(d + 16 * i + 12)) + u32(d + 16 * i + 8));
        m_stage = Stage::LengthOnly;
        return;
    }

    case Stage::WmfHeader:
        if (!((u16(d) == 1 || u16(d) == 2) && u16(d + 2) == 9)) {
            m_stage = Stage::Unjudged; // no metafile header: the decoder refuses it
            return;
        }
        m_wmfWords = u32(d + 6);
        m_stage = Stage::LengthOnly;
        return;
    case Stage::WmfSize:
        m_wmfWords = u32(d);
        m_stage = Stage::LengthOnly;
        return;

    case Stage::Unjudged:
    case Stage::Whole:
    case Stage::LengthOnly:
        return;
    }
}

QString PictureCompleteness::problem() const
{
    switch (m_stage) {
    case Stage::Detect: // too short to tell: the decoder judges it
    case Stage::Unjudged:
    case Stage::Whole:
        return {};
    case Stage::LengthOnly:
        break;
    case Stage::GifScreen:
        return QStringLiteral("the GIF's header is cut short");
    case Stage::GifBlock:
        if (m_skip > 0)
            return QStringLiteral("the GIF's colour table is cut short");
        // Between blocks: whole but for the trailer, once there is an image.
        return m_images == 0 ? QStringLiteral("the GIF ends before its first image") : QString();
    case Stage::GifExtensionLabel:
        return QStringLiteral("an extension block of the GIF ends without its terminator");
    case Stage::GifSubBlockSize:
        if (!m_inImage)
            return QStringLiteral("an extension block of the GIF ends without its terminator");
        [[fallthrough]];
    case Stage::GifImageDescriptor:
    case Stage::GifCodeSize:
        return QStringLiteral("image %1 of the GIF ends without its terminator: its data is cut short").arg(m_images);
    case Stage::BmpFileHeader:
    case Stage::BmpInfoSize:
    case Stage::BmpInfo:
        return QStringLiteral("the BMP's header is cut short");
    case Stage::BmpRle:
    case Stage::BmpRleDelta:
        return QStringLiteral("the BMP's compressed pixels end without their end-of-bitmap code");
    case Stage::IcoDirectory:
        return QStringLiteral("the icon's directory is cut short");
    case Stage::WmfHeader:
    case Stage::WmfSize:
        return QStringLiteral("the WMF's header is cut short");
    }

    switch (m_format) {
    case Format::Bmp:
        if (m_length >= m_required)
            return {};
        return QStringLiteral("the BMP holds %1 bytes, fewer than the %2 that its %3 x %4 pixels at %5 %6 need")
            .arg(m_length)
            .arg(m_required)
            .arg(m_bmpWidth)
            .arg(m_bmpRows)
            .arg(m_bmpBits)
            .arg(m_bmpBits == 1 ? QStringLiteral("bit") : QStringLiteral("bits"));
    case Format::Ico:
        for (size_t i = 0; i < m_entryEnds.size(); ++i) {
            if (m_entryEnds[i] > m_length)
                return QStringLiteral("image %1 of the icon's %2 lies beyond the end of the file: its data ends at "
                                      "byte %3, the file has %4 bytes")
                    .arg(i + 1)
                    .arg(m_entryEnds.size())
                    .arg(m_entryEnds[i])
                    .arg(m_length);
        }
        return {};
    case Format::Wmf: {
        const qint64 required = m_wmfBase + 2 * m_wmfWords;
        if (m_length >= required)
            return {};
        // Some writers count the placeable header into the size: such a file
        // is as long as the size says from its first byte, and ends with the
        // end record.
        if (m_wmfBase > 0 && m_length == 2 * m_wmfWords && std::memcmp(m_tail, kWmfEndRecord, 6) == 0)
            return {};
        return QStringLiteral("the WMF holds %1 bytes, fewer than the %2 its header gives").arg(m_length).arg(required);
    }
    case Format::Gif:
    case Format::Unknown:
        break;
    }
    return {};
}
