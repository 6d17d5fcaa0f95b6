/*
 * Exercises, through Qt Test data tables, how catalogs treat spellings that differ in case alone,
 * letters beyond ASCII included. Every data row starts in a folder of its own, builds a catalog
 * there with makeCatalog, fills it with AddRecord and compares the answers of the catalog
 * functions with the row's columns. The data functions give their rows once per catalog kind, so
 * both schemas have to produce the same answers. The order of the AddRecord calls matters, because
 * where several spellings match, the expected result is that of the record stored first.
 */
#include "catalog/CatalogQuery.h"
#include "catalog/sqlite/CaselessLookup.h"
#include "catalog/sqlite/Database.h"
#include "catalog/ItemEdits.h"
#include "catalog/PictureExtraction.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/modDatabaseFunc.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

// Categories and titles compared without regard to case: the category list,
// a category's listing and the look-ups by title, on a catalog made from
// today's template and on one made by an earlier build.
class tst_Caseless : public QObject
{
    Q_OBJECT
private slots:
    // The expected lists follow English order, so the default locale is fixed here instead of
    // being taken from the machine that runs the test; cleanupTestCase goes back to the C locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }
    // Qt Test calls init before every data row, so no row sees a catalog or an output file that an
    // earlier row left; the reset also deletes the previous folder.
    void init() { m_dir.reset(new QTemporaryDir); }

    void categoryList_data();
    void categoryList();
    void categoryListing_data();
    void categoryListing();
    void titleLookups_data();
    void titleLookups();

private:
    // A new catalog: "template" from today's template, "earlier build" from
    // the schema catalogs were made with before categories and titles were
    // compared without regard to case (its indexes all BINARY).
    QString makeCatalog(const QString &kind) const;

    // Owns the folder of the current row; paths built from it stop being valid at the next init.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {


// U+212A takes three bytes in UTF-8 where "k" takes one, so folding ASCII letters alone, or
// comparing lengths, would miss the match.
const QString kKelvin = QStringLiteral("\u212A"); // KELVIN SIGN, which folds to "k"

// Reads from the recordset's current position to its end and leaves it there, so a second call on
// the same recordset would give an empty list. The order of the records is kept, which is what the
// listing test checks.
QStringList titlesOf(Recordset &rs)
{
    QStringList titles;
    for (; !rs.Eof(); rs.MoveNext())
        titles << rs.Fields(QStringLiteral("title")).toString();
    return titles;
}

} // namespace

// Both kinds write to the same name, images.mdb, in the row's folder, so a row calls this once.
// Failure ends the program through qFatal, because QFAIL returns without a value and cannot be
// used in a function that returns a QString.
QString tst_Caseless::makeCatalog(const QString &kind) const
{
    const QString path = m_dir->filePath(QStringLiteral("images.mdb"));
    if (kind == QLatin1String("template")) {
        MakeCatalog(path);
        return path;
    }
    sqlite3 *db = nullptr;
    // The file does not exist yet, hence SQLITE_OPEN_CREATE. SQLite can hand back a handle even
    // when opening fails, so the close below runs on both outcomes.
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char *error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, EarlierCatalogSchema(), nullptr, nullptr, &error);
    // The text is copied before sqlite3_free releases it. When the open itself fails, sqlite3_exec
    // has not run and error is still null, so the words come from the result code.
    const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
    // Null is a valid argument here and for sqlite3_close, so neither call needs a check.
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        qFatal("cannot write the earlier schema: %s", qPrintable(message));
    return path;
}

