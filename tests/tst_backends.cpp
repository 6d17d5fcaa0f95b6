// The catalog's operations, as the window and "velmoro" reach them through
// the program's routines, run against both backends with the same expected
// results: a catalog file and a catalog on the test server. Every row makes
// a catalog of its own with the same pictures, imported as the user imports
// them, and checks what one operation gives; the expected values are the
// same literals for both backends.

#include "app/AppError.h"
#include "catalog/BatchRename.h"
#include "catalog/BulkExport.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportBatch.h"
#include "catalog/ImportFile.h"
#include "catalog/IntegrityCheck.h"
#include "catalog/ItemEdits.h"
#include "catalog/PictureExtraction.h"
#include "catalog/StoredPicture.h"
#include "catalog/modDatabaseFunc.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// Each name here becomes a set of rows in both test functions. Only "file" is compared for by
// name; newCatalog and runUnicode send any other name to the test server, so a third backend needs
// a branch of its own in both.
const QStringList kBackends{QStringLiteral("file"), QStringLiteral("server")};

// A new, empty catalog of the backend: a file in dir, or a database of its
// own on the test server.
QString newCatalog(const QString &backend, const QTemporaryDir &dir, const QString &tag)
{
    // The file name is fixed, so one folder holds one catalog. That works because init gives each
    // row a new folder.
    if (backend == QLatin1String("file")) {
        const QString path = dir.filePath(QStringLiteral("images.mdb"));
        MakeCatalog(path);
        return path;
    }
    // The tag is passed on to the server's helper. Callers check the returned name for being empty
    // before they use it, since the failure has to end the row in the function that runs it.
    return TestServer::freshCatalog(tag);
}

// Stores a record with these bytes through the engine's interface, as any
// program would; crc null: the bytes' own checksum.
qint64 store(const QString &catalog, const QString &title, const QString &category, const QByteArray &bytes,
             const QString &crc = QString())
{
    // The engine works inside the callback, so the new key leaves it through this captured
    // variable. It stays -1 if the callback never gets as far as addPicture's return.
    qint64 id = -1;
    CatalogEngine::write(catalog, [&](CatalogEngine &db) {
        CatalogRecord fields;
        fields.title = title;
        // Passing a checksum that belongs to other bytes is how the check of every picture gets
        // its damaged record, "wrong.jpg".
        fields.crc = crc.isNull() ? ZlibChecksumText(bytes) : crc;
        fields.size = bytes.size();
        // The bytes need not be a picture. Width, height and type are fixed values that nothing
        // here compares with the content.
        fields.width = 16;
        fields.height = 16;
        fields.type = QStringLiteral("jpg");
        fields.category = category;
        // The read position lives outside the inner callback so that it survives from one piece to
        // the next. The callback copies whatever count it is asked for without a bound of its own,
        // so it relies on the pieces being asked for in order and adding up to no more than
        // bytes.size().
        qint64 at = 0;
        id = db.addPicture(fields, bytes.size(), [&](char *buffer, int count) {
            std::memcpy(buffer, bytes.constData() + at, size_t(count));
            at += count;
        });
    });
    return id;
}

// Spells a bool as text so that it can stand in the same list of strings as titles and messages.
QString yes(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Keeps the order in which the set delivers its records, so comparing the result checks the order
// as well as the content. An empty set gives an empty list, and the set is left at its end.
QStringList titlesOf(CatalogRecords &records)
{
    QStringList titles;
    for (records.first(); !records.atEnd(); records.next())
        titles << records.record().title;
    return titles;
}

// Joins the two as "a.jpg|Cats". The category appears in its stored spelling and not in the
// spelling of the query, which is why a listing of "CATS" is expected to give both "Cats" and
// "cats".
QStringList titlesAndCategories(CatalogRecords &records)
{
    QStringList rows;
    for (records.first(); !records.atEnd(); records.next()) {
        const CatalogRecord r = records.record();
        rows << r.title + QLatin1Char('|') + r.category;
    }
    return rows;
}

// Turns an outcome into one line that can be compared with a literal. Stored and Duplicate return
// inside the switch; Skipped leaves it for the last return, which carries the reason, so an
// unexpected refusal explains itself in the failure output.
QString outcomeText(const ImportOutcome &o)
{
    switch (o.kind) {
    case ImportOutcome::Stored:
        return QStringLiteral("stored %1 in %2 (%3 x %4, %5)").arg(o.title, o.category).arg(o.width).arg(o.height).arg(o.type);
    case ImportOutcome::Duplicate:
        return QStringLiteral("duplicate %1 of %2").arg(o.title, o.duplicateOf);
    case ImportOutcome::Skipped:
        break;
    }
    return QStringLiteral("skipped %1: %2").arg(o.title, o.reason);
}

// The bytes of the record with key id, read back through the interface in
// pieces of 1000 bytes (an odd size, so that pieces straddle every boundary
// a backend may keep).
QByteArray readBack(CatalogEngine &db, qint64 id)
{
    // There is no call of first() here: the code counts on a new set standing on its first record,
    // or at its end when the key does not exist. The set is held in a variable because all the
    // reads below go through it.
    std::unique_ptr<CatalogRecords> records = db.byKey(id);
    if (records->atEnd())
        return QByteArray();
    const qint64 size = records->pictureSize();
    // Leaving the buffer uninitialized is sound only because the loop covers it from 0 to size
    // without a gap. With 2500 bytes it reads 1000 at 0, 1000 at 1000 and the remaining 500 at
    // 2000.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += 1000)
        records->readPicture(at, bytes.data() + at, int(qMin<qint64>(1000, size - at)));
    return bytes;
}

} // namespace

