#include "app/AppError.h"
#include "app/modFileFunc.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/sqlite/SqliteCatalog.h"
#include "catalog/CatalogEngine.h"
#include "catalog/FileSync.h"
#include "catalog/modDatabaseFunc.h"
#include "platform/FileSystem.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <zlib.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A second program's connection to a catalog, made with SQLite alone: it
// waits for no lock (a busy catalog answers SQLITE_BUSY at once).
class RawConnection
{
public:
    explicit RawConnection(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    ~RawConnection() { close(); }
    int exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    int exec(const QString &sql) { return exec(sql.toUtf8().constData()); }
    // The first column of each row the query answers, as numbers.
    QList<qint64> numbers(const char *sql)
    {
        QList<qint64> values;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                values << sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
        return values;
    }
    void close()
    {
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
};

// How many descriptors of this process have the file open: a compaction
// that waits for the catalog's lock holds one of its own.
int openCount(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == target)
            ++n;
    }
    return n;
}

// The checksum text import records for bytes (CRC-32, upper-case hexadecimal), worked out by zlib.
QString checksumOf(const QByteArray &bytes)
{
    return QString::number(quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()))), 16)
        .toUpper();
}

// The files of a folder, hidden ones too, by name.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A disk that loses one write of the compaction's copy: the first page of
// "temp_0000.mdb" written that is no b-tree page (a page of a picture's
// chain) gets, in place of the number of the page that follows it, one far
// beyond the end of the file. Installed as the engine's default while it
// lives, over the system's own, so every connection of this process meets it.
class FaultyCopyDisk
{
public:
    FaultyCopyDisk()
    {
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real;
        m_vfs.zName = "velmoro-faulty-copy-disk";
        m_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        m_vfs.xOpen = &FaultyCopyDisk::open;
        m_vfs.pNext = nullptr;
        m_registered = sqlite3_vfs_register(&m_vfs, 1) == SQLITE_OK;
    }
    ~FaultyCopyDisk()
    {
        if (m_registered) {
            sqlite3_vfs_unregister(&m_vfs);
            sqlite3_vfs_register(s_real, 1);
        }
    }
    FaultyCopyDisk(const FaultyCopyDisk &) = delete;
    FaultyCopyDisk &operator=(const FaultyCopyDisk &) = delete;
    bool isValid() const { return m_registered; }
    static int damagedWrites() { return s_damaged; }

private:
    struct File
    {
        sqlite3_file base;
        sqlite3_file *real;
        bool copy;
    };
    static sqlite3_file *real(sqlite3_file *file) { return reinterpret_cast<File *>(file)->real; }

    static int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *self = reinterpret_cast<File *>(file);
        self->real = reinterpret_cast<sqlite3_file *>(self + 1);
        self->copy = name && (flags & SQLITE_OPEN_MAIN_DB) && QByteArray(name).endsWith("temp_0000.mdb");
        const int rc = s_real->xOpen(s_real, name, self->real, flags, outFlags);
        if (rc != SQLITE_OK || !self->real->pMethods) {
            self->base.pMethods = nullptr;
            return rc;
        }
        s_methods = *self->real->pMethods;
        s_methods.xClose = [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); };
        s_methods.xRead = [](sqlite3_file *f, void *buffer, int n, sqlite3_int64 at) {
            return real(f)->pMethods->xRead(real(f), buffer, n, at);
        };
        s_methods.xWrite = [](sqlite3_file *f, const void *buffer, int n, sqlite3_int64 at) {
            const auto *bytes = static_cast<const unsigned char *>(buffer);
            // A b-tree page starts with its kind (2, 5, 10 or 13); a page of
            // a picture's chain with the number of the next one (0 here:
            // the copy is small).
            if (reinterpret_cast<File *>(f)->copy && s_damaged == 0 && at > 0 && n >= 4 && bytes[0] == 0) {
                QByteArray damaged(reinterpret_cast<const char *>(buffer), n);
                damaged[0] = char(0x7f);
                ++s_damaged;
                return real(f)->pMethods->xWrite(real(f), damaged.constData(), n, at);
            }
            return real(f)->pMethods->xWrite(real(f), buffer, n, at);
        };
        s_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
        s_methods.xSync = [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
        s_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); };
        s_methods.xLock = [](sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); };
        s_methods.xUnlock = [](sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
        s_methods.xCheckReservedLock = [](sqlite3_file *f, int *out) {
            return real(f)->pMethods->xCheckReservedLock(real(f), out);
        };
        s_methods.xFileControl = [](sqlite3_file *f, int op, void *arg) {
            return real(f)->pMethods->xFileControl(real(f), op, arg);
        };
        s_methods.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
        s_methods.xDeviceCharacteristics = [](sqlite3_file *f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        // Shared memory and memory mapping are not offered: the catalog is
        // in rollback mode, and the engine reads through xRead without them.
        s_methods.iVersion = 1;
        self->base.pMethods = &s_methods;
        return rc;
    }

    static inline sqlite3_vfs *s_real = nullptr;
    static inline sqlite3_io_methods s_methods{};
    static inline int s_damaged = 0;
    sqlite3_vfs m_vfs{};
    bool m_registered = false;
};

// A compaction run in a thread of its own, joined however the test ends.
struct CompactionThread
{
    std::optional<QString> failure;
    std::thread thread;
    CompactionThread(const QString &catalog, StatusSink status)
        : thread([this, catalog, status] {
              try {
                  (void)CompactCatalog(catalog, status); // the race is about throwing or not
              } catch (const AppError &error) {
                  failure = error.description();
              }
          })
    {
    }
    ~CompactionThread() { join(); }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

class tst_Compaction : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); m_startFolder = QDir::currentPath(); }
    void init();
    void cleanup() { QDir::setCurrent(m_startFolder); }

    void fileLengthText_data();
    void fileLengthText();
    void fileLengthTextOfFiles();
    void fileLengthTextUsesLocaleSeparator();

    void compactsSoundCatalog();
    void failuresLeaveCatalogUsable_data();
    void failuresLeaveCatalogUsable();
    void currentFolderTakingNoFile_data();
    void currentFolderTakingNoFile();
    void tempOnAnotherFileSystem();
    void linkedCatalogKeepsItsLink();
    void secondCompactionWorksOnTheFileThatIsThere();
    void compactionKeepsWhoMayUseTheCatalog_data();
    void compactionKeepsWhoMayUseTheCatalog();
    void refusalsNameTheSituation_data();
    void refusalsNameTheSituation();
    void leftoverCopyNobodyHoldsIsRemoved_data();
    void leftoverCopyNobodyHoldsIsRemoved();
    void killedCompactionIsCleanedUpByTheNext();
    void oneCompactionHoldsTheCopyAtATime();
    void copyFailingTheEngineCheckIsNotPutInPlace();
    void damagedCatalogIsNotCompacted_data();
    void damagedCatalogIsNotCompacted();
    void walCatalogsAreCompactedWholeOrRefused_data();
    void walCatalogsAreCompactedWholeOrRefused();
    void closeRewriteRule_data();
    void closeRewriteRule();
    void closeRewritesOnlyWhatIsWorthIt_data();
    void closeRewritesOnlyWhatIsWorthIt();
    void closeReclaimsInPlaceWhereTheFileAllows_data();
    void closeReclaimsInPlaceWhereTheFileAllows();
    void fullCompactionMakesClosesReclaimInPlace_data();
    void fullCompactionMakesClosesReclaimInPlace();

