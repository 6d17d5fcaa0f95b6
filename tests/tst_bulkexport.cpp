/*
 * Tests bulk export from a catalog file to a folder, mostly by running the command line program
 * and comparing its exit status, standard output, standard error and the files it leaves. Tests
 * fill a fresh temporary catalog with AddRecord, start the program through run(), then list the
 * output folder with namesIn(), so a stray temporary file fails a test just as a missing picture
 * does. Where the calls to the handlers or the number of writer threads matter, the tests drive
 * BulkExport in their own process instead. The naming, renaming and locking helpers are also
 * tested on their own.
 */
#include "catalog/BulkExport.h"
#include "catalog/CatalogEngine.h"
#include "platform/FileSystem.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// "velmoro export --category NAME FOLDER" and "velmoro export --all FOLDER",
// run as a user's script runs them, on real catalog files.
class tst_BulkExport : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and again before each data row, so no row
    // sees the records or files of the one before it.
    void init();

    // Qt Test pairs a slot with the slot of the same name plus "_data" and runs it once per row.
    // Renaming one without the other breaks the pair.
    void writesEveryPicture_data();
    void writesEveryPicture();
    void refusedTitlesAreNamed();
    void missingCategoryWritesNothing();
    void unusableFolderWritesNothing_data();
    void unusableFolderWritesNothing();
    void fullDiskKeepsOnlyWholePictures();
    void recordWithoutBytesIsReported();
    void stopKeepsTheFilesWritten();
    void severalWritersKeepTheCatalogsOrder_data();
    void severalWritersKeepTheCatalogsOrder();
    void failedWriteInTheMiddleLeavesNoPart_data();
    void failedWriteInTheMiddleLeavesNoPart();
    void stopWithWritersBusyLeavesNoPart_data();
    void stopWithWritersBusyLeavesNoPart();
    void realPicturesComeOutByteForByte();
    void noProgressLineWithoutTerminal();
    void usageErrors_data();
    void usageErrors();
    void helpDescribesBothForms();
    void numberedNames_data();
    void numberedNames();
    void renameNeverReplaces();
    void damagedPictureIsWrittenWithAWarning_data();
    void damagedPictureIsWrittenWithAWarning();
    void leftoversOfOtherExports_data();
    void leftoversOfOtherExports();
    void killedExportIsCleanedUpByTheNext();
    void heldLockTellsLiveFromLeftBehind();

private:
    using Result = ProgramRun;
    // The arguments follow "--catalog FILE" on the command line. Set withoutFileOverride when a
    // test depends on file permissions being enforced even for root.
    Result run(const QStringList &args, bool withoutFileOverride = false);
    QString catalog() const { return m_dir->filePath(QStringLiteral("images.mdb")); }
    QString outFolder() const { return m_dir->filePath(QStringLiteral("out")); }
    // Every name in the folder, hidden ones too: a temporary file left
    // behind shows here.
    static QStringList namesIn(const QString &folder);

    // Owns the folder that holds the catalog, the output folder and a test's extra files. The path
    // helpers above dereference it, so they work only once init() has run.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_BulkExport::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder and with
    // it the last test's catalog and output.
    m_dir.reset(new QTemporaryDir);
    MakeCatalog(catalog());
    // The export refuses a folder that does not exist, so the output folder must be there before a
    // test runs the program.
    QVERIFY(QDir().mkpath(outFolder()));
}

tst_BulkExport::Result tst_BulkExport::run(const QStringList &args, bool withoutFileOverride)
{
    QProcess process;
    // Relative paths in the arguments resolve inside the temporary folder, so a file created by
    // mistake from a bare name such as "a" lands where usageErrors() looks for it.
    process.setWorkingDirectory(m_dir->path());
    if (withoutFileOverride)
        WithoutFileOverride(process);
    // The global --catalog option goes before the subcommand, so callers pass just the part from
    // "export" or "check" onwards.
    return RunToEnd(process, QStringLiteral(VELMORO_CLI), QStringList{QStringLiteral("--catalog"), catalog()} + args,
                    120000);
}

QStringList tst_BulkExport::namesIn(const QString &folder)
{
    // Hidden covers names that begin with a dot, as the export's temporary files do. System adds
    // entries such as broken links, which a plain listing leaves out.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The plain sort goes by character code, and expected lists must be written in that order: "a
    // (2).jpg" comes before "a.jpg" because a space sorts before a dot, and ".profile" comes
    // before "notes".
    names.sort();
    return names;
}

// A record's title and category; its bytes are "picture N" padded to a
// length that differs per record, so a swapped or cut file shows.
struct Stored
{
    QString title;
    QString category;
};
using StoredList = QList<Stored>;
// A file expected in the folder: its name and the record (by position in
// the stored list) whose bytes it holds; -1 for a file that was there before.
using Expected = QList<QPair<QString, int>>;

static QByteArray recordBytes(int index)
{
    // recordBytes(0) is "picture 0" and 1000 times 'a', 1009 bytes; recordBytes(2) is "picture 2"
    // and 3000 times 'c', 3009 bytes. Number, filler and length all depend on the index, so no two
    // records compare equal.
    return "picture " + QByteArray::number(index) + QByteArray(1000 * (index + 1), char('a' + index));
}

