/*
 * Puts pictures into a throwaway catalog, writes them out again by title or by key, and checks the
 * resulting bytes, status, message text and files left on disk. A typical test adds a record with
 * AddRecord, extracts it to a path in its own folder and compares ReadFile of that path with the
 * bytes put in. Later tests go through LoadStoredPicture and DecodeAhead, where the bytes pass
 * through a temporary file to a decoder and come back as an image. The tests share nothing but a
 * folder and a catalog path, both renewed before each run, and the process environment, which
 * those that change TMPDIR or the worker setting must put back themselves.
 */
#include "catalog/PictureExtraction.h"
#include "catalog/DecodeAhead.h"
#include "catalog/StoredPicture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

// Qt Test runs each private slot as a test, except init and the slots ending in _data. A _data
// slot fills a table, and the slot of the same name without the ending then runs once for each
// row, reading its columns with QFETCH.
class tst_Extraction : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this by name before each test and before each data row, so no row sees records
    // or files of the row before it.
    void init();

    void roundTrip_data();
    void roundTrip();
    void replacedFileKeepsNoOldTail();
    void firstOfEqualTitlesIsWritten();
    void notFoundMessage();
    void writeFailure();
    void titlesNeverSteerThePath_data();
    void titlesNeverSteerThePath();
    void tempFilesAreUniqueAndGoAway();
    void noTempFileWithoutTempFolder();
    void protectedTargets_data();
    void protectedTargets();
    void failedExportKeepsTheOldFile_data();
    void failedExportKeepsTheOldFile();
    void recordsByKey();
    void severalThreadsExtractAtOnce();
    void queueGivesPicturesInTheOrderAsked();
    void queueWorkers_data();
    void queueWorkers();
    void bytesAreCheckedAgainstTheRecordedChecksum_data();
    void bytesAreCheckedAgainstTheRecordedChecksum();

private:
    // Owns the folder on disk: replacing or destroying the object removes the folder with whatever
    // a test left in it. A test that locks a folder inside it must therefore unlock it again.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_catalog;
};

void tst_Extraction::init()
{
    // The old folder goes away here, when the pointer is replaced, so a path kept from an earlier
    // run is no longer valid.
    m_dir.reset(new QTemporaryDir);
    m_catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(m_catalog);
}

// The lengths lie around the piece size of 32768 bytes, where a loop over pieces is easiest to get
// wrong. For example, 70000 = 4464 + 2 x 32768, so the short piece comes first, while 32768 and 3
// x 32768 leave a short piece of 0 bytes.
void tst_Extraction::roundTrip_data()
{
    QTest::addColumn<qint64>("length");
    QTest::newRow("empty: no file") << qint64(0);
    QTest::newRow("100 bytes: one short piece") << qint64(100);
    QTest::newRow("32768: one whole piece, empty short piece") << qint64(32768);
    QTest::newRow("3 x 32768") << qint64(3 * 32768);
    QTest::newRow("70000: 4464 then two whole pieces") << qint64(70000);
}

void tst_Extraction::roundTrip()
{
    QFETCH(qint64, length);
    const QByteArray bytes = PatternBytes(length);
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("a"), bytes);
    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    const ExtractResult result = ExtractPicture(m_catalog, QStringLiteral("cat.jpg"), out, out);
    QVERIFY(result.ok());
    // An empty picture counts as a success but creates no file. For length 0 the next comparison
    // therefore relies on ReadFile giving empty bytes for a path that does not exist.
    QCOMPARE(QFileInfo::exists(out), length > 0);
    QCOMPARE(ReadFile(out), bytes);
}

void tst_Extraction::replacedFileKeepsNoOldTail()
{
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("a"), PatternBytes(100));
    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    // The old file is far longer than the new picture, 200000 bytes against 100. If the export
    // wrote over it without cutting it off, 199900 bytes of 'x' would remain after the picture.
    WriteFile(out, QByteArray(200000, 'x'));
    QVERIFY(ExtractPicture(m_catalog, QStringLiteral("cat.jpg"), out, out).ok());
    QCOMPARE(ReadFile(out), PatternBytes(100));
}

void tst_Extraction::firstOfEqualTitlesIsWritten()
{
    // Titles need not be unique in a catalog. The two records differ in their third argument and
    // in their bytes, so the text in the output tells which one was picked: the one added first.
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("a"), "first");
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("b"), "second");
    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    QVERIFY(ExtractPicture(m_catalog, QStringLiteral("cat.jpg"), out, out).ok());
    QCOMPARE(ReadFile(out), QByteArray("first"));
}

