/*
 * Exercises catalog storage on real SQLite files in a temporary folder that is made anew before
 * each run of a test. Records go in through AddRecord or a Recordset, and are then read back
 * through a Recordset, a CatalogEngine listing or a BinDataReader, often on a second connection,
 * so that what is checked is what reached the file. Some tests first spoil the stored data or the
 * engine with plain SQL. Refusals arrive as AppError, and the tests hold it to its number and
 * words and then look at what the file still contains.
 */
#include "app/AppError.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogEngine.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/sqlite/SqliteTransaction.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <vector>

// The engine layer over real SQLite files.
class tst_Engine : public QObject
{
    Q_OBJECT
private slots:
    void init();

    // Qt Test calls the slot ending in _data first and then runs its partner once for each row,
    // with init before each of those runs, so no row sees the records of another.
    void openFailures_data();
    void openFailures();
    void anotherProgramsDatabaseIsNoCatalog();
    void titlesAreBoundNotPasted_data();
    void titlesAreBoundNotPasted();
    void equalTitlesComeInStoredOrder();
    void chunksRoundTrip_data();
    void chunksRoundTrip();
    void fieldsReadBackAsWritten();
    void longRecordSetReadsEveryRecordOnce();
    void keysAheadOfTheCurrentRecord();
    void editChangesOnlyTheTitle();
    void failedUpdateStoresNothing();
    void compactDatabase();
    void compactDatabaseRefusesExistingTarget();
    void commitsAreDurableBeforeAnythingReliesOnThem();
    void pictureBeyondTheEngineLimitIsRefused_data();
    void pictureBeyondTheEngineLimitIsRefused();
    void fieldSizeTellsEmptyFromUnreadable_data();
    void fieldSizeTellsEmptyFromUnreadable();
    void readerGivesThePiecesInOrder_data();
    void readerGivesThePiecesInOrder();
    void endedSavepointLeavesTheOuterOneAlone_data();
    void endedSavepointLeavesTheOuterOneAlone();

    void copyKeepsItsKey_data();
    void copyKeepsItsKey();
    void listedFieldsStoredOddly_data();
    void listedFieldsStoredOddly();
    void listingOfNeighbouringAndScatteredKeys_data();
    void listingOfNeighbouringAndScatteredKeys();

private:
    // Held by pointer so that init can replace it: destroying a QTemporaryDir deletes its folder
    // with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the catalog inside m_dir; it names a file only as long as that folder lives.
    QString m_catalog;
};

// Gives the coming test, or the coming row of it, an empty catalog. Counts, keys and folder
// listings below rely on nothing being left from before: the first record added gets the key 1,
// for instance.
void tst_Engine::init()
{
    m_dir.reset(new QTemporaryDir);
    m_catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(m_catalog);
}

void tst_Engine::openFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("says"); // %1: the file's path
    QTest::newRow("missing file") << QByteArray() << int(AppError::FileNotFound)
                                  << QStringLiteral("Could not find file '%1'.");
    // Twenty repeats make the text far longer than SQLite's 100-byte header, so it is the content
    // that has the file refused, not its shortness.
    QTest::newRow("text file") << QByteArray("this is not a database, just some text that is long enough to matter\n").repeated(20)
                               << int(AppError::NotACatalog) << QStringLiteral("Cannot open '%1': file is not a database");
    QTest::newRow("picture file") << TinyGif() << int(AppError::NotACatalog)
                                  << QStringLiteral("Cannot open '%1': file is not a database");
}

// A database another program made, with a table of its own and none of the
// catalog's, is told as no catalog by the look for the tables; its schema is
// not taken for a damaged catalog's, and nothing is written to it.
void tst_Engine::anotherProgramsDatabaseIsNoCatalog()
{
    const QString path = m_dir->filePath(QStringLiteral("notes.db"));
    RunSql(path, QStringLiteral("CREATE TABLE notes (title TEXT, note TEXT); INSERT INTO notes VALUES ('a', 'b');"));
    const QByteArray before = ReadFile(path);
    // Unlike OpenDatabase, check answers with a value: an unsuitable file gives ok = false and a
    // reason, here the engine's own message, and no exception reaches the test.
    const CatalogCheck check = CatalogEngine::check(path);
    QVERIFY(!check.ok);
    QCOMPARE(check.reason, QStringLiteral("no such table: images"));
    QCOMPARE(ReadFile(path), before);
}

void tst_Engine::openFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, number);
    QFETCH(QString, says);
    const QString path = m_dir->filePath(QStringLiteral("other.mdb"));
    // Empty content stands for the missing file: nothing is written, and path then names no file.
    if (!content.isEmpty())
        WriteFile(path, content);
    // Refused by the open itself, in the open's words, before any statement
    // of the program's runs on the file.
    try {
        Database::OpenDatabase(path);
        QFAIL("the open succeeded");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), number);
        QCOMPARE(error.source(), QStringLiteral("OpenDatabase"));
        QCOMPARE(error.description(), says.arg(path));
    }
    QCOMPARE(QFile::exists(path), !content.isEmpty()); // a missing file is never created
    if (!content.isEmpty())
        QCOMPARE(ReadFile(path), content); // nothing written to it
    QStringList files{QStringLiteral("images.mdb")}; // and no journal beside the file
    if (!content.isEmpty())
        files << QStringLiteral("other.mdb");
    // Hidden files are listed too, so any leftover shows. QDir sorts by name, which puts
    // images.mdb, made by init, before other.mdb as in the expected list.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), files);
}

