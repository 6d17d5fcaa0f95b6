#pragma once

#include "catalog/CatalogBatch.h"
#include "catalog/CatalogRecord.h"
#include "catalog/CatalogRecords.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Whether a catalog can be used, and when not, why (the engine's words, or
// what its schema holds that the program did not make).
struct [[nodiscard]] CatalogCheck
{
    // What kind of problem a check met, for the words a window puts around
    // reason.
    enum class Problem {
        None,          // ok
        Missing,       // no catalog by that name (a file that does not exist)
        NotACatalog,   // it opens, but is no catalog of this program (or a foreign one)
        JetCatalog,    // a Jet 3 or Jet 4 database (the Windows program's format): to be converted (JetConversion)
        Unreachable,   // the server did not answer, or refused the connection
        NeedsPassword, // the server asks for a password the program has not got (see rememberPassword)
        Refused,       // the name itself is refused (a password in it), or the server is unfit
    };
    bool ok = false;
    QString reason; // empty when ok
    Problem problem = Problem::None;
    explicit operator bool() const { return ok; }
};

// Receives the status texts of a long routine, for the status bar.
using StatusSink = std::function<void(const QString &)>;

class CatalogWatch;

// Every operation the program and "velmoro" run on a catalog, in the
// program's terms: records, keys, categories and picture bytes. No caller
// sees how a backend stores them; this interface is the seam a second
// backend plugs into. The static functions pick the backend by the
// catalog's name: a libpq connection URI ("postgresql://..." or
// "postgres://...") names a catalog on a PostgreSQL server, every other
// name a catalog file of the SQLite backend. Callers never ask which one
// they have: where the two differ for the user (how a catalog is named in
// messages, how it is made, compacted or watched), a static function here
// answers for the backend.
//
// An engine object is one open connection to one catalog, used by one
// thread at a time; everything it hands out (record sets, batches) is valid
// only while it is open. Failures throw AppError (app/AppError.h): the
// catalog missing, locked, damaged or refused, the disk full, the engine's
// error. Text values are always handed to the engine as values, never as
// part of a statement.
class CatalogEngine
{
public:
    virtual ~CatalogEngine() = default;
    CatalogEngine(const CatalogEngine &) = delete;
    CatalogEngine &operator=(const CatalogEngine &) = delete;

    // --- Opening, creating, checking (by the catalog's name) ---

    // Opens an existing catalog for reading and for writes the caller runs
    // through write(). Never creates one. Checks it first: throws AppError
    // FileNotFound, FileAccess (locked, unreadable, kept in another's
    // journal mode), NotACatalog (not a catalog, or its schema holds what
    // this program did not make and what could run code), with a message
    // for the user.
    static std::unique_ptr<CatalogEngine> open(const QString &catalog);

    // Opens the catalog and takes its write lock (waiting for another
    // writer as an open does), on the catalog the name names now. The lock
    // holds until the object goes; nothing is written unless the caller
    // commits (commit()). Throws AppError as open() does, CatalogMoved when
    // the catalog keeps being replaced, NotWritable for a catalog of a
    // later version than this build knows (see the backend).
    static std::unique_ptr<CatalogEngine> openForWriting(const QString &catalog);

    // Runs work in one write transaction and commits; a failure rolls back
    // everything work did and is thrown on. When the catalog was replaced
    // under the work (a compaction by a program that takes no lock), work
    // runs again from the start on the catalog there now, so work must
    // start afresh each time. Throws AppError as openForWriting() does.
    static void write(const QString &catalog, const std::function<void(CatalogEngine &)> &work);

    // Whether the catalog opens and holds the program's tables (and nothing
    // foreign, see open()). Never throws; leaves nothing open.
    static CatalogCheck check(const QString &catalog);

    // Makes a new, empty catalog, which must not exist yet (the build's
    // template, and tests). Throws AppError.
    static void createEmpty(const QString &catalog);