void tst_BulkExport::writesEveryPicture_data()
{
    // The values streamed into a row must come in the order of these columns. Qt Test stores a
    // bare string literal as a QString, which is why literals fit the QString column.
    QTest::addColumn<StoredList>("records");
    QTest::addColumn<QStringList>("existing"); // files in the folder before the export, holding "old"
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Expected>("files");
    // The %1 in a summary is filled with the output folder by the test, since that path differs
    // from run to run.
    QTest::addColumn<QString>("summary");

    // Positions in this list are what Expected refers to: felix.jpg is record 2, so its file must
    // hold recordBytes(2). Three records spell the same category in different case.
    const StoredList pets = {{"tom.jpg", "Cats"}, {"rex.jpg", "dogs"}, {"felix.jpg", "CATS"}, {"kitty.gif", "cats"}};
    // The total counts the records of the category and not the whole catalog: "Cats", "CATS" and
    // "cats" match, "dogs" does not, which gives 3 of 3 out of four records.
    QTest::newRow("a category, regardless of case")
        << pets << QStringList() << QStringList{"--category", "cats"}
        << Expected{{"felix.jpg", 2}, {"kitty.gif", 3}, {"tom.jpg", 0}} << "Exported 3 of 3 pictures to %1.\n";
    QTest::newRow("the whole catalog")
        << pets << QStringList() << QStringList{"--all"}
        << Expected{{"felix.jpg", 2}, {"kitty.gif", 3}, {"rex.jpg", 1}, {"tom.jpg", 0}}
        << "Exported 4 of 4 pictures to %1.\n";
    QTest::newRow("\"All images\" is the whole catalog")
        << pets << QStringList() << QStringList{"--category", "All images"}
        << Expected{{"felix.jpg", 2}, {"kitty.gif", 3}, {"rex.jpg", 1}, {"tom.jpg", 0}}
        << "Exported 4 of 4 pictures to %1.\n";
    // An empty category given on the command line is a real choice and not a missing value: it
    // picks a.jpg and leaves b.jpg, whose category is "x".
    QTest::newRow("records without a category are the category \"\"")
        << StoredList{{"a.jpg", ""}, {"b.jpg", "x"}} << QStringList() << QStringList{"--category", ""}
        << Expected{{"a.jpg", 0}} << "Exported 1 of 1 pictures to %1.\n";
    // Record 0 keeps the plain name, record 1 gets "(2)" and record 2 gets "(3)". The expected
    // list is in sorted order, so record 0 stands last in it.
    QTest::newRow("repeated titles are numbered in the catalog's order")
        << StoredList{{"a.jpg", "c"}, {"a.jpg", "c"}, {"a.jpg", "c"}} << QStringList() << QStringList{"--all"}
        << Expected{{"a (2).jpg", 1}, {"a (3).jpg", 2}, {"a.jpg", 0}} << "Exported 3 of 3 pictures to %1.\n";
    // Numbering steps over names already taken: record 0 finds a.jpg in the folder and becomes "a
    // (2).jpg"; record 1 finds "(2)" and "(3)" taken and becomes "a (4).jpg". The two old files
    // keep their bytes, marked by -1.
    QTest::newRow("a file in the folder is never replaced")
        << StoredList{{"a.jpg", "c"}, {"a.jpg", "c"}} << QStringList{"a.jpg", "a (3).jpg"} << QStringList{"--all"}
        << Expected{{"a (2).jpg", 0}, {"a (3).jpg", -1}, {"a (4).jpg", 1}, {"a.jpg", -1}}
        << "Exported 2 of 2 pictures to %1.\n";
    // The dot that begins ".profile" does not start an extension, so the number goes at the end,
    // as it does for "notes".
    QTest::newRow("names without an extension, and hidden ones")
        << StoredList{{"notes", "c"}, {"notes", "c"}, {".profile", "c"}, {".profile", "c"}} << QStringList()
        << QStringList{"--all"}
        << Expected{{".profile", 2}, {".profile (2)", 3}, {"notes", 0}, {"notes (2)", 1}}
        << "Exported 4 of 4 pictures to %1.\n";
    QTest::newRow("only the last dot begins the extension")
        << StoredList{{"backup.tar.gz", "c"}, {"backup.tar.gz", "c"}} << QStringList() << QStringList{"--all"}
        << Expected{{"backup.tar (2).gz", 1}, {"backup.tar.gz", 0}} << "Exported 2 of 2 pictures to %1.\n";
}

void tst_BulkExport::writesEveryPicture()
{
    QFETCH(StoredList, records);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, arguments);
    QFETCH(Expected, files);
    QFETCH(QString, summary);

    // The position in the list picks the bytes, so the index in an Expected entry leads straight
    // back to recordBytes().
    for (int i = 0; i < records.size(); ++i)
        AddRecord(catalog(), records[i].title, records[i].category, recordBytes(i));
    // These files must be in place before the program runs, as they are the names the export has
    // to step around.
    for (const QString &name : existing)
        WriteFile(outFolder() + QLatin1Char('/') + name, "old");

    const Result result = run(QStringList{QStringLiteral("export")} + arguments + QStringList{outFolder()});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // Empty standard error also rules out warnings, which an exit status of 0 alone would not
    // show.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.out, summary.arg(outFolder()));

    // Names are gathered in the order the row gives them and compared with a sorted listing, so a
    // row written out of order fails even when the files are right.
    QStringList names;
    for (const auto &[name, record] : files) {
        names << name;
        QCOMPARE(ReadFile(outFolder() + QLatin1Char('/') + name), record < 0 ? QByteArray("old") : recordBytes(record));
    }
    QCOMPARE(namesIn(outFolder()), names); // and no temporary file
}

void tst_BulkExport::refusedTitlesAreNamed()
{
    // Of these eight titles only "ok.jpg" can name a file inside the folder. The backslash is
    // refused too, although Unix allows it in a file name.
    const QStringList titles = {"../up.jpg", "ok.jpg", "..", "sub/down.jpg", "", "back\\slash.jpg", "/abs.jpg", "."};
    // The keys run parallel to titles, because the messages identify a record by its key and not
    // by its position.
    QList<qint64> keys;
    for (int i = 0; i < titles.size(); ++i)
        keys << AddRecord(catalog(), titles[i], QStringLiteral("c"), recordBytes(i));
    // With "sub" present, "sub/down.jpg" would be a path that can be written. Its refusal must
    // therefore come from the title and not from a missing folder.
    QVERIFY(QDir(outFolder()).mkdir(QStringLiteral("sub")));

    const Result result = run({QStringLiteral("export"), QStringLiteral("--category"), QStringLiteral("c"), outFolder()});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QStringLiteral("Exported 1 of 8 pictures to %1. 7 could not be exported (see above).\n").arg(outFolder()));
    // The output ends in a newline, which would add an empty last piece; skipping empty parts
    // leaves one entry per message.
    const QStringList lines = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 7);
    const QString separator = QStringLiteral("the title holds a path separator and would leave the folder; nothing written");
    const QString folderName = QStringLiteral("names a folder, not a file; nothing written");
    // Messages follow the catalog's order, but the exported record 1 has none, so from lines[1] on
    // the key index is one ahead: lines[1] belongs to keys[2] and lines[6] to keys[7].
    QCOMPARE(lines[0], QStringLiteral("velmoro: record %1 \"../up.jpg\": %2").arg(keys[0]).arg(separator));
    QCOMPARE(lines[1], QStringLiteral("velmoro: record %1 \"..\": the title \"..\" %2").arg(keys[2]).arg(folderName));
    QCOMPARE(lines[2], QStringLiteral("velmoro: record %1 \"sub/down.jpg\": %2").arg(keys[3]).arg(separator));
    QCOMPARE(lines[3], QStringLiteral("velmoro: record %1 \"\": the record has no title to name its file; nothing written").arg(keys[4]));
    QCOMPARE(lines[4], QStringLiteral("velmoro: record %1 \"back\\slash.jpg\": %2").arg(keys[5]).arg(separator));
    QCOMPARE(lines[5], QStringLiteral("velmoro: record %1 \"/abs.jpg\": %2").arg(keys[6]).arg(separator));
    QCOMPARE(lines[6], QStringLiteral("velmoro: record %1 \".\": the title \".\" %2").arg(keys[7]).arg(folderName));

    QCOMPARE(namesIn(outFolder()), (QStringList{"ok.jpg", "sub"}));
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/ok.jpg")), recordBytes(1));
    // An empty "sub" shows that the refused title was not written through the folder that exists.
    QCOMPARE(namesIn(outFolder() + QStringLiteral("/sub")), QStringList());
    // "../up.jpg" would have landed beside the output folder and "/abs.jpg" in the root folder,
    // both outside what namesIn(outFolder()) lists.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("up.jpg"))));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/abs.jpg")));
}