private:
    // A catalog with 12 records of which 9 were deleted again: free pages to reclaim.
    void fillAndThin(bool withChecksums = false);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_catalog;
    QString m_startFolder;
    QByteArray m_bytes;
};

void tst_Compaction::init()
{
    m_dir.reset(new QTemporaryDir);
    m_catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(m_catalog);
    QDir::setCurrent(m_dir->path());
    m_bytes = PatternBytes(60000);
}

void tst_Compaction::fillAndThin(bool withChecksums)
{
    const QString crc = withChecksums ? checksumOf(m_bytes) : QStringLiteral("0");
    for (int i = 0; i < 12; ++i)
        AddRecord(m_catalog, QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c%1").arg(i % 3), m_bytes, crc);
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    for (int i = 0; i < 9; ++i, rs.MoveNext())
        rs.Delete();
}

void tst_Compaction::fileLengthText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << qint64(0) << "0B";
    QTest::newRow("600") << qint64(600) << "600B";
    QTest::newRow("1023") << qint64(1023) << "1023B";
    QTest::newRow("1024") << qint64(1024) << "1KB";
    QTest::newRow("1536") << qint64(1536) << "1.5KB";
    QTest::newRow("1056: a half to the even 2") << qint64(1056) << "1.0312KB";
    QTest::newRow("1120: a half to the even 8") << qint64(1120) << "1.0938KB";
    QTest::newRow("1025") << qint64(1025) << "1.001KB";
    QTest::newRow("3 MB") << qint64(3 * 1048576) << "3072KB";
    QTest::newRow("five million") << qint64(5000000) << "4882.8125KB";
    QTest::newRow("6 GB") << qint64(6) * 1073741824 << "6291456KB";
}

void tst_Compaction::fileLengthText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(FileLengthText(bytes), expected);
}

void tst_Compaction::fileLengthTextOfFiles()
{
    WriteFile(m_dir->filePath(QStringLiteral("six")), QByteArray(600, 'x'));
    QCOMPARE(FileLengthText(m_dir->filePath(QStringLiteral("six"))), QStringLiteral("600B"));
    QCOMPARE(FileLengthText(m_dir->filePath(QStringLiteral("missing"))), QStringLiteral("0B"));
}

void tst_Compaction::fileLengthTextUsesLocaleSeparator()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = FileLengthText(qint64(1536));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(text, QStringLiteral("1,5KB"));
}

void tst_Compaction::compactsSoundCatalog()
{
    fillAndThin();
    const QStringList titles = CatalogTitles(m_catalog);
    const qint64 before = QFileInfo(m_catalog).size();
    QStringList statuses;
    QVERIFY(CompactCatalog(m_catalog, [&](const QString &text) { statuses << text; }).folderFlushed);

    QCOMPARE(statuses, (QStringList{QStringLiteral("Compacting Database..."),
                                    QStringLiteral("Compacting Database...   Writing database."),
                                    QStringLiteral("Checking database integrity"), QString()}));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
    QVERIFY(QFileInfo(m_catalog).size() < before / 2);
    QVERIFY(IsCatalogFile(m_catalog));
    QCOMPARE(CatalogTitles(m_catalog), titles);
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {titles.last()});
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, int(m_bytes.size())), m_bytes);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), (QStringList{QStringLiteral("images.mdb")}));
}

void tst_Compaction::failuresLeaveCatalogUsable_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("mentioned"); // a text the error must hold
    QTest::newRow("temp_0000.mdb held by a live compaction") << "held" << "temp_0000.mdb";
    QTest::newRow("missing catalog") << "missing" << "images.mdb";
    QTest::newRow("catalog is not a catalog") << "garbage" << "images.mdb";
}

void tst_Compaction::failuresLeaveCatalogUsable()
{
    QFETCH(QString, failure);
    QFETCH(QString, mentioned);
    fillAndThin();
    const QString leftover = m_dir->filePath(QStringLiteral("temp_0000.mdb"));
    std::unique_ptr<ExclusiveFile> holder; // a compaction under way, as the lock shows it
    if (failure == QLatin1String("held")) {
        holder.reset(new ExclusiveFile(leftover));
        QCOMPARE(holder->result(), ExclusiveFile::Created);
        WriteFile(leftover, "a live run's copy");
    } else if (failure == QLatin1String("missing")) {
        QFile::remove(m_catalog);
    } else if (failure == QLatin1String("garbage")) {
        WriteFile(m_catalog, QByteArray("not a catalog at all\n").repeated(300));
    }
    const QByteArray before = ReadFile(m_catalog);
    QStringList statuses;
    try {
        (void)CompactCatalog(m_catalog, [&](const QString &text) { statuses << text; }); // throws
        QFAIL("the compaction reported success");
    } catch (const AppError &error) {
        QVERIFY2(error.description().contains(mentioned), qPrintable(error.description()));
    }
    QCOMPARE(ReadFile(m_catalog), before);
    QVERIFY(!statuses.isEmpty());
    QCOMPARE(statuses.last(), QString());
    if (failure == QLatin1String("held"))
        QCOMPARE(ReadFile(leftover), QByteArray("a live run's copy")); // never ours to delete
    else
        QVERIFY(!QFileInfo::exists(leftover));
}

void tst_Compaction::currentFolderTakingNoFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("a folder the user may not write") << "read-only";
    QTest::newRow("a folder that has been deleted") << "gone";
}