void tst_Caseless::categoryList_data()
{
    // The categories of the records in the order they are stored (keys 1, 2,
    // ...); the list after its "All images" entry, in English order, each
    // category under the spelling of its first record.
    QTest::addColumn<QString>("kind");
    // A column's type must match what the rows stream into it; a const char pointer is stored as a
    // QString, which is why kind can be streamed as it is.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");
    for (const char *kind : {"template", "earlier build"}) {
        // Adds the kind to the row's name, as in "numbers as text (template)", so the two passes
        // give different names. It returns a pointer because a plain auto return would try to copy
        // the QTestData, which cannot be copied.
        auto row = [&](const char *name) { return &QTest::newRow(qPrintable(QStringLiteral("%1 (%2)").arg(QLatin1String(name), QLatin1String(kind)))); };
        *row("spellings merged, accents after their letter")
            << kind << QStringList{"b", "Cats", "a", "cats", "Éclair", "E", "z", "ÉCLAIR"}
            << QStringList{"a", "b", "Cats", "E", "Éclair", "z"};
        *row("capitals no longer sort before small letters")
            << kind << QStringList{"b", "B", "a", "C"} << QStringList{"a", "b", "C"};
        *row("the first record's spelling, not the first in order")
            << kind << QStringList{"cats", "CATS", "Cats"} << QStringList{"cats"};
        *row("accented letters folded beyond ASCII") << kind << QStringList{"ÄRGER", "ärger", "Ärger"}
                                                    << QStringList{"ÄRGER"};
        *row("German words in dictionary order")
            << kind << QStringList{"zebra", "Ürün", "Ulm", "Ähre", "Apfel"}
            << QStringList{"Ähre", "Apfel", "Ulm", "Ürün", "zebra"};
        *row("numbers as text") << kind << QStringList{"10", "9", "2"} << QStringList{"10", "2", "9"};
        *row("Kelvin sign folds to k") << kind << QStringList{"kilo", kKelvin + QStringLiteral("ILO")}
                                       << QStringList{"kilo"};
    }
}

void tst_Caseless::categoryList()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    const QString catalog = makeCatalog(kind);
    // All records share one title, so nothing but the category tells them apart. In the first row
    // "Cats" gets key 2 and "cats" key 4, so the merged entry reads "Cats"; likewise "Éclair" (key
    // 5) wins over "ÉCLAIR" (key 8).
    for (const QString &category : stored)
        AddRecord(catalog, QStringLiteral("x.jpg"), category);
    // The comparison of the lists is itself exact, so a merged category under the wrong spelling
    // fails as surely as one in the wrong place.
    QCOMPARE(CatalogCategories(catalog), expected);
}

void tst_Caseless::categoryListing_data()
{
    // The catalog holds 1 tabby.jpg in "Cats", 2 rex.jpg in "dogs",
    // 3 felix.jpg in "cats", 4 eclair.jpg in "Éclair", 5 fido.jpg in "Dogs",
    // 6 ECLAIR.JPG in "ÉCLAIR", 7 tom.jpg in "CATS".
    QTest::addColumn<QString>("kind");
    // When all is true the row's category is left empty and the listing is asked for without one.
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("titles");
    // Every title in key order, which is the order the full listing must give.
    const QStringList everything{"tabby.jpg", "rex.jpg", "felix.jpg", "eclair.jpg", "fido.jpg", "ECLAIR.JPG", "tom.jpg"};
    for (const char *kind : {"template", "earlier build"}) {
        auto row = [&](const char *name) { return &QTest::newRow(qPrintable(QStringLiteral("%1 (%2)").arg(QLatin1String(name), QLatin1String(kind)))); };
        *row("CATS lists every spelling, in stored order")
            << kind << false << "CATS" << QStringList{"tabby.jpg", "felix.jpg", "tom.jpg"};
        *row("cats the same") << kind << false << "cats" << QStringList{"tabby.jpg", "felix.jpg", "tom.jpg"};
        *row("dogs") << kind << false << "dogs" << QStringList{"rex.jpg", "fido.jpg"};
        *row("eclair with an acute accent folds its capital") << kind << false << "éclair" << QStringList{"eclair.jpg", "ECLAIR.JPG"};
        *row("eclair without the accent is another category") << kind << false << "eclair" << QStringList{};
        *row("a category of no record") << kind << false << "birds" << QStringList{};
        *row("a part of a category's name is no category") << kind << false << "cat" << QStringList{};
        *row("every picture") << kind << true << "" << everything;
    }
}