void tst_BulkExport::missingCategoryWritesNothing()
{
    // The catalog holds one picture of another category, so the error is about the category asked
    // for and not about an empty catalog.
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("cats"), recordBytes(0));
    const Result result = run({QStringLiteral("export"), QStringLiteral("--category"), QStringLiteral("birds"), outFolder()});
    QCOMPARE(result.status, 1);
    // With nothing matched there is no "Exported 0 of 0" summary: the error line on standard error
    // is the program's whole output.
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, QStringLiteral("velmoro: no picture in %1 bears the category 'birds'; nothing was written\n").arg(catalog()));
    QCOMPARE(namesIn(outFolder()), QStringList());
}

void tst_BulkExport::unusableFolderWritesNothing_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("error");
    // The path "missing" is left uncreated, "file.txt" is made by the test itself, and "out" is
    // the folder from init(), whose write permission the test takes away.
    QTest::newRow("missing") << "missing" << false << "velmoro: the folder %1 does not exist; nothing was written\n";
    QTest::newRow("a file") << "file.txt" << false << "velmoro: %1 is not a folder; nothing was written\n";
    QTest::newRow("read-only") << "out" << true
                               << "velmoro: cannot write in the folder %1: Permission denied; nothing was written\n";
}

void tst_BulkExport::unusableFolderWritesNothing()
{
    QFETCH(QString, folder);
    QFETCH(bool, readOnly);
    QFETCH(QString, error);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("cats"), recordBytes(0));
    const QString path = m_dir->filePath(folder);
    if (folder == QLatin1String("file.txt"))
        WriteFile(path, "text");
    // Read and execute remain, so the folder can still be entered and listed and just the creation
    // of files in it is refused.
    if (readOnly)
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root may write in any folder: the program runs without that right.
    const Result result = run({QStringLiteral("export"), QStringLiteral("--all"), path}, readOnly);
    // Write permission comes back before the comparisons, because a failing QCOMPARE returns at
    // once and would leave the folder read-only.
    if (readOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, error.arg(path));
    // Only the read-only row has a folder to list; the other paths name nothing or a plain file.
    if (QFileInfo(path).isDir())
        QCOMPARE(namesIn(path), QStringList());
}

void tst_BulkExport::fullDiskKeepsOnlyWholePictures()
{
    // Ten pictures of 200 KB on a volume of 1 MB: some fit, the rest fail
    // with the system's reason, and what fits is whole.
    SmallVolume volume(1024 * 1024);
    // Where the volume cannot be set up the test is skipped rather than failed, so a run without
    // root says nothing about a full disk.
    if (!volume.isValid())
        QSKIP("filling a volume of its own needs root");
    QList<QByteArray> pictures;
    for (int i = 0; i < 10; ++i) {
        // The lengths run from 204800 to 204809 bytes, so a file with another record's bytes shows
        // by its size. Together they take about twice the volume's space, and six of them would
        // already exceed it.
        pictures << PatternBytes(200 * 1024 + i);
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"), pictures.last());
    }
    const Result result = run({QStringLiteral("export"), QStringLiteral("--all"), volume.path()});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QStringLiteral("No space left on device")), qPrintable(result.err));
    const QStringList names = namesIn(volume.path());
    // If no picture fitted, or all ten did, the test would not have met the case of a disk that
    // fills up part of the way.
    QVERIFY2(!names.isEmpty() && names.size() < 10, qPrintable(names.join(QLatin1Char(' '))));
    for (const QString &name : names) {
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name)); // no temporary file
        // The record number is read back from the file name: for "p7.jpg" the dot is at position
        // 2, so mid(1, 1) gives "7".
        QCOMPARE(ReadFile(volume.filePath(name)), pictures[name.mid(1, name.indexOf(QLatin1Char('.')) - 1).toInt()]);
    }
    // How many pictures fit depends on the file system's own use of space, so the expected summary
    // is built from the files found instead of a fixed number.
    QCOMPARE(result.out, QStringLiteral("Exported %1 of 10 pictures to %2. %3 could not be exported (see above).\n")
                             .arg(names.size())
                             .arg(volume.path())
                             .arg(10 - names.size()));
}

void tst_BulkExport::recordWithoutBytesIsReported()
{
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), recordBytes(0));
    // The key is kept because the error message names the record by it. The record stands between
    // two good ones to show that the export carries on past it.
    const qint64 empty = AddRecord(catalog(), QStringLiteral("empty.jpg"), QStringLiteral("c"), QByteArray());
    AddRecord(catalog(), QStringLiteral("b.jpg"), QStringLiteral("c"), recordBytes(2));
    const Result result = run({QStringLiteral("export"), QStringLiteral("--all"), outFolder()});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, QStringLiteral("velmoro: record %1 \"empty.jpg\": the record holds no picture; nothing written\n").arg(empty));
    QCOMPARE(namesIn(outFolder()), (QStringList{"a.jpg", "b.jpg"}));
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/b.jpg")), recordBytes(2));
}

