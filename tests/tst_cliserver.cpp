/*
 * Drives the command-line program as a separate process against databases that TestServer hands
 * out, and checks its exit status, standard output and standard error. Records reach the server by
 * way of file catalogs built here and copied up, while SQL sent directly through TestServer::run()
 * damages rows or grants rights behind the program's back. The commands go through run(), which
 * uses the current temporary directory as working directory and home, so init() has to come first.
 * Databases are requested under a different name in each test.
 */
#include "CatalogRows.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The command line on a catalog on the test server, run as a user's script
// runs it: the same commands and the same words as on a file.
class tst_CliServer : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void copyToAServerAndBack();
    void createMakesTheTablesInAnEmptyDatabase();
    void checkReadsEveryPictureOnTheServer();
    void compactReportsTheServersSizes();
    void aServerAskingForAPasswordIsToldOfThePasswordFile();

private:
    using Result = ProgramRun;
    // An empty passwordFile means that the command finds no password at all.
    Result run(const QStringList &args, const QString &passwordFile = QString());

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_CliServer::init()
{
    // Qt Test calls init() before each test function. Replacing the pointer destroys the previous
    // QTemporaryDir, which removes its files, so names such as from.mdb can be used again.
    m_dir.reset(new QTemporaryDir);
}

tst_CliServer::Result tst_CliServer::run(const QStringList &args, const QString &passwordFile)
{
    QProcess process;
    // Files that the command writes under a relative name land in the temporary directory; the
    // compact test relies on this when it looks for temp_0000.mdb there.
    process.setWorkingDirectory(m_dir->path());
    // No password from the user's own files or environment: only the one
    // passwordFile holds, if any.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // libpq prefers PGPASSWORD to a password file, so a value inherited from the user would let
    // the guarded login succeed where it must be refused.
    environment.remove(QStringLiteral("PGPASSWORD"));
    environment.insert(QStringLiteral("HOME"), m_dir->path());
    // The variable is set even when there is no password: left unset, libpq would fall back to its
    // default file, whereas a name that doesn't exist yields nothing.
    environment.insert(QStringLiteral("PGPASSFILE"),
                       passwordFile.isEmpty() ? m_dir->filePath(QStringLiteral("no-such-file")) : passwordFile);
    process.setProcessEnvironment(environment);
    return RunToEnd(process, QStringLiteral(VELMORO_CLI), args);
}