void tst_Compaction::currentFolderTakingNoFile()
{
    // The copy cannot go to the current folder (an installed program started
    // from a folder the user may not write): it goes beside the catalog, and
    // the compaction is done.
    QFETCH(QString, folder);
    fillAndThin();
    const QStringList titles = CatalogTitles(m_catalog);
    const qint64 before = QFileInfo(m_catalog).size();
    QTemporaryDir elsewhere;
    const QString current = elsewhere.filePath(QStringLiteral("current"));
    QVERIFY(QDir().mkdir(current));
    QVERIFY(QDir::setCurrent(current));
    if (folder == QLatin1String("gone"))
        QVERIFY(QDir().rmdir(current));
    else
        QVERIFY(QFile::setPermissions(current, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    bool compacted = false;
    QString failure;
    {
        FileOverrideDropped dropped; // root may write any folder whatever its mode
        QVERIFY(dropped.isValid());
        try {
            (void)CompactCatalog(m_catalog, {}); // only the current folder is closed; the catalog's is flushed
            compacted = true;
        } catch (const AppError &error) {
            failure = error.description();
        }
    }
    QDir::setCurrent(m_startFolder);
    QFile::setPermissions(current, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(compacted, qPrintable(failure));
    QCOMPARE(CatalogTitles(m_catalog), titles);
    QVERIFY(QFileInfo(m_catalog).size() < before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("images.mdb")}));
    if (folder == QLatin1String("read-only"))
        QCOMPARE(QDir(current).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void tst_Compaction::tempOnAnotherFileSystem()
{
    const QStorageInfo catalogVolume(m_dir->path());
    QString otherRoot;
    for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/run/user"), QStringLiteral("/tmp")}) {
        const QStorageInfo volume(candidate);
        if (QFileInfo(candidate).isWritable() && volume.isValid() && volume.device() != catalogVolume.device()) {
            otherRoot = candidate;
            break;
        }
    }
    if (otherRoot.isEmpty())
        QSKIP("no second writable file system here");
    QTemporaryDir other(otherRoot + QStringLiteral("/velmoro-XXXXXX"));
    QVERIFY(other.isValid());
    QDir::setCurrent(other.path());
    fillAndThin();
    const QStringList titles = CatalogTitles(m_catalog);
    QVERIFY(CompactCatalog(m_catalog, {}).folderFlushed);
    QCOMPARE(CatalogTitles(m_catalog), titles);
    QCOMPARE(QDir(other.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), (QStringList{QStringLiteral("images.mdb")}));
}

void tst_Compaction::linkedCatalogKeepsItsLink()
{
    fillAndThin();
    const QString link = m_dir->filePath(QStringLiteral("link.mdb"));
    if (!QFile::link(m_catalog, link))
        QSKIP("no symbolic links here");
    QVERIFY(CompactCatalog(link, {}).folderFlushed); // the folder of the link's target
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(CatalogTitles(link).size(), 3);
}

// Two windows closing (or a window and "velmoro compact"): the second
// compaction waits for the lock on the catalog the first one then replaces.
// It must go on with the file that is there now, holding that file's lock,
// or an import committed meanwhile is lost when its copy is put in place.
void tst_Compaction::secondCompactionWorksOnTheFileThatIsThere()
{
#ifndef Q_OS_LINUX
    QSKIP("the test sees the waiting compaction's open file through /proc");
#endif
    fillAndThin();
    // The first compaction is under way: it holds the catalog's write lock.
    RawConnection first(m_catalog);
    QCOMPARE(first.exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    const int openedByTest = openCount(m_catalog);

    int lateWrite = -1;
    CompactionThread second(m_catalog, [&](const QString &text) {
        if (text == QLatin1String("Compacting Database...   Writing database.")) {
            // An import reaching the catalog while the second compaction's
            // copy waits to be put in place.
            RawConnection importer(m_catalog);
            lateWrite = importer.exec("INSERT INTO images (title, category) VALUES ('late.jpg', 'x');");
        }
    });
    // The second compaction has opened the catalog and waits for the lock.
    QTRY_VERIFY(openCount(m_catalog) > openedByTest);
    // The first one puts its compacted copy in place and lets go.
    const QString copy = m_dir->filePath(QStringLiteral("first.mdb"));
    Database::CompactDatabase(m_catalog, copy);
    QVERIFY(ReplaceFile(copy, m_catalog));
    QCOMPARE(first.exec("ROLLBACK;"), SQLITE_OK);
    first.close();
    second.join();

    QVERIFY2(!second.failure, qPrintable(second.failure.value_or(QString())));
    QVERIFY(lateWrite != -1);
    QStringList expected{QStringLiteral("p9.jpg"), QStringLiteral("p10.jpg"), QStringLiteral("p11.jpg")};
    if (lateWrite == SQLITE_OK)
        expected << QStringLiteral("late.jpg"); // committed: it must still be there
    else
        QCOMPARE(lateWrite, SQLITE_BUSY); // or it had to wait for the compaction
    QCOMPARE(CatalogTitles(m_catalog), expected);
    auto db = Database::OpenDatabase(m_catalog);
    QCOMPARE(db->OpenRecordset(QStringLiteral("PRAGMA integrity_check;")).Fields(QStringLiteral("integrity_check")).toString(),
             QStringLiteral("ok"));
}

void tst_Compaction::compactionKeepsWhoMayUseTheCatalog_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("compacted");
    QTest::addColumn<QString>("mentioned"); // refused: a text the error must hold
    QTest::newRow("private: 0600") << 0600 << "" << true << "";
    QTest::newRow("shared with the group: 0660") << 0660 << "" << true << "";
    QTest::newRow("read by all: 0644") << 0644 << "" << true << "";
    QTest::newRow("another user's and group's catalog: 0664") << 0664 << "owner" << true << "";
    QTest::newRow("read-only: 0444") << 0444 << "" << false << "may not change";
    QTest::newRow("read-only to its owner only: 0464") << 0464 << "" << false << "may not change";
    QTest::newRow("a second name (hard link)") << 0644 << "hardlink" << false << "other names";
}

void tst_Compaction::compactionKeepsWhoMayUseTheCatalog()
{
#ifndef Q_OS_UNIX
    QSKIP("mode bits and owners are those of POSIX systems");
#else
    QFETCH(int, mode);
    QFETCH(QString, situation);
    QFETCH(bool, compacted);
    QFETCH(QString, mentioned);
    fillAndThin();
    const QByteArray catalogPath = QFile::encodeName(m_catalog);
    const QString otherName = m_dir->filePath(QStringLiteral("second name.mdb"));
    if (situation == QLatin1String("owner")) {
        if (!RunsAsRoot())
            QSKIP("only root may give the catalog to another user");
        QCOMPARE(::chown(catalogPath.constData(), 4321, 4322), 0);
    } else if (situation == QLatin1String("hardlink")) {
        QCOMPARE(::link(catalogPath.constData(), QFile::encodeName(otherName).constData()), 0);
    }
    QCOMPARE(::chmod(catalogPath.constData(), mode_t(mode)), 0);
    struct stat before;
    QCOMPARE(::stat(catalogPath.constData(), &before), 0);
    const QByteArray bytes = ReadFile(m_catalog);

    try {
        (void)CompactCatalog(m_catalog, {}); // whether it throws is the test
        QVERIFY2(compacted, "the compaction replaced a catalog it should have left alone");
    } catch (const AppError &error) {
        QVERIFY2(!compacted, qPrintable(error.description()));
        QCOMPARE(error.number(), int(AppError::NotWritable));
        QVERIFY2(error.description().contains(mentioned), qPrintable(error.description()));
    }
    struct stat after;
    QCOMPARE(::stat(catalogPath.constData(), &after), 0);
    QCOMPARE(int(after.st_mode & 07777), mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
    if (compacted) {
        QVERIFY(after.st_size < before.st_size);
        QCOMPARE(CatalogTitles(m_catalog).size(), 3);
    } else {
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(ReadFile(m_catalog), bytes);
    }
    if (situation == QLatin1String("hardlink")) {
        struct stat other;
        QCOMPARE(::stat(QFile::encodeName(otherName).constData(), &other), 0);
        QCOMPARE(other.st_ino, after.st_ino); // both names still name one file
    }
#endif
}

void tst_Compaction::refusalsNameTheSituation_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("mentioned");   // a text the error must hold
    QTest::addColumn<QString>("misleading");  // a text it must not hold
    QTest::newRow("catalog named like the compaction's copy")
        << "samename" << "cannot be compacted into a file of its own name" << "left over";
    QTest::newRow("another compaction under way") << "underway" << "under way" << "left over";
    QTest::newRow("a folder where the copy goes") << "folder" << "in the way" << "under way";
    QTest::newRow("no room for the copy") << "full" << "full" << "left over";
}

void tst_Compaction::refusalsNameTheSituation()
{
    QFETCH(QString, situation);
    QFETCH(QString, mentioned);
    QFETCH(QString, misleading);
    fillAndThin();
    QString catalog = m_catalog;
    const QString temp = m_dir->filePath(QStringLiteral("temp_0000.mdb"));
    std::unique_ptr<CompactionThread> first; // declared first: the lock goes before it is joined
    std::unique_ptr<RawConnection> lock;
    std::unique_ptr<SmallVolume> volume;
    if (situation == QLatin1String("samename")) {
        catalog = temp;
        QVERIFY(QFile::rename(m_catalog, catalog));
    } else if (situation == QLatin1String("underway")) {
        // The first compaction waits for a lock this test holds.
        lock.reset(new RawConnection(m_catalog));
        QCOMPARE(lock->exec("BEGIN IMMEDIATE;"), SQLITE_OK);
        first.reset(new CompactionThread(m_catalog, {}));
        QTRY_VERIFY(QFileInfo::exists(temp));
    } else if (situation == QLatin1String("folder")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("temp_0000.mdb")));
    } else if (situation == QLatin1String("full")) {
        volume.reset(new SmallVolume(64 * 1024));
        if (!volume->isValid())
            QSKIP("filling a volume of its own needs root");
        QDir::setCurrent(volume->path());
    }
    const QByteArray before = ReadFile(catalog);
    try {
        (void)CompactCatalog(catalog, {}); // throws
        QFAIL("the compaction reported success");
    } catch (const AppError &error) {
        QVERIFY2(error.description().contains(mentioned), qPrintable(error.description()));
        QVERIFY2(!error.description().contains(misleading), qPrintable(error.description()));
    }
    QCOMPARE(ReadFile(catalog), before);
    if (situation == QLatin1String("underway")) {
        lock.reset(); // the first compaction goes on and finishes
        first->join();
        QVERIFY2(!first->failure, qPrintable(first->failure.value_or(QString())));
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(CatalogTitles(m_catalog).size(), 3);
    }
    if (situation == QLatin1String("folder"))
        QVERIFY(QFileInfo(temp).isDir());
    if (situation == QLatin1String("full")) {
        // Nothing of the copy stays on the full volume.
        QCOMPARE(QDir(volume->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QDir::setCurrent(m_dir->path());
    }
}

void tst_Compaction::leftoverCopyNobodyHoldsIsRemoved_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<bool>("compacted");
    QTest::addColumn<QString>("mentioned"); // refused: a text the error must hold
    QTest::newRow("the empty copy of a compaction that ended while it waited") << "empty" << true << "";
    QTest::newRow("a half-written copy and its journal") << "half" << true << "";
    QTest::newRow("a whole copy that never took the catalog's place") << "whole" << true << "";
    QTest::newRow("a copy a live compaction holds") << "held" << false << "under way";
    QTest::newRow("a link to another file, named like the copy") << "link" << false << "in the way";
}

// A compaction that ended before its end (killed, a power cut) leaves its
// copy behind; nobody holds its lock any more, and the next compaction
// removes it. A copy whose lock is held belongs to a compaction under way.
void tst_Compaction::leftoverCopyNobodyHoldsIsRemoved()
{
#ifndef Q_OS_UNIX
    QSKIP("without advisory locks a copy left behind looks like one in use");
#else
    QFETCH(QString, leftover);
    QFETCH(bool, compacted);
    QFETCH(QString, mentioned);
    fillAndThin();
    const QString temp = m_dir->filePath(QStringLiteral("temp_0000.mdb"));
    const QString journal = temp + QStringLiteral("-journal");
    const QString other = m_dir->filePath(QStringLiteral("holiday.jpg"));
    std::unique_ptr<ExclusiveFile> holder;
    const QByteArray catalogBytes = ReadFile(m_catalog);
    if (leftover == QLatin1String("empty")) {
        WriteFile(temp, QByteArray());
    } else if (leftover == QLatin1String("half")) {
        WriteFile(temp, catalogBytes.left(catalogBytes.size() / 2));
        WriteFile(journal, catalogBytes.left(16384));
    } else if (leftover == QLatin1String("whole")) {
        QVERIFY(QFile::copy(m_catalog, temp));
    } else if (leftover == QLatin1String("held")) {
        holder.reset(new ExclusiveFile(temp));
        QCOMPARE(holder->result(), ExclusiveFile::Created);
        WriteFile(temp, catalogBytes.left(catalogBytes.size() / 2));
    } else if (leftover == QLatin1String("link")) {
        WriteFile(other, "the user's picture");
        QVERIFY(QFile::link(other, temp));
    }
    const QByteArray tempBefore = ReadFile(temp);
    try {
        (void)CompactCatalog(m_catalog, {}); // whether it throws is the test
        QVERIFY2(compacted, "the compaction went on beside a copy it may not remove");
    } catch (const AppError &error) {
        QVERIFY2(!compacted, qPrintable(error.description()));
        QVERIFY2(error.description().contains(mentioned), qPrintable(error.description()));
    }
    if (compacted) {
        QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("images.mdb")});
        QVERIFY(ReadFile(m_catalog).size() < catalogBytes.size());
    } else {
        QCOMPARE(ReadFile(m_catalog), catalogBytes);
        QCOMPARE(ReadFile(temp), tempBefore);
    }
    if (leftover == QLatin1String("link")) {
        QVERIFY(QFileInfo(temp).isSymLink());
        QCOMPARE(ReadFile(other), QByteArray("the user's picture"));
    }
    QCOMPARE(CatalogTitles(m_catalog), (QStringList{QStringLiteral("p9.jpg"), QStringLiteral("p10.jpg"), QStringLiteral("p11.jpg")}));