// Ctrl+C in the command line asks the export to stop, as the progress
// handler does here: the pictures done so far get their names, whole.
void tst_BulkExport::stopKeepsTheFilesWritten()
{
    for (int i = 0; i < 5; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"), recordBytes(i));
    auto db = CatalogEngine::open(catalog());
    // The exporter works on the open catalog by reference. Declared after db, it is destroyed
    // before it.
    BulkExport exporter(*db, outFolder());
    QStringList written;
    QList<int> progress;
    exporter.setItemHandler([&](const BulkExportItem &item) {
        // A QCOMPARE that fails here returns from the lambda alone: the failure is recorded, but
        // the export and the rest of the test go on.
        QCOMPARE(item.status, BulkExportItem::Written);
        written << item.fileName;
    });
    exporter.setProgressHandler([&](int done, int total) {
        progress << done << total;
        // Returning false asks for the stop. After record 1 the handler gives true, after record 2
        // false, so the progress list ends at 2 of 5.
        return done < 2;
    });
    // The records are stored under "c", so the capital letter also checks that the library ignores
    // case, as the command line does.
    const BulkExportResult result = exporter.exportCategory(QStringLiteral("C"));
    QCOMPARE(result.status, BulkExportResult::Stopped);
    QCOMPARE(result.total, 5);
    QCOMPARE(result.written, 2);
    // Records the stop left undone are not counted as failures, yet ok() is false, so a caller
    // cannot take a stopped export for a complete one.
    QCOMPARE(result.failed, 0);
    QVERIFY(!result.ok());
    QCOMPARE(progress, (QList<int>{1, 5, 2, 5}));
    QCOMPARE(written, (QStringList{"p0.jpg", "p1.jpg"}));
    QCOMPARE(namesIn(outFolder()), (QStringList{"p0.jpg", "p1.jpg"}));
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/p1.jpg")), recordBytes(1));
}

// What the handlers hear, one line per call: "item STATUS KEY FILE" or
// "progress DONE/TOTAL".
using Heard = QStringList;

// Records whose files the writer threads finish out of the catalog's order
// (a picture of 3 MB before small ones, refused and empty records between,
// and one of 9 MB, too large to hold whole, which the reading thread
// streams itself): every handler still hears of them in the catalog's
// order, and repeated titles are numbered in that order.
void tst_BulkExport::severalWritersKeepTheCatalogsOrder_data()
{
    QTest::addColumn<int>("writers");
    // One writer gives the baseline order. The rows with more writers must produce exactly the
    // same list of calls.
    QTest::newRow("one writer") << 1;
    QTest::newRow("four writers") << 4;
    QTest::newRow("eight writers") << 8;
}

void tst_BulkExport::severalWritersKeepTheCatalogsOrder()
{
    QFETCH(int, writers);
    const QByteArray large = PatternBytes(3 * 1024 * 1024);
    // The number at the end of each of these lines is the key the record gets in the fresh
    // catalog, and it is the key in the "item" lines expected below.
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), large);                    // 1
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), recordBytes(1));           // 2
    AddRecord(catalog(), QStringLiteral("sub/x.jpg"), QStringLiteral("c"), recordBytes(2));       // 3
    AddRecord(catalog(), QStringLiteral("b.jpg"), QStringLiteral("c"), recordBytes(3));           // 4
    AddRecord(catalog(), QStringLiteral("empty.jpg"), QStringLiteral("c"), QByteArray());         // 5
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), recordBytes(5));           // 6
    AddRecord(catalog(), QStringLiteral(".."), QStringLiteral("c"), recordBytes(6));              // 7
    AddRecord(catalog(), QStringLiteral("c.jpg"), QStringLiteral("c"), recordBytes(7));           // 8
    // The 5 extra bytes keep the length from being a multiple of an even block size, so a stream
    // that dropped its short last block would fail the comparison.
    const QByteArray streamed = PatternBytes(9 * 1024 * 1024 + 5);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), streamed);                 // 9
    AddRecord(catalog(), QStringLiteral("d.jpg"), QStringLiteral("c"), recordBytes(9));           // 10

    auto db = CatalogEngine::open(catalog());
    BulkExport exporter(*db, outFolder());
    exporter.setWriterThreads(writers);
    // Both handlers append to this one list without a lock, so the test relies on BulkExport
    // calling them one at a time even with eight writers.
    Heard heard;
    exporter.setItemHandler([&](const BulkExportItem &item) {
        // A failed record has no file name, which is why the expected lines for records 3, 5 and 7
        // end in a space.
        heard << QStringLiteral("item %1 %2 %3").arg(int(item.status)).arg(item.id).arg(item.fileName);
    });
    exporter.setProgressHandler([&](int done, int total) {
        heard << QStringLiteral("progress %1/%2").arg(done).arg(total);
        return true;
    });
    const BulkExportResult result = exporter.exportAll();
    QCOMPARE(result.status, BulkExportResult::Done);
    // Ten records less the two refused titles (3 and 7) and the empty one (5) leave seven files.
    QCOMPARE(result.written, 7);
    QCOMPARE(result.failed, 3);
    // Failures as the export goes (Refused 1, Failed 2), then the files as
    // they get their names (Written 0).
    QCOMPARE(heard, (Heard{"progress 1/10", "progress 2/10", "item 1 3 ", "progress 3/10", "progress 4/10",
                           "item 2 5 ", "progress 5/10", "progress 6/10", "item 1 7 ", "progress 7/10",
                           "progress 8/10", "progress 9/10", "progress 10/10", "item 0 1 a.jpg",
                           "item 0 2 a (2).jpg", "item 0 4 b.jpg", "item 0 6 a (3).jpg", "item 0 8 c.jpg",
                           "item 0 9 a (4).jpg", "item 0 10 d.jpg"}));
    QCOMPARE(namesIn(outFolder()), (QStringList{"a (2).jpg", "a (3).jpg", "a (4).jpg", "a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    // The title "a.jpg" belongs to records 1, 2, 6 and 9, so the streamed record 9 is the fourth
    // of that name and gets "(4)", although another thread writes it.
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/a (4).jpg")), streamed);
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/d.jpg")), recordBytes(9));
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/a.jpg")), large);
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/a (2).jpg")), recordBytes(1));
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/a (3).jpg")), recordBytes(5));
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/c.jpg")), recordBytes(7));
}

void tst_BulkExport::failedWriteInTheMiddleLeavesNoPart_data()
{
    // The limit must lie between the ordinary pictures and the middle one. The largest ordinary
    // file is recordBytes(5) with 6009 bytes, far below 64 KB.
    QTest::addColumn<qint64>("limit");  // the largest file the program may write
    QTest::addColumn<qint64>("middle"); // the size of the middle picture, over the limit
    // The pictures the writer threads write, and those too large to hold
    // whole, which the reading thread streams itself.
    QTest::newRow("written by a writer thread") << qint64(64 * 1024) << qint64(200 * 1024);
    // The limit is 8392704 bytes and the picture 9437184, so the system refuses the write near the
    // end of the stream.
    QTest::newRow("streamed by the reading thread") << qint64(8 * 1024 * 1024 + 4096) << qint64(9 * 1024 * 1024);
}

// One picture in the middle cannot be written (larger than the largest file
// the system lets the program write, RLIMIT_FSIZE): that record fails with
// the system's reason and leaves no piece of itself, the others around it
// are written whole, and the lines keep the catalog's order.
void tst_BulkExport::failedWriteInTheMiddleLeavesNoPart()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, middle);
    QList<qint64> keys;
    // Record 2 gets the oversized picture, with good records on both sides to show that its
    // failure touches neither.
    for (int i = 0; i < 6; ++i)
        keys << AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"),
                          i == 2 ? PatternBytes(middle) : recordBytes(i));
    // A refused title at the end adds a second kind of failure, so the order of the two error
    // lines can be checked.
    keys << AddRecord(catalog(), QStringLiteral("sub/q.jpg"), QStringLiteral("c"), recordBytes(6));
    // run() creates its own QProcess and offers no hook for the child, so this test starts the
    // program itself.
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // The modifier runs in the child just before the program starts. The ignored signal and the
    // limit both carry over into the program, while the test process, which has already filled the
    // catalog, keeps its own settings.
    process.setChildProcessModifier([limit] {
        // A write past the limit then fails with EFBIG instead of ending the program.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    const Result result = RunToEnd(process, QStringLiteral(VELMORO_CLI),
                                   {QStringLiteral("--catalog"), catalog(), QStringLiteral("export"), QStringLiteral("--all"),
                                    outFolder()});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, QStringLiteral("velmoro: record %1 \"p2.jpg\": cannot write: File too large; nothing written\n"
                                        "velmoro: record %2 \"sub/q.jpg\": the title holds a path separator and would "
                                        "leave the folder; nothing written\n")
                             .arg(keys[2])
                             .arg(keys[6]));
    // Seven records less the oversized one and the refused one give 5 of 7. The name "p2.jpg"
    // stays unused rather than passing to another record.
    QCOMPARE(result.out, QStringLiteral("Exported 5 of 7 pictures to %1. 2 could not be exported (see above).\n").arg(outFolder()));
    QCOMPARE(namesIn(outFolder()), (QStringList{"p0.jpg", "p1.jpg", "p3.jpg", "p4.jpg", "p5.jpg"}));
    for (int i : {0, 1, 3, 4, 5})
        QCOMPARE(ReadFile(outFolder() + QStringLiteral("/p%1.jpg").arg(i)), recordBytes(i));
}