void tst_Caseless::categoryListing()
{
    QFETCH(QString, kind);
    QFETCH(bool, all);
    QFETCH(QString, category);
    QFETCH(QStringList, titles);
    const QString catalog = makeCatalog(kind);
    // The order of these calls gives the keys 1 to 7 that the data rows rely on: "CATS" must list
    // records 1, 3 and 7 as tabby.jpg, felix.jpg and tom.jpg. A record put in between would shift
    // the keys after it.
    AddRecord(catalog, QStringLiteral("tabby.jpg"), QStringLiteral("Cats"));
    AddRecord(catalog, QStringLiteral("rex.jpg"), QStringLiteral("dogs"));
    AddRecord(catalog, QStringLiteral("felix.jpg"), QStringLiteral("cats"));
    AddRecord(catalog, QStringLiteral("eclair.jpg"), QStringLiteral("Éclair"));
    AddRecord(catalog, QStringLiteral("fido.jpg"), QStringLiteral("Dogs"));
    AddRecord(catalog, QStringLiteral("ECLAIR.JPG"), QStringLiteral("ÉCLAIR"));
    AddRecord(catalog, QStringLiteral("tom.jpg"), QStringLiteral("CATS"));
    // The connection is declared before the recordset read through it, so it is destroyed after
    // it.
    auto db = Database::OpenDatabase(catalog);
    // "Every picture" is an absent category, not an empty string, so the choice does not depend on
    // any text a category could hold.
    Recordset rs = OpenListing(*db, all ? std::nullopt : std::optional<QString>(category));
    QCOMPARE(titlesOf(rs), titles);
    QCOMPARE(IsAllImages(QStringLiteral("All images")), true);
    // None of the rows' categories, the empty one included, may be taken for the entry that stands
    // for every picture.
    QCOMPARE(IsAllImages(category), false);
}

void tst_Caseless::titleLookups_data()
{
    // The catalog holds 1 IMG_0001.JPG (bytes "one"), 2 dog.jpg ("dog"),
    // 3 ÄRGER.PNG ("anger"), 4 Img_0001.jpg ("four") and 5 the Kelvin sign
    // followed by ".gif" ("kelvin"). answer: extract 1 when written and 0
    // when not found; delete and rename 1 when a record changed; count the
    // number of records titled so.
    QTest::addColumn<QString>("kind");
    // One of "extract", "count", "delete" or "rename"; titleLookups compares the word exactly.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QStringList>("titles"); // the catalog's titles afterwards
    const QString kelvinGif = kKelvin + QStringLiteral(".gif");
    // The titles expected after every operation that changes no record: extracting, counting, and
    // deleting a title that is not there.
    const QStringList all{"IMG_0001.JPG", "dog.jpg", "ÄRGER.PNG", "Img_0001.jpg", kelvinGif};
    for (const char *kind : {"template", "earlier build"}) {
        auto row = [&](const char *name) { return &QTest::newRow(qPrintable(QStringLiteral("%1 (%2)").arg(QLatin1String(name), QLatin1String(kind)))); };
        *row("extract img_0001.jpg: the first record of either spelling")
            << kind << "extract" << "img_0001.jpg" << 1 << QByteArray("one") << all;
        *row("extract the small a-umlaut spelling: letters beyond ASCII folded")
            << kind << "extract" << "ärger.png" << 1 << QByteArray("anger") << all;
        *row("extract K.GIF: the Kelvin sign is a k") << kind << "extract" << "K.GIF" << 1 << QByteArray("kelvin") << all;
        *row("extract DOG.JPEG: no such title") << kind << "extract" << "DOG.JPEG" << 0 << QByteArray() << all;
        *row("extract img_0001: a part of a title is no title") << kind << "extract" << "img_0001" << 0 << QByteArray() << all;
        *row("count img_0001.jpg") << kind << "count" << "img_0001.jpg" << 2 << QByteArray() << all;
        *row("count DOG.JPG") << kind << "count" << "DOG.JPG" << 1 << QByteArray() << all;
        *row("count k.gif") << kind << "count" << "k.gif" << 1 << QByteArray() << all;
        *row("count cat.jpg") << kind << "count" << "cat.jpg" << 0 << QByteArray() << all;
        *row("delete img_0001.jpg: the first record of either spelling")
            << kind << "delete" << "img_0001.jpg" << 1 << QByteArray()
            << QStringList{"dog.jpg", "ÄRGER.PNG", "Img_0001.jpg", kelvinGif};
        *row("delete a capital-umlaut spelling") << kind << "delete" << "Ärger.png" << 1 << QByteArray()
                                 << QStringList{"IMG_0001.JPG", "dog.jpg", "Img_0001.jpg", kelvinGif};
        *row("delete cat.jpg: no such title") << kind << "delete" << "cat.jpg" << 0 << QByteArray() << all;
        *row("rename img_0001.jpg: the first record of either spelling")
            << kind << "rename" << "img_0001.jpg" << 1 << QByteArray()
            << QStringList{"first.jpg", "dog.jpg", "ÄRGER.PNG", "Img_0001.jpg", kelvinGif};
        *row("rename Dog.Jpg") << kind << "rename" << "Dog.Jpg" << 1 << QByteArray()
                               << QStringList{"IMG_0001.JPG", "first.jpg", "ÄRGER.PNG", "Img_0001.jpg", kelvinGif};
    }
}