void tst_Engine::titlesAreBoundNotPasted_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("apostrophe") << "Bob's cat.jpg";
    QTest::newRow("backslashes") << "C:\\Pictures\\cat.jpg";
    // Pasted between quotes, this would make the condition title = 'x' OR '1'='1', which holds for
    // every record: the test's unrelated record would be found too and the count would be 2
    // instead of 1.
    QTest::newRow("quote that would end a literal") << "x' OR '1'='1";
    QTest::newRow("percent and underscore") << "100%_done.gif";
    QTest::newRow("non-ascii") << QString::fromUtf8("Æbleskiver på bordet.jpg");
}

void tst_Engine::titlesAreBoundNotPasted()
{
    QFETCH(QString, title);
    AddRecord(m_catalog, QStringLiteral("unrelated.jpg"), QStringLiteral("a"));
    AddRecord(m_catalog, title, QStringLiteral("b"));
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {title});
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("title")).toString(), title);
    // The column is created and asked for elsewhere as category; the capital here checks that
    // field names are matched without regard to case.
    QCOMPARE(rs.Fields(QStringLiteral("Category")).toString(), QStringLiteral("b"));
}

void tst_Engine::equalTitlesComeInStoredOrder()
{
    // Many records between the two so that an index scan, not luck, decides.
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("first"), "1111");
    for (int i = 0; i < 50; ++i)
        AddRecord(m_catalog, QStringLiteral("other%1.jpg").arg(i), QStringLiteral("x"));
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("second"), "2222");

    auto db = Database::OpenDatabase(m_catalog);
    // The same look-up is made twice. It has to give the record stored first, and once that is
    // deleted the second one; if equal titles came in any other order, the first pass would read
    // "second".
    for (const char *expected : {"first", "second"}) {
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {QStringLiteral("cat.jpg")});
        QVERIFY(rs.RecordCount() > 0);
        QCOMPARE(rs.Fields(QStringLiteral("category")).toString(), QLatin1String(expected));
        rs.Delete(); // the next look-up reaches the other record
    }
    Recordset none = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {QStringLiteral("cat.jpg")});
    QCOMPARE(none.RecordCount(), 0);
    // The bytes went with their records.
    Recordset bytes = db->OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM images_bin;"));
    // 52 records were stored and two deleted, so 50 rows of bytes remain. A delete that left the
    // bytes behind would give 52.
    QCOMPARE(bytes.Fields(QStringLiteral("n")).toInt(), 50);
}

// The lengths lie around multiples of the 32768-byte piece, where a wrong remainder or a piece too
// many would show.
void tst_Engine::chunksRoundTrip_data()
{
    QTest::addColumn<qint64>("length");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("100 bytes") << qint64(100);
    QTest::newRow("one byte short of a piece") << qint64(32767);
    QTest::newRow("exactly one piece") << qint64(32768);
    QTest::newRow("one byte over a piece") << qint64(32769);
    QTest::newRow("70000 bytes: 4464 + 2 x 32768") << qint64(70000);
    QTest::newRow("three whole pieces") << qint64(3 * 32768);
}

void tst_Engine::chunksRoundTrip()
{
    QFETCH(qint64, length);
    const QByteArray bytes = PatternBytes(length);
    AddRecord(m_catalog, QStringLiteral("pic.jpg"), QStringLiteral("a"), bytes);

    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {QStringLiteral("pic.jpg")});
    QCOMPARE(rs.FieldSize(QStringLiteral("BinData")), length);
    // Read back the way extraction does: the short piece first, then whole pieces.
    const qint64 rest = length % 32768;
    // With 70000 bytes rest is 4464, and the loop then reads at 4464 and at 37232. With a whole
    // number of pieces, or no bytes, rest is 0, so a chunk of length 0 has to come back empty
    // without an error.
    QByteArray back = rs.GetChunk(QStringLiteral("BinData"), 0, int(rest));
    for (qint64 at = rest; at < length; at += 32768)
        back += rs.GetChunk(QStringLiteral("BinData"), at, 32768);
    QCOMPARE(back, bytes);
    // A piece straddling the 32768 boundary.
    if (length > 32800)
        QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 32700, 100), bytes.mid(32700, 100));
    // One byte from offset length lies wholly past the end. That has to throw; a short or empty
    // answer could be taken for data. For the empty picture this is offset 0.
    QVERIFY_THROWS_EXCEPTION(AppError, rs.GetChunk(QStringLiteral("BinData"), length, 1));
}

