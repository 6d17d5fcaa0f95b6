#pragma once

#include <QtGlobal>

class Database;

// The keys (id) of new records. A key is never given twice in one catalog,
// also after the record that bore it was deleted, by this program or by
// another: a row of the window and a key from "velmoro list --ids" name the
// record they were read from, or none.
class RecordKeys
{
public:
    // Makes a catalog of version 1 one of version 2 (the table of the highest
    // key given, seeded with the highest key in use), inside the write
    // transaction db holds, which must be open; nothing for version 2.
    // Throws AppError NotWritable for a catalog of a later version than this
    // build knows (nothing is written then), or the engine's error.
    static void prepareForWriting(Database &db);

    // The same at the open of a catalog of version 1, in a transaction of
    // its own, so that keys a listing shows are remembered before another
    // program can delete the record with the highest. A catalog that cannot
    // be written now (a read-only file, another writer holding the lock) is
    // left as it is: the next write does it. Never throws; waits for no lock.
    static void upgradeAtOpen(Database &db) noexcept;

    // The key for a new record: one above both the highest key the catalog
    // has ever given and the highest in use. Inside the write transaction of
    // the insert, after prepareForWriting. Throws AppError.
    static qint64 next(Database &db);
};
