/*
 * Checks which SQLite files the program accepts as catalogs and which it may write to. Each test
 * starts from the catalog init makes, or from an earlier build's schema, changes it with raw SQL
 * as another program would, and then calls the program's own functions. Refusals come in two
 * forms: ImportFile and RenameBatch put the reason in their result, while delete, rename by key,
 * compaction and the category list throw AppError, which errorOf turns into text. Refused commands
 * must leave the file the same byte for byte, so its contents are read after the SQL and compared
 * at the end.
 */
#include "app/AppError.h"
#include "catalog/sqlite/Database.h"
#include "catalog/ImportFile.h"
#include "catalog/BatchRename.h"
#include "catalog/ItemEdits.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/modDatabaseFunc.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

// A catalog file is the program's own schema and data; whatever else a file
// from elsewhere carries must not run on the user's actions.
class tst_CatalogSchema : public QObject
{
    Q_OBJECT
private slots:
    // Gives every data row a new folder holding a current catalog; tests that need an earlier one
    // remove the file and write another under the same name.
    void init();

    void foreignCodeIsRefused_data();
    void foreignCodeIsRefused();
    void harmlessAdditionsAreAccepted_data();
    void harmlessAdditionsAreAccepted();
    void engineRunsDefensively_data();
    void engineRunsDefensively();
    void keysAreNeverReused_data();
    void keysAreNeverReused();
    void laterVersionIsReadNotWritten();
    void laterVersionRefusalNamesANewerVelmoroView_data();
    void laterVersionRefusalNamesANewerVelmoroView();
    void earlierCatalogOnAFullDiskStaysWritable();

private:
    // Builds the path and touches no file, so it can be called while the catalog is removed or
    // replaced.
    QString catalog() const { return m_dir->filePath(QStringLiteral("images.mdb")); }
    // Makes a source picture to import and returns its path. The seed goes into the file name as
    // well, so imports with different seeds in one test use separate files.
    QString picture(int seed) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// The description of the AppError that work throws; empty when it throws none.
QString errorOf(const std::function<void()> &work)
{
    // Only AppError is turned into text; an exception of another type passes through to Qt Test. A
    // call that wrongly succeeds gives an empty text, so the contains checks on the result fail.
    try {
        work();
    } catch (const AppError &error) {
        return error.description();
    }
    return QString();
}

// The version a catalog says it is of (PRAGMA user_version), read by a
// connection of the test's own.
int versionOf(const QString &catalog)
{
    // Opened read-only and outside the Database class, so that asking for the version cannot
    // itself bring an earlier catalog up to date. The answer is -1 when the file cannot be opened
    // or read.
    sqlite3 *db = nullptr;
    sqlite3_open_v2(catalog.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    // Finalizing comes before the close, because SQLite refuses to close a connection that still
    // has a statement; null is accepted by both.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return version;
}

} // namespace

void tst_CatalogSchema::init()
{
    m_dir.reset(new QTemporaryDir);
    // Needs the folder made on the line before; a test that alters the catalog therefore always
    // begins from a fresh one.
    MakeCatalog(catalog());
    // Compaction works in the current folder: one of the test's own, not
    // one shared with the other tests running beside it.
    QDir::setCurrent(m_dir->path());
}

QString tst_CatalogSchema::picture(int seed) const
{
    const QString path = m_dir->filePath(QStringLiteral("new%1.jpg").arg(seed));
    MakePicture(path, QSize(20, 10), seed);
    return path;
}

void tst_CatalogSchema::foreignCodeIsRefused_data()
{
    // What another program stored in the catalog, and how the refusal names it.
    QTest::addColumn<QString>("sql");
    // Words the refusal must contain: the kind and name of the offending object, or the version,
    // so the user can find what is wrong.
    QTest::addColumn<QString>("named");
    // An import that fired this would store zeros and, with deleteSource set, then remove the one
    // good copy of the picture.
    QTest::newRow("a trigger zeroing stored pictures on insert")
        << "CREATE TRIGGER wipe AFTER INSERT ON images_bin BEGIN "
           "UPDATE images_bin SET BinData = zeroblob(length(BinData)); END;"
        << "the trigger 'wipe'";
    // A single import would remove all the other records, for new.id is the record just added.
    QTest::newRow("a trigger deleting the other records")
        << "CREATE TRIGGER prune AFTER INSERT ON images BEGIN DELETE FROM images WHERE id <> new.id; END;"
        << "the trigger 'prune'";
    // RAISE(IGNORE) drops the deletion without an error, so the statement would seem to succeed
    // while the record stayed.
    QTest::newRow("a trigger ignoring deletes")
        << "CREATE TRIGGER keep BEFORE DELETE ON images BEGIN SELECT RAISE(IGNORE); END;"
        << "the trigger 'keep'";
    // The inner UPDATE has no WHERE clause, so renaming one record would give its title to all of
    // them.
    QTest::newRow("a trigger renaming every record")
        << "CREATE TRIGGER alike AFTER UPDATE OF title ON images BEGIN UPDATE images SET title = new.title; END;"
        << "the trigger 'alike'";
    // The recursion has no end condition, so reading it to the end would never finish. Its columns
    // bear the table's names, so the queries would still compile; it has to be recognised as a
    // view.
    QTest::newRow("images as an endless view")
        << "DROP TRIGGER images_delete_bytes; DROP TABLE images; "
           "CREATE VIEW images AS WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n) "
           "SELECT id, 'x.jpg' AS title, '0' AS crc, 1 AS size, 1.0 AS width, 1.0 AS height, "
           "'jpg' AS type, 'a' AS category FROM n;"
        << "the view 'images'";
    // The name is the program's own, but the body has no WHERE clause: deleting one record would
    // empty images_bin. A check by name alone would let it through.
    QTest::newRow("a trigger under the program's own trigger's name")
        << "DROP TRIGGER images_delete_bytes; "
           "CREATE TRIGGER images_delete_bytes AFTER DELETE ON images BEGIN DELETE FROM images_bin; END;"
        << "the trigger 'images_delete_bytes'";
    // One changed operator turns the meaning round: the bytes of every other record go and those
    // of the deleted one stay. The trigger's text has to be compared, not just its name and table.
    QTest::newRow("the program's trigger with its words changed")
        << "DROP TRIGGER images_delete_bytes; "
           "CREATE TRIGGER images_delete_bytes AFTER DELETE ON images BEGIN "
           "DELETE FROM images_bin WHERE id <> old.id; END;"
        << "the trigger 'images_delete_bytes'";
    // Something missing is refused as well, and the message names the object that should be there.
    QTest::newRow("the program's key trigger dropped") << "DROP TRIGGER images_keep_key;"
                                                       << "the trigger 'images_keep_key'";
    // With both the key table and its trigger gone, and the version back at 0, the refusal names
    // the table.
    QTest::newRow("the program's earlier tables without a version")
        << "DROP TRIGGER images_keep_key; DROP TABLE images_keys; PRAGMA user_version = 0;"
        << "the table 'images_keys'";
    // Here every object is right and only the version is not, so the refusal names the number.
    QTest::newRow("the program's schema under version 0")
        << "PRAGMA user_version = 0;" << "catalog version 0";
    // SQLite keeps user_version as a signed integer, so a negative value can be stored and must
    // not be mistaken for an early version.
    QTest::newRow("the program's schema under a negative version")
        << "PRAGMA user_version = -2;" << "catalog version -2";
    // Access to a virtual table runs the code of its module, here fts5, which sets it apart from
    // the plain extra table that is accepted below.
    QTest::newRow("a virtual table") << "CREATE VIRTUAL TABLE notes USING fts5(x);" << "the virtual table 'notes'";
    // The name matches but the columns are declared without types or constraints, so the
    // definition has to be compared too.
    QTest::newRow("a table under the program's name")
        << "DROP TRIGGER images_keep_key; DROP TABLE images_keys; CREATE TABLE images_keys (one, highest);"
        << "the table 'images_keys'";
}

// Alters a catalog that holds one record, checks that it is refused for the expected reason, and
// then tries the commands one after another. The bytes are compared at the very end, so a change
// made by any one of them is caught.
void tst_CatalogSchema::foreignCodeIsRefused()
{
    QFETCH(QString, sql);
    QFETCH(QString, named);
    // The record goes in before the SQL: afterwards the catalog would be refused, and a trigger on
    // insert would already fire. It also gives the delete and the rename a key that exists, so
    // their errors come from the refusal.
    const qint64 id = AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), PatternBytes(5000));
    RunSql(catalog(), sql);
    const QByteArray before = ReadFile(catalog());

    const CatalogCheck check = CheckCatalogFile(catalog());
    QVERIFY2(!check.ok, "a catalog holding what the program did not make was accepted");
    QVERIFY2(check.reason.contains(named), qPrintable(check.reason));

    // Every command that would run the foreign code is refused with the same
    // reason, and leaves the file as it was.
    const QString source = picture(1);
    ImportOptions options;
    // With this set, a successful import removes the source file, so finding it afterwards shows
    // that the picture was not lost to a refused import.
    options.deleteSource = true;
    const ImportOutcome outcome = ImportFile(catalog(), source, options);
    QCOMPARE(outcome.kind, ImportOutcome::Skipped);
    QVERIFY2(outcome.reason.contains(named), qPrintable(outcome.reason));
    QVERIFY(QFileInfo::exists(source));
    QString error = errorOf([&] { (void)DeleteRecordById(catalog(), id); });
    QVERIFY2(error.contains(named), qPrintable(error));
    error = errorOf([&] { (void)RenameRecordById(catalog(), id, QStringLiteral("b.jpg")); });
    QVERIFY2(error.contains(named), qPrintable(error));
    // Reading is refused too, unlike with a catalog of a later version: a view named images would
    // be run by a mere query.
    error = errorOf([&] { (void)CatalogCategories(catalog()); });
    QVERIFY2(error.contains(named), qPrintable(error));
    error = errorOf([&] { (void)CompactCatalog(catalog(), {}); });
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(ReadFile(catalog()), before);
}