void tst_Engine::fieldsReadBackAsWritten()
{
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    // A set without records is at its end from the start, yet AddNew works on it, as it needs no
    // current record.
    QCOMPARE(rs.RecordCount(), 0);
    QVERIFY(rs.Eof());
    rs.AddNew();
    rs.SetField(QStringLiteral("title"), QStringLiteral("wide.gif"));
    rs.SetField(QStringLiteral("crc"), QStringLiteral("CBF43926"));
    rs.SetField(QStringLiteral("size"), 2147483647);
    // A half is exact in binary, so the comparison for equality below holds whether the engine
    // keeps the value as a float or a double.
    rs.SetField(QStringLiteral("width"), 644.5f);
    rs.SetField(QStringLiteral("height"), 484.0f);
    rs.SetField(QStringLiteral("type"), QStringLiteral("gif"));
    rs.SetField(QStringLiteral("category"), QStringLiteral("unsorted"));
    rs.Update();
    // Update closes what AddNew opened. Setting a field needs a new AddNew or Edit first,
    // otherwise it throws and the stored record stays as it is.
    QVERIFY_THROWS_EXCEPTION(AppError, rs.SetField(QStringLiteral("title"), QStringLiteral("no AddNew")));

    Recordset back = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE crc = ?;"), {QStringLiteral("CBF43926")});
    QCOMPARE(back.RecordCount(), 1);
    QCOMPARE(back.Fields(QStringLiteral("size")), QVariant(2147483647));
    QCOMPARE(back.Fields(QStringLiteral("width")), QVariant(644.5f));
    QCOMPARE(back.Fields(QStringLiteral("height")), QVariant(484.0f));
    QCOMPARE(back.Fields(QStringLiteral("type")).toString(), QStringLiteral("gif"));
    QCOMPARE(back.FieldSize(QStringLiteral("BinData")), qint64(0)); // no bytes appended
    QVERIFY_THROWS_EXCEPTION(AppError, back.Fields(QStringLiteral("nosuchfield")));
    QVERIFY_THROWS_EXCEPTION(AppError, back.SetField(QStringLiteral("id"), 5));
}

// Records are read in batches; every record must still come once, in order,
// and a change made through the record set must show at once.
void tst_Engine::longRecordSetReadsEveryRecordOnce()
{
    QStringList stored;
    for (int i = 0; i < 150; ++i) {
        stored << QStringLiteral("p%1.jpg").arg(i);
        AddRecord(m_catalog, stored.last(), QStringLiteral("a"));
    }
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE category = ?;"), {QStringLiteral("a")});
    // Going to the end and back first means that the pass below starts on a set that has already
    // read its last records, and must still give the first ones correctly.
    rs.MoveLast();
    QCOMPARE(rs.Fields(QStringLiteral("title")).toString(), stored.last());
    rs.MoveFirst();
    QStringList seen;
    // RecordCount is asked on each turn and has to stay 150 after the delete at 120. If it fell to
    // 149, the loop would stop one record early, and seen would lack the last title.
    for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext()) {
        // The change is made in the middle of the pass, and the title is read again further down
        // in the same turn: it must be the new one, not the one read with the batch.
        if (i == 100) {
            rs.Edit();
            rs.SetField(QStringLiteral("title"), QStringLiteral("renamed.jpg"));
            rs.Update();
            stored[100] = QStringLiteral("renamed.jpg");
        }
        // A deleted record keeps its place until MoveNext. If the next record moved up into it,
        // the MoveNext of the loop would skip p121.jpg.
        if (i == 120)
            rs.Delete();
        else
            seen << rs.Fields(QStringLiteral("title")).toString();
    }
    QVERIFY(rs.Eof());
    // Taken out only after the loop, so that the positions in stored match i throughout.
    stored.removeAt(120);
    QCOMPARE(seen, stored);
    // The first comparison tells what the record set showed; this one asks the catalog file for
    // the same titles, so an edit or delete kept only in memory would fail here.
    QCOMPARE(CatalogTitles(m_catalog), stored);
}

void tst_Engine::keysAheadOfTheCurrentRecord()
{
    const qint64 a = AddRecord(m_catalog, QStringLiteral("a.jpg"), QStringLiteral("c"));
    // Lies between the two records of category c, so that their keys are not neighbours: a
    // KeyAhead that merely added to the current key would give this record's key instead of b.
    AddRecord(m_catalog, QStringLiteral("x.jpg"), QStringLiteral("other"));
    const qint64 b = AddRecord(m_catalog, QStringLiteral("b.jpg"), QStringLiteral("c"));
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE category = ? ORDER BY id;"), {QStringLiteral("c")});
    // The argument counts records from the current one, 0 being the current one itself. Outside
    // the set the answer is -1, not an error.
    QCOMPARE(rs.KeyAhead(0), a);
    QCOMPARE(rs.KeyAhead(1), b);
    QCOMPARE(rs.KeyAhead(2), qint64(-1));
    QCOMPARE(rs.KeyAhead(-1), qint64(-1));
    rs.MoveNext();
    // After one step the same record is at distance 0 instead of 1, and nothing lies beyond it.
    QCOMPARE(rs.KeyAhead(0), b);
    QCOMPARE(rs.KeyAhead(1), qint64(-1));
    rs.MoveNext();
    QCOMPARE(rs.KeyAhead(0), qint64(-1)); // past the last record
    // A record set of rows without keys has nothing ahead.
    Recordset grouped = db->OpenRecordset(QStringLiteral("SELECT category FROM images GROUP BY category;"));
    QCOMPARE(grouped.KeyAhead(0), qint64(-1));
}

