/*
 * Shared groundwork for the tests: it makes catalogs and pictures with known bytes, gives the
 * program private folders, takes away root's way past file modes, and inspects or damages files
 * from outside. Catalogs start as copies of one template; AddRecord and CatalogTitles then use the
 * program's own database classes, while RunSql, AutoVacuumSetting and DamagePicturePage go around
 * them. FileOverrideDropped, SmallVolume and EngineFault change thread, system or process state in
 * the constructor and take it back in the destructor, so their scope must enclose the code under
 * test.
 */
#include "TestSupport.h"

#include "app/modINIFileFunc.h"
#include "catalog/sqlite/Database.h"
#include "catalog/ImportFile.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/clsCRC.h"

#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QDir>
#include <QTemporaryDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>
#include <zlib.h>

#include <thread>

#include <sys/stat.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

void MakeCatalog(const QString &path)
{
    // QFile::copy refuses to overwrite, so an earlier catalog has to go first.
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(VELMORO_SHELL_TEMPLATE), path))
        qFatal("cannot copy the template to %s", qPrintable(path));
    // The copy takes over the template's permissions, which may be read-only; the owner must be
    // able to write a catalog.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

qint64 AddRecord(const QString &catalog, const QString &title, const QString &category, const QByteArray &bytes,
                 const QString &crc)
{
    // Only a null crc asks for the real checksum. Other texts, even an empty one, are stored as
    // given, so a test can make a record whose checksum does not fit its bytes.
    const QString checksum = crc.isNull() ? ChecksumText(clsCRC().CalculateBytes(bytes)) : crc;
    auto db = Database::OpenDatabase(catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE crc = ?;"), {checksum});
    rs.AddNew();
    rs.SetField(QStringLiteral("title"), title);
    rs.SetField(QStringLiteral("crc"), checksum);
    rs.SetField(QStringLiteral("size"), int(bytes.size()));
    // Width, height and type are fixed whatever the bytes hold; only the size is taken from them.
    rs.SetField(QStringLiteral("width"), 640.0f);
    rs.SetField(QStringLiteral("height"), 480.0f);
    rs.SetField(QStringLiteral("type"), QStringLiteral("jpg"));
    rs.SetField(QStringLiteral("category"), category);
    // The odd piece goes first and full chunks follow: 70000 bytes are appended as 4464, 32768 and
    // 32768. With an exact multiple of 32768, or with no bytes at all, the first chunk is empty.
    const qint64 rest = bytes.size() % 32768;
    rs.AppendChunk(QStringLiteral("BinData"), bytes.left(rest));
    for (qint64 at = rest; at < bytes.size(); at += 32768)
        rs.AppendChunk(QStringLiteral("BinData"), bytes.mid(at, 32768));
    rs.Update();
    return rs.lastAddedId();
}

QStringList CatalogTitles(const QString &catalog)
{
    auto db = Database::OpenDatabase(catalog);
    // Without an ORDER BY, the titles come in whatever order the recordset yields.
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * from images;"));
    QStringList titles;
    for (; !rs.Eof(); rs.MoveNext())
        titles << rs.Fields(QStringLiteral("title")).toString();
    return titles;
}

QByteArray PatternBytes(qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so a block put in the
    // wrong place shows: byte 0 is 0, byte 1 is 7, byte 251 is 1758 & 0xff = 222. The whole does
    // repeat after 251 * 256 = 64256 bytes.
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

void InstallTemplate(const QString &folder)
{
    // Unlike MakeCatalog, this leaves the copy with the template's permissions.
    const QString target = folder + QStringLiteral("/shell");
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(VELMORO_SHELL_TEMPLATE), target))
        qFatal("cannot install the template in %s", qPrintable(folder));
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads like an empty one; check for existence separately where
    // that matters.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray MakePicture(const QString &path, QSize size, int seed, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    // 47 shares no factor with 360, so 360 seeds in a row get different hues: seed 1 gives 47,
    // seed 8 gives 16. A negative seed would give a hue out of range.
    image.fill(QColor::fromHsv((seed * 47) % 360, 200, 220));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // The line's slope also depends on the seed: at height 100, seed 10 runs from row 10 to row
    // 89. The height must not be 0, as it divides here.
    painter.drawLine(0, seed % size.height(), size.width() - 1, size.height() - 1 - seed % size.height());
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QString::number(seed));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    if (!path.isEmpty())
        WriteFile(path, bytes);
    return bytes;
}