void tst_BulkExport::stopWithWritersBusyLeavesNoPart_data()
{
    QTest::addColumn<int>("stopAt");
    // The three rows stop a run of 16 records at 1, 8 and 15, so records remain undone in each
    // case.
    QTest::newRow("after the first") << 1;
    QTest::newRow("in the middle") << 8;
    QTest::newRow("before the last") << 15;
}

// A stop asked for (Ctrl+C in the command line) while the writers hold
// pictures read beyond it: the records done get their names, whole; the
// files the writers made for later records are removed, and nobody hears
// of those records.
void tst_BulkExport::stopWithWritersBusyLeavesNoPart()
{
    QFETCH(int, stopAt);
    // Two digits keep the sorted listing in catalog order; without them "p10.jpg" would sort
    // before "p2.jpg". The bytes repeat after eight records, so record 14 holds recordBytes(6).
    for (int i = 0; i < 16; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("c"), recordBytes(i % 8));
    auto db = CatalogEngine::open(catalog());
    BulkExport exporter(*db, outFolder());
    exporter.setWriterThreads(4);
    QStringList written;
    int lastDone = 0;
    exporter.setItemHandler([&](const BulkExportItem &item) { written << item.fileName; });
    exporter.setProgressHandler([&](int done, int) {
        lastDone = done;
        // The handler returns true below stopAt and false on reaching it, so exactly stopAt
        // records count as done.
        return done < stopAt;
    });
    const BulkExportResult result = exporter.exportAll();
    QCOMPARE(result.status, BulkExportResult::Stopped);
    QCOMPARE(result.written, stopAt);
    // lastDone would be larger if progress were still reported after the handler asked for the
    // stop.
    QCOMPARE(lastDone, stopAt);
    QStringList expected;
    for (int i = 0; i < stopAt; ++i)
        expected << QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(written, expected);
    QCOMPARE(namesIn(outFolder()), expected); // and no temporary file
    // The last finished picture is the one nearest the stop and the likeliest to be cut. For
    // stopAt 15 it is record 14, which holds recordBytes(6).
    QCOMPARE(ReadFile(outFolder() + QLatin1Char('/') + expected.last()), recordBytes((stopAt - 1) % 8));
}

void tst_BulkExport::realPicturesComeOutByteForByte()
{
    const QString corpus = CorpusPath(QString());
    // The real pictures are optional: without them the test is skipped, and the generated records
    // of the other tests still cover the export.
    if (corpus.isEmpty())
        QSKIP("the corpus of real pictures is not here");
    QStringList files;
    QDirIterator it(corpus, {QStringLiteral("*.jpg"), QStringLiteral("*.JPG"), QStringLiteral("*.gif"), QStringLiteral("*.bmp")},
                    QDir::Files, QDirIterator::Subdirectories);
    // Six files at most keep the test short. Which six are taken depends on the order in which the
    // folder is walked.
    while (it.hasNext() && files.size() < 6)
        files << it.next();
    if (files.isEmpty())
        QSKIP("the corpus holds no JPEG, GIF or BMP");
    // The pictures go in through the program's own import, so this checks the full way from file
    // to catalog and back. The export then asks for "Real", in another case than it was stored.
    const Result imported = run(QStringList{QStringLiteral("import"), QStringLiteral("--category"), QStringLiteral("real")} + files);
    QVERIFY2(imported.status == 0, qPrintable(imported.out + imported.err));

    const Result result = run({QStringLiteral("export"), QStringLiteral("--category"), QStringLiteral("Real"), outFolder()});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QStringList expected;
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        // The export is expected to name each file after the one imported, so the original's file
        // name leads to the copy to compare with.
        QCOMPARE(ReadFile(outFolder() + QLatin1Char('/') + name), ReadFile(file));
        expected << name;
    }
    expected.sort();
    QCOMPARE(namesIn(outFolder()), expected);
}

void tst_BulkExport::noProgressLineWithoutTerminal()
{
    for (int i = 0; i < 3; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"), recordBytes(i));
    // The program's output is captured here and does not go to a terminal, which is the condition
    // for leaving the progress line out.
    const Result result = run({QStringLiteral("export"), QStringLiteral("--all"), outFolder()});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QString()); // no "Exported 1 of 3" rewritten in place
    QCOMPARE(result.out, QStringLiteral("Exported 3 of 3 pictures to %1.\n").arg(outFolder()));
}