// Runs one operation on a fresh catalog of five records, then checks its answer, the output file
// and the titles that remain. The titles show which record was touched: deleting "img_0001.jpg"
// must take record 1 and keep "Img_0001.jpg", record 4, though both match.
void tst_Caseless::titleLookups()
{
    QFETCH(QString, kind);
    QFETCH(QString, operation);
    QFETCH(QString, title);
    QFETCH(int, answer);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, titles);
    const QString catalog = makeCatalog(kind);
    // The bytes differ from record to record so that an extracted file tells where it came from:
    // "one" means that record 1 was found, "four" that the later spelling was taken instead.
    AddRecord(catalog, QStringLiteral("IMG_0001.JPG"), QStringLiteral("a"), "one");
    AddRecord(catalog, QStringLiteral("dog.jpg"), QStringLiteral("a"), "dog");
    AddRecord(catalog, QStringLiteral("ÄRGER.PNG"), QStringLiteral("a"), "anger");
    AddRecord(catalog, QStringLiteral("Img_0001.jpg"), QStringLiteral("a"), "four");
    AddRecord(catalog, kKelvin + QStringLiteral(".gif"), QStringLiteral("a"), "kelvin");
    // The folder is new for this row, so a file found under this name later was written by the
    // operation.
    const QString out = m_dir->filePath(QStringLiteral("out.bin"));
    if (operation == QLatin1String("extract")) {
        const ExtractResult result = ExtractPicture(catalog, title, out, out);
        QCOMPARE(int(result.ok()), answer);
        // Answer 0 has to come with NotFound; an extraction that failed for some other reason does
        // not pass for a missing title.
        QCOMPARE(result.status, answer ? ExtractResult::Written : ExtractResult::NotFound);
    } else if (operation == QLatin1String("count")) {
        QCOMPARE(CountRecordsTitled(catalog, title), answer);
    } else if (operation == QLatin1String("delete")) {
        QCOMPARE(int(DeleteRecord(catalog, title)), answer);
    } else {
        // Takes any operation not named above, so a misspelt word in a data row would run as a
        // rename. The new title is the same in all rename rows, and its place in the expected list
        // shows which record got it.
        QCOMPARE(int(RenameRecord(catalog, title, QStringLiteral("first.jpg"))), answer);
    }
    // Checked after all four operations: a count, a delete, a rename or an extraction that found
    // nothing must leave no output file.
    QCOMPARE(QFileInfo::exists(out), !written.isEmpty());
    if (!written.isEmpty())
        QCOMPARE(ReadFile(out), written);
    // Compared letter by letter and in order, so a look-up that ignores case must still leave the
    // stored spellings as they were.
    QCOMPARE(CatalogTitles(catalog), titles);
}

// Creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_Caseless)
#include "tst_caseless.moc"