// QtTest calls each private slot as a test, once per row of its _data function, with init before
// and cleanup after every row. One object serves all rows, so members live on between them: init
// resets those of the operations, while the two m_unicode members are kept on purpose. The run
// functions stand outside the slots section so that QtTest does not take them for tests;
// operations and unicode call them and turn an AppError into a failed row.
class tst_Backends : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void operations_data();
    void operations();

    void unicode_data();
    void unicode();

private:
    void runOperation();
    void runUnicode();

    // The pictures every row starts with, imported one by one with
    // ImportFile: a.jpg "Cats", b.png "cats", c.jpg "Dogs", d.bmp "Birds"
    // (longer than one piece of 32768 bytes), and a copy of a.jpg into
    // "Dogs", refused as a duplicate.
    void importPictures(const QString &catalog);

    // Holds the row's catalog file, source pictures and exports. Replacing it in init deletes the
    // folder of the row before.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The folder the process stood in before the row, put back by cleanup.
    QString m_previousFolder;
    // Five lines, in import order: four pictures stored and one duplicate refused. The first
    // operation compares them as they are and adds the counts as a sixth.
    QStringList m_outcomes;        // of importPictures
    // The reference that exported and read-back bytes are compared with. Looking up a title that
    // is not in it gives an empty array, which no real picture equals.
    QHash<QString, QByteArray> m_bytes; // by title
    // The keys the catalog gave the four pictures. The refused copy has no entry.
    QHash<QString, qint64> m_ids;  // by title

    // Filled by the first unicode row of each backend and then used by all its later rows, which
    // only read from the catalog.
    QHash<QString, QString> m_unicodeCatalogs; // by backend
    // A member apart from m_dir, because the file catalog in it has to outlast the single row.
    QTemporaryDir m_unicodeDir;
};

void tst_Backends::init()
{
    // The old folder is deleted by this reset. By then cleanup has moved the process out of it, so
    // the folder being removed is not the current one.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // A file catalog's compaction works in the current folder.
    m_previousFolder = QDir::currentPath();
    // The old folder has to be noted before this call, or cleanup would return to the temporary
    // one.
    QDir::setCurrent(m_dir->path());
    // Without clearing, the second backend's rows would find the outcomes of earlier rows in front
    // of their own, and the first operation compares the whole list.
    m_outcomes.clear();
    m_bytes.clear();
    m_ids.clear();
}

// Has to leave the temporary folder before the next init deletes it.
void tst_Backends::cleanup()
{
    QDir::setCurrent(m_previousFolder);
}

// Writes the pictures to disk first and then imports them through ImportFile, filling m_outcomes,
// m_bytes and m_ids as it goes. It checks nothing itself: a wrong outcome shows in the operation
// that compares m_outcomes, or in the later results that build on it.
void tst_Backends::importPictures(const QString &catalog)
{
    // Creates both levels, src and src/again, since the copy needs a folder of its own.
    QDir(m_dir->path()).mkpath(QStringLiteral("src/again"));
    const QString src = m_dir->filePath(QStringLiteral("src/"));
    struct Picture
    {
        const char *name;
        QSize size;
        const char *format;
        const char *category;
    };
    // "Cats" and "cats" differ only in case, so that one category must come out of the list of
    // categories and two pictures out of its listing. The order matters too: "Cats" is stored
    // first and is the spelling expected for the group.
    const Picture pictures[] = {
        {"a.jpg", QSize(40, 30), "JPEG", "Cats"},
        {"b.png", QSize(20, 10), "PNG", "cats"},
        {"c.jpg", QSize(30, 40), "JPEG", "Dogs"},
        {"d.bmp", QSize(200, 100), "BMP", "Birds"},
    };
    // a.jpg gets seed 1 and d.bmp seed 4. The batch operation goes on with 21 and 22, so no two
    // generated pictures share a seed.
    int seed = 1;
    for (const Picture &p : pictures) {
        const QString path = src + QLatin1String(p.name);
        // MakePicture's result is kept as the file's bytes, so later comparisons do not depend on
        // the file on disk.
        m_bytes.insert(QLatin1String(p.name), MakePicture(path, p.size, seed++, p.format));
        ImportOptions options;
        options.category = QLatin1String(p.category);
        const ImportOutcome o = ImportFile(catalog, path, options);
        m_outcomes << outcomeText(o);
        m_ids.insert(QLatin1String(p.name), o.id);
    }
    // Same bytes under another name and for another category: the refusal can then only come from
    // the content, not from the title.
    const QString again = src + QStringLiteral("again/a copy.jpg");
    WriteFile(again, m_bytes.value(QStringLiteral("a.jpg")));
    ImportOptions options;
    options.category = QStringLiteral("Dogs");
    m_outcomes << outcomeText(ImportFile(catalog, again, options));
}

