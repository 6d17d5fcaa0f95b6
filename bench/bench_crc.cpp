// CRC-32 throughput on a 256 MiB buffer: clsCRC (folding where the processor
// allows) against zlib's crc32, with the portable table loop and memcpy for
// scale. Target: never below zlib, aim for three times it. Ours and zlib
// alternate (VELMORO_BENCH_RUNS repetitions each after a warm-up).
#include "BenchSupport.h"

#include "catalog/clsCRC.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRandomGenerator>

#include <zlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = EnvNumber("VELMORO_BENCH_CRC_BYTES", 256LL * 1024 * 1024);
    const int runs = BenchRepetitions();
    QByteArray buffer(size, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(buffer.data()), buffer.size() / 4);
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.constData());
    const double gb = double(size) / 1e9;

    int32_t ours = 0;
    uLong theirs = 0;
    uint32_t table = 0;
    clsCRC crc;
    // Ours and zlib in alternating repetitions; the table loop (once) and
    // memcpy are for scale only, outside the alternation.
    const Comparison result = CompareAlternating(
        runs, [&] { ours = crc.CalculateBytes(buffer); }, [&] { theirs = crc32(0, bytes, uInt(size)); });
    const double tTable = TimeSeconds([&] { table = ~Crc32UpdateTable(0xFFFFFFFFu, bytes, size_t(size)); });
    QByteArray copy(size, Qt::Uninitialized);
    const double tCopy = MedianSeconds(runs, [&] { std::memcpy(copy.data(), bytes, size_t(size)); });
    if (uint32_t(ours) != theirs || table != theirs) {
        std::fprintf(stderr, "crc: results differ\n");
        return 1;
    }
    const double tOurs = result.ours.seconds.median, tZlib = result.peer.seconds.median;
    std::printf("crc32 over %lld bytes (medians): clsCRC %.2f GB/s (%s), zlib %.2f GB/s, table loop %.2f GB/s, memcpy %.2f GB/s\n",
                size, gb / tOurs, Crc32HasFolding() ? "folding" : "table", gb / tZlib, gb / tTable, gb / tCopy);
    PrintComparison(QStringLiteral("CRC-32, %1 MiB buffer").arg(size / (1024 * 1024)), result,
                    {BenchTarget::AtLeast, 1.0, QStringLiteral(">= 1.00 (aim 3.00)")});
    return 0;
}