void tst_CatalogSchema::harmlessAdditionsAreAccepted_data()
{
    // Made from a fresh catalog with one record: what else the file holds.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("earlierBuild"); // the catalog is one an earlier build made
    QTest::newRow("an extra index") << "CREATE INDEX by_size ON images(size, width);" << false;
    // An index may call a function such as lower; being an index, it can slow a write down but
    // does not change records.
    QTest::newRow("an extra index with an expression") << "CREATE INDEX by_lower ON images(lower(title));" << false;
    // ANALYZE makes SQLite create its own table, sqlite_stat1, in the file; that table is not the
    // program's and still must not lead to a refusal.
    QTest::newRow("the engine's statistics") << "ANALYZE;" << false;
    QTest::newRow("another tool's table") << "CREATE TABLE notes (title TEXT, note TEXT);" << false;
    QTest::newRow("a catalog of an earlier build") << "" << true;
    QTest::newRow("an earlier build's catalog with statistics") << "ANALYZE;" << true;
}

void tst_CatalogSchema::harmlessAdditionsAreAccepted()
{
    QFETCH(QString, sql);
    QFETCH(bool, earlierBuild);
    // The current catalog is removed first, because the earlier schema creates its tables in a new
    // file and would meet the existing ones.
    if (earlierBuild) {
        QFile::remove(catalog());
        RunSql(catalog(), QString::fromUtf8(EarlierCatalogSchema()));
    }
    const qint64 first = AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), PatternBytes(5000));
    // Runs after the record is stored, so an index or the statistics cover real data.
    if (!sql.isEmpty())
        RunSql(catalog(), sql);

    const CatalogCheck check = CheckCatalogFile(catalog());
    QVERIFY2(check.ok, qPrintable(check.reason));
    const QString source = picture(1);
    ImportOptions options;
    options.deleteSource = true;
    // The whole round of import, rename and delete follows, since accepting the file is of little
    // use unless it can also be written.
    const ImportOutcome outcome = ImportFile(catalog(), source, options);
    QVERIFY2(outcome.kind == ImportOutcome::Stored, qPrintable(outcome.reason));
    QVERIFY(!QFileInfo::exists(source));
    // The new record is renamed and the first one deleted, so exactly "b.jpg" must be left; a
    // mix-up of the two keys would show in the titles.
    QVERIFY(RenameRecordById(catalog(), outcome.id, QStringLiteral("b.jpg")));
    QVERIFY(DeleteRecordById(catalog(), first));
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("b.jpg")});
    // Checked again after the writes: the program's own changes must leave a file that it still
    // accepts.
    QVERIFY(CheckCatalogFile(catalog()).ok);
}

