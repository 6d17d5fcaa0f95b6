/*
 * Checks clsCRC and the free CRC-32 routines against literal values and zlib. The early tests
 * drive a clsCRC through its algorithm switch, raw register, piecewise feeding, files and the
 * event point passed to CalculateFile. The later ones call Crc32UpdateTable and Crc32Update
 * directly, where the caller supplies the starting register and complements the result itself.
 * Each test builds its own objects and files, so the tests share no state.
 */
#include "app/AppError.h"
#include "catalog/ImportFile.h"
#include "catalog/clsCRC.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <zlib.h>

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table of rows for
// the slot with the same name before it.
class tst_Crc : public QObject
{
    Q_OBJECT
private slots:
    void knownValues_data();
    void knownValues();
    void algorithmReadings_data();
    void algorithmReadings();
    void newInstance();
    void valueWrittenIsUncomplemented();
    void splitFeedingEqualsWhole();
    void emptyBytesChangeNothing();
    void calculateFile();
    void calculateFileErrors();
    void fileCutShortWhileCheckedIsAnError();
    void eventPointIsTheCallers();
    void checksumText_data();
    void checksumText();
    void codePath_data();
    void codePath();
    void registerContinuesAcrossCalls();
};

void tst_Crc::knownValues_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    // The result is a signed 32-bit number, so 0xCBF43926 (3421780262) reads as 3421780262 -
    // 4294967296 = -873187034.
    QTest::newRow("CRC-32 of 123456789 reads negative") << 1 << QByteArray("123456789") << -873187034;
    QTest::newRow("CRC-16 of 123456789") << 0 << QByteArray("123456789") << 12739;
    QTest::newRow("CRC-32 of abc reads positive") << 1 << QByteArray("abc") << 891568578;
    // A CRC-16 fills only the low 16 bits, so it stays positive even with its own top bit set:
    // 40406 is 0x9DD6.
    QTest::newRow("CRC-16 of abc") << 0 << QByteArray("abc") << 40406;
    QTest::newRow("CRC-32 of nothing") << 1 << QByteArray() << 0;
    QTest::newRow("CRC-16 of nothing") << 0 << QByteArray() << 0;
}

void tst_Crc::knownValues()
{
    QFETCH(int, algorithm);
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    clsCRC crc;
    crc.setAlgorithm(algorithm);
    QCOMPARE(crc.CalculateBytes(text), expected);
    // Calculating leaves its result in the register, so Value() must agree with what was just
    // returned.
    QCOMPARE(crc.Value(), expected);
    QCOMPARE(crc.CalculateString(QString::fromLatin1(text)), expected);
    // Bytes left over from earlier feeding must not leak into the next calculation, because
    // CalculateBytes starts from a cleared register, unlike AddBytes.
    crc.AddBytes("garbage to be reset");
    QCOMPARE(crc.CalculateBytes(text), expected);
}

void tst_Crc::algorithmReadings_data()
{
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("read");
    QTest::newRow("1 selects CRC-32") << 1 << -1;
    QTest::newRow("2 selects CRC-32") << 2 << -1;
    // The nonzero values written here read back as -1, so saving Algorithm() and writing it back
    // later keeps CRC-32.
    QTest::newRow("-1 read back keeps CRC-32") << -1 << -1;
    QTest::newRow("0 selects CRC-16") << 0 << 0;
}

void tst_Crc::algorithmReadings()
{
    QFETCH(int, written);
    QFETCH(int, read);
    clsCRC crc;
    // Dirties the register first; otherwise the zero expected from Value() below would prove
    // nothing about the reset.
    crc.AddBytes("something");
    crc.setAlgorithm(written);
    QCOMPARE(crc.Algorithm(), read);
    QCOMPARE(crc.Value(), 0); // writing the algorithm resets both registers
}

