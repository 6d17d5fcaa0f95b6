#include "app/AppError.h"
#include "catalog/clsCRC.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <zlib.h>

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
    void matchesZlibOverLengthsAndAlignments();
};

void tst_Crc::knownValues_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("CRC-32 of 123456789 reads negative") << 1 << QByteArray("123456789") << -873187034;
    QTest::newRow("CRC-16 of 123456789") << 0 << QByteArray("123456789") << 12739;
    QTest::newRow("CRC-32 of abc reads positive") << 1 << QByteArray("abc") << 891568578;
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
    QCOMPARE(crc.Value(), expected);
    QCOMPARE(crc.CalculateString(QString::fromLatin1(text)), expected);
    crc.AddBytes("garbage to be reset");
    QCOMPARE(crc.CalculateBytes(text), expected);
}

void tst_Crc::algorithmReadings_data()
{
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("read");
    QTest::newRow("1 selects CRC-32") << 1 << -1;
    QTest::newRow("2 selects CRC-32") << 2 << -1;
    QTest::newRow("-1 read back keeps CRC-32") << -1 << -1;
    QTest::newRow("0 selects CRC-16") << 0 << 0;
}

void tst_Crc::algorithmReadings()
{
    QFETCH(int, written);
    QFETCH(int, read);
    clsCRC crc;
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
    QCOMPARE(crc.AddBytes("abc"), 891568578);
}

void tst_Crc::valueWrittenIsUncomplemented()
{
    clsCRC crc;
    crc.setValue(0);
    QCOMPARE(crc.Value(), -1);
    crc.setValue(~int32_t(0));
    QCOMPARE(crc.AddBytes("123456789"), -873187034); // as if cleared
    crc.setAlgorithm(0);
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
        split.AddBytes(bytes.left(1234));
        QCOMPARE(split.AddBytes(bytes.mid(1234)), whole.CalculateBytes(bytes));
    }
}

void tst_Crc::emptyBytesChangeNothing()
{
    clsCRC crc;
    crc.AddBytes("abc");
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
    QCOMPARE(crc.CalculateFile(empty), std::optional<int32_t>());
    QCOMPARE(crc.Value(), before); // an empty file touches nothing
    QCOMPARE(crc.CalculateFile(digits), std::optional<int32_t>(-873187034));
    crc.setAlgorithm(0);
    QCOMPARE(crc.CalculateFile(digits), std::optional<int32_t>(12739));
}

void tst_Crc::calculateFileErrors()
{
    QTemporaryDir dir;
    clsCRC crc;
    try {
        crc.CalculateFile(dir.filePath(QStringLiteral("missing.jpg")));
        QFAIL("no error for a missing file");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), int(AppError::FileNotFound));
        QVERIFY(error.description().contains(QLatin1String("missing.jpg")));
    }
}

// Another program cuts the file short while it is being checksummed (here
// from the window events the routine lets run before it reads): a mapped
// file then faulted with SIGBUS, or gave the checksum of part of the file.
void tst_Crc::fileCutShortWhileCheckedIsAnError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.jpg"));
    WriteFile(path, PatternBytes(8 * 1024 * 1024));
    QTimer::singleShot(0, [&] {
        QFile file(path);
        QVERIFY(file.resize(1000));
    });
    clsCRC crc;
    try {
        const std::optional<int32_t> value = crc.CalculateFile(path);
        QFAIL(qPrintable(QStringLiteral("a checksum for a file cut short: %1").arg(value.value_or(0))));
    } catch (const AppError &error) {
        QCOMPARE(error.number(), int(AppError::FileAccess));
        QVERIFY2(error.description().contains(QLatin1String("cut short")), qPrintable(error.description()));
    }
}

// Random lengths from 0 to a few thousand bytes, at every alignment, so the
// folding loop, its tail and the table loop all meet each other.
void tst_Crc::matchesZlibOverLengthsAndAlignments()
{
    QRandomGenerator random(20261215);
    QByteArray buffer(70000, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(buffer.data()), buffer.size() / 4);
    const auto *base = reinterpret_cast<const unsigned char *>(buffer.constData());
    for (int round = 0; round < 3000; ++round) {
        const int offset = random.bounded(64);
        const int length = round < 300 ? round : random.bounded(round < 2900 ? 5000 : 69000 - 64);
        const uLong expected = crc32(0, base + offset, uInt(length));
        const uint32_t folded = ~Crc32Update(0xFFFFFFFFu, base + offset, size_t(length));
        const uint32_t table = ~Crc32UpdateTable(0xFFFFFFFFu, base + offset, size_t(length));
        if (folded != expected || table != expected)
            QFAIL(qPrintable(QStringLiteral("length %1 at offset %2: zlib %3, ours %4 / %5")
                                 .arg(length).arg(offset).arg(expected, 0, 16).arg(folded, 0, 16).arg(table, 0, 16)));
    }
    // Continuing a register across calls of odd lengths.
    uint32_t reg = 0xFFFFFFFFu;
    size_t at = 0;
    for (size_t piece : {size_t(3), size_t(64), size_t(100), size_t(1), size_t(4096), size_t(77)}) {
        reg = Crc32Update(reg, base + at, piece);
        at += piece;
    }
    QCOMPARE(~reg, uint32_t(crc32(0, base, uInt(at))));
    qInfo("carry-less multiply folding %s", Crc32HasFolding() ? "in use" : "not available here");
}

QTEST_GUILESS_MAIN(tst_Crc)
#include "tst_crc.moc"
