#pragma once

#include <QString>

// What a listing saw of a record besides its key: its checksum text and its
// size. A change to a record from a row checks, inside its write
// transaction, that the record still has both, so that a row listed before
// another program replaced the record's picture does not act on the new one.
// A stamp without a size (the default) is unknown and checks nothing: the
// command line, which names records by key alone, has none.
struct RecordStamp
{
    QString crc;
    qint64 size = -1;
    bool known() const { return size >= 0; }
};
