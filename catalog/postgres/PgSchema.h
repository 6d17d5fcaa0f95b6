#pragma once

#include <QStringList>

class PgConnection;

// The program's tables in a server catalog's database (in the first schema
// of the connection's search_path, public unless the user set another):
//   images        the records' fields (id bigint key; title, crc, type,
//                 category text; size integer; width, height real) and the
//                 folded title_key and category_key (CaselessText::key,
//                 computed by the program, indexed), crc indexed;
//   images_bin    one row of picture bytes per record (id references
//                 images on delete cascade; bytes bytea kept uncompressed
//                 out of line, STORAGE EXTERNAL, so that a slice reads only
//                 its own pages);
//   images_id_seq the keys given, never given twice;
//   velmoro_meta  the schema's version ("schema_version").
class PgSchema
{
public:
    static constexpr int currentVersion = 1;
    // The channel of change notices, and the key of the writers' lock
    // (pg_advisory_xact_lock): every write transaction takes it first.
    static const char *channel() { return "velmoro_catalog"; }
    static const char *writersLockKey() { return "24343285924336207"; }

    // Makes the tables in the database of conn, which must hold no table of
    // its own, in one transaction. Throws AppError TargetExists for a
    // database that holds tables (nothing is changed), else the server's
    // error.
    static void create(PgConnection &conn);

    // Checks the database of conn holds the program's tables, and answers
    // the catalog's version. Throws AppError NotACatalog with what it lacks
    // or holds that the program did not make (a trigger, a rule), or the
    // server's error. Costs two statements.
    static int requireCatalog(PgConnection &conn);

    // The same as findings, never throwing for what it finds: empty when it
    // is the program's. Throws AppError when the check cannot run.
    static QStringList findings(PgConnection &conn, int *version);

    // Inside the write transaction: throws AppError NotWritable for a
    // catalog of a later version than this build knows.
    static void requireWritable(PgConnection &conn, int version);
};