void tst_Engine::editChangesOnlyTheTitle()
{
    const QByteArray bytes = PatternBytes(5000);
    AddRecord(m_catalog, QStringLiteral("cat.jpg"), QStringLiteral("pets"), bytes, QStringLiteral("ABC"));
    {
        // The scope ends the record set and its connection before the catalog is opened again, so
        // the checks below read the file and not something the first connection still holds.
        auto db = Database::OpenDatabase(m_catalog);
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {QStringLiteral("cat.jpg")});
        rs.Edit();
        rs.SetField(QStringLiteral("title"), QStringLiteral("cat"));
        rs.Update();
        // The record set stays on its record after Update, although the new title no longer meets
        // the condition the set was opened with.
        QCOMPARE(rs.Fields(QStringLiteral("title")).toString(), QStringLiteral("cat"));
    }
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {QStringLiteral("cat")});
    QCOMPARE(rs.RecordCount(), 1);
    // Only the title was set between Edit and Update; the fields left alone must be kept as they
    // were, and not be written back empty.
    QCOMPARE(rs.Fields(QStringLiteral("type")).toString(), QStringLiteral("jpg"));
    QCOMPARE(rs.Fields(QStringLiteral("crc")).toString(), QStringLiteral("ABC"));
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, 5000), bytes);
}

void tst_Engine::failedUpdateStoresNothing()
{
    // A catalog whose bytes table refuses writes: the record must not be
    // stored without its bytes.
    const EngineFault fault(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON images_bin "
                                           "BEGIN SELECT RAISE(ABORT, 'disk refused'); END;"));
    // RAISE(ABORT) undoes only the statement that failed. A row already put into images would
    // therefore stay unless Update undoes the whole of its work, and the empty list of titles
    // below shows that it does.
    try {
        AddRecord(m_catalog, QStringLiteral("lost.jpg"), QStringLiteral("a"), PatternBytes(40000));
        QFAIL("the update succeeded");
    } catch (const AppError &error) {
        // The trigger's message has to come through in the description, which also shows that it
        // was this fault that stopped the update and not another.
        QVERIFY2(error.description().contains(QLatin1String("disk refused")), qPrintable(error.description()));
    }
    QCOMPARE(CatalogTitles(m_catalog), QStringList());
}

void tst_Engine::compactDatabase()
{
    const QByteArray bytes = PatternBytes(100000);
    for (int i = 0; i < 10; ++i)
        AddRecord(m_catalog, QStringLiteral("p%1.jpg").arg(i), QStringLiteral("a"), bytes);
    {
        // The connection is gone at the end of this scope, before the file is read as bytes and
        // compacted.
        auto db = Database::OpenDatabase(m_catalog);
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE category = ?;"), {QStringLiteral("a")});
        // Removes p0 to p7. The pages they filled stay in the file as free ones, so the source
        // keeps its size until it is compacted.
        for (int i = 0; i < 8; ++i, rs.MoveNext())
            rs.Delete();
    }
    const QByteArray before = ReadFile(m_catalog);
    const QString target = m_dir->filePath(QStringLiteral("compact.mdb"));
    Database::CompactDatabase(m_catalog, target);
    QCOMPARE(ReadFile(m_catalog), before); // the source is unchanged
    // Ten pictures of 100000 bytes make a source of more than 1,000,000 bytes; the two left need
    // little more than 200,000, well under half.
    QVERIFY(QFileInfo(target).size() < before.size() / 2);
    QCOMPARE(CatalogTitles(target), (QStringList{QStringLiteral("p8.jpg"), QStringLiteral("p9.jpg")}));
    auto db = Database::OpenDatabase(target);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {QStringLiteral("p9.jpg")});
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, int(bytes.size())), bytes);
}

void tst_Engine::compactDatabaseRefusesExistingTarget()
{
    const QString target = m_dir->filePath(QStringLiteral("temp_0000.mdb"));
    // The seven bytes are no database, so the refusal has to come from the file being there at
    // all, whatever it holds.
    WriteFile(target, "keep me");
    try {
        Database::CompactDatabase(m_catalog, target);
        QFAIL("the compaction overwrote a file");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), int(AppError::TargetExists));
    }
    QCOMPARE(ReadFile(target), QByteArray("keep me"));
}

// Import deletes a source straight after its record's commit: the commit
// must already be on disk then. In the rollback journal's DELETE mode the
// commit is the journal's deletion, which only synchronous = EXTRA flushes
// (the folder is synced after the unlink).
void tst_Engine::commitsAreDurableBeforeAnythingReliesOnThem()
{
    auto db = Database::OpenDatabase(m_catalog);
    Recordset mode = db->OpenRecordset(QStringLiteral("PRAGMA journal_mode;"));
    QCOMPARE(mode.Fields(QStringLiteral("journal_mode")).toString(), QStringLiteral("delete"));
    // The synchronous setting belongs to a connection and is not stored in the file, so this has
    // to be asked on the very connection that OpenDatabase returned.
    Recordset sync = db->OpenRecordset(QStringLiteral("PRAGMA synchronous;"));
    QCOMPARE(sync.Fields(QStringLiteral("synchronous")).toInt(), 3); // EXTRA
}