void tst_CatalogSchema::engineRunsDefensively_data()
{
    // The options of every connection the program opens, read back from the
    // engine: 1 on, 0 off.
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("expected");
    QTest::newRow("defensive") << int(SQLITE_DBCONFIG_DEFENSIVE) << 1;
    QTest::newRow("trusted schema") << int(SQLITE_DBCONFIG_TRUSTED_SCHEMA) << 0;
    // With views switched off the engine itself refuses to query one, a second barrier behind the
    // check of the schema.
    QTest::newRow("views") << int(SQLITE_DBCONFIG_ENABLE_VIEW) << 0;
    QTest::newRow("extension loading") << int(SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION) << 0;
}

void tst_CatalogSchema::engineRunsDefensively()
{
    QFETCH(int, option);
    QFETCH(int, expected);
    auto db = Database::OpenDatabase(catalog());
    int value = -1;
    // A negative new value asks SQLite for the present setting without changing it. The answer
    // goes into value, which starts at -1 so that an unwritten result matches neither 0 nor 1.
    QCOMPARE(sqlite3_db_config(db->handle(), option, -1, &value), SQLITE_OK);
    QCOMPARE(value, expected);
}

void tst_CatalogSchema::keysAreNeverReused_data()
{
    QTest::addColumn<bool>("earlierBuild"); // the catalog and its records come from an earlier build
    QTest::newRow("a new catalog") << false;
    QTest::newRow("a catalog of an earlier build") << true;
}

