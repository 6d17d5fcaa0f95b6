#include "platform/MemoryRegistry.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Reading the registry values that name the system information tool, on a
// registry held in memory with the byte-level answers of the real one.
class tst_Registry : public QObject
{
    Q_OBJECT
private slots:
    void getKeyValue_data();
    void getKeyValue();
    void missingKeyOrValue();
    void readsWithReadRightsOnly();
    void sysInfoToolPath_data();
    void sysInfoToolPath();
    void searchPathStandIn();
};

namespace {

const QString kMsInfo = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kLocation = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
constexpr quint32 kLocalMachine = 0x80000002u;

} // namespace

void tst_Registry::getKeyValue_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("expected");

    const QByteArray x1023(1023, 'x'), x1024(1024, 'x'), x1025(1025, 'x');
    QTest::newRow("string with its terminator") << 1u << QByteArray("C:\\tool.exe", 12) << true
                                                << QStringLiteral("C:\\tool.exe");
    QTest::newRow("string without terminator") << 1u << QByteArray("abc") << true << QStringLiteral("abc");
    QTest::newRow("empty string") << 1u << QByteArray(1, '\0') << true << QString();
    QTest::newRow("1024 bytes without terminator, taken whole") << 1u << x1024 << true << QString(1024, QLatin1Char('x'));
    QTest::newRow("1024 bytes ending in the terminator") << 1u << (x1023 + QByteArray(1, '\0')) << true
                                                         << QString(1023, QLatin1Char('x'));
    QTest::newRow("1025 bytes, not read") << 1u << x1025 << false << QString();
    QTest::newRow("1024 bytes and a terminator, not read") << 1u << (x1024 + QByteArray(1, '\0')) << false << QString();
    QTest::newRow("a number is no string") << 4u << QByteArray("\x01\x00\x00\x00", 4) << false << QString();
    QTest::newRow("binary is no string") << 3u << QByteArray("abc") << false << QString();
}

void tst_Registry::getKeyValue()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, stored);
    QFETCH(bool, read);
    QFETCH(QString, expected);
    MemoryRegistry registry;
    registry.setValue(kLocalMachine, kMsInfo, QStringLiteral("PATH"), type, stored);
    QString value = QStringLiteral("left over");
    QCOMPARE(GetKeyValue(registry, kLocalMachine, kMsInfo, QStringLiteral("PATH"), value), read);
    QCOMPARE(value, expected);
    QCOMPARE(registry.openKeys(), 0);
}

void tst_Registry::missingKeyOrValue()
{
    MemoryRegistry registry;
    registry.addKey(kLocalMachine, kMsInfo);
    QString value = QStringLiteral("left over");
    QVERIFY(!GetKeyValue(registry, kLocalMachine, kLocation, QStringLiteral("MSINFO"), value));
    QCOMPARE(value, QString());
    QCOMPARE(registry.openKeys(), 0);
    value = QStringLiteral("left over");
    QVERIFY(!GetKeyValue(registry, kLocalMachine, kMsInfo, QStringLiteral("PATH"), value));
    QCOMPARE(value, QString());
    QCOMPARE(registry.openKeys(), 0);
    // The same key under another root is another key.
    registry.setString(kLocalMachine, kMsInfo, QStringLiteral("PATH"), QStringLiteral("C:\\a.exe"));
    QVERIFY(!GetKeyValue(registry, 0x80000001u, kMsInfo, QStringLiteral("PATH"), value));
}

// A user who is not an administrator may read HKEY_LOCAL_MACHINE but not
// change it: a key opened for reading gives the tool to every user.
void tst_Registry::readsWithReadRightsOnly()
{
    MemoryRegistry registry;
    registry.setReadOnly(true);
    registry.setString(kLocalMachine, kMsInfo, QStringLiteral("PATH"), QStringLiteral("C:\\msinfo32.exe"));
    QString value;
    QVERIFY(GetKeyValue(registry, kLocalMachine, kMsInfo, QStringLiteral("PATH"), value));
    QCOMPARE(value, QStringLiteral("C:\\msinfo32.exe"));
    QCOMPARE(registry.lastAccess(), 0x20019u); // KEY_READ
}

