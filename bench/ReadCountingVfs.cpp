/*
 * Slips a layer between SQLite and its default file layer that notes which pages of main database
 * files are read, then passes the call on. install comes first, since a connection keeps the layer
 * it was opened with, and only once, since a second call would take this layer as its own base.
 * reset starts a new count; the counters are shared by all connections and have no lock.
 */
#include "ReadCountingVfs.h"

#include <sqlite3.h>

#include <cstring>

namespace {

sqlite3_vfs *g_base = nullptr;
sqlite3_vfs g_vfs;
int g_pageSize = 4096;
QSet<qint64> g_pages;
qint64 g_reads = 0;

struct CountingFile
{
    sqlite3_file base;      // must come first: SQLite sees this
    sqlite3_file *real;     // the default layer's file, allocated after us
    bool mainDatabase;      // journals and temporary files pass through unseen
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<CountingFile *>(f)->real; }

int xClose(sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); }
int xRead(sqlite3_file *f, void *buf, int amount, sqlite3_int64 offset)
{
    if (!reinterpret_cast<CountingFile *>(f)->mainDatabase)
        return real(f)->pMethods->xRead(real(f), buf, amount, offset);
    ++g_reads;
    // A read may span several pages: 8192 bytes at offset 4096 with 4096-byte pages touch indexes
    // 1 and 2, stored as pages 2 and 3 because SQLite counts from 1.
    for (qint64 page = offset / g_pageSize; page <= (offset + amount - 1) / g_pageSize; ++page)
        g_pages.insert(page + 1);
    return real(f)->pMethods->xRead(real(f), buf, amount, offset);
}
int xWrite(sqlite3_file *f, const void *b, int n, sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); }
int xTruncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); }
int xUnlock(sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); }
int xCheckReservedLock(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

// Version 1 offers no memory mapping, so SQLite cannot fetch pages past xRead and escape the
// count.
const sqlite3_io_methods kMethods = {
    1, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock,
    xFileControl, xSectorSize, xDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *counting = reinterpret_cast<CountingFile *>(file);
    counting->real = reinterpret_cast<sqlite3_file *>(counting + 1);
    counting->mainDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = g_base->xOpen(g_base, name, counting->real, flags, outFlags);
    // Null methods tell SQLite that there is no open file to close.
    counting->base.pMethods = (rc == SQLITE_OK && counting->real->pMethods) ? &kMethods : nullptr;
    return rc;
}

} // namespace

void ReadCountingVfs::install(int pageSize)
{
    g_pageSize = pageSize;
    g_base = sqlite3_vfs_find(nullptr);
    std::memcpy(&g_vfs, g_base, sizeof g_vfs);
    // SQLite allocates this many bytes per file, enough for both structures; xOpen places the real
    // one right behind ours.
    g_vfs.szOsFile = int(sizeof(CountingFile)) + g_base->szOsFile;
    g_vfs.zName = "velmoro-read-counting";
    g_vfs.xOpen = xOpen;
    g_vfs.pNext = nullptr;
    // The 1 makes this the default layer, so code that names none uses it too.
    sqlite3_vfs_register(&g_vfs, 1);
}

QSet<qint64> ReadCountingVfs::pagesRead() { return g_pages; }
qint64 ReadCountingVfs::reads() { return g_reads; }
void ReadCountingVfs::reset()
{
    g_pages.clear();
    g_reads = 0;
}