void tst_Extraction::notFoundMessage()
{
    const QString appFolder = m_dir->path();
    const QString knownAs = TempPictureKnownAs(appFolder, QStringLiteral("dog.jpg"));
    QCOMPARE(knownAs, QDir::toNativeSeparators(appFolder + QStringLiteral("/dog.jpg")));
    TempPictureFile temp;
    // The third argument is where the bytes go and the fourth is the name shown to the user. They
    // differ here so that the message can be checked to speak of dog.jpg in the program's folder
    // and not of the temporary file.
    const ExtractResult result = ExtractPicture(m_catalog, QStringLiteral("dog.jpg"), temp.path(), knownAs);
    QCOMPARE(result.status, ExtractResult::NotFound);
    QCOMPARE(result.message, knownAs + QStringLiteral(" not found in database."));
    QVERIFY(!result.message.contains(temp.path()));
    QCOMPARE(QFileInfo(temp.path()).size(), 0); // nothing written
}

void tst_Extraction::writeFailure()
{
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("a"), PatternBytes(1000));
    // None of the folders in this path exist, so opening the output must fail. The check that the
    // file is absent afterwards also shows that the export does not create missing folders.
    const QString out = m_dir->filePath(QStringLiteral("no/such/folder/out.jpg"));
    const ExtractResult result = ExtractPicture(m_catalog, QStringLiteral("cat.jpg"), out, out);
    QCOMPARE(result.status, ExtractResult::WriteFailed);
    QVERIFY2(result.message.contains(out), qPrintable(result.message));
    QVERIFY(!QFileInfo::exists(out));
}

// Titles that would leave the folder, or hit one of the program's own files, if they were joined
// to a path. The string literals are stored as QString, which matches the column type.
void tst_Extraction::titlesNeverSteerThePath_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("backslashes") << "..\\..\\x.jpg";
    QTest::newRow("slashes and dots") << "../../Config.ini";
    QTest::newRow("the settings file") << "Config.ini";
    QTest::newRow("the catalog") << "images.mdb";
    QTest::newRow("the template") << "shell";
    QTest::newRow("dots only") << "..";
}

void tst_Extraction::titlesNeverSteerThePath()
{
    QFETCH(QString, title);
    // The program's folder holds its own files; a catalog record bears
    // their names as its title.
    const QString appFolder = m_dir->path();
    WriteFile(m_dir->filePath(QStringLiteral("Config.ini")), "[Settings]\n");
    WriteFile(m_dir->filePath(QStringLiteral("shell")), "template");
    const QByteArray catalogBefore = ReadFile(m_catalog);
    AddRecord(m_catalog, title, QStringLiteral("a"), PatternBytes(40000));
    // Read after the import, because adding the record itself changes the catalog. Extraction must
    // leave exactly these bytes; the last check of the test, that the import did change them,
    // proves that the comparison can notice a change at all.
    const QByteArray catalogAfterImport = ReadFile(m_catalog);
    const QStringList before = QDir(appFolder).entryList(QDir::Files | QDir::Hidden);

    // Declared outside the block so that the path outlives the TempPictureFile, whose destructor
    // removes the file. The check after the block needs the path to see that the file is gone.
    QString tempPath;
    {
        TempPictureFile temp;
        tempPath = temp.path();
        QVERIFY(!tempPath.isEmpty());
        QVERIFY(!tempPath.contains(title));
        // The temporary file must lie directly in the system's temporary folder, not in a
        // subfolder and not beside the catalog, whatever the title says.
        QCOMPARE(QFileInfo(tempPath).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(ExtractPicture(m_catalog, title, tempPath, TempPictureKnownAs(appFolder, title)).ok());
        QCOMPARE(ReadFile(tempPath), PatternBytes(40000));
    }
    QVERIFY(!QFileInfo::exists(tempPath));
    QCOMPARE(QDir(appFolder).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("Config.ini"))), QByteArray("[Settings]\n"));
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("shell"))), QByteArray("template"));
    QCOMPARE(ReadFile(m_catalog), catalogAfterImport);
    QVERIFY(catalogBefore != catalogAfterImport);
}

void tst_Extraction::tempFilesAreUniqueAndGoAway()
{
    QStringList paths;
    {
        // Both objects are alive at once, since two names can only clash while both files exist.
        // The paths are copied out because they are checked again after both destructors have run.
        TempPictureFile a;
        TempPictureFile b;
        paths << a.path() << b.path();
        QVERIFY(QFileInfo::exists(a.path()));
        QVERIFY(a.path() != b.path());
    }
    for (const QString &path : paths)
        QVERIFY(!QFileInfo::exists(path));
}