void tst_Crc::newInstance()
{
    clsCRC crc;
    QCOMPARE(crc.Value(), 0);
    QCOMPARE(crc.Algorithm(), -1);
    // Switching back and forth resets each time.
    crc.AddBytes("abc");
    crc.setAlgorithm(0);
    crc.AddBytes("abc");
    crc.setAlgorithm(1);
    // Gives the checksum of a single "abc": the one fed before the switches is gone, or this would
    // be the value of "abcabc".
    QCOMPARE(crc.AddBytes("abc"), 891568578);
}

// For CRC-32, setValue stores the raw register while Value() returns its complement, so the two
// are not a matching pair: writing 0 reads back as -1. CRC-16 has no complement and keeps only the
// low 16 bits.
void tst_Crc::valueWrittenIsUncomplemented()
{
    clsCRC crc;
    crc.setValue(0);
    QCOMPARE(crc.Value(), -1);
    // All ones is the starting register of a CRC-32, so feeding after this gives the ordinary
    // checksum.
    crc.setValue(~int32_t(0));
    QCOMPARE(crc.AddBytes("123456789"), -873187034); // as if cleared
    crc.setAlgorithm(0);
    // 0x12345 needs 17 bits; the bit above the low 16 is dropped, leaving 0x2345.
    crc.setValue(0x12345);
    QCOMPARE(crc.Value(), 0x2345);
}

void tst_Crc::splitFeedingEqualsWhole()
{
    const QByteArray bytes = PatternBytes(5000);
    for (int algorithm : {0, 1}) {
        clsCRC whole;
        whole.setAlgorithm(algorithm);
        clsCRC split;
        split.setAlgorithm(algorithm);
        split.Clear();
        // The pieces are 1234 and 3766 bytes, neither a multiple of 8, so the register has to
        // carry over from an uneven boundary.
        split.AddBytes(bytes.left(1234));
        QCOMPARE(split.AddBytes(bytes.mid(1234)), whole.CalculateBytes(bytes));
    }
}

void tst_Crc::emptyBytesChangeNothing()
{
    clsCRC crc;
    crc.AddBytes("abc");
    // Adding nothing returns the running value, still that of "abc", whereas calculating over
    // nothing clears first and gives 0.
    QCOMPARE(crc.AddBytes(QByteArray()), 891568578);
    QCOMPARE(crc.AddString(QString()), 891568578);
    QCOMPARE(crc.CalculateBytes(QByteArray()), 0);
}

void tst_Crc::calculateFile()
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QString digits = dir.filePath(QStringLiteral("digits"));
    WriteFile(empty, QByteArray());
    WriteFile(digits, "123456789");
    clsCRC crc;
    crc.AddBytes("fed before");
    const int32_t before = crc.Value();
    // An empty file yields no value at all, unlike empty bytes, whose checksum is 0. Callers must
    // therefore test the optional before using it.
    QCOMPARE(crc.CalculateFile(empty), std::optional<int32_t>());
    QCOMPARE(crc.Value(), before); // an empty file touches nothing
    // The register still holds "fed before" at this point, so the plain checksum of the digits
    // shows that a file with content starts afresh.
    QCOMPARE(crc.CalculateFile(digits), std::optional<int32_t>(-873187034));
    crc.setAlgorithm(0);
    QCOMPARE(crc.CalculateFile(digits), std::optional<int32_t>(12739));
}

void tst_Crc::calculateFileErrors()
{
    QTemporaryDir dir;
    clsCRC crc;
    try {
        const std::optional<int32_t> value = crc.CalculateFile(dir.filePath(QStringLiteral("missing.jpg")));
        QFAIL(qPrintable(QStringLiteral("no error for a missing file, but %1").arg(value.value_or(0))));
    } catch (const AppError &error) {
        QCOMPARE(error.number(), int(AppError::FileNotFound));
        QVERIFY(error.description().contains(QLatin1String("missing.jpg")));
    }
}