// A file catalog copied to an empty database and from there to a new file
// comes back with the same keys, fields and bytes; a copy run again finds
// every record there; new records on the server get keys above the copied.
void tst_CliServer::copyToAServerAndBack()
{
    const QString from = m_dir->filePath(QStringLiteral("from.mdb"));
    const QString back = m_dir->filePath(QStringLiteral("back.mdb"));
    const QString server = TestServer::freshDatabase(QStringLiteral("copy"));
    QVERIFY(!server.isEmpty());
    MakeCatalog(from);
    const QByteArray big = PatternBytes(200000);
    // The keys 3, 7 and 12 have gaps, so a copy that renumbered records would show. The name mixes
    // accented letters with a character outside the 16-bit range, which takes a surrogate pair in
    // a QString.
    PutRecord(from, 3, QStringLiteral("Été ᾨ 𝄞.jpg"), "small picture", QStringLiteral("holidays"));
    PutRecord(from, 7, QStringLiteral("big.jpg"), big, QStringLiteral("Work"), std::nullopt);
    // An empty picture must survive as a record too. The word spells its first é as e plus a
    // combining accent and its last as one character, so any normalizing on the way would change
    // it.
    PutRecord(from, 12, QStringLiteral("empty.jpg"), QByteArray(), QStringLiteral("e\u0301t\u00e9"));
    const QStringList expected{Row(3, QStringLiteral("Été ᾨ 𝄞.jpg"), "small picture", QStringLiteral("holidays")),
                               Row(7, QStringLiteral("big.jpg"), big, QStringLiteral("Work"), QStringLiteral("NULL")),
                               Row(12, QStringLiteral("empty.jpg"), QByteArray(), QStringLiteral("e\u0301t\u00e9"))};

    const Result up = run({QStringLiteral("copy-catalog"), from, server});
    // Standard error is compared before the status, so a failing command shows its own message in
    // the test log.
    QCOMPARE(up.err, QString());
    QCOMPARE(up.out, QStringLiteral("Copied 3 records from %1 to the new catalog %2; 0 were there already; none is damaged.\n")
                         .arg(from, server));
    QCOMPARE(up.status, 0);
    const Result listed = run({QStringLiteral("--catalog"), server, QStringLiteral("list"), QStringLiteral("--ids")});
    // The sizes follow from the data: "small picture" is 13 bytes, and 200000 / 1024 is 195.31 KB.
    // The NULL of big.jpg is listed as nothing before the " x ".
    QCOMPARE(listed.out, QStringLiteral("3\tÉté ᾨ 𝄞.jpg\t13 Bytes\t640 x 480.5\tjpg\n"
                                        "7\tbig.jpg\t195.31 KB\t x 480.5\tjpg\n"
                                        "12\tempty.jpg\t0 Bytes\t640 x 480.5\tjpg\n"));

    const Result again = run({QStringLiteral("copy-catalog"), from, server});
    QCOMPARE(again.out, QStringLiteral("Copied 0 records from %1 to %2; 3 were there already; none is damaged.\n").arg(from, server));
    QCOMPARE(again.status, 0);

    const Result down = run({QStringLiteral("copy-catalog"), server, back});
    QCOMPARE(down.err, QString());
    QCOMPARE(down.status, 0);
    QCOMPARE(StoredRows(back), expected);

    WriteFile(m_dir->filePath(QStringLiteral("x.gif")), TinyGif());
    // The highest copied key is 12, so the import must take 13.
    QCOMPARE(run({QStringLiteral("--catalog"), server, QStringLiteral("import"), m_dir->filePath(QStringLiteral("x.gif"))}).status, 0);
    const QString imported = run({QStringLiteral("--catalog"), server, QStringLiteral("list"), QStringLiteral("--ids")}).out;
    QVERIFY2(imported.endsWith(QLatin1String("\n13\tx.gif\t")
                               + QString::number(TinyGif().size()) + QLatin1String(" Bytes\t1 x 1\tgif\n")),
             qPrintable(imported));
    // The server now holds a record the file lacks: not a copy of it.
    const Result refused = run({QStringLiteral("copy-catalog"), from, server});
    QCOMPARE(refused.status, 1);
    // The 13 in this message is the key of x.gif, not a number of records.
    QVERIFY2(refused.err.contains(QLatin1String("that %1 lacks (the first 13 \"x.gif\")").arg(from)), qPrintable(refused.err));
}

void tst_CliServer::createMakesTheTablesInAnEmptyDatabase()
{
    const QString server = TestServer::freshDatabase(QStringLiteral("create"));
    QVERIFY(!server.isEmpty());
    const Result made = run({QStringLiteral("create"), server});
    QCOMPARE(made.err, QString());
    QCOMPARE(made.status, 0);
    const Result listed = run({QStringLiteral("--catalog"), server, QStringLiteral("list")});
    QCOMPARE(listed.err, QString());
    // A catalog without records lists as no output at all, and that counts as success.
    QCOMPARE(listed.out, QString());
    QCOMPARE(listed.status, 0);
    // A database that holds tables (the catalog's own) is not made again.
    const Result twice = run({QStringLiteral("create"), server});
    QCOMPARE(twice.status, 1);
    QVERIFY2(!twice.err.isEmpty(), "the second create says why");
}