void tst_BulkExport::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    // Six rows share this message, because a wrong number of folders, an empty folder name and a
    // mix of selections all fit neither bulk form.
    const QString forms = "velmoro: export needs --category NAME and a folder, or --all and a folder\n";
    QTest::newRow("category without a folder") << QStringList{"export", "--category", "cats"} << forms;
    // A --category at the very end has no value to take, which is reported by a message of its own
    // instead of the one about the forms.
    QTest::newRow("category without a name")
        << QStringList{"export", "--category"}
        << "velmoro: --category needs a value (--category NAME, or --category=NAME when it begins with '-')\n";
    QTest::newRow("all without a folder") << QStringList{"export", "--all"} << forms;
    QTest::newRow("all with two folders") << QStringList{"export", "--all", "a", "b"} << forms;
    QTest::newRow("an empty folder name") << QStringList{"export", "--all", ""} << forms;
    QTest::newRow("category and all") << QStringList{"export", "--all", "--category", "cats", "out"} << forms;
    QTest::newRow("a key and a category") << QStringList{"export", "--id", "1", "--category", "cats", "out"} << forms;
}

void tst_BulkExport::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    // The catalog holds a picture that "cats" and --all would match, so the rows fail for their
    // arguments and not for want of something to export.
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("cats"), recordBytes(0));
    const Result result = run(arguments);
    // Status 2 sets a mistyped command apart from an export that ran into trouble, which ends with
    // 1.
    QCOMPARE(result.status, 2);
    QCOMPARE(result.err, problem + QStringLiteral("velmoro export (TITLE | --id KEY) PATH\n"
                                        "velmoro export (--category NAME | --all) FOLDER\n"
                                        "See: velmoro export --help\n"));
    // The relative names in the rows resolve in this folder, so a folder "a" or "b" made by
    // mistake would show up here.
    QCOMPARE(namesIn(m_dir->path()), (QStringList{"images.mdb", "out"}));
}

void tst_BulkExport::helpDescribesBothForms()
{
    // The manual page is made from this text.
    const Result result = run({QStringLiteral("--help")});
    QCOMPARE(result.status, 0);
    // The newline in front makes the match begin at the start of a line, so the same words within
    // a sentence would not count.
    QVERIFY(result.out.contains(QStringLiteral("\nvelmoro export (TITLE | --id KEY) PATH\n"
                                               "velmoro export (--category NAME | --all) FOLDER\n")));
    QVERIFY(result.out.contains(QStringLiteral("gets \" (2)\", \" (3)\" before the extension")));
}

void tst_BulkExport::numberedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    // Number 1 stands for the first use of a name and adds nothing, so numbering shows from 2
    // upwards.
    QTest::newRow("first is the name itself") << "a.jpg" << 1 << "a.jpg";
    QTest::newRow("before the extension") << "a.jpg" << 2 << "a (2).jpg";
    QTest::newRow("no extension") << "notes" << 3 << "notes (3)";
    QTest::newRow("a leading dot is no extension") << ".profile" << 2 << ".profile (2)";
    QTest::newRow("the last dot") << "backup.tar.gz" << 12 << "backup.tar (12).gz";
    // A trailing dot counts as the start of an empty extension, so the number goes before it: "odd
    // (2).".
    QTest::newRow("a trailing dot") << "odd." << 2 << "odd (2).";
}

void tst_BulkExport::numberedNames()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, expected);
    // The function is static and works on the text alone, so it needs neither a catalog nor an
    // exporter.
    QCOMPARE(BulkExport::numberedName(name, number), expected);
}

void tst_BulkExport::renameNeverReplaces()
{
    const QString source = m_dir->filePath(QStringLiteral("new.part"));
    const QString target = m_dir->filePath(QStringLiteral("a.jpg"));
    WriteFile(source, "new");
    WriteFile(target, "old");
    QString reason;
    // A refused rename must leave both sides as they were: the target keeps "old", and the source
    // is still there for a try under another name.
    QCOMPARE(RenameWithoutReplacing(source, target, &reason), RenameResult::TargetExists);
    QCOMPARE(ReadFile(target), QByteArray("old"));
    QCOMPARE(ReadFile(source), QByteArray("new"));
    // A link that points nowhere is a name taken as well.
    const QString dangling = m_dir->filePath(QStringLiteral("b.jpg"));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), dangling));
    QCOMPARE(RenameWithoutReplacing(source, dangling, &reason), RenameResult::TargetExists);
    // Had the rename followed the link, the bytes would have appeared under "nowhere".
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("nowhere"))));

    QCOMPARE(RenameWithoutReplacing(source, m_dir->filePath(QStringLiteral("c.jpg")), &reason), RenameResult::Renamed);
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("c.jpg"))), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(source));
    // The source moved away in the step before, so this rename fails for another reason than a
    // taken name. That case must come back as Failed with the system's text, since trying further
    // names would not help.
    QCOMPARE(RenameWithoutReplacing(source, m_dir->filePath(QStringLiteral("d.jpg")), &reason), RenameResult::Failed);
    QCOMPARE(reason, QStringLiteral("No such file or directory"));
}

void tst_BulkExport::damagedPictureIsWrittenWithAWarning_data()
{
    QTest::addColumn<QStringList>("arguments"); // "OUT" stands for the folder
    QTest::addColumn<QString>("file");          // the file the damaged picture goes to, in the folder
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("warning");       // with {stored} and {recorded} checksums and the {path}
    // The single-picture forms print nothing on standard output and give the full path in the
    // warning. The bulk form prints its summary and gives the record's key and file name.
    QTest::newRow("one picture by its title")
        << QStringList{"export", "b.jpg", "OUT/mine.jpg"} << "mine.jpg" << ""
        << "velmoro: warning: The picture \"b.jpg\" is damaged: its stored bytes have the checksum {stored}, not {recorded} "
           "as recorded when it was stored. They were written to {path} as they are.\n";
    // The key 2 is written out in the arguments, so the damaged picture must be the second record
    // added; the test checks this when it stores it.
    QTest::newRow("one picture by its key")
        << QStringList{"export", "--id", "2", "OUT/b.jpg"} << "b.jpg" << ""
        << "velmoro: warning: The picture \"b.jpg\" is damaged: its stored bytes have the checksum {stored}, not {recorded} "
           "as recorded when it was stored. They were written to {path} as they are.\n";
    QTest::newRow("the whole catalog")
        << QStringList{"export", "--all", "OUT"} << "b.jpg"
        << "Exported 3 of 3 pictures to %1. 1 of them were damaged in the catalog and are written as they are (see above).\n"
        << "velmoro: warning: record 2 \"b.jpg\": written as \"b.jpg\", but its stored bytes are damaged: they have "
           "the checksum {stored}, not {recorded} as recorded when it was stored\n";
}