// By itself SQLite gives a plain integer key as the highest key present plus one, so a deleted
// last key would come back and could lead an old reference to another picture. The steps below
// delete the highest keys, from outside and from within the program, and check that the numbers
// still go up.
void tst_CatalogSchema::keysAreNeverReused()
{
    QFETCH(bool, earlierBuild);
    // The listing at the end of this branch has to come before the outside deletion: it lets the
    // program open the catalog while key 3 is still there. Afterwards the remaining records would
    // give no hint that 3 had been used.
    if (earlierBuild) {
        QFile::remove(catalog());
        RunSql(catalog(), QString::fromUtf8(EarlierCatalogSchema()));
        // Records as the earlier build stored them: keys 1 to 3.
        RunSql(catalog(), QStringLiteral("INSERT INTO images (title, crc, size) VALUES ('a.jpg', '1', 1), "
                                         "('b.jpg', '2', 1), ('c.jpg', '3', 1);"));
        // This build lists them (as the window or velmoro list --ids does).
        QCOMPARE(CatalogTitles(catalog()), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    } else {
        for (const char *title : {"a.jpg", "b.jpg", "c.jpg"})
            (void)AddRecord(catalog(), QLatin1String(title), QStringLiteral("a"));
    }
    // Another program deletes the record with the highest key.
    RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE id = 3;"));
    // Keys 1 and 2 remain, so the engine's own rule would hand out 3 again; 4 is expected.
    ImportOutcome outcome = ImportFile(catalog(), picture(1), ImportOptions());
    QVERIFY2(outcome.kind == ImportOutcome::Stored, qPrintable(outcome.reason));
    QCOMPARE(outcome.id, qint64(4));
    // Another program stores a record (key 5) and deletes it; this program
    // deletes the record with key 4.
    RunSql(catalog(), QStringLiteral("INSERT INTO images (title, crc, size) VALUES ('x.jpg', '9', 1);"));
    // Key 5 is used and gone without the program taking part, so it can be remembered only by
    // something in the catalog itself.
    RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE title = 'x.jpg';"));
    QVERIFY(DeleteRecordById(catalog(), 4));
    // Records 1 and 2 are left after 3, 5 and 4 went, yet the next key must be 6, one above the
    // highest ever given.
    outcome = ImportFile(catalog(), picture(2), ImportOptions());
    QVERIFY2(outcome.kind == ImportOutcome::Stored, qPrintable(outcome.reason));
    QCOMPARE(outcome.id, qint64(6));
    // Both rows end at the current version, 2, so the earlier build's catalog has been brought up
    // to date on the way.
    QCOMPARE(versionOf(catalog()), 2);
    QVERIFY(CheckCatalogFile(catalog()).ok);
}

void tst_CatalogSchema::laterVersionIsReadNotWritten()
{
    (void)AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), PatternBytes(3000));
    // One above the current version 2, with the tables left as they are, so the number alone
    // causes the refusals.
    RunSql(catalog(), QStringLiteral("PRAGMA user_version = 3;"));
    const QByteArray before = ReadFile(catalog());
    // Checking and listing still work: a later version is no reason to refuse reading.
    QVERIFY(CheckCatalogFile(catalog()).ok);
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("a.jpg")});

    const QString source = picture(1);
    ImportOptions options;
    options.deleteSource = true;
    const ImportOutcome outcome = ImportFile(catalog(), source, options);
    QCOMPARE(outcome.kind, ImportOutcome::Skipped);
    QVERIFY2(outcome.reason.contains(QLatin1String("later build")), qPrintable(outcome.reason));
    QVERIFY(QFileInfo::exists(source));
    QString error = errorOf([&] { (void)DeleteRecordById(catalog(), 1); });
    QVERIFY2(error.contains(QLatin1String("later build")), qPrintable(error));
    error = errorOf([&] { (void)RenameRecordById(catalog(), 1, QStringLiteral("b.jpg")); });
    QVERIFY2(error.contains(QLatin1String("later build")), qPrintable(error));
    error = errorOf([&] { (void)CompactCatalog(catalog(), {}); });
    QVERIFY2(error.contains(QLatin1String("later build")), qPrintable(error));
    // Covers the reads as well as the refused commands, so opening the catalog must not have set
    // its version back.
    QCOMPARE(ReadFile(catalog()), before);
}