#endif
}

// "velmoro compact" killed for real while it waits for the catalog's lock,
// its copy claimed; the next compaction (here, in this process) goes on.
void tst_Compaction::killedCompactionIsCleanedUpByTheNext()
{
    fillAndThin(true);
    const QString temp = m_dir->filePath(QStringLiteral("temp_0000.mdb"));
    {
        // Another program writing: the compaction has to wait for its lock.
        RawConnection writer(m_catalog);
        QCOMPARE(writer.exec("BEGIN IMMEDIATE;"), SQLITE_OK);
        QProcess compaction;
        compaction.setWorkingDirectory(m_dir->path());
        compaction.start(QStringLiteral(VELMORO_CLI), {QStringLiteral("--catalog"), m_catalog, QStringLiteral("compact")});
        QVERIFY(compaction.waitForStarted());
        QTRY_VERIFY(QFileInfo::exists(temp));
        compaction.kill(); // SIGKILL: nothing of the program runs any more
        QVERIFY(compaction.waitForFinished());
        QCOMPARE(compaction.exitStatus(), QProcess::CrashExit);
        QCOMPARE(writer.exec("ROLLBACK;"), SQLITE_OK);
    }
    QVERIFY(QFileInfo::exists(temp));
    const qint64 before = QFileInfo(m_catalog).size();
    try {
        (void)CompactCatalog(m_catalog, {}); // whether it throws is the test
    } catch (const AppError &error) {
        QFAIL(qPrintable(error.description()));
    }
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("images.mdb")});
    QVERIFY(QFileInfo(m_catalog).size() < before);
    QCOMPARE(VelmoroCheck(m_catalog), QString());
    QCOMPARE(CatalogTitles(m_catalog), (QStringList{QStringLiteral("p9.jpg"), QStringLiteral("p10.jpg"), QStringLiteral("p11.jpg")}));
}

