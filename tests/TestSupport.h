#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Helpers shared by the tests: real catalog files made from the generated
// template, and a program folder laid out as the installed program's.

// Copies the template "shell" to path: a new, empty catalog.
void MakeCatalog(const QString &path);

// Stores one record the way import does (fields, then the bytes in pieces).
// Without crc (a null string) the record gets its bytes' own checksum text,
// as import writes it; a test that wants a wrong one passes it. Answers the
// new record's id.
qint64 AddRecord(const QString &catalog, const QString &title, const QString &category,
                 const QByteArray &bytes = QByteArray("picture"), const QString &crc = QString());

// What "velmoro check" says of the catalog (the engine's integrity check and
// every record's bytes against its checksum and size), with its exit status
// when it found anything: empty for a catalog that reads whole.
QString VelmoroCheck(const QString &catalog);

// The titles of the catalog's records, in the engine's order.
QStringList CatalogTitles(const QString &catalog);

// The file's PRAGMA auto_vacuum (0 none, 1 full, 2 incremental: gives free
// pages back in place), read through a connection of its own; -1 when it
// cannot be read.
int AutoVacuumSetting(const QString &catalog);

// Runs SQL on the catalog through a connection of its own, as another
// program would (waiting up to 10 s for the file's readers); fails the test
// when the engine refuses it.
void RunSql(const QString &catalog, const QString &sql);

// Overwrites, in the catalog file, one page that holds nothing but a run of
// the stored picture bytes with random bytes (the page is found by those
// bytes in the file, so the engine's structure stays valid and only the
// picture's content changes). bytes must be long enough to fill more than
// two pages. Answers the picture's bytes as the catalog holds them now (bytes
// with that run replaced); fails the test and answers nothing when no such
// page is found.
QByteArray DamagePicturePage(const QString &catalog, const QByteArray &bytes);

// The checksum text import records for bytes (upper-case hexadecimal, no
// leading zeros), worked out by zlib's CRC-32, not by the program's.
QString ZlibChecksumText(const QByteArray &bytes);

// A BMP of width x height pixels of random colours (seeded): no run of its
// bytes repeats, so DamagePicturePage finds its pages. Answers its bytes.
QByteArray NoiseBmp(int width, int height, quint32 seed);

// Bytes of the given length with a pattern that shows misplaced pieces.
QByteArray PatternBytes(qint64 length);

// Puts the template "shell" into folder, as it lies beside the executable.
void InstallTemplate(const QString &folder);

// A small real picture of the given size, with a pattern that depends on
// seed (so two seeds give two different files), written in format ("JPEG",
// "PNG", "BMP"). Answers its bytes.
QByteArray MakePicture(const QString &path, QSize size, int seed, const char *format = "JPEG");

// bytes followed by four bytes chosen so that the CRC-32 of the whole is
// target: a different file with a given checksum.
QByteArray WithCrc32(const QByteArray &bytes, quint32 target);

// A file or folder of the shared corpus of real pictures (VELMORO_CORPUS
// names another corpus folder); empty when the corpus is not there.
QString CorpusPath(const QString &relative);

// A program folder for one test, as the installed program's: the template
// "shell" and an empty catalog "images.mdb" in a fresh folder. While it
// lives, the system's temporary folder is a fresh folder of its own (so a
// test can see every temporary file); it restores that and the current
// folder when it goes.
class ProgramFolder
{
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;

    QString path() const;
    QString filePath(const QString &name) const;
    QString catalog() const { return filePath(QStringLiteral("images.mdb")); }
    QString configFile() const { return filePath(QStringLiteral("Config.ini")); }
    QString tempFolder() const;
    // The user's cache folder while the object lives ($XDG_CACHE_HOME): a
    // fresh one of its own, so no test reads or writes the real one.
    QString cacheHome() const;
    // Writes a key of section "Settings" of Config.ini.
    void setSetting(const char *key, const QString &value) const;

private:
    struct Folders;
    std::unique_ptr<Folders> m_folders;
};

// What a file is, to tell that nothing changed it: the SHA-256 of its bytes
// and its modification time (both empty when it cannot be read).
struct FileSeal
{
    QByteArray sha256;
    QDateTime modified;
    bool operator==(const FileSeal &) const = default;
};
FileSeal SealOf(const QString &path);

// Writes text to a file (creating or replacing it).
void WriteFile(const QString &path, const QByteArray &content);
QByteArray ReadFile(const QString &path);

class QProcess;

// Whether the tests run with the rights of root, who may read and write any
// file whatever its mode bits say.
bool RunsAsRoot();

// Runs work in a thread of its own that may not override file permissions
// (on Linux root's capabilities to bypass read, write and search checks are
// dropped for that thread alone), so a test can meet a file the user may not
// read or delete also when the tests run as root. Without root it simply runs
// work. Answers false when the rights could not be dropped.
bool WithoutFileOverride(const std::function<void()> &work);

// The same for a program the process starts: it runs without the rights to
// override file permissions.
void WithoutFileOverride(QProcess &process);

// What a program run to its end said: its exit status (-1 when it crashed,
// -2 when it did not end in time and was killed) and its output.
struct ProgramRun
{
    int status;
    QString out;
    QString err;
};
// Starts program with args on process (set up by the caller: folder,
// environment) and waits for its end, at most timeoutMs. A program that
// hangs is a failure of its own (status -2), not the end of the test run.
ProgramRun RunToEnd(QProcess &process, const QString &program, const QStringList &args, int timeoutMs = 60000);

// While it lives, the thread that made it (a window test's main thread) may
// not override file permissions: root's capabilities to do so leave that
// thread's effective set and come back when it goes; threads started
// meanwhile inherit the lack. Without root it does nothing. isValid(): false
// when the rights could not be dropped.
class FileOverrideDropped
{
public:
    FileOverrideDropped();
    ~FileOverrideDropped();
    FileOverrideDropped(const FileOverrideDropped &) = delete;
    FileOverrideDropped &operator=(const FileOverrideDropped &) = delete;
    bool isValid() const { return m_valid; }

private:
    bool m_valid = true;
    bool m_dropped = false;
};

// A small file system of its own (a tmpfs of the given size mounted at a
// fresh folder), to fill up for real. Needs root; isValid() tells whether
// it was mounted. Unmounted when the object goes.
class SmallVolume
{
public:
    explicit SmallVolume(qint64 bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;
    bool isValid() const { return m_mounted; }
    QString path() const;
    QString filePath(const QString &name) const;

private:
    std::unique_ptr<class QTemporaryDir> m_dir;
    bool m_mounted = false;
};

// The bytes of a GIF of 1 x 1 pixel, written by hand.
QByteArray TinyGif();

// Which file the path names now (device and inode): changes when another
// file is renamed over the path, as a compaction does. Empty when the path
// names no file.
QString FileIdentity(const QString &path);

// The statements that made the catalogs of earlier builds (catalog version
// 1), word for word as those builds ran them.
const char *EarlierCatalogSchema();

// A fault of the engine for the tests of this process: while the object
// lives, every connection opened (by the program's code as by the test's)
// gets sql run on it first, typically a TEMP trigger that makes a write fail
// with RAISE(ABORT, ...) as a failing disk would. The file itself is not
// changed: the program refuses catalogs whose own schema carries triggers it
// did not make, so a fault must not be stored there.
class EngineFault
{
public:
    explicit EngineFault(const QString &sql);
    ~EngineFault();
    EngineFault(const EngineFault &) = delete;
    EngineFault &operator=(const EngineFault &) = delete;
};