// Random bytes in one page of a picture, the file's structure intact: the
// bytes are written as they are, for the user to keep, and the command says
// they are damaged with exit status 3.
void tst_BulkExport::damagedPictureIsWrittenWithAWarning()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QString, out);
    QFETCH(QString, warning);
    QByteArray intact(100000, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator generator{7u};
    for (char &c : intact)
        c = char(generator.bounded(256));
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), recordBytes(0));
    QCOMPARE(AddRecord(catalog(), QStringLiteral("b.jpg"), QStringLiteral("c"), intact), qint64(2));
    AddRecord(catalog(), QStringLiteral("c.jpg"), QStringLiteral("c"), recordBytes(2));
    const QByteArray damaged = DamagePicturePage(catalog(), intact);
    // An empty result means no page was damaged, and the rest of the test would then have nothing
    // to look at.
    QVERIFY(!damaged.isEmpty());
    // Running "check" first confirms that the program itself sees the damage, so a missing warning
    // later is the export's doing.
    const Result checked = run({QStringLiteral("check")});
    QCOMPARE(checked.status, 1);
    QVERIFY2(checked.out.startsWith(QStringLiteral("damaged\tb.jpg\t")), qPrintable(checked.out));

    // This changes the test's own copy of the row. "OUT/mine.jpg" becomes a path in the output
    // folder, while options such as "--all" stay as they are.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("OUT"), outFolder());
    const Result result = run(arguments);
    // Status 3 is neither success nor plain failure: the files are written, but one of them is
    // damaged.
    QCOMPARE(result.status, 3);
    const QString path = outFolder() + QLatin1Char('/') + file;
    // The warning must name the checksum of the damaged bytes as the one found and that of the
    // intact bytes as the one recorded. A row without {path} is left unchanged by the last
    // replacement.
    warning.replace(QStringLiteral("{stored}"), ZlibChecksumText(damaged))
        .replace(QStringLiteral("{recorded}"), ZlibChecksumText(intact))
        .replace(QStringLiteral("{path}"), path);
    QCOMPARE(result.err, warning);
    QCOMPARE(result.out, out.isEmpty() ? QString() : out.arg(outFolder()));
    // The file must equal the damaged bytes, so the export neither repairs the picture nor drops
    // it.
    QCOMPARE(ReadFile(path), damaged);
    if (arguments.contains(QStringLiteral("--all"))) {
        QCOMPARE(namesIn(outFolder()), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
        QCOMPARE(ReadFile(outFolder() + QStringLiteral("/c.jpg")), recordBytes(2));
    } else {
        QCOMPARE(namesIn(outFolder()), QStringList{file});
    }
    const Result help = run({QStringLiteral("export"), QStringLiteral("--help")});
    QVERIFY2(help.out.contains(QStringLiteral("exit status 3 when a picture written is damaged")), qPrintable(help.out));
}

void tst_BulkExport::leftoversOfOtherExports_data()
{
    QTest::addColumn<QStringList>("files");    // in the folder before the export
    QTest::addColumn<QString>("held");         // a lock file the test holds, as a live export does
    QTest::addColumn<QStringList>("expected"); // in the folder after it, with the exported a.jpg
    QTest::addColumn<QString>("removed");      // the line that says what was removed
    // This is the test's own process id, which is alive for the whole export. The file bearing it
    // must still be removed, which shows that a live process id protects nothing.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QTest::newRow("left by a killed export of an earlier build")
        << QStringList{".velmoro-export-4242-1.part", ".velmoro-export-4242-2.part"} << QString()
        << QStringList{"a.jpg"} << "Removed 2 temporary files that unfinished exports left in %1.\n";
    QTest::newRow("named by the process id of a live process")
        << QStringList{".velmoro-export-" + pid + "-1.part"} << QString() << QStringList{"a.jpg"}
        << "Removed 1 temporary file that an unfinished export left in %1.\n";
    // Three files go but the message says 2: the lock file is removed along with the pictures and
    // not counted.
    QTest::newRow("with a lock file nobody holds")
        << QStringList{".velmoro-export-0123456789abcdef-1.part", ".velmoro-export-0123456789abcdef-7.part",
                       ".velmoro-export-0123456789abcdef.lock"}
        << QString() << QStringList{"a.jpg"} << "Removed 2 temporary files that unfinished exports left in %1.\n";
    // The lock file is not in the first list because the test creates it by taking the lock. It
    // covers both parts that share its name up to the number.
    QTest::newRow("held by a live export")
        << QStringList{".velmoro-export-fedcba9876543210-1.part", ".velmoro-export-fedcba9876543210-2.part"}
        << ".velmoro-export-fedcba9876543210.lock"
        << QStringList{".velmoro-export-fedcba9876543210-1.part", ".velmoro-export-fedcba9876543210-2.part",
                       ".velmoro-export-fedcba9876543210.lock", "a.jpg"}
        << "";
    // Each name misses the pattern in one way: no leading dot, another ending, text after ".part",
    // or nothing between the prefix and ".part". A looser match would delete files that belong to
    // the user.
    QTest::newRow("the user's own files of similar names")
        << QStringList{"velmoro-export-1-1.part", ".velmoro-export-notes.txt", ".velmoro-export-1-1.part.bak",
                       ".velmoro-export-.part"}
        << QString()
        << QStringList{".velmoro-export-.part", ".velmoro-export-1-1.part.bak", ".velmoro-export-notes.txt", "a.jpg",
                       "velmoro-export-1-1.part"}
        << "";
}