// Compactions starting side by side while copies are left behind and
// removed: however their steps interleave, never do two hold the copy's name
// at once (a maker whose new file another removed as left behind gives way),
// and no one removes the file of one that holds it.
void tst_Compaction::oneCompactionHoldsTheCopyAtATime()
{
#ifndef Q_OS_UNIX
    QSKIP("without advisory locks no copy left behind is removed");
#else
    const QString temp = m_dir->filePath(QStringLiteral("temp_0000.mdb"));
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> claims{0};
    std::vector<std::thread> makers;
    for (int t = 0; t < 6; ++t) {
        makers.emplace_back([&, t] {
            for (int i = 0; i < 8000; ++i) {
                ExclusiveFile file(temp, ExclusiveFile::RemoveLeftBehind);
                if (file.result() != ExclusiveFile::Created)
                    continue;
                ++claims;
                if (++holders > 1)
                    ++overlaps;
                // While it is held, the name stays this maker's file.
                const QString held = FileIdentity(temp);
                std::this_thread::yield();
                if (held.isEmpty() || FileIdentity(temp) != held)
                    ++overlaps;
                --holders;
                if ((i + t) % 2)
                    file.close(); // ended before its end: the file stays behind, unheld
                else
                    (void)file.remove(); // false when another file took the path meanwhile: allowed here
            }
        });
    }
    for (std::thread &maker : makers)
        maker.join();
    QCOMPARE(overlaps.load(), 0);
    QVERIFY(claims.load() > 0);
#endif
}

// The disk loses part of one write of the copy: the copy opens as a catalog
// and holds as many records, but one chain of a picture's pages is broken.
void tst_Compaction::copyFailingTheEngineCheckIsNotPutInPlace()
{
    fillAndThin();
    const QByteArray before = ReadFile(m_catalog);
    {
        FaultyCopyDisk disk;
        if (!disk.isValid())
            QSKIP("the engine took no disk of the test's own");
        try {
            (void)CompactCatalog(m_catalog, {}); // throws
            QFAIL("the compaction reported success");
        } catch (const AppError &error) {
            QVERIFY2(error.description().contains(QStringLiteral("compacted copy"))
                         && error.description().contains(QStringLiteral("fails the engine's check"))
                         && error.description().contains(QStringLiteral("left as it was")),
                     qPrintable(error.description()));
        }
        QCOMPARE(FaultyCopyDisk::damagedWrites(), 1);
    }
    QCOMPARE(ReadFile(m_catalog), before);
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("images.mdb")});
    QCOMPARE(CatalogTitles(m_catalog).size(), 3);
}

void tst_Compaction::damagedCatalogIsNotCompacted_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("mentioned"); // a text the error must hold
    // The copy would read whole, with the other picture's bytes in the first
    // one's place; that picture's own pages would be gone with the old file.
    QTest::newRow("a picture's chain of pages leads into another picture's") << "chain" << "damaged";
    // Copied as it stands: the copy is as damaged as the catalog.
    QTest::newRow("a record's list of its fields overwritten") << "record" << "damaged";
    QTest::newRow("the header of a table's page overwritten") << "page" << "malformed";
    QTest::newRow("the list of free pages overwritten") << "freelist" << "damaged";
}

// Pages of the catalog overwritten behind the engine's back (a failing disk,
// another program): the file's structure no longer holds. The catalog is the
// best evidence of what it held, and the only copy: the compaction leaves it
// as it is and says it is damaged.
void tst_Compaction::damagedCatalogIsNotCompacted()
{
    QFETCH(QString, damage);
    QFETCH(QString, mentioned);
    fillAndThin();
    constexpr qint64 kPage = 16384;
    qint64 at = -1;
    QByteArray bytes;
    {
        RawConnection engine(m_catalog);
        if (engine.numbers("SELECT count(*) FROM dbstat;").isEmpty())
            QSKIP("this SQLite has no dbstat table to find the pages with");
        const QList<qint64> firstPages = engine.numbers(
            "SELECT pageno FROM dbstat WHERE name = 'images_bin' AND pagetype = 'overflow' AND path LIKE '%+000000' "
            "ORDER BY path;");
        const QList<qint64> recordPages =
            engine.numbers("SELECT pageno FROM dbstat WHERE name = 'images' AND pagetype = 'leaf';");
        const QList<qint64> header = engine.numbers("PRAGMA freelist_count;");
        QCOMPARE(firstPages.size(), 3);
        QCOMPARE(recordPages.size(), 1);
        QVERIFY(header.value(0) > 0);
        const QByteArray file = ReadFile(m_catalog);
        if (damage == QLatin1String("chain")) {
            // An overflow page starts with the number of the next one.
            at = (firstPages[0] - 1) * kPage;
            const quint32 next = quint32(firstPages[1]);
            bytes = QByteArray(1, char(next >> 24)) + char(next >> 16) + char(next >> 8) + char(next);
        } else if (damage == QLatin1String("record")) {
            // The first cell of the records' page: its length, its key and
            // its header's length (one byte each for records this small),
            // then the fields' types: made to claim a blob far longer than
            // the record.
            const qint64 page = (recordPages[0] - 1) * kPage;
            const qint64 cell = (quint8(file[page + 8]) << 8) | quint8(file[page + 9]);
            QVERIFY(quint8(file[page + cell]) < 0x80 && quint8(file[page + cell + 1]) < 0x80);
            at = page + cell + 3;
            bytes = QByteArray::fromHex("81808001");
        } else if (damage == QLatin1String("page")) {
            at = (recordPages[0] - 1) * kPage;
            bytes = QByteArray(8, '\x37');
        } else if (damage == QLatin1String("freelist")) {
            // The file's header names the first page of the list of free pages.
            const qint64 trunk = (quint8(file[32]) << 24) | (quint8(file[33]) << 16) | (quint8(file[34]) << 8)
                | quint8(file[35]);
            at = (trunk - 1) * kPage;
            bytes = QByteArray::fromHex("00000005ffffffffffffffff");
        }
    }
    QFile file(m_catalog);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(at) && file.write(bytes) == bytes.size());
    file.close();
    QVERIFY(!VelmoroCheck(m_catalog).isEmpty()); // the damage is there to be found

    const QByteArray before = ReadFile(m_catalog);
    const QString identity = FileIdentity(m_catalog);
    QStringList statuses;
    try {
        (void)CompactCatalog(m_catalog, [&](const QString &text) { statuses << text; }); // throws
        QFAIL("the compaction reported success");
    } catch (const AppError &error) {
        QVERIFY2(error.description().contains(mentioned), qPrintable(error.description()));
        QVERIFY2(error.description().contains(QStringLiteral("images.mdb")), qPrintable(error.description()));
        QVERIFY2(error.description().contains(QStringLiteral("left as it was")), qPrintable(error.description()));
    }
    QCOMPARE(FileIdentity(m_catalog), identity);
    QCOMPARE(ReadFile(m_catalog), before);
    QCOMPARE(statuses.last(), QString());
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("images.mdb")});
}