// Crosses 16 operations with 2 backends, which gives 32 rows. Each expected list stands once and
// is shared by both backends, so a difference between them fails at least one row.
void tst_Backends::operations_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");

    // The name of an operation is also the key that runOperation compares in its chain of
    // branches. Renaming one here without its branch there ends in "no such operation".
    const QList<std::pair<const char *, QStringList>> operations{
        {"import into categories, a duplicate refused",
         {QStringLiteral("stored a.jpg in Cats (40 x 30, jpg)"), QStringLiteral("stored b.png in cats (20 x 10, png)"),
          QStringLiteral("stored c.jpg in Dogs (30 x 40, jpg)"), QStringLiteral("stored d.bmp in Birds (200 x 100, bmp)"),
          QStringLiteral("duplicate a copy.jpg of a.jpg"), QStringLiteral("records 4, pictures 4")}},
        {"import batch",
         {QStringLiteral("Import done: 2 stored, 1 refused as duplicates, 1 skipped as unreadable"),
          QStringLiteral("e.jpg|Fish"), QStringLiteral("f.jpg|Fish")}},
        {"categories", {QStringLiteral("Birds"), QStringLiteral("Cats"), QStringLiteral("Dogs")}},
        {"listing regardless of case", {QStringLiteral("a.jpg|Cats"), QStringLiteral("b.png|cats")}},
        {"listing of a category nobody has", {}},
        {"look-up by title", {QStringLiteral("A.JPG: a.jpg|Cats"), QStringLiteral("b.PNG: b.png|cats"),
                              QStringLiteral("a copy.jpg: ")}},
        {"rename", {QStringLiteral("by title: true"), QStringLiteral("by missing title: false"),
                    QStringLiteral("by key: true"), QStringLiteral("by missing key: false"),
                    QStringLiteral("kitten.jpg|Cats"), QStringLiteral("b.png|cats"), QStringLiteral("Dog.JPG|Dogs"),
                    QStringLiteral("d.bmp|Birds")}},
        {"batch rename",
         {QStringLiteral("status 0, renamed 2, not found 1"), QStringLiteral("pet0007.jpg|Cats"),
          QStringLiteral("b.png|cats"), QStringLiteral("pet0010.bmp|Birds")}},
        {"batch rename refused beyond the largest number",
         {QStringLiteral("status 1"), QStringLiteral("a.jpg|Cats"), QStringLiteral("b.png|cats"),
          QStringLiteral("c.jpg|Dogs"), QStringLiteral("d.bmp|Birds")}},
        {"delete", {QStringLiteral("by title: true"), QStringLiteral("again: false"), QStringLiteral("by key: true"),
                    QStringLiteral("by missing key: false"), QStringLiteral("a.jpg|Cats"), QStringLiteral("d.bmp|Birds"),
                    QStringLiteral("categories: Birds, Cats"), QStringLiteral("records 2, pictures 2")}},
        {"export of one", {QStringLiteral("status 0, same bytes"), QStringLiteral("by key: status 0, same bytes"),
                           QStringLiteral("status 1: %1 not found in database.")}},
        {"export of a category", {QStringLiteral("status 0, total 2, written 2, failed 0"),
                                  QStringLiteral("a.jpg: same bytes"), QStringLiteral("b.png: same bytes")}},
        {"export of every picture", {QStringLiteral("status 0, total 4, written 4, failed 0"),
                                     QStringLiteral("a.jpg: same bytes"), QStringLiteral("b.png: same bytes"),
                                     QStringLiteral("c.jpg: same bytes"), QStringLiteral("d.bmp: same bytes")}},
        {"picture read back whole", {QStringLiteral("d.bmp: same bytes"), QStringLiteral("loaded 200 x 100, not damaged"),
                                     QStringLiteral("missing key: status 1")}},
        {"check of every picture", {QStringLiteral("records 5"), QStringLiteral("damaged: wrong.jpg")}},
        {"compaction report sizes", {QStringLiteral("before > 0: true"), QStringLiteral("after > 0: true"),
                                     QStringLiteral("records 4, pictures 4")}},
    };
    // The backend leads the row's name, as in "file: rename", so names stay unique and one row can
    // be picked on the command line.
    for (const QString &backend : kBackends)
        for (const auto &[operation, expected] : operations)
            QTest::addRow("%s: %s", qPrintable(backend), operation)
                << backend << QString::fromLatin1(operation) << expected;
}

// QtTest's own checks leave only the function they stand in, and an exception thrown by the engine
// would pass through them. Catching it here reports the number and text as a failure of this row
// and lets the other rows go on.
void tst_Backends::operations()
{
    try {
        runOperation();
    } catch (const AppError &error) {
        QFAIL(qPrintable(QStringLiteral("AppError %1: %2").arg(error.number()).arg(error.description())));
    }
}