    // Writes a compacted copy of the catalog to target, which must not
    // exist (or, with targetClaimed, is an empty file the caller made for
    // it); the catalog stays unchanged, the copy is not yet flushed. With
    // incremental the copy gives free pages back in place from then on
    // (see Database::CompactDatabase); without, it keeps the catalog's
    // setting. On failure no partial copy stays; throws AppError
    // (TargetExists, DiskFull, the engine's error).
    static void compactInto(const QString &catalog, const QString &target, bool targetClaimed, bool incremental);

    // --- What differs between backends for the user (by the catalog's name) ---

    // The catalog's name as messages show it: a file's path in the system's
    // separators; a server catalog's address with any password in it
    // replaced by "***". Never throws, never connects.
    static QString displayName(const QString &catalog);

    // The file the catalog is, for the checks that keep a file from being
    // written over (an export's target must not be the catalog); empty for
    // a server catalog, which no file write reaches. Never throws, never
    // connects.
    static QString fileOf(const QString &catalog);

    // Whether the name may be kept as the catalog in use (Config.ini, the
    // options dialog, --catalog): a server address that carries a password
    // or that libpq cannot parse is refused (Problem::Refused, reason says
    // why and names libpq's password file and PGPASSFILE); a file name is
    // always accepted here. Never throws, never connects.
    static CatalogCheck acceptName(const QString &catalog);

    // A warning to show the user when the catalog is taken into use, empty
    // when there is none: a catalog file on a network file system (NFS,
    // SMB/CIFS, FUSE) names the risk and the server catalog. Never throws.
    static QString useWarning(const QString &catalog);

    // Why the catalog can store no picture now: its check's reason, or for a
    // file a folder that takes no file (the engine makes its journal there);
    // empty when it can. Asked after a write failed, to tell a catalog's
    // fault from the item's. Never throws; leaves nothing behind.
    static QString storeProblem(const QString &catalog);

    // Makes a new, empty catalog from the template file (a file catalog is
    // a copy of it; a server catalog gets the schema in its database, which
    // must be empty: one holding any table is refused with TargetExists).
    // An existing catalog file is refused with TargetExists unless
    // replaceFile, when it is replaced in one step. Throws AppError.
    static void create(const QString &catalog, const QString &templatePath, bool replaceFile);

    // What a compaction the user asked for did: the catalog's size before
    // and after in bytes (a file's length; a server catalog's tables), and
    // whether the file's folder was flushed after the rename (see
    // CompactionOutcome in modDatabaseFunc.h; always true on a server).
    struct Compaction
    {
        qint64 before = 0;
        qint64 after = 0;
        bool folderFlushed = true;
    };
    // Compacts the catalog as the options dialog and "velmoro compact" do:
    // a file is rewritten (CompactCatalog), a server catalog's tables get
    // the server's plain VACUUM, which stops no other desktop. Reports its
    // steps to status (may be empty). Throws AppError when the work was not
    // done (a server that skipped the VACUUM too: NotWritable).
    static Compaction compact(const QString &catalog, const StatusSink &status);

    // The compaction of closing the window with AutoCompact: never takes a
    // lock that stops another program using the catalog for longer than
    // the file backend's rewrite does. A file set to give pages back in
    // place does so (SqliteCatalog::reclaimedInPlace); any other is
    // rewritten only when enough of it is free
    // (SqliteCatalog::worthRewritingAtClose), else left untouched. Answers as compact() does (sizes
    // may be 0 where not measured; folderFlushed tells of the file's
    // rename). Throws AppError as compact() does.
    static Compaction compactAtClose(const QString &catalog, const StatusSink &status);

    // Keeps password in this process's memory, for connections to the server
    // catalog (a server asked for one, CatalogCheck::Problem::NeedsPassword);
    // never written anywhere. No effect for a file. Thread-safe.
    static void rememberPassword(const QString &catalog, const QString &password);

    // A watch that tells of changes other programs commit to the catalog, on
    // a connection of its own; nullptr when the backend tells nothing (a
    // file). The caller owns it; it lives on the calling thread, which must
    // run an event loop. Throws AppError when it cannot be set up.
    static std::unique_ptr<CatalogWatch> watch(const QString &catalog);

    // --- Reading ---