void tst_Compaction::walCatalogsAreCompactedWholeOrRefused_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("compacted");
    QTest::addColumn<QStringList>("titles"); // after the compaction and the other program
    QTest::addColumn<QString>("mentioned");  // refused: a text the error must hold
    const QStringList kept{QStringLiteral("p9.jpg"), QStringLiteral("p10.jpg"), QStringLiteral("p11.jpg")};
    QTest::newRow("WAL mode, no other program") << "alone" << true << kept << "";
    QTest::newRow("WAL mode, the log of a program that ended")
        << "crashed" << true << kept + QStringList{QStringLiteral("late.jpg")} << "";
    QTest::newRow("WAL mode, another program reads it") << "reader" << false << kept << "WAL";
    QTest::newRow("WAL mode, another program wrote to it and keeps it open")
        << "writer" << false << kept + QStringList{QStringLiteral("late.jpg")} << "WAL";
    QTest::newRow("another program turns WAL on during the compaction") << "switch" << true << kept << "";
    QTest::newRow("a file-syncing program brings another catalog's log beside it during the compaction")
        << "synced" << false << kept << "images.mdb-wal";
}

// A catalog put in WAL mode by another program keeps its last changes in a
// "-wal" file beside it, which belongs to that file: a compacted copy renamed
// into its place while that log stands beside it gets the old file's pages
// laid over its own by the next connection. The catalog is compacted only
// once it is in one file again, or not at all.
void tst_Compaction::walCatalogsAreCompactedWholeOrRefused()
{
    QFETCH(QString, situation);
    QFETCH(bool, compacted);
    QFETCH(QStringList, titles);
    QFETCH(QString, mentioned);
    fillAndThin(true);
    const QString wal = m_catalog + QStringLiteral("-wal");
    // What the other program stores: 50,000 zero bytes, with their checksum.
    const QString late = QStringLiteral("INSERT INTO images (id, title, crc, size, width, height, type, category) "
                                        "VALUES (100, 'late.jpg', '%1', 50000, 1, 1, 'jpg', 'x');"
                                        "INSERT INTO images_bin (id, BinData) VALUES (100, zeroblob(50000));")
                             .arg(checksumOf(QByteArray(50000, '\0')));
    std::unique_ptr<RawConnection> other;
    if (situation != QLatin1String("switch") && situation != QLatin1String("synced"))
        RunSql(m_catalog, QStringLiteral("PRAGMA journal_mode = WAL;"));
    if (situation == QLatin1String("crashed")) {
        // The files as a program that ended without closing the catalog
        // leaves them: its last record only in the log.
        RawConnection writer(m_catalog);
        QCOMPARE(writer.exec("PRAGMA wal_autocheckpoint = 0;"), SQLITE_OK);
        QCOMPARE(writer.exec(late), SQLITE_OK);
        const QByteArray file = ReadFile(m_catalog);
        const QByteArray log = ReadFile(wal);
        writer.close();
        WriteFile(m_catalog, file);
        WriteFile(wal, log);
        QFile::remove(m_catalog + QStringLiteral("-shm"));
    } else if (situation == QLatin1String("reader") || situation == QLatin1String("writer")) {
        other.reset(new RawConnection(m_catalog));
        QCOMPARE(other->exec("PRAGMA wal_autocheckpoint = 0;"), SQLITE_OK);
        QCOMPARE(other->exec(situation == QLatin1String("writer") ? late : QStringLiteral("SELECT count(*) FROM images;")),
                 SQLITE_OK);
        QVERIFY(QFileInfo::exists(wal));
    }
    QByteArray foreignLog; // the log of a catalog of another machine, in WAL mode
    if (situation == QLatin1String("synced")) {
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.mdb"));
        QVERIFY(QFile::copy(m_catalog, elsewhere));
        RunSql(elsewhere, QStringLiteral("PRAGMA journal_mode = WAL;"));
        RawConnection writer(elsewhere);
        QCOMPARE(writer.exec("PRAGMA wal_autocheckpoint = 0;"), SQLITE_OK);
        QCOMPARE(writer.exec(late), SQLITE_OK);
        foreignLog = ReadFile(elsewhere + QStringLiteral("-wal"));
        writer.close();
        QVERIFY(QFile::remove(elsewhere));
        QVERIFY(!foreignLog.isEmpty());
    }
    const QString identityBefore = FileIdentity(m_catalog);
    const QByteArray fileBefore = ReadFile(m_catalog);
    const QByteArray logBefore = ReadFile(wal);
    int switchedToWal = -1;
    try {
        (void)CompactCatalog(m_catalog, [&](const QString &text) {
            if (situation == QLatin1String("switch") && text == QLatin1String("Compacting Database...   Writing database.")) {
                // The compaction holds the catalog's write lock: a program
                // asking for WAL mode now has to wait for it.
                RawConnection late(m_catalog);
                switchedToWal = late.exec("PRAGMA journal_mode = WAL;");
            }
            if (situation == QLatin1String("synced") && text == QLatin1String("Compacting Database...   Writing database."))
                WriteFile(wal, foreignLog);
        });
        QVERIFY2(compacted, "the compaction went on beside another program's log");
    } catch (const AppError &error) {
        QVERIFY2(!compacted, qPrintable(error.description()));
        QVERIFY2(error.description().contains(mentioned), qPrintable(error.description()));
        QVERIFY2(error.description().contains(QStringLiteral("images.mdb")), qPrintable(error.description()));
        QCOMPARE(FileIdentity(m_catalog), identityBefore);
        QCOMPARE(ReadFile(m_catalog), fileBefore);
        if (situation == QLatin1String("synced"))
            QVERIFY(QFile::remove(wal)); // the user takes the strange log away
        else
            QCOMPARE(ReadFile(wal), logBefore);
    }
    if (situation == QLatin1String("switch"))
        QCOMPARE(switchedToWal, SQLITE_BUSY);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("temp_0000.mdb"))));
    if (compacted) {
        // The catalog is in one file again: no log beside it.
        QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("images.mdb")});
        QVERIFY(QFileInfo(m_catalog).size() < fileBefore.size());
    }
    other.reset(); // the other program closes the catalog
    QCOMPARE(VelmoroCheck(m_catalog), QString());
    QCOMPARE(CatalogTitles(m_catalog), titles);
}