// Another program cuts the file short while it is being checksummed (here
// from the window events the caller's event point runs before it reads): a mapped
// file then faulted with SIGBUS, or gave the checksum of part of the file.
void tst_Crc::fileCutShortWhileCheckedIsAnError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.jpg"));
    WriteFile(path, PatternBytes(8 * 1024 * 1024));
    // The timer cannot fire until events are processed, which happens only inside the callback
    // given to CalculateFile. That puts the cut from 8 MiB to 1000 bytes after the call has begun.
    QTimer::singleShot(0, [&] {
        QFile file(path);
        QVERIFY(file.resize(1000));
    });
    clsCRC crc;
    try {
        const std::optional<int32_t> value = crc.CalculateFile(path, [] { QCoreApplication::processEvents(); });
        QFAIL(qPrintable(QStringLiteral("a checksum for a file cut short: %1").arg(value.value_or(0))));
    } catch (const AppError &error) {
        QCOMPARE(error.number(), int(AppError::FileAccess));
        QVERIFY2(error.description().contains(QLatin1String("cut short")), qPrintable(error.description()));
    }
}

// The class never runs window events itself: only the caller's event point
// does, once, before the file is read.
void tst_Crc::eventPointIsTheCallers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("digits"));
    WriteFile(path, "123456789");
    bool eventRan = false;
    QTimer::singleShot(0, [&] { eventRan = true; });
    clsCRC crc;
    QCOMPARE(crc.CalculateFile(path), std::optional<int32_t>(-873187034));
    QVERIFY(!eventRan);
    int calls = 0;
    // This callback only counts and processes no events, so the pending timer must still not have
    // fired afterwards.
    QCOMPARE(crc.CalculateFile(path, [&] { ++calls; }), std::optional<int32_t>(-873187034));
    QCOMPARE(calls, 1);
    QVERIFY(!eventRan);
}

// The text stored in the field crc: upper-case hexadecimal without leading
// zeros; a value with its top bit set gives eight digits.
void tst_Crc::checksumText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("123456789, top bit set") << QByteArray("123456789") << QStringLiteral("CBF43926");
    QTest::newRow("abc, top bit clear") << QByteArray("abc") << QStringLiteral("352441C2");
    // The full value is 0x06B9DF6F; dropping the leading zero leaves seven digits, so the text has
    // no fixed width.
    QTest::newRow("c, top nibble zero") << QByteArray("c") << QStringLiteral("6B9DF6F");
    QTest::newRow("a, letters only") << QByteArray("a") << QStringLiteral("E8B7BE43");
}

void tst_Crc::checksumText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    clsCRC crc;
    QCOMPARE(ChecksumText(crc.CalculateBytes(bytes)), expected);
}

// Each way this build can compute a CRC-32, as its own row: the portable
// table loop, the folding by 16 bytes with carry-less multiplies (PCLMULQDQ;
// lengths of 64 to 255 bytes), the wide folding by 64 bytes (VPCLMULQDQ with
// AVX-512; 256 bytes and more). A row whose path this processor lacks is
// skipped with the reason. Each is checked at literal values and against
// zlib over random lengths at every alignment.
void tst_Crc::codePath_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<int>("shortest");
    QTest::addColumn<int>("longest");
    QTest::newRow("table loop (slicing by 8)") << true << 0 << 5000;
    QTest::newRow("folding by 16 bytes (PCLMULQDQ)") << false << 64 << 255;
    QTest::newRow("wide folding by 64 bytes (VPCLMULQDQ)") << false << 256 << 69000;
}

