#include "catalog/clsCRC.h"

#include "app/AppError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORO_CRC_FOLDING 1
#include <immintrin.h>
#endif

namespace {

// CRC-16/XMODEM table, most significant bit first: entry 1 = 0x1021,
// entry 255 = 0x1EF0.
constexpr std::array<uint16_t, 256> makeCrc16Table()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = 0;
        uint32_t d = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            r = (((r ^ d) & 0x8000u) != 0) ? (r << 1) ^ 0x1021u : r << 1;
            d <<= 1;
        }
        table[i] = uint16_t(r & 0xFFFFu);
    }
    return table;
}

// Slicing-by-8 tables of the reflected polynomial 0xEDB88320. Table 0 is the
// classic byte table (entry 1 = 0x77073096, entry 128 = 0xEDB88320, entry
// 255 = 0x2D02EF8D); table k advances a byte by k further zero bytes.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
constexpr Crc32Tables makeCrc32Tables()
{
    Crc32Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[0][i] = r;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    }
    return t;
}

// Built once, at compile time: no instance pays for its tables.
constexpr std::array<uint16_t, 256> kCrc16 = makeCrc16Table();
constexpr Crc32Tables kCrc32 = makeCrc32Tables();

#ifdef VELMORO_CRC_FOLDING
// Folding 64 bytes at a time with carry-less multiplies, after Intel's
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ". The
// constants are x^n mod P for the fold distances (bit-reflected, shifted
// left by one): 4 x 128 bits, 128 bits, 64 bits, then Barrett reduction.
// length must be a multiple of 16 and at least 64. Cost: about a tenth of a
// cycle per byte against two to three for slicing-by-8.
// acc moved 128 bits on and added to next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold128(__m128i acc, __m128i next, __m128i k)
{
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32Fold(uint32_t crc, const unsigned char *buf, size_t length)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL); // mu, P
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    buf += 64;
    length -= 64;

    while (length >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x30)));
        buf += 64;
        length -= 64;
    }

    // Four lanes into one.
    x1 = fold128(x1, x2, k3k4);
    x1 = fold128(x1, x3, k3k4);
    x1 = fold128(x1, x4, k3k4);
    while (length >= 16) {
        x1 = fold128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf)), k3k4);
        buf += 16;
        length -= 16;
    }

    // 128 bits to 64, then Barrett reduction to the 32-bit register.
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, k5, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    x2 = _mm_and_si128(x1, mask32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, mask32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return uint32_t(_mm_extract_epi32(x1, 1));
}

bool detectFolding()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

const bool kHasFolding = detectFolding();
#endif

} // namespace

uint32_t Crc32UpdateTable(uint32_t crc, const unsigned char *p, size_t length)
{
    // Byte at a time up to an 8-byte boundary of the data, then 8 at a time.
    while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 7u) != 0) {
        crc = (crc >> 8) ^ kCrc32[0][(crc ^ *p++) & 0xFFu];
        --length;
    }
    while (length >= 8) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
        lo = qbswap(lo);
        hi = qbswap(hi);
#endif
        lo ^= crc;
        crc = kCrc32[7][lo & 0xFFu] ^ kCrc32[6][(lo >> 8) & 0xFFu] ^ kCrc32[5][(lo >> 16) & 0xFFu]
            ^ kCrc32[4][lo >> 24] ^ kCrc32[3][hi & 0xFFu] ^ kCrc32[2][(hi >> 8) & 0xFFu]
            ^ kCrc32[1][(hi >> 16) & 0xFFu] ^ kCrc32[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ kCrc32[0][(crc ^ *p++) & 0xFFu];
    return crc;
}

uint32_t Crc32Update(uint32_t crc, const unsigned char *data, size_t length)
{
#ifdef VELMORO_CRC_FOLDING
    if (kHasFolding && length >= 64) {
        const size_t folded = length & ~size_t(15);
        crc = crc32Fold(crc, data, folded);
        data += folded;
        length -= folded;
    }
#endif
    return Crc32UpdateTable(crc, data, length);
}

bool Crc32HasFolding()
{
#ifdef VELMORO_CRC_FOLDING
    return kHasFolding;
#else
    return false;
#endif
}

clsCRC::clsCRC()
{
    setAlgorithm(1);
}

int clsCRC::Algorithm() const
{
    return m_crc32 ? -1 : 0;
}

void clsCRC::setAlgorithm(int value)
{
    m_crc32 = value != 0;
    Clear();
}

void clsCRC::Clear()
{
    m_crc16 = 0;
    m_crc32Register = 0xFFFFFFFFu;
}

int32_t clsCRC::Value() const
{
    if (m_crc32)
        return int32_t(~m_crc32Register);
    return int32_t(m_crc16 & 0xFFFFu);
}

void clsCRC::setValue(int32_t value)
{
    if (m_crc32)
        m_crc32Register = uint32_t(value);
    else
        m_crc16 = uint32_t(value);
}

int32_t clsCRC::AddBytes(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = size_t(bytes.size());
    if (m_crc32) {
        m_crc32Register = Crc32Update(m_crc32Register, p, n);
    } else {
        uint32_t r = m_crc16;
        for (size_t i = 0; i < n; ++i)
            r = ((r << 8) ^ kCrc16[((r >> 8) ^ p[i]) & 0xFFu]) & 0xFFFFu;
        m_crc16 = r;
    }
    return Value();
}

int32_t clsCRC::AddString(const QString &text)
{
    return AddBytes(text.toLocal8Bit());
}

int32_t clsCRC::CalculateBytes(QByteArrayView bytes)
{
    Clear();
    return AddBytes(bytes);
}

int32_t clsCRC::CalculateString(const QString &text)
{
    return CalculateBytes(text.toLocal8Bit());
}

std::optional<int32_t> clsCRC::CalculateFile(const QString &path)
{
    const QString source = QStringLiteral("clsCRC");
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw AppError(AppError::FileNotFound, source, QStringLiteral("File not found: %1").arg(path));
    if (info.size() == 0)
        return std::nullopt;
    QCoreApplication::processEvents();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(AppError::FileAccess, source,
                       QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // The whole file at once: mapped where the system allows (no copy),
    // else read into one buffer of its full size.
    const qint64 size = file.size();
    if (uchar *mapped = file.map(0, size)) {
        const int32_t value = CalculateBytes(QByteArrayView(reinterpret_cast<const char *>(mapped), size));
        file.unmap(mapped);
        return value;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        throw AppError(AppError::FileAccess, source,
                       QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return CalculateBytes(bytes);
}