    // The catalog's name as opened (its path, for a file).
    virtual QString name() const = 0;

    // The longest picture one record can hold, in bytes.
    virtual qint64 longestPicture() const = 0;

    // The categories as the category list shows them after "All images":
    // each once regardless of case, under the spelling of its earliest
    // stored record, in the order of the user's locale; records without one
    // count as "". Empty for a catalog without pictures.
    virtual QStringList categories() = 0;

    // The category of the record with key id as stored; nothing when no
    // record has the key.
    virtual std::optional<QString> categoryOf(qint64 id) = 0;

    // The pictures of category however their records spell it (every
    // picture without one), in key order.
    virtual std::unique_ptr<CatalogRecords> listing(const std::optional<QString> &category) = 0;
    // The record with key id (none or one).
    virtual std::unique_ptr<CatalogRecords> byKey(qint64 id) = 0;
    // The records titled title regardless of case, earliest stored first.
    virtual std::unique_ptr<CatalogRecords> titled(const QString &title) = 0;
    // The records whose checksum text is crc (the candidates for a
    // duplicate of a file with that checksum).
    virtual std::unique_ptr<CatalogRecords> withChecksum(const QString &crc) = 0;

    // --- Writing: only inside write(), or after openForWriting() ---

    // Stores a new record with fields (its id is ignored) and a picture of
    // length bytes, and answers the new record's key, one never given
    // before in this catalog. The bytes come from fill, called with a
    // buffer and the length of each piece in turn (the length modulo 32768
    // first when not 0, then pieces of 32768), which fills the buffer with
    // exactly that many bytes or throws: the picture is streamed in, never
    // held whole. A throw, from fill or the engine (TooLarge, DiskFull),
    // leaves nothing of the record once the transaction rolls back.
    virtual qint64 addPicture(const CatalogRecord &fields, qint64 length,
                              const std::function<void(char *buffer, int count)> &fill) = 0;

    // Stores a copy of a record of another catalog under its own key
    // (fields.id), with its fields exactly as given, as addPicture stores a
    // new one; later new records get keys above it. Throws AppError
    // TargetExists when a record has that key already, else as addPicture.
    virtual void addCopy(const CatalogRecord &fields, qint64 length,
                         const std::function<void(char *buffer, int count)> &fill) = 0;

    // Deletes the record with key id and its picture; false when no record
    // has that key.
    [[nodiscard]] virtual bool deleteRecord(qint64 id) = 0;

    // Gives the record with key id the title, exactly as given; nothing
    // else changes. False when no record has that key. A batch renaming
    // runs one call per row inside one write(): all or nothing.
    [[nodiscard]] virtual bool retitle(qint64 id, const QString &title) = 0;

    // Ends the write transaction of openForWriting() with its changes kept.
    virtual void commit() = 0;

    // --- Bulk reading (exports) ---

    struct BulkScope
    {
        int total = 0;      // records in scope
        qint64 lastKey = 0; // the highest key among them
    };
    // How many records bear category regardless of case (every record, for
    // none), and the highest key among them, in one snapshot.
    virtual BulkScope bulkScope(const std::optional<QString> &category) = 0;
    // The next records in scope with keys after after and at most lastKey,
    // at most limit of them, in one read snapshot held by the batch.
    virtual std::unique_ptr<CatalogBatch> bulkBatch(const std::optional<QString> &category, qint64 after,
                                                    qint64 lastKey, int limit) = 0;

    // --- Checks (compaction, "velmoro check") ---

    // The engine's quick check of the catalog's structure: empty when it
    // finds nothing, else its first few findings joined by "; " (or why it
    // could not finish). Never throws.
    virtual QString structureProblems() = 0;
    // The engine's full integrity check (indexes against tables too): one
    // line per finding, empty when none.
    virtual QStringList integrityProblems() = 0;

    struct Counts
    {
        qint64 records = 0;  // records
        qint64 pictures = 0; // stored pictures (one per record that has bytes)
    };
    virtual Counts counts() = 0;

protected:
    CatalogEngine() = default;
};