// The rule closing the window follows: a rewrite only when at least 1 % of
// the file's pages are free.
void tst_Compaction::closeRewriteRule_data()
{
    QTest::addColumn<qint64>("freePages");
    QTest::addColumn<qint64>("totalPages");
    QTest::addColumn<bool>("rewrite");
    QTest::newRow("empty file") << qint64(0) << qint64(0) << false;
    QTest::newRow("no free page of 2") << qint64(0) << qint64(2) << false;
    QTest::newRow("no free page of 500,000") << qint64(0) << qint64(500000) << false;
    QTest::newRow("1 of 2 free") << qint64(1) << qint64(2) << true;
    QTest::newRow("9 of 1,000 free (0.9 %)") << qint64(9) << qint64(1000) << false;
    QTest::newRow("10 of 1,000 free (1 %)") << qint64(10) << qint64(1000) << true;
    QTest::newRow("10 of 1,001 free (just under 1 %)") << qint64(10) << qint64(1001) << false;
    QTest::newRow("4,999 of 500,000 free") << qint64(4999) << qint64(500000) << false;
    QTest::newRow("5,000 of 500,000 free") << qint64(5000) << qint64(500000) << true;
    QTest::newRow("50,000 of 500,000 free (10 %)") << qint64(50000) << qint64(500000) << true;
    // 20 GB of 4 KB pages: the products stay within 64 bits.
    QTest::newRow("52,428 of 5,242,880 free") << qint64(52428) << qint64(5242880) << false;
    QTest::newRow("52,429 of 5,242,880 free") << qint64(52429) << qint64(5242880) << true;
}

void tst_Compaction::closeRewriteRule()
{
    QFETCH(qint64, freePages);
    QFETCH(qint64, totalPages);
    QFETCH(bool, rewrite);
    QCOMPARE(SqliteCatalog::worthRewritingAtClose(freePages, totalPages), rewrite);
}

// Closing with AutoCompact on real files: one with (almost) nothing free is
// left as it was, to the byte and the inode, with no copy made; one with at
// least 1 % free is rewritten with nothing free. The catalog holds a kept
// picture and, where dropped is not 0, held one more that was deleted
// again, its pages now on the free list.
void tst_Compaction::closeRewritesOnlyWhatIsWorthIt_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<qint64>("freePages");
    QTest::addColumn<qint64>("totalPages");
    QTest::addColumn<bool>("rewritten");
    // Pages of 16 KB: a picture of 20,000 bytes takes one page of its own
    // besides its record's share of a shared one.
    QTest::newRow("nothing free") << 600000 << 0 << qint64(0) << qint64(43) << false;
    QTest::newRow("1 of 101 pages free (just under 1 %)") << 1524576 << 20000 << qint64(1) << qint64(101) << false;
    QTest::newRow("1 of 100 pages free (1 %)") << 1508192 << 20000 << qint64(1) << qint64(100) << true;
    QTest::newRow("4 of 47 pages free") << 600000 << 70000 << qint64(4) << qint64(47) << true;
}

void tst_Compaction::closeRewritesOnlyWhatIsWorthIt()
{
    QFETCH(int, kept);
    QFETCH(int, dropped);
    QFETCH(qint64, freePages);
    QFETCH(qint64, totalPages);
    QFETCH(bool, rewritten);
    AddRecord(m_catalog, QStringLiteral("kept.jpg"), QStringLiteral("c"), PatternBytes(kept));
    if (dropped > 0) {
        AddRecord(m_catalog, QStringLiteral("dropped.jpg"), QStringLiteral("c"), PatternBytes(dropped));
        auto db = Database::OpenDatabase(m_catalog);
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"),
                                         {QStringLiteral("dropped.jpg")});
        rs.Delete();
    }
    {
        RawConnection raw(m_catalog);
        QCOMPARE(raw.numbers("PRAGMA freelist_count;"), QList<qint64>{freePages});
        QCOMPARE(raw.numbers("PRAGMA page_count;"), QList<qint64>{totalPages});
    }
    const QByteArray before = ReadFile(m_catalog);
    const QString identity = FileIdentity(m_catalog);
    const QDateTime modified = QFileInfo(m_catalog).lastModified();
    // The status texts tell whether a rewrite started.
    QStringList statuses;
    const CatalogEngine::Compaction done =
        CatalogEngine::compactAtClose(m_catalog, [&](const QString &text) { statuses << text; });
    QVERIFY(done.folderFlushed);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(CompactionTempName())));
    QCOMPARE(CatalogTitles(m_catalog), QStringList{QStringLiteral("kept.jpg")});
    {
        // A close never changes how the file gives pages back: it stays as
        // earlier builds made it, rewritten or not.
        RawConnection raw(m_catalog);
        QCOMPARE(raw.numbers("PRAGMA auto_vacuum;"), QList<qint64>{0});
    }
    if (rewritten) {
        QVERIFY(FileIdentity(m_catalog) != identity);
        QVERIFY(QFileInfo(m_catalog).size() < before.size());
        RawConnection raw(m_catalog);
        QCOMPARE(raw.numbers("PRAGMA freelist_count;"), QList<qint64>{0});
        QCOMPARE(statuses.first(), QStringLiteral("Compacting Database..."));
    } else {
        QCOMPARE(FileIdentity(m_catalog), identity);
        QCOMPARE(QFileInfo(m_catalog).lastModified(), modified);
        QCOMPARE(ReadFile(m_catalog), before);
        QCOMPARE(statuses, QStringList());
    }
}

// A catalog another program set to give pages back in place (auto_vacuum
// INCREMENTAL, set by its VACUUM) gets its free pages back at close in the
// same file, however few they are: no copy, the same inode, nothing free
// after; with nothing free it is left as it was.
void tst_Compaction::closeReclaimsInPlaceWhereTheFileAllows_data()
{
    QTest::addColumn<int>("dropped");
    QTest::addColumn<qint64>("freePages");
    QTest::addColumn<qint64>("totalPages");
    QTest::addColumn<qint64>("totalAfter");
    QTest::newRow("nothing free") << 0 << qint64(0) << qint64(105) << qint64(105);
    QTest::newRow("1 of 106 pages free (under 1 %)") << 20000 << qint64(1) << qint64(106) << qint64(105);
    QTest::newRow("4 of 109 pages free") << 70000 << qint64(4) << qint64(109) << qint64(105);
}