void tst_Engine::pictureBeyondTheEngineLimitIsRefused_data()
{
    QTest::addColumn<int>("limit");   // the engine's longest value on this connection
    QTest::addColumn<int>("length");  // the picture's length
    QTest::addColumn<bool>("stored");
    QTest::newRow("one byte over the limit") << 20000 << 20001 << false;
    QTest::newRow("far over the limit") << 20000 << 70000 << false;
    // The limit holds for the whole row, and the row also describes itself.
    QTest::newRow("exactly the limit") << 20000 << 20000 << false;
    // Leaves 1000 bytes below the limit, ample room for what the row stores beside the picture.
    QTest::newRow("within the limit") << 20000 << 19000 << true;
}

void tst_Engine::pictureBeyondTheEngineLimitIsRefused()
{
    QFETCH(int, limit);
    QFETCH(int, length);
    QFETCH(bool, stored);
    const QByteArray bytes = PatternBytes(length);
    auto db = Database::OpenDatabase(m_catalog);
    // Lowers the limit for this connection only, so that a picture of 20001 bytes can stand for
    // one beyond the engine's real limit.
    sqlite3_limit(db->handle(), SQLITE_LIMIT_LENGTH, limit);
    // A negative value changes nothing and returns the limit in force. SQLite cuts a too high
    // limit down without an error, so this makes sure that the row's own number holds.
    QCOMPARE(sqlite3_limit(db->handle(), SQLITE_LIMIT_LENGTH, -1), limit);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    rs.AddNew();
    rs.SetField(QStringLiteral("title"), QStringLiteral("big.gif"));
    rs.SetField(QStringLiteral("size"), length);
    rs.AppendChunk(QStringLiteral("BinData"), bytes);
    try {
        rs.Update();
        QVERIFY2(stored, "a picture over the limit was reported stored");
    } catch (const AppError &error) {
        QVERIFY2(!stored, qPrintable(error.description()));
        QCOMPARE(error.number(), int(AppError::TooLarge));
        QVERIFY2(error.description().contains(QLatin1String("too large")), qPrintable(error.description()));
    }
    // Asked on the same connection, which would also see a row inserted but not yet undone. A
    // count of 0 thus means that the failed Update left nothing pending either.
    Recordset back = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    QCOMPARE(back.RecordCount(), stored ? 1 : 0); // never a record without its bytes
    if (stored)
        QCOMPARE(back.FieldSize(QStringLiteral("BinData")), qint64(length));
}

// A record without bytes holds 0 of them; a field the engine cannot read
// as bytes is an error, never read as an empty picture.
void tst_Engine::fieldSizeTellsEmptyFromUnreadable_data()
{
    QTest::addColumn<QString>("damage"); // SQL run on the bytes table (%1) for record ?
    QTest::addColumn<bool>("throws");
    QTest::newRow("no bytes row") << "DELETE FROM %1 WHERE id = ?;" << false;
    QTest::newRow("NULL field") << "UPDATE %1 SET BinData = NULL WHERE id = ?;" << false;
    QTest::newRow("a number in the field") << "UPDATE %1 SET BinData = 5 WHERE id = ?;" << true;
}

void tst_Engine::fieldSizeTellsEmptyFromUnreadable()
{
    QFETCH(QString, damage);
    QFETCH(bool, throws);
    const qint64 id = AddRecord(m_catalog, QStringLiteral("a.jpg"), QStringLiteral("c"), PatternBytes(100));
    {
        // The damage is done with the bare SQLite interface, on a connection of its own that is
        // closed before the catalog is opened for the test.
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_catalog).constData(), &raw), SQLITE_OK);
        // A table's name cannot be bound to a statement, so it is put into the text; the record's
        // key is bound to the ? that remains.
        const QByteArray sql = damage.arg(CatalogSchema::bytesTable()).toUtf8();
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw, sql.constData(), -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_int64(st, 1, id);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        // The statement goes before the connection: sqlite3_close refuses to close one that still
        // has statements.
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }
    auto db = Database::OpenDatabase(m_catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    if (throws) {
        try {
            const qint64 size = rs.FieldSize(QStringLiteral("BinData"));
            // Reached only when FieldSize returned instead of throwing; the message tells what
            // size it claimed.
            QFAIL(qPrintable(QStringLiteral("read as %1 bytes").arg(size)));
        } catch (const AppError &error) {
            QCOMPARE(error.number(), int(AppError::CatalogEngine));
            QVERIFY2(error.description().contains(QStringLiteral("record %1").arg(id)), qPrintable(error.description()));
        }
    } else {
        QCOMPARE(rs.FieldSize(QStringLiteral("BinData")), qint64(0));
    }
}

// The short piece first, then whole pieces of 32768 bytes: 70000 bytes come
// as 4464, 32768 and 32768.
void tst_Engine::readerGivesThePiecesInOrder_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("70000 bytes") << 70000 << QList<int>{4464, 32768, 32768};
    QTest::newRow("65536 bytes: no short piece") << 65536 << QList<int>{32768, 32768};
    QTest::newRow("32769 bytes") << 32769 << QList<int>{1, 32768};
    QTest::newRow("100 bytes") << 100 << QList<int>{100};
    // With no pieces the reader is at its end from the start and the loop does not run.
    QTest::newRow("no bytes") << 0 << QList<int>{};
}

