#pragma once

#include "catalog/CatalogRecord.h"
#include "catalog/sqlite/SqliteStatement.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Database;

// Reads the records of a record set of table images forward, the record
// asked for together with those the set holds after it, straight into
// CatalogRecord values: the way a listing of 100,000 records reads them.
// The first batch holds kBatch records; while the keys run on with few gaps
// (every record, most of a category) each batch after it holds twice as
// many as the one before, up to kLongestBatch, so a long listing takes a
// read lock about once per kLongestBatch records instead of once per
// kBatch. Each batch is one statement and one read lock, released before
// record() returns, so another program can write between batches; a record
// it deletes before its batch is read reads as missing.
//
// Valid only while db is open; used on the thread that made it.
class ListingReader
{
public:
    static constexpr int kBatch = 64;
    static constexpr int kLongestBatch = 1024;

    explicit ListingReader(Database &db);

    // The fields of the record with key id, as Recordset::Fields answers
    // them (text as text, a number stored as text and the like converted the
    // same way). keyAhead(steps) answers the key of the record steps after
    // id in the set, -1 past its end (keyAhead(0) is id). Throws AppError
    // NoCurrentRecord when no record has the key any more, or the engine's
    // error when it cannot be read.
    CatalogRecord record(qint64 id, const std::function<qint64(int)> &keyAhead);

private:
    void readBatch(const std::function<qint64(int)> &keyAhead);

    // Texts that recur from record to record (types, categories), each
    // made once and shared by the records that hold it, by their stored
    // bytes; at most kLongestBatch of them are kept.
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Recurring = std::unordered_map<std::string, QString, Hash, std::equal_to<>>;

    Database &m_db;
    SqliteStatement m_range;  // a run of neighbouring keys: one seek, then the rows in key order
    SqliteStatement m_listed; // scattered keys, kBatch of them
    std::vector<CatalogRecord> m_batch; // the records of the last batch read, by key
    int m_nextRun = kBatch;             // keys in the next batch of neighbouring keys
    Recurring m_types;
    Recurring m_categories;
};
