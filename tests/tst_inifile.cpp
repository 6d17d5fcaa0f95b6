/*
 * Checks how single keys of an INI file are read and written through ReadIniValue and
 * WriteIniValue, on real files in a temporary folder. A test typically writes exact bytes, calls
 * one or both functions, then compares the value returned or the bytes left on disk. Qt Test runs
 * init before each test function and again before each data row, so no run sees the file of
 * another. A refused write has to return false and leave what stood at the path as it was.
 */
#include "app/modINIFileFunc.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class tst_IniFile : public QObject
{
    Q_OBJECT
private slots:
    // Resetting the pointer also deletes the folder of the previous run. Only the path is set
    // here, no file is made: readMissingFile and writeCreatesFileSectionAndKey depend on starting
    // without one.
    void init() { m_dir.reset(new QTemporaryDir); m_ini = m_dir->filePath(QStringLiteral("Config.ini")); }

    void read_data();
    void read();
    void readMissingFile();
    void writeCreatesFileSectionAndKey();
    void writeReplacesInPlace();
    void writeAppendsToItsSection();
    void writeKeepsWindowsLineEnds();
    void refusedWriteIsSilent();
    void unreadableFileIsNeverRewritten_data();
    void unreadableFileIsNeverRewritten();
    void sizeLimit_data();
    void sizeLimit();
    void readOnlyFileStaysAsItIs();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
};

void tst_IniFile::read_data()
{
    // The column types must match those in the QFETCH lines of read(). A bare literal streamed
    // into a row is stored as a QString, so the content cells are built as QByteArray.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");

    const QString longValue(600, QLatin1Char('x'));
    QTest::newRow("present key") << QByteArray("[Settings]\nThumbWidth=120\n") << "Settings" << "ThumbWidth" << "100" << "120";
    QTest::newRow("names match regardless of case")
        << QByteArray("[settings]\nTHUMBWIDTH=120\n") << "Settings" << "thumbwidth" << "100" << "120";
    QTest::newRow("blanks around names and value")
        << QByteArray("  [ Settings ]  \n  ThumbWidth  =  120  \n") << "Settings" << "ThumbWidth" << "100" << "120";
    // A default other than the empty string tells the two cases apart: the key is there with
    // nothing after the equals sign, so "default.mdb" must not come back.
    QTest::newRow("present empty value stays empty")
        << QByteArray("[Settings]\nDatabase=\n") << "Settings" << "Database" << "default.mdb" << "";
    QTest::newRow("missing key gives default")
        << QByteArray("[Settings]\nOther=1\n") << "Settings" << "ThumbWidth" << "100" << "100";
    QTest::newRow("key of another section is not seen")
        << QByteArray("[Other]\nThumbWidth=7\n[Settings]\n") << "Settings" << "ThumbWidth" << "100" << "100";
    // The key stands before any section header and so belongs to no section.
    QTest::newRow("missing section gives default") << QByteArray("ThumbWidth=7\n") << "Settings" << "ThumbWidth" << "100" << "100";
    QTest::newRow("comment line is no key")
        << QByteArray("[Settings]\n;ThumbWidth=7\n") << "Settings" << "ThumbWidth" << "100" << "100";
    // Only the first equals sign separates: the key is "Database", the value "a=b".
    QTest::newRow("value with equals sign") << QByteArray("[Settings]\nDatabase=a=b\n") << "Settings" << "Database" << "" << "a=b";
    // The blanks inside the quotes survive, unlike the unquoted blanks trimmed in the row "blanks
    // around names and value".
    QTest::newRow("quoted value loses its quotes")
        << QByteArray("[Settings]\nDatabase=\" spaced \"\n") << "Settings" << "Database" << "" << " spaced ";
    QTest::newRow("600-character value cut to 511")
        << ("[Settings]\nDatabase=" + longValue.toUtf8() + "\n") << "Settings" << "Database" << "" << longValue.left(511);
    // The limit of 511 holds for the default as well: the empty file has no such key, and the
    // 600-character fallback comes back shortened.
    QTest::newRow("600-character default cut to 511") << QByteArray("") << "Settings" << "Database" << longValue << longValue.left(511);
    QTest::newRow("windows line ends") << QByteArray("[Settings]\r\nListView=3\r\n") << "Settings" << "ListView" << "0" << "3";
    QTest::newRow("non-ascii value")
        << QString::fromUtf8("[Settings]\nDatabase=/fotos/Ærø.mdb\n").toUtf8() << "Settings" << "Database" << ""
        << QString::fromUtf8("/fotos/Ærø.mdb");
}