void tst_Engine::readerGivesThePiecesInOrder()
{
    QFETCH(int, length);
    QFETCH(QList<int>, pieces);
    const QByteArray bytes = PatternBytes(length);
    AddRecord(m_catalog, QStringLiteral("a.jpg"), QStringLiteral("c"), bytes);
    auto db = CatalogEngine::open(m_catalog);
    // std::nullopt asks for all categories; the one record stored is then the current one, whose
    // bytes the reader takes.
    const auto records = db->listing(std::nullopt);
    BinDataReader reader(*records);
    QCOMPARE(reader.size(), qint64(length));
    QList<int> seen;
    QByteArray read;
    // readNext is told no buffer length, so the buffer must have room for the longest piece,
    // kPiece bytes.
    std::vector<char> buffer(BinDataReader::kPiece);
    while (!reader.atEnd()) {
        // Asked before the read, because the read moves on to the next piece. For 70000 bytes the
        // first answer is 4464, the following two 32768.
        const int expected = reader.nextLength();
        const int n = reader.readNext(buffer.data());
        QCOMPARE(n, expected);
        seen << n;
        read.append(buffer.data(), n);
    }
    QCOMPARE(seen, pieces);
    QCOMPARE(read, bytes);
    // Reading on at the end gives 0 bytes and no error, and the offset stays at the length.
    QCOMPARE(reader.readNext(buffer.data()), 0);
    QCOMPARE(reader.offset(), qint64(length));
}

void tst_Engine::copyKeepsItsKey_data()
{
    // The catalog has given the keys 1 and 2; the record with key 2 was
    // deleted since.
    QTest::addColumn<qint64>("key");
    QTest::addColumn<QString>("refusal"); // empty: the copy is stored
    QTest::addColumn<qint64>("nextKey");  // the key of a new record afterwards
    QTest::newRow("the next key") << qint64(3) << "" << qint64(4);
    QTest::newRow("far above every key given") << qint64(900) << "" << qint64(901);
    // A refused copy uses up no key: the highest key given is still 2, so the next new record gets
    // 3.
    QTest::newRow("a key in use") << qint64(1) << "A record with the key 1 is in the catalog" << qint64(3);
    QTest::newRow("a key given before, now free") << qint64(2) << "The key 2 was given before" << qint64(3);
    // 0 is refused in the same words as 2. A copy's key has to lie above the highest key given so
    // far, which is 2 here.
    QTest::newRow("no key") << qint64(0) << "The key 0 was given before" << qint64(3);
}

// A copy of a record keeps its key, and later new records get keys above
// it; a key that the catalog gave before (a listing may still show it) is
// refused, and nothing is stored then.
void tst_Engine::copyKeepsItsKey()
{
    QFETCH(qint64, key);
    QFETCH(QString, refusal);
    QFETCH(qint64, nextKey);
    QCOMPARE(AddRecord(m_catalog, QStringLiteral("kept.jpg"), QStringLiteral("a"), "kept"), qint64(1));
    QCOMPARE(AddRecord(m_catalog, QStringLiteral("gone.jpg"), QStringLiteral("a"), "gone"), qint64(2));
    // The record with the highest key goes, leaving 1 as the highest key stored. A check against
    // the stored keys alone would now accept 2; the catalog has to remember that it gave it.
    CatalogEngine::write(m_catalog, [](CatalogEngine &engine) { QVERIFY(engine.deleteRecord(2)); });

    // The height is left unset on purpose of the check below: a field without a value must come
    // back without one, not as 0.
    CatalogRecord copy;
    copy.id = key;
    copy.title = QStringLiteral("copied.jpg");
    copy.crc = QStringLiteral("5F0A");
    copy.size = 6;
    copy.width = 12.5f;
    copy.type = QStringLiteral("gif");
    copy.category = QStringLiteral("Été");
    const QByteArray bytes("copied");
    try {
        CatalogEngine::write(m_catalog, [&](CatalogEngine &engine) {
            // The engine is given the length in advance and calls back for the bytes, to be
            // written into its own buffer. These six fit into one piece, so a single call has to
            // ask for all of them.
            engine.addCopy(copy, bytes.size(), [&](char *buffer, int count) {
                QCOMPARE(count, int(bytes.size()));
                memcpy(buffer, bytes.constData(), size_t(count));
            });
        });
        QVERIFY2(refusal.isEmpty(), "the copy was stored");
    } catch (const AppError &error) {
        // An error in a row that expects the copy to be stored fails here too, with the error's
        // own words as the message.
        QVERIFY2(!refusal.isEmpty() && error.description().startsWith(refusal), qPrintable(error.description()));
        QCOMPARE(error.number(), int(AppError::TargetExists));
    }
    auto db = CatalogEngine::open(m_catalog);
    if (refusal.isEmpty()) {
        auto found = db->byKey(key);
        QCOMPARE(found->count(), 1);
        const CatalogRecord stored = found->record();
        QCOMPARE(stored.title, QStringLiteral("copied.jpg"));
        QCOMPARE(stored.crc, QStringLiteral("5F0A"));
        QCOMPARE(stored.size, std::optional<qint64>(6));
        QCOMPARE(stored.width, std::optional<float>(12.5f));
        QCOMPARE(stored.height, std::optional<float>());
        QCOMPARE(stored.type, QStringLiteral("gif"));
        QCOMPARE(stored.category, QStringLiteral("Été"));
        BinDataReader reader(*found);
        // Sized from the reader before the read, since readNext writes straight into it. Six bytes
        // come as a single piece, so one call reads everything.
        QByteArray read(int(reader.size()), '\0');
        QCOMPARE(reader.readNext(read.data()), 6);
        QCOMPARE(read, bytes);
    }
    // Of the first two records only kept.jpg is left; an accepted copy makes it two.
    QCOMPARE(db->counts().records, refusal.isEmpty() ? qint64(2) : qint64(1));
    // Closes this connection before AddRecord writes to the catalog. The key of the new record
    // then shows whether the copy moved the numbering on: after a copy with key 900 it is 901,
    // after a refusal 3.
    db.reset();
    QCOMPARE(AddRecord(m_catalog, QStringLiteral("new.jpg"), QStringLiteral("a"), "new"), nextKey);
}