// "velmoro check" on a server reads every picture against its checksum and
// size, as on a file.
void tst_CliServer::checkReadsEveryPictureOnTheServer()
{
    const QString from = m_dir->filePath(QStringLiteral("from.mdb"));
    const QString server = TestServer::freshDatabase(QStringLiteral("check"));
    QVERIFY(!server.isEmpty());
    MakeCatalog(from);
    PutRecord(from, 1, QStringLiteral("a.jpg"), PatternBytes(70000), QStringLiteral("x"));
    PutRecord(from, 2, QStringLiteral("b.jpg"), "bytes of b", QStringLiteral("x"));
    QCOMPARE(run({QStringLiteral("copy-catalog"), from, server}).status, 0);
    const Result sound = run({QStringLiteral("--catalog"), server, QStringLiteral("check")});
    QCOMPARE(sound.out, QString());
    // The summary goes to standard error and the findings to standard output, so a script can read
    // the findings alone.
    QCOMPARE(sound.err, QStringLiteral("2 records checked, 0 problems found\n"));
    QCOMPARE(sound.status, 0);

    // SQL counts bytes from 1, so position 40000 is index 39999 in the QByteArray below. The
    // length stays 70000 and only the checksum can give the change away, provided the pattern
    // doesn't already hold an 'x' there.
    TestServer::run(server, QStringLiteral("UPDATE images_bin SET bytes = overlay(bytes placing 'x' from 40000) WHERE id = 1"));
    // This cuts the 10 bytes of "bytes of b" to 8 and leaves the recorded values alone, so both
    // size and checksum are reported.
    TestServer::run(server, QStringLiteral("UPDATE images_bin SET bytes = 'bytes of' WHERE id = 2"));
    const Result damaged = run({QStringLiteral("--catalog"), server, QStringLiteral("check")});
    QByteArray changed = PatternBytes(70000);
    changed[39999] = 'x';
    QCOMPARE(damaged.out, QStringLiteral("damaged\ta.jpg\tchecksum %1, recorded %2\n"
                                         "damaged\tb.jpg\tholds 8 bytes, recorded 10; checksum %3, recorded %4\n")
                              .arg(ZlibChecksumText(changed), ZlibChecksumText(PatternBytes(70000)),
                                   ZlibChecksumText("bytes of"), ZlibChecksumText("bytes of b")));
    QCOMPARE(damaged.err, QStringLiteral("2 records checked, 2 problems found\n"));
    QCOMPARE(damaged.status, 1);
}

void tst_CliServer::compactReportsTheServersSizes()
{
    const QString server = TestServer::freshCatalog(QStringLiteral("compact"));
    QVERIFY(!server.isEmpty());
    const Result compacted = run({QStringLiteral("--catalog"), server, QStringLiteral("compact")});
    QCOMPARE(compacted.err, QString());
    QCOMPARE(compacted.status, 0);
    QVERIFY2(compacted.out.startsWith(QStringLiteral("Database was successfully compacted.") + QString(31, QLatin1Char(' '))
                                      + QStringLiteral("\n\nDatabase filename: ") + server
                                      + QStringLiteral("\n\n      Filesize before :  ")),
             qPrintable(compacted.out));
    // Only the label is checked, since the size after it is the server's to decide.
    QVERIFY(compacted.out.contains(QLatin1String("\n      Filesize after :  ")));
    // Compacting on the server must leave no temporary catalog file in the working directory.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
}

// The command line never asks for a password: it names the files libpq
// reads one from, and with the password in such a file the command works.
void tst_CliServer::aServerAskingForAPasswordIsToldOfThePasswordFile()
{
    const QString server = TestServer::freshCatalog(QStringLiteral("password"));
    QVERIFY(!server.isEmpty());
    const QString guarded = TestServer::asPasswordRole(server);
    const Result refused = run({QStringLiteral("--catalog"), guarded, QStringLiteral("list")});
    QCOMPARE(refused.err, QStringLiteral("velmoro: the server of the catalog %1 asks for a password, and velmoro never "
                                         "asks for one: put it in ~/.pgpass, or in the file the environment variable "
                                         "PGPASSFILE names\n")
                              .arg(guarded));
    // A missing password ends with status 2, unlike the 1 for a refused copy or for damage found.
    QCOMPARE(refused.status, 2);

    // Logging in is not enough to list: the role also needs to read the tables. The grant goes
    // through the unguarded address and covers only tables that exist by now, which is why the
    // test starts from freshCatalog().
    TestServer::run(server, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO velmoro_pw"));
    const QString passwordFile = m_dir->filePath(QStringLiteral("pgpass"));
    // The fields are host, port, database, user and password; an asterisk matches anything, so the
    // line fits wherever the test server listens.
    WriteFile(passwordFile, QStringLiteral("*:*:*:velmoro_pw:%1\n").arg(TestServer::passwordRolePassword()).toUtf8());
    // On Unix libpq ignores a password file that group or others can access, so the file is
    // limited to its owner before the command runs.
    QVERIFY(QFile::setPermissions(passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const Result listed = run({QStringLiteral("--catalog"), guarded, QStringLiteral("list")}, passwordFile);
    QCOMPARE(listed.err, QString());
    QCOMPARE(listed.status, 0);
}

QTEST_MAIN(tst_CliServer)
#include "tst_cliserver.moc"