void tst_IniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    WriteFile(m_ini, content);
    QCOMPARE(ReadIniValue(m_ini, section, key, fallback), expected);
}

void tst_IniFile::readMissingFile()
{
    QCOMPARE(ReadIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ThumbWidth"), QStringLiteral("100")),
             QStringLiteral("100"));
    // Reading must not create the file as a side effect.
    QVERIFY(!QFile::exists(m_ini));
}

void tst_IniFile::writeCreatesFileSectionAndKey()
{
    QVERIFY(WriteIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("2")));
    QCOMPARE(ReadIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("0")),
             QStringLiteral("2"));
    // Either line end is accepted in a newly created file, so "\r\n" is folded to "\n" before
    // comparing.
    const QByteArray content = ReadFile(m_ini).replace("\r\n", "\n");
    QCOMPARE(content, QByteArray("[Settings]\nListView=2\n"));
}

void tst_IniFile::writeReplacesInPlace()
{
    WriteFile(m_ini, "; my settings\n[Settings]\nDatabase=a.mdb\nlistview=0\nThumbWidth=100\n");
    QVERIFY(WriteIniValue(m_ini, QStringLiteral("SETTINGS"), QStringLiteral("ListView"), QStringLiteral("3")));
    // The header keeps the spelling of the file although the call says SETTINGS, but the key's
    // line takes the caller's spelling: "listview=0" becomes "ListView=3". The comment and the
    // neighbouring keys keep their places.
    QCOMPARE(ReadFile(m_ini), QByteArray("; my settings\n[Settings]\nDatabase=a.mdb\nListView=3\nThumbWidth=100\n"));
}

void tst_IniFile::writeAppendsToItsSection()
{
    WriteFile(m_ini, "[Settings]\nDatabase=a.mdb\n\n[Other]\nKey=1\n");
    QVERIFY(WriteIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ExportDir"), QStringLiteral("/out")));
    QVERIFY(WriteIniValue(m_ini, QStringLiteral("Third"), QStringLiteral("K"), QStringLiteral("v")));
    // ExportDir goes after the last key of its section, ahead of the blank line that separates it
    // from [Other]. The unknown section Third is added at the end of the file.
    QCOMPARE(ReadFile(m_ini),
             QByteArray("[Settings]\nDatabase=a.mdb\nExportDir=/out\n\n[Other]\nKey=1\n[Third]\nK=v\n"));
    QCOMPARE(ReadIniValue(m_ini, QStringLiteral("Other"), QStringLiteral("ExportDir"), QStringLiteral("none")),
             QStringLiteral("none"));
}

void tst_IniFile::writeKeepsWindowsLineEnds()
{
    WriteFile(m_ini, "[Settings]\r\nListView=0\r\n");
    QVERIFY(WriteIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("1")));
    // The bytes are compared unfolded here: the replaced line must end in "\r\n" like the rest of
    // the file.
    QCOMPARE(ReadFile(m_ini), QByteArray("[Settings]\r\nListView=1\r\n"));
}

void tst_IniFile::refusedWriteIsSilent()
{
    // The parent folders do not exist, so the file cannot be created; the write reports false and
    // a later read still gives the default.
    const QString unreachable = m_dir->filePath(QStringLiteral("no/such/folder/Config.ini"));
    QVERIFY(!WriteIniValue(unreachable, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("1")));
    QCOMPARE(ReadIniValue(unreachable, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("0")),
             QStringLiteral("0"));
}

void tst_IniFile::unreadableFileIsNeverRewritten_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("file the user may not read") << "mode";
    QTest::newRow("folder of that name") << "folder";
    QTest::newRow("link to a device") << "device";
    QTest::newRow("file of 2 MiB") << "large";
    QTest::newRow("link to nothing") << "dangling";
}