// Runs the tests with a QCoreApplication, so no display is needed. The methods defined below it
// run as well, since Qt takes the tests from the slots the class declares.
QTEST_GUILESS_MAIN(tst_Engine)
void tst_Engine::endedSavepointLeavesTheOuterOneAlone_data()
{
    QTest::addColumn<bool>("commitInner");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("inner committed") << true << QStringList{QStringLiteral("outer.jpg"), QStringLiteral("inner.jpg")};
    QTest::newRow("inner rolled back") << false << QStringList{QStringLiteral("outer.jpg")};
}

void tst_Engine::endedSavepointLeavesTheOuterOneAlone()
{
    // A savepoint of the same name inside another (a read snapshot taken
    // within a caller's): the inner one, once ended, must not touch the
    // outer one's work when it goes.
    QFETCH(bool, commitInner);
    QFETCH(QStringList, titles);
    auto db = Database::OpenDatabase(m_catalog);
    // With no transaction open, the outermost savepoint begins one, and releasing it is what
    // commits.
    SqliteTransaction outer = SqliteTransaction::savepoint(*db, "snapshot");
    db->execute("INSERT INTO images (title, crc, size) VALUES ('outer.jpg', '1', 1);");
    {
        // SQLite lets savepoints share a name and applies a release or rollback to the newest of
        // that name. Rolling back to a savepoint does not remove it, so an inner one left in place
        // would take the outer's commit for itself.
        SqliteTransaction inner = SqliteTransaction::savepoint(*db, "snapshot");
        db->execute("INSERT INTO images (title, crc, size) VALUES ('inner.jpg', '2', 2);");
        // Either way inner is finished before its destructor runs at the end of the scope. A
        // second rollback by name from there would reach the outer savepoint and undo outer.jpg.
        if (commitInner)
            inner.commit();
        else
            inner.rollback();
    }
    try {
        outer.commit();
    } catch (const AppError &error) {
        QFAIL(qPrintable(error.description()));
    }
    // Closing the connection drops whatever was not committed, so the titles read next are those
    // that really reached the file.
    db.reset();
    QCOMPARE(CatalogTitles(m_catalog), titles);
}

void tst_Engine::listedFieldsStoredOddly_data()
{
    // What another program may store in a field of a listed record, and
    // what the listing reads of it. The columns' kinds turn most values
    // into the column's own kind; these are the ones they cannot.
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("size"); // -1: none
    QTest::addColumn<double>("width"); // -1: none
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("category");
    QTest::newRow("as stored by import") << "" << "odd.jpg" << qint64(7) << 640.0 << 480.0 << "jpg" << "a";
    // Bytes are not converted by the column's kind and stay bytes in the file; the listing has to
    // read them as text, so X'4142' comes as AB.
    QTest::newRow("bytes in the title and the type")
        << "title = X'4142', type = X'6A7067'" << "AB" << qint64(7) << 640.0 << 480.0 << "jpg" << "a";
    // Text that is no number stays text even in a number column, and reads as 0. That differs from
    // NULL, which reads as no value at all.
    QTest::newRow("text in the size") << "size = 'big'" << "odd.jpg" << qint64(0) << 640.0 << 480.0 << "jpg" << "a";
    // A whole-number column keeps 2.5 as it is, since converting it would lose the fraction. Read
    // as a size it is rounded to 3, not cut off to 2.
    QTest::newRow("a fraction in the size") << "size = 2.5" << "odd.jpg" << qint64(3) << 640.0 << 480.0 << "jpg" << "a";
    QTest::newRow("text in the width") << "width = 'wide'" << "odd.jpg" << qint64(7) << 0.0 << 480.0 << "jpg" << "a";
    QTest::newRow("nothing in any field")
        << "title = NULL, crc = NULL, size = NULL, width = NULL, height = NULL, type = NULL, category = NULL" << ""
        << qint64(-1) << -1.0 << -1.0 << "" << "";
}