// A TMPDIR that names no folder makes no temporary file anywhere (not in
// the root folder, where Qt's empty answer for it would put one).
void tst_Extraction::noTempFileWithoutTempFolder()
{
    const QByteArray before = qgetenv("TMPDIR");
    // The folder "gone" is never created, so TMPDIR names a path that does not exist. An empty
    // path() is how TempPictureFile reports that it made no file.
    qputenv("TMPDIR", m_dir->filePath(QStringLiteral("gone")).toLocal8Bit());
    const QStringList rootBefore = QDir(QStringLiteral("/")).entryList(QDir::Files);
    QString path;
    {
        TempPictureFile temp;
        path = temp.path();
    }
    qputenv("TMPDIR", before);
    // Both checks stand after the second qputenv, because a failing QCOMPARE returns at once and
    // would leave TMPDIR naming the missing folder for the tests that follow.
    QCOMPARE(path, QString());
    QCOMPARE(QDir(QStringLiteral("/")).entryList(QDir::Files), rootBefore);
}

// A target is refused for being the same file as a program file, however it is spelt, and not for
// its name or for existing already. So other.jpg may be replaced, and missing/images.mdb is
// allowed although it shares the catalog's file name.
void tst_Extraction::protectedTargets_data()
{
    QTest::addColumn<QString>("target"); // relative to the test's folder
    QTest::addColumn<bool>("refused");
    QTest::newRow("the catalog") << "images.mdb" << true;
    QTest::newRow("the catalog spelt with ./ and ..") << "sub/.././images.mdb" << true;
    QTest::newRow("a symbolic link to the catalog") << "link.mdb" << true;
    QTest::newRow("a hard link to the catalog") << "hard.mdb" << true;
    QTest::newRow("the template") << "shell" << true;
    QTest::newRow("the settings file") << "Config.ini" << true;
    QTest::newRow("another existing file") << "other.jpg" << false;
    QTest::newRow("a new file") << "new.jpg" << false;
    QTest::newRow("a new file in a missing folder") << "missing/images.mdb" << false;
}

void tst_Extraction::protectedTargets()
{
    QFETCH(QString, target);
    QFETCH(bool, refused);
    QDir dir(m_dir->path());
    // Needed by the "sub/.././images.mdb" row: the system resolves ".." only through a folder that
    // exists.
    QVERIFY(dir.mkdir(QStringLiteral("sub")));
    WriteFile(dir.filePath(QStringLiteral("Config.ini")), "[Settings]\n");
    WriteFile(dir.filePath(QStringLiteral("shell")), "template");
    WriteFile(dir.filePath(QStringLiteral("other.jpg")), "other");
    QVERIFY(QFile::link(m_catalog, dir.filePath(QStringLiteral("link.mdb"))));
    // A hard link is a second, equal name for the same file. Unlike a symbolic link it has no
    // target to resolve, so comparing cleaned or resolved paths would not find it; the identity of
    // the file itself has to be compared.
    QVERIFY(::link(QFile::encodeName(m_catalog).constData(), QFile::encodeName(dir.filePath(QStringLiteral("hard.mdb"))).constData()) == 0);
    const QStringList programFiles = {m_catalog, dir.filePath(QStringLiteral("shell")),
                                      dir.filePath(QStringLiteral("Config.ini"))};
    const QString reason = ProtectedTargetReason(dir.filePath(target), programFiles);
    // An empty reason means that the target may be written, so the text doubles as the yes or no
    // answer.
    QCOMPARE(!reason.isEmpty(), refused);
    if (refused)
        QVERIFY2(reason.contains(QLatin1String("nothing was written")), qPrintable(reason));
}

void tst_Extraction::failedExportKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("the disk is full") << "full";
    QTest::newRow("the folder may not be written") << "read-only folder";
}