// CRC-32 is affine over GF(2): the checksum of bytes + x, for four bytes x,
// is that of bytes + 0000 XOR a linear map of x. Solve for x.
QByteArray WithCrc32(const QByteArray &bytes, quint32 target)
{
    // Appends x in the machine's byte order, just as the result does below, so the solution holds
    // on either order.
    auto crcOf = [&](quint32 x) {
        QByteArray whole = bytes;
        whole.append(reinterpret_cast<const char *>(&x), 4);
        return quint32(crc32(0, reinterpret_cast<const Bytef *>(whole.constData()), uInt(whole.size())));
    };
    const quint32 base = crcOf(0);
    quint32 columns[32];
    // Each entry is the change that one bit of x makes to the checksum; the XOR with base removes
    // the constant part and leaves the linear map.
    for (int i = 0; i < 32; ++i)
        columns[i] = crcOf(1u << i) ^ base;
    // Gaussian elimination on the rows of [columns | unit vectors].
    quint32 want = target ^ base;
    // combo[i] is the x whose effect on the checksum is columns[i]. Every swap and XOR below is
    // done on both arrays to keep that true.
    quint32 combo[32];
    for (int i = 0; i < 32; ++i)
        combo[i] = 1u << i;
    quint32 x = 0;
    for (int bit = 0; bit < 32; ++bit) {
        int pivot = -1;
        // Entries before bit already serve as pivots for lower bits, so the search starts at bit.
        for (int i = bit; i < 32; ++i) {
            if (columns[i] & (1u << bit)) {
                pivot = i;
                break;
            }
        }
        if (pivot < 0)
            qFatal("CRC system is singular");
        std::swap(columns[bit], columns[pivot]);
        std::swap(combo[bit], combo[pivot]);
        // Clears this bit from all other entries. After the last round columns[i] is just 1 << i,
        // so combo[i] flips checksum bit i and no other.
        for (int i = 0; i < 32; ++i) {
            if (i != bit && (columns[i] & (1u << bit))) {
                columns[i] ^= columns[bit];
                combo[i] ^= combo[bit];
            }
        }
    }
    // Joins the solutions for the bits that must change: a want of 5 takes combo[0] ^ combo[2].
    for (int bit = 0; bit < 32; ++bit) {
        if (want & (1u << bit))
            x ^= combo[bit];
    }
    QByteArray result = bytes;
    result.append(reinterpret_cast<const char *>(&x), 4);
    if (crcOf(x) != target)
        qFatal("CRC forging failed");
    return result;
}

QString CorpusPath(const QString &relative)
{
    // The environment wins over the folder set at build time. A path that does not exist is
    // answered as an empty string.
    const QByteArray env = qgetenv("VELMORO_CORPUS");
    const QString root = env.isEmpty() ? QStringLiteral(VELMORO_CORPUS) : QString::fromLocal8Bit(env);
    const QString path = root + QLatin1Char('/') + relative;
    return QFileInfo::exists(path) ? path : QString();
}

// The initializers note the environment and the current folder as they are when the object is
// made, so it has to be made before ProgramFolder changes them.
struct ProgramFolder::Folders
{
    QTemporaryDir program;
    QTemporaryDir temp;
    QTemporaryDir cache; // the user's cache folder (the thumbnail cache), never the real one
    QByteArray oldTmp = qgetenv("TMPDIR");
    // Kept beside the value so that the destructor can remove a variable that was not there,
    // instead of leaving it set to an empty text.
    bool hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    QString oldCurrent = QDir::currentPath();
};

// The variables belong to the whole process and pass to programs started later. Where two of these
// objects overlap, the later one must go first, or the earlier one's values come back at the wrong
// time.
ProgramFolder::ProgramFolder() : m_folders(new Folders)
{
    qputenv("TMPDIR", m_folders->temp.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_folders->cache.path().toLocal8Bit());
    InstallTemplate(path());
    MakeCatalog(catalog());
}