// Makes a new catalog, imports the pictures, runs the branch named by the row, and collects
// everything it sees as lines in got. A single comparison at the end judges them, so each branch
// only has to append its lines in the order of the expected list.
void tst_Backends::runOperation()
{
    QFETCH(QString, backend);
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);

    const QString catalog = newCatalog(backend, *m_dir, QStringLiteral("ops"));
    QVERIFY(!catalog.isEmpty());
    importPictures(catalog);
    // A check that fails inside a called helper returns from that helper only. Asking here keeps
    // the row from going on with a catalog that was not filled as planned.
    if (QTest::currentTestFailed())
        return;
    // Opens another engine at each call, so that results are read back from the catalog and not
    // from the engine that made the change. Used as db()->counts(), it is closed again at the end
    // of the statement; branches that walk a record set keep it in a variable instead.
    auto db = [&] { return CatalogEngine::open(catalog); };
    // Every record in key order, as "title|category".
    auto inKeyOrder = [&] {
        auto engine = db();
        QStringList rows;
        // Walks every key from 1 to the largest one in the catalog. The key of a deleted record
        // gives an empty set and adds no line, so gaps need no special case: after the delete
        // operation only a.jpg and d.bmp are left.
        const qint64 last = engine->bulkScope(std::nullopt).lastKey;
        for (qint64 id = 1; id <= last; ++id) {
            std::unique_ptr<CatalogRecords> r = engine->byKey(id);
            rows += titlesAndCategories(*r);
        }
        return rows;
    };
    // Counts records and pictures separately, so that a picture left behind by a deleted record,
    // or a record without its picture, would show.
    auto counts = [&] {
        const CatalogEngine::Counts c = db()->counts();
        return QStringLiteral("records %1, pictures %2").arg(c.records).arg(c.pictures);
    };
    const qint64 a = m_ids.value(QStringLiteral("a.jpg"));
    const qint64 b = m_ids.value(QStringLiteral("b.png"));
    const qint64 c = m_ids.value(QStringLiteral("c.jpg"));
    const qint64 d = m_ids.value(QStringLiteral("d.bmp"));
    // d.bmp was imported last, so a key 100 above its own belongs to no record.
    const qint64 missing = d + 100;

    QStringList got;
    if (operation == QLatin1String("import into categories, a duplicate refused")) {
        got = m_outcomes;
        got << counts();
    } else if (operation == QLatin1String("import batch")) {
        const QString folder = m_dir->filePath(QStringLiteral("batch/"));
        QDir().mkpath(folder);
        MakePicture(folder + QStringLiteral("e.jpg"), QSize(12, 12), 21, "JPEG");
        MakePicture(folder + QStringLiteral("f.jpg"), QSize(13, 12), 22, "JPEG");
        // The name promises a picture and the content is none, so the file can only be skipped
        // once it has been looked into.
        WriteFile(folder + QStringLiteral("g.jpg"), QByteArray("no picture at all"));
        WriteFile(folder + QStringLiteral("a again.jpg"), m_bytes.value(QStringLiteral("a.jpg")));
        ImportBatch::Options options;
        options.category = [] { return QStringLiteral("Fish"); };
        ImportBatch batch(catalog, options, {});
        // The duplicate and the unreadable file stand between the two good ones. That f.jpg is
        // stored shows that neither of them ends the batch.
        got << batch.run({folder + QStringLiteral("e.jpg"), folder + QStringLiteral("a again.jpg"),
                          folder + QStringLiteral("g.jpg"), folder + QStringLiteral("f.jpg")})
                   .text();
        auto engine = db();
        // Asks in capitals for what was stored as "Fish", and thereby also checks that the batch
        // used the category its callback returned.
        std::unique_ptr<CatalogRecords> fish = engine->listing(QStringLiteral("FISH"));
        got += titlesAndCategories(*fish);
    } else if (operation == QLatin1String("categories")) {
        got = CatalogCategories(catalog);
        // The program's routine and the engine must give the same list. A difference adds a line
        // that the expected list does not have, so the row fails and shows both versions.
        if (got != db()->categories())
            got << QStringLiteral("the engine's categories differ: ") + db()->categories().join(u',');
    } else if (operation == QLatin1String("listing regardless of case")) {
        auto engine = db();
        std::unique_ptr<CatalogRecords> records = engine->listing(QStringLiteral("CATS"));
        got = titlesAndCategories(*records);
    } else if (operation == QLatin1String("listing of a category nobody has")) {
        auto engine = db();
        // "Cat" is the beginning of "Cats" but not equal to it: a listing must compare whole
        // names, and finding nothing must give an empty set, not an error.
        std::unique_ptr<CatalogRecords> records = engine->listing(QStringLiteral("Cat"));
        got = titlesAndCategories(*records);
    } else if (operation == QLatin1String("look-up by title")) {
        auto engine = db();
        // The third title is the refused copy's. Its line ends right after the colon, which shows
        // that the refusal left no record.
        for (const QString &title : {QStringLiteral("A.JPG"), QStringLiteral("b.PNG"), QStringLiteral("a copy.jpg")}) {
            std::unique_ptr<CatalogRecords> records = engine->titled(title);
            got << title + QStringLiteral(": ") + titlesAndCategories(*records).join(u',');
        }
    } else if (operation == QLatin1String("rename")) {
        got << QStringLiteral("by title: %1").arg(yes(RenameRecord(catalog, QStringLiteral("A.JPG"), QStringLiteral("kitten.jpg"))));
        // Depends on the line before: a.jpg has just become kitten.jpg, so the same title must no
        // longer be found. Neither x.jpg nor y.jpg may appear in the list read afterwards.
        got << QStringLiteral("by missing title: %1").arg(yes(RenameRecord(catalog, QStringLiteral("a.jpg"), QStringLiteral("x.jpg"))));
        got << QStringLiteral("by key: %1").arg(yes(RenameRecordById(catalog, c, QStringLiteral("Dog.JPG"))));
        got << QStringLiteral("by missing key: %1").arg(yes(RenameRecordById(catalog, missing, QStringLiteral("y.jpg"))));
        got += inKeyOrder();
    } else if (operation == QLatin1String("batch rename")) {
        // Rows 0..3 get 7..10; c.jpg's record is gone meanwhile (another
        // program deleted it) and the rest go on; b.png's row is not selected.
        QVERIFY(DeleteRecordById(catalog, c));
        const QList<BatchRenameRow> rows{{a, QStringLiteral("a.jpg"), QStringLiteral("jpg"), true},
                                         {b, QStringLiteral("b.png"), QStringLiteral("png"), false},
                                         {c, QStringLiteral("c.jpg"), QStringLiteral("jpg"), true},
                                         {d, QStringLiteral("d.bmp"), QStringLiteral("bmp"), true}};
        const BatchRenameResult r = RenameBatch(catalog, rows, {QStringLiteral("pet"), QStringLiteral("7"), false, true});
        // c.jpg was selected but is gone, so it counts as not found, and only a.jpg and d.bmp are
        // renamed. d.bmp still becomes pet0010.bmp, because a row keeps its number (7 + 3)
        // whatever happens to the rows before it.
        got << QStringLiteral("status %1, renamed %2, not found %3").arg(int(r.status)).arg(r.renamed).arg(r.notFound);
        got += inKeyOrder();
    } else if (operation == QLatin1String("batch rename refused beyond the largest number")) {
        const QList<BatchRenameRow> rows{{a, QStringLiteral("a.jpg"), QStringLiteral("jpg"), true},
                                         {b, QStringLiteral("b.png"), QStringLiteral("png"), true},
                                         {c, QStringLiteral("c.jpg"), QStringLiteral("jpg"), true},
                                         {d, QStringLiteral("d.bmp"), QStringLiteral("bmp"), true}};
        // The rows would get 2147483645 to 2147483648, and the last is one more than a signed
        // 32-bit number can hold. The first three would fit, but the whole batch must be refused
        // before anything is renamed, which the unchanged list below proves.
        const BatchRenameResult r =
            RenameBatch(catalog, rows, {QStringLiteral("pet"), QStringLiteral("2147483645"), false, false});
        got << QStringLiteral("status %1").arg(int(r.status));
        got += inKeyOrder();
    } else if (operation == QLatin1String("delete")) {
        // The title is given in capitals, so deleting also ignores case. The next line repeats it
        // and must find nothing, and the deletion by key is repeated in the same way with c.
        got << QStringLiteral("by title: %1").arg(yes(DeleteRecord(catalog, QStringLiteral("B.PNG"))));
        got << QStringLiteral("again: %1").arg(yes(DeleteRecord(catalog, QStringLiteral("b.png"))));
        got << QStringLiteral("by key: %1").arg(yes(DeleteRecordById(catalog, c)));
        got << QStringLiteral("by missing key: %1").arg(yes(DeleteRecordById(catalog, c)));
        got += inKeyOrder();
        // "Dogs" is gone because c.jpg was its only record, while "Cats" stays through a.jpg
        // although b.png was deleted.
        got << QStringLiteral("categories: ") + CatalogCategories(catalog).join(QStringLiteral(", "));
        got << counts();
    } else if (operation == QLatin1String("export of one")) {
        const QString target = m_dir->filePath(QStringLiteral("out.jpg"));
        ExtractResult r = ExtractPicture(catalog, QStringLiteral("A.jpg"), target, target);
        got << QStringLiteral("status %1, %2").arg(int(r.status))
                   .arg(ReadFile(target) == m_bytes.value(QStringLiteral("a.jpg")) ? "same bytes" : "other bytes");
        const QString byKey = m_dir->filePath(QStringLiteral("key.bmp"));
        r = ExtractPictureById(catalog, d, byKey, byKey);
        got << QStringLiteral("by key: status %1, %2").arg(int(r.status))
                   .arg(ReadFile(byKey) == m_bytes.value(QStringLiteral("d.bmp")) ? "same bytes" : "other bytes");
        const QString none = m_dir->filePath(QStringLiteral("none.jpg"));
        // The last argument is the name that the message shows, here a literal "%1". It has to
        // come through unchanged, as the expected text "%1 not found in database." says.
        r = ExtractPicture(catalog, QStringLiteral("none.jpg"), none, QStringLiteral("%1"));
        // The message goes in with the last arg call. If another followed, it would take the "%1"
        // inside the message for a place of its own.
        got << QStringLiteral("status %1: %2").arg(int(r.status)).arg(r.message);
    } else if (operation == QLatin1String("export of a category") || operation == QLatin1String("export of every picture")) {
        const QString folder = m_dir->filePath(QStringLiteral("export"));
        QDir().mkpath(folder);
        // The exporter works on this engine by reference, so the engine is declared first and
        // outlives it.
        auto engine = db();
        BulkExport exporter(*engine, folder);
        // Both operations share the branch and differ only in this call. The category is asked for
        // as "cATs" and must still bring both a.jpg and b.png.
        const BulkExportResult r = operation == QLatin1String("export of a category")
                                       ? exporter.exportCategory(QStringLiteral("cATs"))
                                       : exporter.exportAll();
        got << QStringLiteral("status %1, total %2, written %3, failed %4")
                   .arg(int(r.status)).arg(r.total).arg(r.written).arg(r.failed);
        // Hidden files are listed as well, so anything an export leaves in the folder beyond the
        // pictures adds a line and fails the row. Sorting by name makes the order independent of
        // the file system, and looking up the bytes by file name checks that each file carries its
        // record's title.
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            got << name + QStringLiteral(": ")
                       + (ReadFile(folder + QLatin1Char('/') + name) == m_bytes.value(name) ? "same bytes" : "other bytes");
    } else if (operation == QLatin1String("picture read back whole")) {
        auto engine = db();
        // Reads the record in pieces of the test's own size, while LoadStoredPicture below goes
        // through the routine the program uses.
        got << QStringLiteral("d.bmp: %1").arg(readBack(*engine, d) == m_bytes.value(QStringLiteral("d.bmp")) ? "same bytes"
                                                                                                           : "other bytes");
        const StoredPicture p = LoadStoredPicture(catalog, d, QStringLiteral("d.bmp"));
        // On failure the message and the damage text become part of the line, so the comparison's
        // output already gives the cause.
        got << QStringLiteral("loaded %1 x %2, %3").arg(p.image.width()).arg(p.image.height())
                   .arg(p.ok() && !p.damaged ? "not damaged" : "failed or damaged: " + p.message + p.damage);
        got << QStringLiteral("missing key: status %1").arg(int(LoadStoredPicture(catalog, missing, QStringLiteral("x")).status));
    } else if (operation == QLatin1String("check of every picture")) {
        // One record whose bytes are not those its checksum was made of.
        store(catalog, QStringLiteral("wrong.jpg"), QStringLiteral("Cats"), QByteArray("these bytes"),
              ZlibChecksumText(QByteArray("other bytes")));
        const IntegrityReport report = CheckIntegrity(catalog);
        // Five records: the four imported ones and the one just stored.
        got << QStringLiteral("records %1").arg(report.records);
        // A finding of any other kind also becomes a line, which no expected list contains, so it
        // fails the row instead of being passed over.
        for (const IntegrityReport::Finding &f : report.findings)
            got << (f.kind == IntegrityReport::Finding::Damaged ? QStringLiteral("damaged: ") + f.title
                                                                : QStringLiteral("engine: ") + f.what);
    } else if (operation == QLatin1String("compaction report sizes")) {
        // This function holds no engine open at this point, so the compaction does not meet one of
        // the test's own. The sizes depend on the backend, which is why only their being above
        // zero is compared; the counts then show that no record was lost.
        const CatalogEngine::Compaction sizes = CatalogEngine::compact(catalog, {});
        got << QStringLiteral("before > 0: %1").arg(yes(sizes.before > 0));
        got << QStringLiteral("after > 0: %1").arg(yes(sizes.after > 0));
        got << counts();
    } else {
        QFAIL("no such operation");
    }
    // For lists, QCOMPARE reports only the first place where they differ. The whole list is
    // printed beforehand, since one early difference often explains the later ones.
    if (got != expected)
        qWarning().noquote() << "got:" << got.join(QStringLiteral(" / "));
    QCOMPARE(got, expected);
}