// An export that fails must leave the earlier picture whole and no partial file beside it. Both
// rows go through the same checks and differ only in how the folder is prepared and which system
// error is expected.
void tst_Extraction::failedExportKeepsTheOldFile()
{
    QFETCH(QString, why);
    AddRecord(m_catalog, QStringLiteral("big.jpg"), QStringLiteral("a"), PatternBytes(300000));
    std::unique_ptr<SmallVolume> volume;
    QString folder;
    if (why == QLatin1String("full")) {
        // The volume holds 131072 bytes and the picture has 300000, so space must run out during
        // the write. The pointer is declared at function level because the volume has to last
        // until the final checks have read from it.
        volume = std::make_unique<SmallVolume>(128 * 1024);
        if (!volume->isValid())
            QSKIP("a small file system of its own needs root");
        folder = volume->path();
    } else {
        folder = m_dir->filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(folder));
    }
    const QString target = folder + QStringLiteral("/picture.jpg");
    WriteFile(target, "the old picture, whole");
    // Done only after the old picture is written, since no file could be created in the folder
    // afterwards. Folder permissions govern adding, renaming and removing entries, not writing
    // into a file already there, so "Permission denied" is expected of an export that first makes
    // a new file beside the target.
    if (why != QLatin1String("full"))
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    ExtractResult result;
    // A process with root's rights ignores permission bits, and the read-only row would then
    // succeed. The export runs with that override dropped, and the return value tells whether this
    // was possible.
    const bool ran = WithoutFileOverride(
        [&] { result = ExtractPicture(m_catalog, QStringLiteral("big.jpg"), target, target); });
    // Restored before any check that can return early, because a folder without write permission
    // would keep m_dir from removing its contents.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ran)
        QSKIP("the rights to override file permissions could not be dropped");
    QCOMPARE(result.status, ExtractResult::WriteFailed);
    // The system's own reason, not a generic one.
    QVERIFY2(!result.message.contains(QLatin1String("Unknown error")), qPrintable(result.message));
    const char *expected = why == QLatin1String("full") ? "No space left on device" : "Permission denied";
    QVERIFY2(result.message.contains(QLatin1String(expected)), qPrintable(result.message));
    QCOMPARE(ReadFile(target), QByteArray("the old picture, whole"));
    // Hidden files are listed too, so a partly written file with a leading dot would also be
    // noticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("picture.jpg")});
}

void tst_Extraction::recordsByKey()
{
    // Two records, one title: the key reaches each, the title the first.
    const qint64 first = AddRecord(m_catalog, QStringLiteral("IMG_0001.JPG"), QStringLiteral("a"), "first camera");
    const qint64 second = AddRecord(m_catalog, QStringLiteral("IMG_0001.JPG"), QStringLiteral("b"), "second camera");
    const QString out = m_dir->filePath(QStringLiteral("out.jpg"));
    // The second record is extracted first: a lookup that fell back to the title would give "first
    // camera" here. Both extractions use the same output path, so the next one also replaces an
    // existing file.
    QVERIFY(ExtractPictureById(m_catalog, second, out, out).ok());
    QCOMPARE(ReadFile(out), QByteArray("second camera"));
    QVERIFY(ExtractPictureById(m_catalog, first, out, out).ok());
    QCOMPARE(ReadFile(out), QByteArray("first camera"));
    // One past the last key added, so no record has it. The message uses the display name from the
    // last argument, as it does when looking up by title.
    const ExtractResult gone = ExtractPictureById(m_catalog, second + 1, out, QStringLiteral("gone.jpg"));
    QCOMPARE(gone.status, ExtractResult::NotFound);
    QCOMPARE(gone.message, QStringLiteral("gone.jpg not found in database."));
}