ProgramFolder::~ProgramFolder()
{
    qputenv("TMPDIR", m_folders->oldTmp);
    if (m_folders->hadCache)
        qputenv("XDG_CACHE_HOME", m_folders->oldCache);
    else
        qunsetenv("XDG_CACHE_HOME");
    // A test may have moved the current folder into one that is about to vanish.
    QDir::setCurrent(m_folders->oldCurrent);
}

QString ProgramFolder::path() const
{
    return m_folders->program.path();
}

QString ProgramFolder::filePath(const QString &name) const
{
    return m_folders->program.filePath(name);
}

QString ProgramFolder::cacheHome() const
{
    return m_folders->cache.path();
}

QString ProgramFolder::tempFolder() const
{
    return m_folders->temp.path();
}

void ProgramFolder::setSetting(const char *key, const QString &value) const
{
    // Refused on the settings files some tests make unwritable on purpose
    // (a pipe, a folder): they check what the program does with those.
    (void)WriteIniValue(configFile(), QStringLiteral("Settings"), QLatin1String(key), value);
}

// Reads the setting through a plain SQLite connection, read-only so that looking neither creates
// nor alters the file. -1 means it could not be read.
int AutoVacuumSetting(const QString &catalog)
{
    sqlite3 *db = nullptr;
    int setting = -1;
    if (sqlite3_open_v2(QFile::encodeName(catalog).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA auto_vacuum;", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            setting = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    // Needed after a failed open too, since SQLite usually hands out a handle even then; closing a
    // null one does nothing.
    sqlite3_close(db);
    return setting;
}

void RunSql(const QString &catalog, const QString &sql)
{
    sqlite3 *db = nullptr;
    // A failed check returns from this function only; the calling test goes on unless it looks for
    // the failure itself.
    QCOMPARE(sqlite3_open(QFile::encodeName(catalog).constData(), &db), SQLITE_OK);
    // Waits for the program's readers as another program would, instead of
    // failing at once when one holds the file for a moment.
    sqlite3_busy_timeout(db, 10000);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // Copied before sqlite3_free releases the text. The final check waits until the connection is
    // closed, because it returns early on failure.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

bool RunsAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

#ifdef Q_OS_LINUX
namespace {

// The capabilities that let root past the mode bits of files and folders.
constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// Drops them from the calling thread's effective set: capabilities belong to
// a thread, so the rest of the test program keeps them.
bool dropOverridesOfThisThread()
{
    // Process id 0 means the calling thread. This header version spreads the capability sets over
    // two blocks of 32 bits.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Capability n is bit n % 32 of block n / 32: CAP_DAC_READ_SEARCH, number 2, is mask 4 in
    // block 0. The permitted set is left alone, which is what lets FileOverrideDropped restore
    // them.
    for (int cap : kOverrides)
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace
#endif

bool WithoutFileOverride(const std::function<void()> &work)
{
    if (!RunsAsRoot()) {
        work();
        return true;
    }
#ifdef Q_OS_LINUX
    bool dropped = false;
    // The reduced rights end with this thread, so nothing needs restoring. An exception leaving
    // work would end the program here. When the drop fails, work is not run and the answer is
    // false.
    std::thread thread([&] {
        dropped = dropOverridesOfThisThread();
        if (dropped)
            work();
    });
    thread.join();
    return dropped;
#else
    return false;
#endif
}

// Drops the rights of the current thread itself, so the object must be destroyed on the thread
// that made it. Threads started meanwhile inherit the reduced set and do not get it back.
FileOverrideDropped::FileOverrideDropped()
{
    if (!RunsAsRoot())
        return;
#ifdef Q_OS_LINUX
    // m_dropped tells the destructor that there is something to restore; m_valid tells the test
    // whether file modes now bind it.
    m_valid = m_dropped = dropOverridesOfThisThread();
#else
    m_valid = false;
#endif
}

FileOverrideDropped::~FileOverrideDropped()
{
#ifdef Q_OS_LINUX
    if (!m_dropped)
        return;
    // The permitted set still holds them: they may be made effective again.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    // The mask with permitted matters: the kernel refuses the whole call if it asks for an
    // effective capability that is not permitted.
    for (int cap : kOverrides)
        data[cap / 32].effective |= data[cap / 32].permitted & (1u << (cap % 32));
    ::syscall(SYS_capset, &header, data);
#endif
}

// An exit code of -2 stands for a program that did not end in time or did not start, -1 for one
// that crashed; otherwise the code is the program's own.
ProgramRun RunToEnd(QProcess &process, const QString &program, const QStringList &args, int timeoutMs)
{
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone, so that the caller may reuse or destroy the
        // QProcess.
        process.waitForFinished();
        return ProgramRun{-2, QString(), QStringLiteral("%1 did not finish").arg(QFileInfo(program).fileName())};
    }
    return ProgramRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                      QString::fromLocal8Bit(process.readAllStandardOutput()),
                      QString::fromLocal8Bit(process.readAllStandardError())};
}

// Has to be called before the process is started, as the modifier is run during the start.
void WithoutFileOverride(QProcess &process)
{
#ifdef Q_OS_LINUX
    if (RunsAsRoot()) {
        // Root gets every capability of the bounding set again when it starts
        // a program: drop them from that set in the child before it does.
        process.setChildProcessModifier([] {
            // Runs between fork and exec, where only simple system calls are allowed: no memory
            // allocation, no locks, no Qt.
            for (int cap : kOverrides)
                ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        });
    }
#else
    Q_UNUSED(process);
#endif
}

SmallVolume::SmallVolume(qint64 bytes) : m_dir(new QTemporaryDir)
{
#ifdef Q_OS_LINUX
    // Without root, or when mounting fails, the path is an ordinary folder with no size limit, so
    // a test has to ask whether the volume was mounted.
    if (RunsAsRoot()) {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir->path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
#else
    Q_UNUSED(bytes);
#endif
}

SmallVolume::~SmallVolume()
{
#ifdef Q_OS_LINUX
    // A mount point cannot be removed, so the volume goes before its folder does. MNT_DETACH lets
    // that work even while a file on it is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir->path()).constData(), MNT_DETACH);
#endif
}

QString SmallVolume::path() const
{
    return m_dir->path();
}

QString SmallVolume::filePath(const QString &name) const
{
    return m_dir->filePath(name);
}

QByteArray TinyGif()
{
    // Header, screen of 1 x 1 with a two-colour table (black, white), one
    // image of 1 x 1 coded with LZW minimum size 2 (clear, index 0, end),
    // trailer.
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
        0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
        0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
        0x02, 0x02, 0x44, 0x01, 0x00,
        0x3b};
    // The length is passed because the data holds zero bytes, which would otherwise end it early.
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// Device and inode tell whether a path still leads to the same file: rewriting in place keeps the
// text, replacing the file by another changes it. Symbolic links are followed; a failed stat gives
// an empty string.
QString FileIdentity(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

QByteArray DamagePicturePage(const QString &catalog, const QByteArray &bytes)
{
    // The catalog's pages are 16 KB; a picture longer than a record's page
    // runs on in overflow pages: 4 bytes naming the next page, then the
    // picture's bytes. A page whose bytes after the first 4 are one run of
    // the picture is wholly the picture's content.
    constexpr qint64 kPage = 16384;
    QFile file(catalog);
    if (!file.open(QIODevice::ReadWrite)) {
        qWarning("cannot open %s: %s", qPrintable(catalog), qPrintable(file.errorString()));
        return {};
    }
    const QByteArray content = file.readAll();
    for (qint64 page = 0; page + kPage <= content.size(); page += kPage) {
        // Skips the 4 bytes of the link, which stay intact so that the chain of pages can still be
        // followed. That leaves 16380 bytes to match, so a shorter picture never does.
        const QByteArray run = content.mid(page + 4, kPage - 4);
        const qsizetype at = bytes.indexOf(run);
        // A run found twice in the picture would leave open which place the damage falls on, and
        // the returned bytes could be wrong.
        if (at < 0 || bytes.indexOf(run, at + 1) >= 0)
            continue; // not the picture's, or not one place of it
        QByteArray noise(kPage - 4, Qt::Uninitialized);
        // Seeded with the page's offset, so the same catalog gets the same damage on every run.
        QRandomGenerator generator{quint32(page)};
        for (char &c : noise)
            c = char(generator.bounded(256));
        if (noise == run || !file.seek(page + 4) || file.write(noise) != noise.size() || !file.flush())
            return {};
        // Answers the picture as the damaged catalog now holds it: same length, with the noise at
        // the run's place.
        QByteArray damaged = bytes;
        damaged.replace(at, noise.size(), noise);
        return damaged;
    }
    QTest::qFail("no page of the catalog holds only the picture's bytes", __FILE__, __LINE__);
    return {};
}

QByteArray NoiseBmp(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The same seed gives the same picture. Noise hardly repeats itself, which suits
    // DamagePicturePage's search for a run that occurs once.
    QRandomGenerator generator{seed};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, generator.generate() | 0xFF000000u);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QString ZlibChecksumText(const QByteArray &bytes)
{
    // The inner call yields zlib's starting value. The text is upper-case hex without leading
    // zeros: 0x00AB12CD reads "AB12CD".
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    return QString::number(quint32(crc), 16).toUpper();
}

const char *EarlierCatalogSchema()
{
    // The page size stands first because it must be set before the first table is written. The
    // trigger removes a picture's bytes along with its record, as the reference alone does not
    // cascade.
    return R"sql(
PRAGMA page_size = 16384;
PRAGMA application_id = 1447908182;
PRAGMA user_version = 1;
CREATE TABLE images (
    id       INTEGER PRIMARY KEY,
    title    TEXT,
    crc      TEXT,
    size     INTEGER,
    width    REAL,
    height   REAL,
    type     TEXT,
    category TEXT
);
CREATE TABLE images_bin (
    id      INTEGER PRIMARY KEY REFERENCES images(id),
    BinData BLOB
);
CREATE INDEX images_title ON images(title);
CREATE INDEX images_crc ON images(crc);
CREATE INDEX images_category ON images(category);
CREATE TRIGGER images_delete_bytes AFTER DELETE ON images
BEGIN
    DELETE FROM images_bin WHERE id = old.id;
END;
)sql";
}

namespace {

// One text for the whole process, so only one EngineFault may live at a time.
QByteArray g_faultSql;

// Runs on every new connection of the process (sqlite3_auto_extension). A
// statement that fails (a file that is no catalog) leaves the connection as
// it is: the open must go on as without the fault.
int installFault(sqlite3 *db, char **, const void *)
{
    sqlite3_exec(db, g_faultSql.constData(), nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

} // namespace

EngineFault::EngineFault(const QString &sql)
{
    // Set before the hook is registered, since connections opened from then on run it. Those
    // already open are not affected.
    g_faultSql = sql.toUtf8();
    QCOMPARE(sqlite3_auto_extension(reinterpret_cast<void (*)()>(&installFault)), SQLITE_OK);
}

EngineFault::~EngineFault()
{
    // Unregisters first, so that no later connection runs the hook. Connections opened under the
    // fault keep what the SQL did to them.
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&installFault));
    g_faultSql.clear();
}

// Answers the plain output only when the check exits with 0. Otherwise the errors and exit status
// are added, so a test comparing the text shows the cause.
QString VelmoroCheck(const QString &catalog)
{
    QProcess process;
    process.start(QStringLiteral(VELMORO_CLI), {QStringLiteral("--catalog"), catalog, QStringLiteral("check")});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("velmoro check did not finish");
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return out + QString::fromLocal8Bit(process.readAllStandardError())
            + QStringLiteral("exit status %1").arg(process.exitCode());
    return out;
}

// The hash shows changed content; the modification time can also show a rewrite with the same
// bytes. A file that cannot be opened gives a default seal.
FileSeal SealOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256),
            QFileInfo(path).fileTime(QFileDevice::FileModificationTime)};
}