// Titles and categories the two backends must fold and order alike: as
// CaselessText folds them (Unicode's simple case folding, one character for
// one, no normalization) and in the order of the user's locale (this test
// runs under en_US.UTF-8). Stored in this order, so the earliest spelling of
// each category is the first of its group.
void tst_Backends::unicode_data()
{
    // Each row is one question to a catalog that runUnicode fills with 16 records. Of their 16
    // categories, five pairs differ only in case as folded, so 11 are expected.
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("query");   // "categories", "titled" or "listing"
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("expected");

    const QString eAcute = QStringLiteral("\u00e9");         // precomposed
    const QString eCombining = QStringLiteral("e\u0301");    // e and a combining acute
    const QString kelvin = QStringLiteral("\u212a");         // KELVIN SIGN, folds to k
    const QString music = QString::fromUtf8("\xf0\x9d\x84\x9e"); // U+1D11E, four bytes in UTF-8
    const QString scriptA = QString::fromUtf8("\xf0\x9d\x92\x9c"); // U+1D49C, no case
    const QString capitalSharpS = QStringLiteral("\u1e9e");  // folds to ß
    // The argument is unused for "categories" and otherwise holds the title or category asked for,
    // mostly in another case than the stored one.
    struct Query
    {
        const char *name;
        const char *query;
        QString argument;
        QStringList expected;
    };
    // Pairs that look alike but must stay apart, such as precomposed and decomposed accents,
    // full-width and ASCII letters, or sharp s and ss, have a row from each side. A fold that is
    // too generous therefore returns one title too many.
    const QList<Query> queries{
        {"categories", "categories", QString(),
         {music + QStringLiteral(" Music"), QStringLiteral("cafe"), QStringLiteral("Caf") + eCombining,
          QStringLiteral("Caf") + eAcute, QStringLiteral("Full"), QStringLiteral("\uff26\uff55\uff4c\uff4c"),
          QStringLiteral("Holiday"), kelvin + QStringLiteral("elvin"), QStringLiteral("strasse"),
          QStringLiteral("Stra\u00dfe"), QStringLiteral("\u03bf\u03b4\u03bf\u03c2")}},
        {"title with a 4-byte letter", "titled", scriptA + QStringLiteral("LPHA.JPG"), {scriptA + QStringLiteral("lpha.jpg")}},
        {"title precomposed finds only precomposed", "titled", QStringLiteral("CAF\u00c9.JPG"),
         {QStringLiteral("caf") + eAcute + QStringLiteral(".jpg")}},
        {"title decomposed finds only decomposed", "titled", QStringLiteral("CAFE\u0301.JPG"),
         {QStringLiteral("caf") + eCombining + QStringLiteral(".jpg")}},
        {"title without accent finds no accent", "titled", QStringLiteral("Cafe.JPG"), {QStringLiteral("cafe.jpg")}},
        {"title final sigma", "titled", QStringLiteral("\u03a3\u03bf\u03c6\u03bf\u03c3.JPG"),
         {QStringLiteral("\u03c3\u03bf\u03c6\u03bf\u03c2.jpg"), QStringLiteral("\u03a3\u039f\u03a6\u039f\u03a3.jpg")}},
        {"title full-width", "titled", QStringLiteral("\uff41\uff22\uff43.JPG"),
         {QStringLiteral("\uff21\uff22\uff23.jpg"), QStringLiteral("\uff41\uff42\uff43.jpg")}},
        {"title ascii is not full-width", "titled", QStringLiteral("abc.jpg"), {QStringLiteral("ABC.jpg")}},
        {"title kelvin sign", "titled", QStringLiteral("KELVIN.JPG"),
         {kelvin + QStringLiteral("elvin.jpg"), QStringLiteral("kelvin.jpg")}},
        {"title sharp s", "titled", QStringLiteral("STRA\u00dfE.JPG"),
         {QStringLiteral("Stra\u00dfe.jpg"), QStringLiteral("STRA") + capitalSharpS + QStringLiteral("E.jpg")}},
        {"title ss is not sharp s", "titled", QStringLiteral("strasse.JPG"), {QStringLiteral("STRASSE.jpg")}},
        {"title case only", "titled", QStringLiteral("pHoTo.jpg"), {QStringLiteral("Photo.jpg"), QStringLiteral("PHOTO.JPG")}},
        {"listing 4-byte category", "listing", music + QStringLiteral(" MUSIC"), {scriptA + QStringLiteral("lpha.jpg")}},
        {"listing precomposed", "listing", QStringLiteral("CAF\u00c9"), {QStringLiteral("caf") + eAcute + QStringLiteral(".jpg")}},
        {"listing decomposed", "listing", QStringLiteral("CAFE\u0301"),
         {QStringLiteral("caf") + eCombining + QStringLiteral(".jpg")}},
        {"listing final sigma", "listing", QStringLiteral("\u039f\u0394\u039f\u03a3"),
         {QStringLiteral("\u03c3\u03bf\u03c6\u03bf\u03c2.jpg"), QStringLiteral("\u03a3\u039f\u03a6\u039f\u03a3.jpg")}},
        {"listing full-width", "listing", QStringLiteral("\uff26\uff35\uff2c\uff2c"),
         {QStringLiteral("\uff21\uff22\uff23.jpg"), QStringLiteral("\uff41\uff42\uff43.jpg")}},
        {"listing ascii is not full-width", "listing", QStringLiteral("full"), {QStringLiteral("ABC.jpg")}},
        {"listing kelvin sign", "listing", QStringLiteral("kelvin"),
         {kelvin + QStringLiteral("elvin.jpg"), QStringLiteral("kelvin.jpg")}},
        {"listing sharp s", "listing", QStringLiteral("stra\u00dfe"),
         {QStringLiteral("Stra\u00dfe.jpg"), QStringLiteral("STRA") + capitalSharpS + QStringLiteral("E.jpg")}},
        {"listing ss is not sharp s", "listing", QStringLiteral("STRASSE"), {QStringLiteral("STRASSE.jpg")}},
        {"listing case only", "listing", QStringLiteral("HOLIDAY"), {QStringLiteral("Photo.jpg"), QStringLiteral("PHOTO.JPG")}},
    };
    // The backend is the outer loop, so the first row of each fills its catalog and the 21 after
    // it reuse it.
    for (const QString &backend : kBackends)
        for (const Query &q : queries)
            QTest::addRow("%s: %s", qPrintable(backend), q.name)
                << backend << QString::fromLatin1(q.query) << q.argument << q.expected;
}