void tst_Compaction::closeReclaimsInPlaceWhereTheFileAllows()
{
    QFETCH(int, dropped);
    QFETCH(qint64, freePages);
    QFETCH(qint64, totalPages);
    QFETCH(qint64, totalAfter);
    {
        RawConnection raw(m_catalog);
        QCOMPARE(raw.exec("PRAGMA auto_vacuum = INCREMENTAL; VACUUM;"), SQLITE_OK);
    }
    const QByteArray kept = PatternBytes(1600000);
    AddRecord(m_catalog, QStringLiteral("kept.jpg"), QStringLiteral("c"), kept);
    if (dropped > 0) {
        AddRecord(m_catalog, QStringLiteral("dropped.jpg"), QStringLiteral("c"), PatternBytes(dropped));
        auto db = Database::OpenDatabase(m_catalog);
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"),
                                         {QStringLiteral("dropped.jpg")});
        rs.Delete();
    }
    {
        RawConnection raw(m_catalog);
        QCOMPARE(raw.numbers("PRAGMA auto_vacuum;"), QList<qint64>{2});
        QCOMPARE(raw.numbers("PRAGMA freelist_count;"), QList<qint64>{freePages});
        QCOMPARE(raw.numbers("PRAGMA page_count;"), QList<qint64>{totalPages});
    }
    const QByteArray before = ReadFile(m_catalog);
    const QString identity = FileIdentity(m_catalog);
    QStringList statuses;
    const CatalogEngine::Compaction done =
        CatalogEngine::compactAtClose(m_catalog, [&](const QString &text) { statuses << text; });
    QVERIFY(done.folderFlushed);
    QCOMPARE(statuses, QStringList()); // no rewrite started
    QCOMPARE(FileIdentity(m_catalog), identity);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(CompactionTempName())));
    {
        RawConnection raw(m_catalog);
        QCOMPARE(raw.numbers("PRAGMA freelist_count;"), QList<qint64>{0});
        QCOMPARE(raw.numbers("PRAGMA page_count;"), QList<qint64>{totalAfter});
        QCOMPARE(raw.numbers("PRAGMA auto_vacuum;"), QList<qint64>{2});
    }
    QCOMPARE(QFileInfo(m_catalog).size(), totalAfter * 16384);
    if (dropped == 0)
        QCOMPARE(ReadFile(m_catalog), before);
    auto engine = CatalogEngine::open(m_catalog);
    QCOMPARE(engine->integrityProblems(), QStringList());
    QCOMPARE(CatalogTitles(m_catalog), QStringList{QStringLiteral("kept.jpg")});
    RawConnection raw(m_catalog);
    QCOMPARE(raw.numbers(qPrintable(QStringLiteral("SELECT length(BinData) FROM %1;").arg(CatalogSchema::bytesTable()))),
             QList<qint64>{1600000});
}

// The full compaction the user asks for (the options dialog's Compact
// Database and "velmoro compact" both are CatalogEngine::compact) leaves a
// catalog of an earlier build (auto_vacuum NONE) set to give free pages
// back in place; one another program set to INCREMENTAL or FULL keeps that,
// and its compaction does not wait for the write lock the compaction itself
// holds. A later close then gives a deleted picture's pages back in the same
// file, however few they are (here under 1 % of the file, which a catalog
// of an earlier build keeps until it has more).
void tst_Compaction::fullCompactionMakesClosesReclaimInPlace_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("catalog as earlier builds made it (NONE)") << "" << 0 << 2;
    QTest::newRow("set to INCREMENTAL by another program") << "INCREMENTAL" << 2 << 2;
    QTest::newRow("set to FULL by another program") << "FULL" << 1 << 1;
}

void tst_Compaction::fullCompactionMakesClosesReclaimInPlace()
{
    QFETCH(QString, setting);
    QFETCH(int, before);
    QFETCH(int, after);
    if (!setting.isEmpty()) {
        RawConnection raw(m_catalog);
        QCOMPARE(raw.exec(QStringLiteral("PRAGMA auto_vacuum = %1; VACUUM;").arg(setting)), SQLITE_OK);
    }
    AddRecord(m_catalog, QStringLiteral("kept.jpg"), QStringLiteral("c"), PatternBytes(1600000));
    for (int i = 0; i < 4; ++i)
        AddRecord(m_catalog, QStringLiteral("p%1.jpg").arg(i), QStringLiteral("c"), m_bytes);
    RunSql(m_catalog, QStringLiteral("DELETE FROM images WHERE title IN ('p0.jpg', 'p1.jpg');"));
    {
        RawConnection raw(m_catalog);
        QCOMPARE(raw.numbers("PRAGMA auto_vacuum;"), QList<qint64>{before});
    }

    const CatalogEngine::Compaction done = CatalogEngine::compact(m_catalog, {});
    QVERIFY(done.folderFlushed);
    QVERIFY(done.after < done.before || before == 1); // a FULL file had nothing free
    qint64 pagesCompacted = 0;
    {
        RawConnection raw(m_catalog);
        QCOMPARE(raw.numbers("PRAGMA auto_vacuum;"), QList<qint64>{after});
        QCOMPARE(raw.numbers("PRAGMA freelist_count;"), QList<qint64>{0});
        pagesCompacted = raw.numbers("PRAGMA page_count;").value(0);
    }

    // One small picture in and out again: its one page of its own free (the
    // rest of its row shared a page) in a file of over 100 (the 1.6 MB
    // picture alone takes 98).
    AddRecord(m_catalog, QStringLiteral("dropped.jpg"), QStringLiteral("c"), PatternBytes(20000));
    {
        auto db = Database::OpenDatabase(m_catalog);
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"),
                                         {QStringLiteral("dropped.jpg")});
        rs.Delete();
    }
    qint64 freeBefore = 0;
    {
        RawConnection raw(m_catalog);
        freeBefore = raw.numbers("PRAGMA freelist_count;").value(0);
        QCOMPARE(freeBefore, after == 2 ? 1 : 0); // FULL gives it back at the commit
        QVERIFY(pagesCompacted > 100);
    }
    const qint64 sizeBefore = QFileInfo(m_catalog).size();
    const QString identity = FileIdentity(m_catalog);
    QStringList statuses;
    const CatalogEngine::Compaction closed =
        CatalogEngine::compactAtClose(m_catalog, [&](const QString &text) { statuses << text; });
    QVERIFY(closed.folderFlushed);
    QCOMPARE(statuses, QStringList()); // no rewrite
    QCOMPARE(FileIdentity(m_catalog), identity);
    QCOMPARE(QFileInfo(m_catalog).size(), sizeBefore - freeBefore * 16384);
    {
        RawConnection raw(m_catalog);
        QCOMPARE(raw.numbers("PRAGMA freelist_count;"), QList<qint64>{0});
        QCOMPARE(raw.numbers("PRAGMA auto_vacuum;"), QList<qint64>{after});
        QCOMPARE(raw.numbers("PRAGMA page_count;"), QList<qint64>{sizeBefore / 16384 - freeBefore});
    }
    QCOMPARE(CatalogTitles(m_catalog),
             (QStringList{QStringLiteral("kept.jpg"), QStringLiteral("p2.jpg"), QStringLiteral("p3.jpg")}));
    QCOMPARE(VelmoroCheck(m_catalog), QString());
    RawConnection raw(m_catalog);
    QCOMPARE(raw.numbers(qPrintable(QStringLiteral("SELECT length(BinData) FROM %1 ORDER BY id;").arg(CatalogSchema::bytesTable()))),
             (QList<qint64>{1600000, 60000, 60000}));
}

QTEST_GUILESS_MAIN(tst_Compaction)
#include "tst_compaction.moc"
