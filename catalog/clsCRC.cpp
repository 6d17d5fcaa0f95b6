#include "catalog/clsCRC.h"

#include "app/AppError.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <vector>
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
// plain byte table (entry 1 = 0x77073096, entry 128 = 0xEDB88320, entry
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

// Folds the remaining 16-byte blocks into x1, then reduces 128 bits to the
// 32-bit register: to 64 bits, then Barrett reduction.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t reduce128(__m128i x1, const unsigned char *buf, size_t length)
{
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL); // 128 bits
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);                // 64 bits
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL); // mu, P
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    while (length >= 16) {
        x1 = fold128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf)), k3k4);
        buf += 16;
        length -= 16;
    }
    __m128i x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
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

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32Fold(uint32_t crc, const unsigned char *buf, size_t length)
{
    const __m128i k8 = _mm_set_epi64x(0x014a7fe880LL, 0x01e88ef372LL);   // 8 x 128 bits
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL); // 4 x 128 bits
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL); // 128 bits
    auto load = [](const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };

    __m128i x[8];
    for (int i = 0; i < 4; ++i)
        x[i] = load(buf + 16 * i);
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(crc)));
    buf += 64;
    length -= 64;

    // Eight lanes while there is room: the multiplies of one lane do not wait
    // for another's, so the loop runs at the multiplier's throughput rather
    // than its latency.
    if (length >= 192) {
        for (int i = 4; i < 8; ++i)
            x[i] = load(buf + 16 * (i - 4));
        buf += 64;
        length -= 64;
        while (length >= 128) {
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                x[i] = fold128(x[i], load(buf + 16 * i), k8);
            buf += 128;
            length -= 128;
        }
        // Eight lanes into four: lane i moves 4 x 128 bits on onto lane i + 4.
        for (int i = 0; i < 4; ++i)
            x[i] = fold128(x[i], x[i + 4], k1k2);
    }
    while (length >= 64) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            x[i] = fold128(x[i], load(buf + 16 * i), k1k2);
        buf += 64;
        length -= 64;
    }

    __m128i x1 = fold128(x[0], x[1], k3k4);
    x1 = fold128(x1, x[2], k3k4);
    x1 = fold128(x1, x[3], k3k4);
    return reduce128(x1, buf, length);
}

// GCC 12's own AVX-512 headers start some intrinsics from an undefined
// register and warn about it; the bits they leave undefined are never used.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Four 512-bit registers fold 16 lanes of 128 bits per instruction where
// the processor has the wide carry-less multiply (AVX-512 VPCLMULQDQ).
// length must be a multiple of 16 and at least 256.
__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) inline __m512i fold512(__m512i acc, __m512i next, __m512i k)
{
    const __m512i lo = _mm512_clmulepi64_epi128(acc, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96); // lo ^ hi ^ next
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) uint32_t crc32FoldWide(uint32_t crc, const unsigned char *buf, size_t length)
{
    const __m512i k2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x01322d1430LL, 0x011542778aLL)); // 4 x 512 bits
    const __m512i k512 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL));  // 512 bits
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);

    __m512i z[4];
    for (int i = 0; i < 4; ++i)
        z[i] = _mm512_loadu_si512(buf + 64 * i);
    z[0] = _mm512_xor_si512(z[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(crc))));
    buf += 256;
    length -= 256;
    while (length >= 256) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            z[i] = fold512(z[i], _mm512_loadu_si512(buf + 64 * i), k2048);
        buf += 256;
        length -= 256;
    }
    __m512i z0 = fold512(z[0], z[1], k512);
    z0 = fold512(z0, z[2], k512);
    z0 = fold512(z0, z[3], k512);
    while (length >= 64) {
        z0 = fold512(z0, _mm512_loadu_si512(buf), k512);
        buf += 64;
        length -= 64;
    }
    // The four 128-bit lanes are consecutive pieces of the data.
    __m128i x1 = fold128(_mm512_extracti32x4_epi32(z0, 0), _mm512_extracti32x4_epi32(z0, 1), k3k4);
    x1 = fold128(x1, _mm512_extracti32x4_epi32(z0, 2), k3k4);
    x1 = fold128(x1, _mm512_extracti32x4_epi32(z0, 3), k3k4);
    return reduce128(x1, buf, length);
}
#pragma GCC diagnostic pop

bool detectFolding()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool detectWideFolding()
{
    __builtin_cpu_init();
    return detectFolding() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("vpclmulqdq");
}

const bool kHasFolding = detectFolding();
const bool kHasWideFolding = detectWideFolding();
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
        crc = (kHasWideFolding && folded >= 256) ? crc32FoldWide(crc, data, folded) : crc32Fold(crc, data, folded);
        data += folded;
        length -= folded;
    }
#endif
    return Crc32UpdateTable(crc, data, length);
}

bool Crc32HasWideFolding()
{
#ifdef VELMORO_CRC_FOLDING
    return kHasWideFolding;
#else
    return false;
#endif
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

std::optional<int32_t> clsCRC::CalculateFile(const QString &path, const std::function<void()> &eventPoint)
{
    const QString source = QStringLiteral("clsCRC");
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw AppError(AppError::FileNotFound, source, QStringLiteral("File not found: %1").arg(path));
    // Only a regular file is opened: open() of a named pipe waits for ever.
    if (!info.isFile())
        throw AppError(AppError::NotRegularFile, source, QStringLiteral("%1 is not a regular file").arg(path));
    const qint64 size = info.size();
    if (size == 0)
        return std::nullopt;
    if (eventPoint)
        eventPoint();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw AppError(AppError::FileAccess, source,
                       QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // Read in large blocks, not mapped: a mapped file that another program
    // cuts short faults with SIGBUS on the first page past its new end, which
    // ends the program. A read just ends early and is reported. The blocks
    // are large enough that the copy costs little beside the checksum (a
    // read of 2 MB from the cache takes about a tenth of the time the
    // checksum of it does not), and one buffer serves every call.
    constexpr qint64 kBlock = 2 * 1024 * 1024;
    static thread_local std::vector<char> buffer = std::vector<char>(size_t(kBlock));
    Clear();
    for (qint64 done = 0; done < size;) {
        const qint64 n = file.read(buffer.data(), qMin(kBlock, size - done));
        if (n < 0)
            throw AppError(AppError::FileAccess, source,
                           QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        if (n == 0)
            throw AppError(AppError::FileAccess, source,
                           QStringLiteral("%1 was cut short while it was read: %2 of its %3 bytes are left.")
                               .arg(path)
                               .arg(done)
                               .arg(size));
        AddBytes(QByteArrayView(buffer.data(), n));
        done += n;
    }
    return Value();
}