// Turns an AppError into a failure of this row, as operations does.
void tst_Backends::unicode()
{
    try {
        runUnicode();
    } catch (const AppError &error) {
        QFAIL(qPrintable(QStringLiteral("AppError %1: %2").arg(error.number()).arg(error.description())));
    }
}

// Fills the backend's catalog if this is its first row, then asks the row's question and compares
// titles, or category names, in the order delivered.
void tst_Backends::runUnicode()
{
    QFETCH(QString, backend);
    QFETCH(QString, query);
    QFETCH(QString, argument);
    QFETCH(QStringList, expected);

    // The expected order of the categories holds for this locale only. Checking the variable first
    // gives a plain reason instead of a puzzling difference in order; the test does not set it
    // itself.
    QCOMPARE(qEnvironmentVariable("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    // The entry is added only after all records are stored, so a catalog whose filling broke off
    // is never taken for a finished one.
    if (!m_unicodeCatalogs.contains(backend)) {
        QDir(m_unicodeDir.path()).mkpath(backend);
        QString catalog;
        if (backend == QLatin1String("file")) {
            catalog = m_unicodeDir.filePath(backend + QStringLiteral("/images.mdb"));
            MakeCatalog(catalog);
        } else {
            catalog = TestServer::freshCatalog(QStringLiteral("unicode"));
            QVERIFY(!catalog.isEmpty());
        }
        const QString eAcute = QStringLiteral("\u00e9");
        const QString eCombining = QStringLiteral("e\u0301");
        const QString kelvin = QStringLiteral("\u212a");
        const QString music = QString::fromUtf8("\xf0\x9d\x84\x9e");
        const QString scriptA = QString::fromUtf8("\xf0\x9d\x92\x9c");
        // The order is part of the test. "Holiday" stands before "holiday", and the Kelvin sign's
        // spelling before "KELVIN", so these first spellings must name their groups; within a
        // pair, titles are expected back in this order too.
        const QList<std::pair<QString, QString>> records{
            {scriptA + QStringLiteral("lpha.jpg"), music + QStringLiteral(" Music")},
            {QStringLiteral("caf") + eAcute + QStringLiteral(".jpg"), QStringLiteral("Caf") + eAcute},
            {QStringLiteral("caf") + eCombining + QStringLiteral(".jpg"), QStringLiteral("Caf") + eCombining},
            {QStringLiteral("cafe.jpg"), QStringLiteral("cafe")},
            {QStringLiteral("\u03c3\u03bf\u03c6\u03bf\u03c2.jpg"), QStringLiteral("\u03bf\u03b4\u03bf\u03c2")},
            {QStringLiteral("\u03a3\u039f\u03a6\u039f\u03a3.jpg"), QStringLiteral("\u039f\u0394\u039f\u03a3")},
            {QStringLiteral("\uff21\uff22\uff23.jpg"), QStringLiteral("\uff26\uff55\uff4c\uff4c")},
            {QStringLiteral("\uff41\uff42\uff43.jpg"), QStringLiteral("\uff46\uff55\uff4c\uff4c")},
            {QStringLiteral("ABC.jpg"), QStringLiteral("Full")},
            {kelvin + QStringLiteral("elvin.jpg"), kelvin + QStringLiteral("elvin")},
            {QStringLiteral("kelvin.jpg"), QStringLiteral("KELVIN")},
            {QStringLiteral("Stra\u00dfe.jpg"), QStringLiteral("Stra\u00dfe")},
            {QStringLiteral("STRA\u1e9eE.jpg"), QStringLiteral("STRA\u1e9eE")},
            {QStringLiteral("STRASSE.jpg"), QStringLiteral("strasse")},
            {QStringLiteral("Photo.jpg"), QStringLiteral("Holiday")},
            {QStringLiteral("PHOTO.JPG"), QStringLiteral("holiday")},
        };
        int n = 0;
        // The number makes the bytes of each record different, from "picture 1" to "picture 16",
        // so no two records share their content.
        for (const auto &[title, category] : records)
            store(catalog, title, category, QByteArray("picture ") + QByteArray::number(++n));
        m_unicodeCatalogs.insert(backend, catalog);
    }
    auto db = CatalogEngine::open(m_unicodeCatalogs.value(backend));
    QStringList got;
    if (query == QLatin1String("categories")) {
        got = db->categories();
    } else {
        // Anything other than "categories" and "titled" is taken as a listing, so a misspelled
        // query in the data would run as one.
        std::unique_ptr<CatalogRecords> records = query == QLatin1String("titled") ? db->titled(argument)
                                                                                   : db->listing(argument);
        got = titlesOf(*records);
    }
    QCOMPARE(got, expected);
}

// Supplies main and runs the slots. The include after it is needed because the class with Q_OBJECT
// is defined in this source file and not in a header.
QTEST_MAIN(tst_Backends)
#include "tst_backends.moc"