// Temporary files of an export that did not finish are removed by the next
// export into that folder, unless a live export holds them. Whether one
// does is told by its lock, not by a process id, which a new process may
// bear or which may be another machine's.
void tst_BulkExport::leftoversOfOtherExports()
{
    QFETCH(QStringList, files);
    QFETCH(QString, held);
    QFETCH(QStringList, expected);
    QFETCH(QString, removed);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("c"), recordBytes(0));
    for (const QString &name : files)
        WriteFile(outFolder() + QLatin1Char('/') + name, QByteArray(1000, 'p'));
    // The lock lives until the test function ends, so it is held both while the program runs and
    // while the folder is listed. Letting go earlier would also remove its file, which the row
    // expects to find.
    std::unique_ptr<HeldLock> lock;
    if (!held.isEmpty()) {
        lock = std::make_unique<HeldLock>(outFolder() + QLatin1Char('/') + held);
        QVERIFY2(lock->held(), qPrintable(lock->error()));
    }
    const Result result = run({QStringLiteral("export"), QStringLiteral("--all"), outFolder()});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // The line about removed files follows the summary on standard output, and the status stays 0,
    // so clearing leftovers does not count as a problem.
    QCOMPARE(result.out, QStringLiteral("Exported 1 of 1 pictures to %1.\n").arg(outFolder())
                             + (removed.isEmpty() ? QString() : removed.arg(outFolder())));
    QCOMPARE(namesIn(outFolder()), expected);
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/a.jpg")), recordBytes(0));
    for (const QString &name : expected) {
        // The held lock file is left out because the test did not fill it. The other files that
        // stayed must still have their 1000 bytes.
        if (name != QLatin1String("a.jpg") && name != held)
            QCOMPARE(ReadFile(outFolder() + QLatin1Char('/') + name), QByteArray(1000, 'p'));
    }
}

// An export killed while it runs leaves its pictures under temporary names;
// the next export removes them. The kill comes while the export waits to
// write a line on a pipe nobody reads: its three pictures are written then,
// and the lines of the refused records after them have filled the pipe.
void tst_BulkExport::killedExportIsCleanedUpByTheNext()
{
    for (int i = 0; i < 3; ++i)
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"), recordBytes(i));
    // More lines than a pipe of 64 KB (a system of large pages) holds.
    for (int i = 0; i < 120; ++i)
        AddRecord(catalog(), QStringLiteral("sub/%1%2").arg(QString(600, QLatin1Char('x'))).arg(i), QStringLiteral("c"),
                  recordBytes(3));
    const QString fifo = m_dir->filePath(QStringLiteral("stderr.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The reading end is opened without blocking, since a plain open would wait for a writer. It
    // must be open before the program starts, so that opening the pipe for writing does not wait
    // either.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    // The smaller the pipe, the sooner it fills. The system may round the size up to a whole page
    // and returns the real one, so the check below uses that value and not 4096.
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    QVERIFY(capacity >= 4096);
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Error lines go into the pipe that the test leaves unread, so the program blocks on a write
    // once the pipe is full.
    process.setStandardErrorFile(fifo);
    process.start(QStringLiteral(VELMORO_CLI), {QStringLiteral("--catalog"), catalog(), QStringLiteral("export"),
                                                QStringLiteral("--all"), outFolder()});
    QVERIFY(process.waitForStarted());
    // Full when the next line (over 600 bytes) cannot go in.
    auto waiting = [&] {
        // FIONREAD gives the number of unread bytes. With a capacity of 4096 the check holds from
        // 3497 bytes on, when fewer than 600 are free, too few for the next line.
        int pending = 0;
        return ::ioctl(reader, FIONREAD, &pending) == 0 && pending > capacity - 600;
    };
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), 60000);
    // A program that had already ended would have given its files their names or removed them, and
    // the kill would test nothing.
    QCOMPARE(process.state(), QProcess::Running);
    // On Unix kill() sends SIGKILL, which a program cannot catch, so it has no chance to clean up
    // after itself.
    process.kill();
    QVERIFY(process.waitForFinished());
    ::close(reader);
    QStringList parts;
    for (const QString &name : namesIn(outFolder())) {
        if (name.endsWith(QLatin1String(".part")))
            parts << name;
    }
    QCOMPARE(parts.size(), 3);
    // Final names are given after the failures have been reported, and the export was still
    // reporting them, so not even the first picture has its name yet.
    QVERIFY(!namesIn(outFolder()).contains(QStringLiteral("p0.jpg")));

    const Result next = run({QStringLiteral("export"), QStringLiteral("--all"), outFolder()});
    QCOMPARE(next.status, 1); // the refused records
    // The names come out unnumbered and no temporary file remains, so the leftovers neither block
    // the new export nor outlast it.
    QCOMPARE(namesIn(outFolder()), (QStringList{"p0.jpg", "p1.jpg", "p2.jpg"}));
    QCOMPARE(ReadFile(outFolder() + QStringLiteral("/p2.jpg")), recordBytes(2));
}

// The lock that tells a live export's files from those of one that ended.
void tst_BulkExport::heldLockTellsLiveFromLeftBehind()
{
    const QString path = m_dir->filePath(QStringLiteral("a.lock"));
    // The states are checked in the order a lock file passes through them: Missing before it
    // exists, Held while its owner lives, Missing again afterwards, and Free for a file that
    // nobody holds.
    QCOMPARE(ProbeLock(path), LockState::Missing);
    {
        HeldLock lock(path);
        QVERIFY2(lock.held(), qPrintable(lock.error()));
        QCOMPARE(ProbeLock(path), LockState::Held);
        HeldLock second(path); // never takes over another's lock
        QVERIFY(!second.held());
        // The failed attempt must not disturb the lock, so the first holder still has it
        // afterwards.
        QCOMPARE(ProbeLock(path), LockState::Held);
    }
    QCOMPARE(ProbeLock(path), LockState::Missing); // gone with its holder
    WriteFile(path, "left behind");
    QCOMPARE(ProbeLock(path), LockState::Free);
    // A file that already exists is not taken over even though it is free, and its content
    // survives the attempt. A leftover therefore has to be removed before its name can serve as a
    // lock again.
    QVERIFY(!HeldLock(path).held());
    QCOMPARE(ReadFile(path), QByteArray("left behind"));
    QVERIFY(QFile::remove(path));

    // A file put in the lock's place while it is held stays when the
    // holder goes: the holder removes only its own file.
    const QString other = m_dir->filePath(QStringLiteral("other"));
    {
        HeldLock lock(path);
        QVERIFY(lock.held());
        WriteFile(other, "someone else's");
        // The rename puts another file under the lock's name while the holder still has the old
        // one, so a holder that removed by name alone would delete the wrong file.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    }
    QCOMPARE(ReadFile(path), QByteArray("someone else's"));
    // "other" is missing from the list because the rename moved it to "a.lock", where it must
    // still be after the holder has gone.
    QCOMPARE(namesIn(m_dir->path()), (QStringList{"a.lock", "images.mdb", "out"}));
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_BulkExport)
#include "tst_bulkexport.moc"