void tst_Crc::codePath()
{
    QFETCH(bool, table);
    QFETCH(int, shortest);
    QFETCH(int, longest);
    // The table row is never skipped, since it needs no special processor instructions.
    if (!table && !Crc32HasFolding())
        QSKIP("this processor has no carry-less multiply (PCLMULQDQ): the table loop serves it");
    if (shortest >= 256 && !Crc32HasWideFolding())
        QSKIP("this processor has no wide carry-less multiply (VPCLMULQDQ with AVX-512): lengths of 256 bytes "
              "and more fold by 16 bytes");
    // Crc32Update picks its path by length and processor, so the rows reach a given path through
    // their length limits; only the table loop is called by name.
    const auto update = table ? &Crc32UpdateTable : &Crc32Update;
    auto crcOf = [&](const QByteArray &bytes) {
        // The update functions work on the raw register: it starts as all ones and is complemented
        // once at the end.
        return ~update(0xFFFFFFFFu, reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
    };
    // Literal values (from an independent implementation) at lengths this
    // path takes.
    QByteArray ramp(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        ramp[i] = char(i);
    QByteArray long70000(70000, Qt::Uninitialized);
    // 251 is prime, so the pattern does not repeat in step with blocks of 8, 16 or 64 bytes, and a
    // block taken in the wrong place would change the result.
    for (int i = 0; i < long70000.size(); ++i)
        long70000[i] = char(i % 251);
    // Nine bytes are below the shortest length of the folding rows. The conditions that follow
    // likewise match each literal to its row: 64 and 200 bytes suit the table and the 16-byte
    // folding, 256 the table and the wide folding, and 70000 the wide folding alone.
    if (table)
        QCOMPARE(crcOf("123456789"), 0xCBF43926u);
    if (shortest <= 64 && longest >= 64)
        QCOMPARE(crcOf(ramp.left(64)), 0x100ECE8Cu);
    if (shortest <= 200 && longest >= 200)
        QCOMPARE(crcOf(ramp.left(200)), 0xED086180u);
    if (longest >= 256)
        QCOMPARE(crcOf(ramp), 0x29058C73u);
    if (longest >= 70000 || shortest >= 256)
        QCOMPARE(crcOf(long70000), 0x9FE1C7C1u);

    // A fixed seed repeats the same lengths and offsets on each run, so a failure can be
    // reproduced.
    QRandomGenerator random(20261215);
    // The buffer must hold the largest offset plus the largest length, 63 + 69000 = 69063 bytes.
    // Its size is also a multiple of 4, so filling it by 32-bit words leaves no byte unset.
    QByteArray buffer(70000 + 64, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(buffer.data()), buffer.size() / 4);
    const auto *base = reinterpret_cast<const unsigned char *>(buffer.constData());
    for (int round = 0; round < 2000; ++round) {
        const int offset = random.bounded(64);
        // bounded() excludes its upper limit, so the + 1 lets the longest length occur: for the
        // 16-byte folding row, 64 + bounded(192) gives 64 to 255.
        const int length = shortest + random.bounded(qMin(longest, 69000) - shortest + 1);
        // zlib's crc32 takes and returns finished checksums, complementing inside, so it starts
        // from 0 where the update function starts from all ones.
        const uLong expected = crc32(0, base + offset, uInt(length));
        const uint32_t ours = ~update(0xFFFFFFFFu, base + offset, size_t(length));
        if (ours != expected)
            QFAIL(qPrintable(QStringLiteral("length %1 at offset %2: zlib %3, ours %4")
                                 .arg(length).arg(offset).arg(expected, 0, 16).arg(ours, 0, 16)));
    }
}

// Continuing a register across calls of odd lengths, through whichever
// paths the lengths take.
void tst_Crc::registerContinuesAcrossCalls()
{
    QRandomGenerator random(20261216);
    QByteArray buffer(8192, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(buffer.data()), buffer.size() / 4);
    const auto *base = reinterpret_cast<const unsigned char *>(buffer.constData());
    uint32_t reg = 0xFFFFFFFFu;
    size_t at = 0;
    // The pieces add up to 4641 bytes, within the 8192 filled. Short ones stand between long ones,
    // so later pieces start at odd offsets such as 3 and 67, and the register passes between
    // paths.
    for (size_t piece : {size_t(3), size_t(64), size_t(100), size_t(1), size_t(4096), size_t(77), size_t(300)}) {
        reg = Crc32Update(reg, base + at, piece);
        at += piece;
    }
    // The raw register is handed on unchanged between calls and complemented only here; doing so
    // after each piece would spoil the next one.
    QCOMPARE(~reg, uint32_t(crc32(0, base, uInt(at))));
}

// Creates a QCoreApplication without a GUI, which the timers and processEvents() in the file tests
// depend on.
QTEST_GUILESS_MAIN(tst_Crc)
#include "tst_crc.moc"