void tst_Registry::sysInfoToolPath_data()
{
    QTest::addColumn<QString>("firstPath");        // "PATH" of the first key; "-": absent
    QTest::addColumn<QString>("secondFolder");     // "MSINFO" of the second key; "-": absent; "<tool>": the folder with the tool
    QTest::addColumn<QString>("expected");         // "<tool>": the tool in that folder

    QTest::newRow("first key names the tool") << QStringLiteral("C:\\Tools\\msinfo32.exe") << QStringLiteral("-")
                                              << QStringLiteral("C:\\Tools\\msinfo32.exe");
    QTest::newRow("first key wins over the second") << QStringLiteral("C:\\Tools\\msinfo32.exe")
                                                    << QStringLiteral("<tool>") << QStringLiteral("C:\\Tools\\msinfo32.exe");
    QTest::newRow("second key names a folder with the tool") << QStringLiteral("-") << QStringLiteral("<tool>")
                                                             << QStringLiteral("<tool>");
    QTest::newRow("folder ending in a separator") << QStringLiteral("-") << QStringLiteral("<tool>/")
                                                  << QStringLiteral("<tool>");
    QTest::newRow("first value too long, second key used") << QString(1100, QLatin1Char('p')) << QStringLiteral("<tool>")
                                                           << QStringLiteral("<tool>");
    QTest::newRow("second key names a folder without the tool") << QStringLiteral("-") << QStringLiteral("<empty>")
                                                                << QString();
    QTest::newRow("second key empty") << QStringLiteral("-") << QString() << QString();
    QTest::newRow("neither key") << QStringLiteral("-") << QStringLiteral("-") << QString();
}

void tst_Registry::sysInfoToolPath()
{
    QFETCH(QString, firstPath);
    QFETCH(QString, secondFolder);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tools")) && QDir(dir.path()).mkpath(QStringLiteral("empty")));
    const QString toolFolder = dir.filePath(QStringLiteral("tools"));
    QFile tool(toolFolder + QStringLiteral("/MSINFO32.EXE"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.close();

    MemoryRegistry registry;
    if (firstPath != QLatin1String("-"))
        registry.setString(kLocalMachine, kMsInfo, QStringLiteral("PATH"), firstPath);
    secondFolder.replace(QLatin1String("<tool>"), QDir::toNativeSeparators(toolFolder));
    secondFolder.replace(QLatin1String("<empty>"), QDir::toNativeSeparators(dir.filePath(QStringLiteral("empty"))));
    if (secondFolder != QLatin1String("-"))
        registry.setString(kLocalMachine, kLocation, QStringLiteral("MSINFO"), secondFolder);
    expected.replace(QLatin1String("<tool>"), QDir::toNativeSeparators(toolFolder + QStringLiteral("/MSINFO32.EXE")));

    QCOMPARE(SysInfoToolPath(registry), expected);
    QCOMPARE(registry.openKeys(), 0);
}

// Without the Windows registry the tool is the first common one found on
// the search path.
void tst_Registry::searchPathStandIn()
{
#ifdef Q_OS_WIN
    QSKIP("The Windows registry itself answers on Windows");
#else
    QTemporaryDir dir;
    const QByteArray savedPath = qgetenv("PATH");
    auto addTool = [&](const char *name) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    qputenv("PATH", QFile::encodeName(dir.path()));
    auto registry = SystemRegistry();
    const QString none = SysInfoToolPath(*registry);
    addTool("kinfocenter");
    const QString second = SysInfoToolPath(*registry);
    addTool("hardinfo");
    const QString first = SysInfoToolPath(*registry);
    QString other;
    const bool otherKey = GetKeyValue(*registry, kLocalMachine, kLocation, QStringLiteral("MSINFO"), other);
    qputenv("PATH", savedPath);

    QCOMPARE(none, QString());
    QCOMPARE(second, dir.filePath(QStringLiteral("kinfocenter")));
    QCOMPARE(first, dir.filePath(QStringLiteral("hardinfo")));
    QVERIFY(!otherKey);
#endif
}

QTEST_GUILESS_MAIN(tst_Registry)
#include "tst_registry.moc"