void tst_Extraction::severalThreadsExtractAtOnce()
{
    // The slide show and the thumbnails extract on worker threads while the
    // window's thread extracts too. Two pictures of several write buffers
    // each, written over and over on four threads at once, come out whole.
    const QByteArray big = PatternBytes(3 * 1024 * 1024 + 17);
    QByteArray other = PatternBytes(2 * 1024 * 1024 + 5);
    // Reversed so that this picture is not merely a shorter run of the same pattern; buffers mixed
    // up between threads would then show as wrong bytes.
    std::reverse(other.begin(), other.end());
    AddRecord(m_catalog, QStringLiteral("big.jpg"), QStringLiteral("a"), big);
    AddRecord(m_catalog, QStringLiteral("other.jpg"), QStringLiteral("a"), other);
    // Worker threads only count their failures here. The comparison that can fail the test is made
    // on the test's own thread after all of them have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads are running; the rest
        // is captured by reference and stays alive until the joins below. Threads 1 and 3 extract
        // big.jpg, 0 and 2 other.jpg, and each has its own output file, so only the catalog and
        // the extraction code are shared.
        threads.emplace_back([&, t] {
            const QString title = t % 2 ? QStringLiteral("big.jpg") : QStringLiteral("other.jpg");
            const QByteArray &expected = t % 2 ? big : other;
            const QString out = m_dir->filePath(QStringLiteral("out%1.jpg").arg(t));
            for (int i = 0; i < 8; ++i) {
                if (!ExtractPicture(m_catalog, title, out, out).ok() || ReadFile(out) != expected)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void tst_Extraction::queueGivesPicturesInTheOrderAsked()
{
    // Each picture's bytes stand for it; the decoder reads them back. The
    // first is the longest, so a worker may finish later ones before it.
    const qint64 first = AddRecord(m_catalog, QStringLiteral("a.jpg"), QStringLiteral("c"), PatternBytes(3 * 1024 * 1024));
    const qint64 second = AddRecord(m_catalog, QStringLiteral("b.jpg"), QStringLiteral("c"), PatternBytes(10));
    const qint64 third = AddRecord(m_catalog, QStringLiteral("c.jpg"), QStringLiteral("c"), PatternBytes(20));
    // Encodes the file's length as the image width, so a result shows which picture it came from:
    // 10 bytes give an image 10 pixels wide. No real image data is needed.
    const PictureDecoder lengthAsWidth = [](const QString &path) { return QImage(int(QFileInfo(path).size()), 1, QImage::Format_RGB32); };
    // A temporary folder of this test's own: tests running beside it make
    // and remove their own temporary pictures in the system's.
    const QByteArray systemTemp = qgetenv("TMPDIR");
    QTemporaryDir ownTemp;
    QVERIFY(ownTemp.isValid());
    qputenv("TMPDIR", QFile::encodeName(ownTemp.path()));
    // Runs on each way out, including a failed check. A null value means that TMPDIR was not set,
    // which is not the same as set to nothing, so it is unset again. Being declared after ownTemp,
    // the guard runs before that folder is removed.
    const auto restoreTemp = qScopeGuard([&] {
        if (systemTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", systemTemp);
    });
    QCOMPARE(QDir::tempPath(), ownTemp.path());
    auto tempFiles = [] { return QDir(QDir::tempPath()).entryList({QStringLiteral("velmoro-*.tmp")}, QDir::Files); };
    const QStringList before = tempFiles();
    {
        DecodeAhead<qint64, StoredPicture> queue(2);
        auto load = [&](qint64 id) {
            // The inner function is run later by a worker, after load has returned, so it holds
            // its own copies of the key and the decoder.
            return [this, id, lengthAsWidth] { return LoadStoredPicture(m_catalog, id, QString(), lengthAsWidth); };
        };
        // The key third + 100 has no record. It still takes its place in the queue and comes out
        // third, as NotFound, rather than being skipped.
        for (qint64 id : {first, second, third + 100, third})
            queue.enqueue(id, load(id));
        // Counts what has been asked for and not yet taken, so it is 4 even if a worker has
        // already finished some of them.
        QCOMPARE(queue.waiting(), 4);
        QCOMPARE(queue.nextKey(), std::optional<qint64>(first));
        QVERIFY(!queue.takeFor(second)); // not the next one: nothing taken
        QCOMPARE(queue.takeFor(first)->image.width(), 3 * 1024 * 1024);
        QCOMPARE(queue.take().image.width(), 10);
        QCOMPARE(queue.take().status, StoredPicture::NotFound);
        QCOMPARE(queue.take().image.width(), 20);
        QCOMPARE(queue.waiting(), 0);
        QCOMPARE(queue.nextKey(), std::nullopt);
        // Asked for and never taken: dropped with the queue.
        for (int i = 0; i < 20; ++i)
            queue.enqueue(first, load(first));
    }
    QCOMPARE(tempFiles(), before);
}

void tst_Extraction::queueWorkers_data()
{
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<int>("workers"); // 0: one per core
    QTest::newRow("not set") << QByteArray() << 0;
    QTest::newRow("one") << QByteArray("1") << 1;
    QTest::newRow("three") << QByteArray("3") << 3;
    QTest::newRow("zero: one per core") << QByteArray("0") << 0;
    QTest::newRow("words: one per core") << QByteArray("many") << 0;
}

void tst_Extraction::queueWorkers()
{
    QFETCH(QByteArray, asked);
    QFETCH(int, workers);
    if (asked.isNull())
        qunsetenv("VELMORO_THUMBNAIL_WORKERS");
    else
        qputenv("VELMORO_THUMBNAIL_WORKERS", asked);
    // The 0 in the table stands for one worker per core, and qMax keeps the expected number at 1
    // or more whatever Qt reports. "0" and "many" are thus treated like a variable that is not
    // set.
    const int expected = workers > 0 ? workers : qMax(1, QThread::idealThreadCount());
    // The extra parentheses keep the preprocessor from taking the comma between the template
    // arguments as a separator of macro arguments.
    QCOMPARE((DecodeAhead<qint64, StoredPicture>::defaultWorkers()), expected);
    qunsetenv("VELMORO_THUMBNAIL_WORKERS");
}

void tst_Extraction::bytesAreCheckedAgainstTheRecordedChecksum_data()
{
    QTest::addColumn<bool>("damage");    // random bytes in one page of the picture
    QTest::addColumn<QString>("crc");    // the crc field as SQL ("NULL"); empty: the one import writes
    // Whether damage must be reported, not whether bytes were changed. The two part ways where no
    // checksum is recorded (changed but not reported) and where a wrong one is (unchanged but
    // reported).
    QTest::addColumn<bool>("damaged");
    QTest::newRow("whole") << false << QString() << false;
    QTest::newRow("one page overwritten") << true << QString() << true;
    QTest::newRow("checksum in lower case") << false << "lower(crc)" << false;
    QTest::newRow("with leading blanks, as another tool may write it") << false << "'  ' || crc" << false;
    QTest::newRow("no checksum recorded: nothing to tell") << true << "NULL" << false;
    QTest::newRow("an empty checksum: nothing to tell") << true << "''" << false;
    QTest::newRow("whole bytes, a wrong checksum recorded") << false << "'1234ABCD'" << true;
}

// The bytes are compared with the recorded checksum as they are written, for
// a user's file and for a view's temporary file alike; damaged bytes are
// written all the same.
void tst_Extraction::bytesAreCheckedAgainstTheRecordedChecksum()
{
    QFETCH(bool, damage);
    QFETCH(QString, crc);
    QFETCH(bool, damaged);
    const QByteArray intact = NoiseBmp(200, 100, 3);
    const qint64 id = AddRecord(m_catalog, QStringLiteral("noise.bmp"), QStringLiteral("a"), intact);
    // From here on stored is what the catalog really holds, and the output must equal it even when
    // it is damaged. Empty bytes would mean that the picture could not be altered as the row asks.
    const QByteArray stored = damage ? DamagePicturePage(m_catalog, intact) : intact;
    QVERIFY(!stored.isEmpty());
    if (!crc.isEmpty())
        RunSql(m_catalog, QStringLiteral("UPDATE images SET crc = %1;").arg(crc));

    const QString out = m_dir->filePath(QStringLiteral("out.bmp"));
    const ExtractResult result = ExtractPictureById(m_catalog, id, out, out);
    QCOMPARE(result.status, damaged ? ExtractResult::Damaged : ExtractResult::Written);
    // Damaged is a third outcome between success and failure: written() is true because the file
    // is there, while ok() is false.
    QVERIFY(result.written());
    QCOMPARE(result.ok(), !damaged);
    QCOMPARE(ReadFile(out), stored);
    if (damaged) {
        QVERIFY2(result.message.startsWith(QStringLiteral("The picture \"noise.bmp\" is damaged: its stored bytes have "
                                                          "the checksum %1, not ")
                                               .arg(ZlibChecksumText(stored))),
                 qPrintable(result.message));
        QVERIFY2(result.message.endsWith(QStringLiteral(" They were written to %1 as they are.").arg(out)),
                 qPrintable(result.message));
    } else {
        QCOMPARE(result.message, QString());
    }

    // The same record by the route that views use. Damage does not stop the picture from loading:
    // the status stays Loaded, and the damaged flag and the damage text carry the warning beside
    // the image.
    const StoredPicture picture = LoadStoredPicture(m_catalog, id, QStringLiteral("noise.bmp"));
    QCOMPARE(picture.status, StoredPicture::Loaded); // a BMP decodes whatever its pixels
    QCOMPARE(picture.image.size(), QSize(200, 100));
    QCOMPARE(picture.damaged, damaged);
    QCOMPARE(picture.damage.isEmpty(), !damaged);
    if (damaged)
        QVERIFY2(picture.damage.endsWith(QStringLiteral("as recorded when it was stored.")), qPrintable(picture.damage));
}

// Starts a QCoreApplication without a GUI, so the tests need no display; QImage works without one.
// The .moc file has to be included below because a class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_Extraction)
#include "tst_extraction.moc"
