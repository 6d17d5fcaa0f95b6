#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// CRC-16 (XMODEM: polynomial 0x1021, most significant bit first, register 0,
// nothing XORed out) or CRC-32 (IEEE 802.3 as in zlib and ZIP: reflected
// polynomial 0xEDB88320, register 0xFFFFFFFF, complemented when read) over
// bytes, a text or a whole file. A new instance has CRC-32 selected.
//
// The CRC-32 inner loop folds 64 bytes at a time with carry-less multiplies
// where the processor has them (checked at run time), and otherwise runs a
// slicing-by-8 table loop; both give the table loop's results exactly.
class clsCRC
{
public:
    clsCRC();

    // 0 when CRC-16 is selected, -1 (not 1) when CRC-32 is. Writing 0 selects
    // CRC-16, any other value CRC-32; either way both registers are reset as
    // by Clear, also when the selection does not change.
    int Algorithm() const;
    void setAlgorithm(int value);

    // CRC-16 register to 0, CRC-32 register to 0xFFFFFFFF.
    void Clear();

    // CRC-16: the register's low 16 bits (0 to 65535). CRC-32: the register
    // complemented, as a signed number (0xCBF43926 reads -873187034).
    int32_t Value() const;
    // Stores value in the selected register as it is, uncomplemented: after
    // writing v with CRC-32 selected, Value() reads NOT v.
    void setValue(int32_t value);

    // Feeds the bytes into the selected register without resetting it and
    // returns Value(). No bytes: nothing changes.
    int32_t AddBytes(QByteArrayView bytes);
    // The text in the system's 8-bit code page, fed as AddBytes does.
    int32_t AddString(const QString &text);
    // Clear, then AddBytes.
    int32_t CalculateBytes(QByteArrayView bytes);
    int32_t CalculateString(const QString &text);

    // The checksum of the whole file with the selected algorithm, or nothing
    // for an empty file (the registers are then not touched). Calls
    // eventPoint once before it reads (a window passes one that runs its
    // pending events; the class itself never runs them). Reads the file in
    // large blocks. Throws AppError (53 for a missing file, 75 for one that
    // cannot be read or is cut short while it is read, NotRegularFile for a
    // pipe or device, which is never opened).
    [[nodiscard]] std::optional<int32_t> CalculateFile(const QString &path,
                                                       const std::function<void()> &eventPoint = {});

private:
    bool m_crc32 = true;
    uint32_t m_crc16 = 0;
    uint32_t m_crc32Register = 0xFFFFFFFFu;
};

// The CRC-32 register after feeding bytes into register crc (not complemented
// before or after): the table loop, or the folding loop where available.
uint32_t Crc32Update(uint32_t crc, const unsigned char *data, size_t length);

// The same with the portable table loop only (for tests and benchmarks).
uint32_t Crc32UpdateTable(uint32_t crc, const unsigned char *data, size_t length);

// Whether Crc32Update uses carry-less multiplies on this processor (for 64
// bytes and more), and whether it folds 64 bytes at a time with the wide ones
// (VPCLMULQDQ with AVX-512, for 256 bytes and more).
bool Crc32HasFolding();
bool Crc32HasWideFolding();