void tst_CatalogSchema::laterVersionRefusalNamesANewerVelmoroView_data()
{
    // Chooses the branch in the test; "compact" has none of its own and is handled by the final
    // else.
    QTest::addColumn<QString>("command");
    QTest::newRow("import") << "import";
    QTest::newRow("delete") << "delete";
    QTest::newRow("rename") << "rename";
    QTest::newRow("numbered renaming") << "batch";
    QTest::newRow("compaction") << "compact";
}

void tst_CatalogSchema::laterVersionRefusalNamesANewerVelmoroView()
{
    // A catalog a newer build made (version 7) is read but never written:
    // the user learns which program made it and that nothing was written.
    QFETCH(QString, command);
    (void)AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("a"), PatternBytes(3000));
    RunSql(catalog(), QStringLiteral("PRAGMA user_version = 7;"));
    const QByteArray before = ReadFile(catalog());
    QString message;
    if (command == QLatin1String("import")) {
        // An import reports its refusal in the outcome and does not throw, so errorOf is not
        // needed here.
        message = ImportFile(catalog(), picture(1), ImportOptions()).reason;
    } else if (command == QLatin1String("delete")) {
        message = errorOf([&] { (void)DeleteRecordById(catalog(), 1); });
    } else if (command == QLatin1String("rename")) {
        message = errorOf([&] { (void)RenameRecordById(catalog(), 1, QStringLiteral("b.jpg")); });
    } else if (command == QLatin1String("batch")) {
        BatchRenamePattern pattern;
        pattern.base = QStringLiteral("x");
        pattern.start = QStringLiteral("1");
        const BatchRenameResult result = RenameBatch(catalog(), {{1, QStringLiteral("a.jpg"), QStringLiteral("jpg"), true}}, pattern);
        // The batch reports the refusal through its status as well; the message must satisfy the
        // same three checks as the others.
        QCOMPARE(result.status, BatchRenameResult::Failed);
        message = result.message;
    } else {
        message = errorOf([&] { (void)CompactCatalog(catalog(), {}); });
    }
    // Three separate parts are looked for, so the wording between them may change without breaking
    // the test.
    QVERIFY2(message.contains(QLatin1String("made by a newer Velmoro View")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("catalog version 7")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("Nothing was written")), qPrintable(message));
    QCOMPARE(ReadFile(catalog()), before);
}

void tst_CatalogSchema::earlierCatalogOnAFullDiskStaysWritable()
{
    // An earlier build's catalog on a full disk: the open cannot bring it to
    // the current version, and must leave nothing half done on its
    // connection. Space comes back; a record stored through that connection
    // is in the catalog once the connection has gone.
    SmallVolume volume(1024 * 1024);
    // Without the volume the case cannot be set up, so the test is reported as skipped, not as
    // passed.
    if (!volume.isValid())
        QSKIP("filling a volume of its own needs root");
    const QString earlier = volume.filePath(QStringLiteral("earlier.mdb"));
    // Written while there is still room; the filler then takes what is left.
    RunSql(earlier, QString::fromUtf8(EarlierCatalogSchema()));
    const QString filler = volume.filePath(QStringLiteral("filler"));
    {
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers its writes, so a write can succeed in memory alone; the flush makes a full
        // disk show. The loop ends at the first block that does not fit.
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    {
        // Opened while the disk is full and kept open after space returns, because the test is
        // about what the failed upgrade left on this very connection.
        auto db = Database::OpenDatabase(earlier);
        QCOMPARE(versionOf(earlier), 1); // no room for the keys table
        QVERIFY(QFile::remove(filler));
        // A primary key is not null, so the recordset holds no records and serves just to add one.
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id IS NULL;"));
        rs.AddNew();
        rs.SetField(QStringLiteral("title"), QStringLiteral("a.jpg"));
        rs.AppendChunk(QStringLiteral("BinData"), PatternBytes(3000));
        rs.Update();
        // The catalog was empty, so the new record gets key 1.
        QCOMPARE(rs.lastAddedId(), qint64(1));
    }
    // The connection has closed at the end of the block. Had the failed upgrade left a transaction
    // open, closing would have rolled it back and the record would be missing here.
    QCOMPARE(CatalogTitles(earlier), QStringList{QStringLiteral("a.jpg")});
    // With room on the disk again the upgrade is no longer held back, so the version has gone from
    // 1 to 2.
    QCOMPARE(versionOf(earlier), 2);
}

QTEST_MAIN(tst_CatalogSchema)
#include "tst_catalogschema.moc"
