#pragma once

#include <QSet>

// An SQLite file system layer for benchmarks that passes every call to the
// default one and notes the pages each read touches, so a benchmark can tell
// exactly which pages a query read. Installed as the default for the process.
class ReadCountingVfs
{
public:
    // Registers the layer as the default; pageSize converts offsets to pages.
    static void install(int pageSize);
    // The pages (counted from 1) read since the last reset, and how many reads.
    static QSet<qint64> pagesRead();
    static qint64 reads();
    static void reset();
};