// Writing a key rewrites the whole file from what was read: a file that
// exists but cannot be read would come back holding the new key alone, the
// catalog named under "Database" lost.
void tst_IniFile::unreadableFileIsNeverRewritten()
{
    QFETCH(QString, situation);
    const QByteArray content("[Settings]\nDatabase=/pictures/family.mdb\nListView=2\n");
    if (situation == QLatin1String("mode")) {
        WriteFile(m_ini, content);
        // With write permission alone the file could be overwritten but not read, so being
        // writable must not be enough for the writer to go on.
        QVERIFY(QFile::setPermissions(m_ini, QFileDevice::WriteOwner));
    } else if (situation == QLatin1String("folder")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Config.ini")));
    } else if (situation == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_ini));
    } else if (situation == QLatin1String("dangling")) {
        // The target is not created. A write through the link would bring gone.ini into being, and
        // a rename over it would replace the link; both are checked below.
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone.ini")), m_ini));
    } else {
        // The padding of 2097152 semicolons forms one long comment line, so only the size stands
        // in the way of reading this file.
        WriteFile(m_ini, content + QByteArray(2 * 1024 * 1024, ';'));
    }
    // Starts as true so that the check below fails if the lambda is not run.
    bool written = true;
    QVERIFY(WithoutFileOverride([&] {
        written = WriteIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("3"));
    }));
    QVERIFY(!written);
    if (situation == QLatin1String("mode")) {
        // Read permission has to come back first, or the test itself could not compare the bytes.
        QVERIFY(QFile::setPermissions(m_ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(ReadFile(m_ini), content);
    } else if (situation == QLatin1String("folder")) {
        QVERIFY(QFileInfo(m_ini).isDir());
    } else if (situation == QLatin1String("device")) {
        QCOMPARE(QFileInfo(m_ini).symLinkTarget(), QStringLiteral("/dev/zero"));
    } else if (situation == QLatin1String("dangling")) {
        QVERIFY(QFileInfo(m_ini).isSymLink());
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("gone.ini"))));
    } else {
        QCOMPARE(ReadFile(m_ini), content + QByteArray(2 * 1024 * 1024, ';'));
    }
}

void tst_IniFile::sizeLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exactly 1 MiB is read") << 1024 * 1024 << "150";
    QTest::newRow("one byte more is not") << 1024 * 1024 + 1 << "100";
}

// Config.ini is read whole for every key: a file of hundreds of megabytes
// (or a link to an endless device) would hold the start for as long as it
// takes to read, so only a file of at most 1 MiB is read, and one that is
// not read is never rewritten.
void tst_IniFile::sizeLimit()
{
    QFETCH(int, length);
    QFETCH(QString, expected);
    QByteArray content("[Settings]\nThumbWidth=150\n;");
    // Pads the comment line to the exact length. The start has 27 bytes and the line end takes
    // one, so 1048576 needs 1048548 times 'x'. ThumbWidth stands at the top, so a reader that
    // merely stopped at the limit would still find 150; getting 100 shows that the larger file is
    // refused as a whole.
    content += QByteArray(length - content.size() - 1, 'x') + '\n';
    QCOMPARE(content.size(), length);
    WriteFile(m_ini, content);
    QCOMPARE(ReadIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ThumbWidth"), QStringLiteral("100")),
             expected);
    // The expected value also tells whether the file counts as readable, and with it whether the
    // write must succeed.
    const bool read = expected == QLatin1String("150");
    QCOMPARE(WriteIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("3")), read);
    QCOMPARE(ReadFile(m_ini).size(), read ? length + 11 : length); // "ListView=3\n" appended
}

// The writer replaces the file by a rename, which the superuser may do
// whatever the file's mode: a file the user made read-only stays as it is,
// and the caller hears that it was not written.
void tst_IniFile::readOnlyFileStaysAsItIs()
{
    const QByteArray content("[Settings]\nListView=2\n");
    WriteFile(m_ini, content);
    QVERIFY(QFile::setPermissions(m_ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The mode is read back instead of being compared with the flags set above, because Qt may
    // also report flags for the current user.
    const QFileDevice::Permissions mode = QFileInfo(m_ini).permissions();
    QVERIFY(!WriteIniValue(m_ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QStringLiteral("3")));
    QCOMPARE(ReadFile(m_ini), content);
    QCOMPARE(QFileInfo(m_ini).permissions(), mode);
}

// No window is needed, so the tests run on a QCoreApplication. The .moc file is included because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_inifile.moc"