// A listing reads each field as a record set's Fields answers it.
void tst_Engine::listedFieldsStoredOddly()
{
    QFETCH(QString, set);
    QFETCH(QString, title);
    QFETCH(qint64, size);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, type);
    QFETCH(QString, category);
    // The bytes "picture" are seven long, which is where the size 7 in the rows comes from.
    const qint64 id = AddRecord(m_catalog, QStringLiteral("odd.jpg"), QStringLiteral("a"), "picture", QStringLiteral("0"));
    // The row's own assignments come last. When a column is assigned twice in one UPDATE, SQLite
    // takes the rightmost, so width = 640 gives way to width = 'wide' while the columns the row
    // does not name keep the usual values.
    RunSql(m_catalog, QStringLiteral("UPDATE images SET width = 640, height = 480, type = 'jpg'%1%2;")
                          .arg(set.isEmpty() ? QString() : QStringLiteral(", "), set));
    auto db = CatalogEngine::open(m_catalog);
    const std::unique_ptr<CatalogRecords> rs = db->listing(std::nullopt);
    QCOMPARE(rs->count(), 1);
    const CatalogRecord record = rs->record();
    QCOMPARE(record.id, id);
    QCOMPARE(record.title, title);
    // The -1 of the rows becomes an empty optional here, which keeps "no value" apart from a value
    // of 0.
    QCOMPARE(record.size, size < 0 ? std::nullopt : std::optional<qint64>(size));
    QCOMPARE(record.width, width < 0 ? std::nullopt : std::optional<float>(float(width)));
    QCOMPARE(record.height, height < 0 ? std::nullopt : std::optional<float>(float(height)));
    QCOMPARE(record.type, type);
    QCOMPARE(record.category, category);
    // The rows have no column for the checksum, so what to expect is taken from the SQL itself:
    // only the row that sets it to NULL empties it.
    QCOMPARE(record.crc, set.contains(QLatin1String("crc = NULL")) ? QString() : QStringLiteral("0"));
}

void tst_Engine::listingOfNeighbouringAndScatteredKeys_data()
{
    QTest::addColumn<QString>("category"); // empty: every record
    QTest::addColumn<int>("every");        // the records listed: every one, every third...
    QTest::addColumn<int>("first");        // the first of them, from 0
    QTest::newRow("every record") << "" << 1 << 0;
    // Categories go round as c0, c1, c2, so c1 has the records 1, 4, 7 and so on: the listed
    // record n is 1 + 3n, and there are 400 of them.
    QTest::newRow("one category of three") << "c1" << 3 << 1;
}

// 1,200 records listed in the engine's order, each once, however many are
// read together; two deleted by another program after the listing began
// (one far ahead, read in a later, longer batch) read as missing, and the
// others still read.
void tst_Engine::listingOfNeighbouringAndScatteredKeys()
{
    QFETCH(QString, category);
    QFETCH(int, every);
    QFETCH(int, first);
    constexpr int kRecords = 1200;
    {
        auto db = Database::OpenDatabase(m_catalog);
        // One transaction around all 1,200 records makes them a single commit instead of one for
        // each Update.
        SqliteTransaction transaction = SqliteTransaction::write(*db, "fill");
        // No record has a NULL key, so the set is empty: it serves only for adding and reads
        // nothing.
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id IS NULL;"));
        for (int i = 0; i < kRecords; ++i) {
            rs.AddNew();
            rs.SetField(QStringLiteral("title"), QStringLiteral("p%1.jpg").arg(i));
            rs.SetField(QStringLiteral("size"), i);
            rs.SetField(QStringLiteral("category"), QStringLiteral("c%1").arg(i % 3));
            rs.Update();
        }
        transaction.commit();
    }
    auto db = CatalogEngine::open(m_catalog);
    const std::unique_ptr<CatalogRecords> rs
        = db->listing(category.isEmpty() ? std::nullopt : std::optional<QString>(category));
    QCOMPARE(rs->count(), kRecords / every);
    // Also makes the listing read its first batch before the deletion below, without which gone1
    // would be missing as well.
    QCOMPARE(rs->record().title, QStringLiteral("p%1.jpg").arg(first));
    // For every record these are 20 and 300; for c1 they are 61 and 901, both of which leave 1
    // when divided by 3 and so are in that category.
    const int gone1 = first + 20 * every;  // in the first batch, read before the deletion
    const int gone2 = first + 300 * every; // in a later batch
    // Deletes on a connection of its own while the listing is open. In the DELETE journal mode a
    // read still under way would keep this from committing, so the listing must not hold one
    // between its batches.
    RunSql(m_catalog, QStringLiteral("DELETE FROM images WHERE title IN ('p%1.jpg', 'p%2.jpg');").arg(gone1).arg(gone2));
    QStringList missing;
    int read = 0;
    // The listing steps on after a missing record as after any other, so n stays in step with it
    // and i names the record expected at each place.
    for (int n = 0; !rs->atEnd(); ++n, rs->next()) {
        const int i = first + n * every;
        try {
            const CatalogRecord record = rs->record();
            QCOMPARE(record.title, QStringLiteral("p%1.jpg").arg(i));
            QCOMPARE(record.size, std::optional<qint64>(i));
            QCOMPARE(record.category, QStringLiteral("c%1").arg(i % 3));
            ++read;
        } catch (const AppError &error) {
            QCOMPARE(error.number(), int(AppError::NoCurrentRecord));
            missing << QStringLiteral("p%1.jpg").arg(i);
        }
    }
    // The first batch was read before the deletion: its record stays.
    QCOMPARE(missing, QStringList{QStringLiteral("p%1.jpg").arg(gone2)});
    // Only gone2 is missing, which leaves 1199 of all the records, or 399 of c1.
    QCOMPARE(read, kRecords / every - 1);
}

#include "tst_engine.moc"
