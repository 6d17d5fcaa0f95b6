// The Jet reader: catalogs of the Windows program (Jet 3 and Jet 4 .mdb
// files) read record by record. The Jet files are written here by
// JetFileWriter and checked with mdbtools' mdb-export before a test trusts
// them; that proves the writer only, so every expected value is the bytes or
// the literal the test wrote.

#include "JetFileWriter.h"
#include "TestSupport.h"

#include "app/AppError.h"
#include "catalog/jet/JetCatalogReader.h"
#include "catalog/jet/JetDatabase.h"
#include "catalog/jet/JetHeader.h"
#include "catalog/jet/JetTableScan.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Record = JetFileWriter::Record;
using Fate = JetFileWriter::Fate;
using Kind = AccessOleObject::Kind;
using State = JetLongBinary::State;

// Qt's metatype macro has to stand outside any namespace and ahead of the first addColumn or
// QFETCH that names the type, because the test tables carry their cells as QVariants.
Q_DECLARE_METATYPE(JetLongBinary::State)
Q_DECLARE_METATYPE(AccessOleObject::Kind)
Q_DECLARE_METATYPE(JetFileWriter::Version)

namespace {

// Fills in plausible values for the fields a test does not care about, so a test sets only what it
// checks. An id of std::nullopt stores a NULL key. A bin of std::nullopt stores a NULL picture,
// but the size field is then 0 and not NULL.
Record rec(std::optional<qint32> id, const QString &title, std::optional<QByteArray> bin, Fate fate = Fate::Live)
{
    Record r;
    r.id = id;
    r.title = title;
    r.crc = QStringLiteral("1A2B3C");
    // The size has to be taken before bin is moved into the record below; afterwards the optional
    // would still be set, but its contents could no longer be relied on.
    r.size = bin ? qint32(bin->size()) : 0;
    r.width = 32;
    r.height = 24;
    r.type = QStringLiteral("jpg");
    r.category = QStringLiteral("Old");
    r.binData = std::move(bin);
    r.fate = fate;
    return r;
}

// The tests call this again with the same length and seed to get the expected bytes instead of
// keeping them, so the result must depend on those two arguments alone.
QByteArray pattern(qsizetype n, int seed)
{
    return JetFileWriter::pattern(n, seed);
}

// Encodes a 5 by 3 picture in memory. The QBuffer writes straight into bytes, so the encoded file
// is there as soon as save returns.
QByteArray imageFile(const char *format, QColor colour)
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Drains the reader from the first record to the last. It catches nothing, so an AppError from the
// constructor or from next reaches the calling test and fails it.
std::vector<JetRecord> readAll(const QString &path, const QByteArray &jet3Charset = "WINDOWS-1252")
{
    JetCatalogReader::Options options;
    options.jet3Charset = jet3Charset;
    JetCatalogReader reader(path, options);
    std::vector<JetRecord> out;
    // One record is reused for the whole file and copied out after each call. A field that next
    // failed to reset would therefore carry over from the record before, which storedFields would
    // show with its second record of NULLs.
    JetRecord r;
    while (reader.next(r))
        out.push_back(r);
    return out;
}

// Comparing the titles as one list checks the number of records and their order together, and so
// makes it safe to index the records afterwards.
QStringList titles(const std::vector<JetRecord> &records)
{
    QStringList out;
    for (const JetRecord &r : records)
        out << r.title;
    return out;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot with the
// suffix _data first to build the table for the slot of the same name. A test without such a table
// runs once.
class tst_JetReader : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and removed with its contents when the test object goes. Files stay
    // until then, so two files needed at the same time must have different names.
    QTemporaryDir m_dir;

    // Writes the file, checked with mdb-export (JetFileWriter::writeChecked);
    // empty, with the reason as a warning, when it cannot be trusted.
    QString writeChecked(const QString &name, const std::vector<Record> &records,
                         const JetFileWriter::Options &options = {})
    {
        const QString path = m_dir.filePath(name);
        QString error;
        if (!JetFileWriter::writeChecked(path, records, options, &error)) {
            qWarning("writing %s: %s", qPrintable(name), qPrintable(error));
            // QVERIFY expands to a plain return and cannot be used in a function that returns a
            // QString. The empty path carries the failure out instead, and the tests check for it
            // before they read.
            return {};
        }
        return path;
    }

private slots:
    void initTestCase()
    {
        // When initTestCase fails, Qt Test runs none of the test functions, so the others need not
        // check the directory again.
        QVERIFY(m_dir.isValid());
    }

    // A record's Long Binary as written: inside the row, in one long-value
    // page, in a chain of pages; NULL apart from empty; OLE wrappers taken
    // off where they hold a picture and kept where they do not.
    void binData_data()
    {
        // Each row must stream its cells in the order and with the exact types of these columns;
        // QFETCH later finds them by name.
        QTest::addColumn<JetFileWriter::Version>("version");
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<State>("state");
        // The length of the value as stored, wrapper included. For a wrapped picture it is
        // therefore larger than the expected bytes.
        QTest::addColumn<qint64>("statedLength");
        QTest::addColumn<Kind>("wrapper");
        QTest::addColumn<QString>("wrapperClass");

        const QByteArray jpeg = imageFile("JPEG", Qt::red);
        const QByteArray bmp = imageFile("BMP", Qt::blue);
        const QByteArray five = pattern(5 * 1024 * 1024, 5);
        // A file whose pages no longer all fit one usage map page's bits
        // (Jet 3: not even the table's own ones).
        const QByteArray large = pattern(34 * 1024 * 1024, 6);
        const QByteArray paint = JetFileWriter::paintObject(bmp);
        const QByteArray package = JetFileWriter::packageObject(QStringLiteral("photo.jpg"), jpeg);
        // The 300 bytes inside are no picture the reader knows how to take out, so the row below
        // expects the whole object back, wrapper and all.
        const QByteArray sheet = JetFileWriter::otherObject(pattern(300, 7));
        // A wrapper around nothing: the stored value has a length, while the picture taken out of
        // it has none.
        const QByteArray emptyPackage = JetFileWriter::packageObject(QStringLiteral("empty.jpg"), QByteArray());
        for (const auto version : {JetFileWriter::Version::Jet3, JetFileWriter::Version::Jet4}) {
            const char *v = version == JetFileWriter::Version::Jet3 ? "Jet 3" : "Jet 4";
            // Starts a row with the version already streamed, so the cells that follow begin with
            // stored. newRow copies the tag, so the temporary string behind qPrintable need only
            // last for this statement.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(v, name))) << version;
            };
            // The optional is set and holds an empty array, so this is a value of length 0. It
            // must read as Whole; the NULL row differs from it in the state alone.
            row("0 bytes, in the row") << std::optional(QByteArray()) << QByteArray() << State::Whole << qint64(0)
                                        << Kind::NotWrapped << QString();
            row("1 byte, in the row") << std::optional(QByteArray("\x7f", 1)) << QByteArray("\x7f", 1)
                                       << State::Whole << qint64(1) << Kind::NotWrapped << QString();
            // A Jet 4 page has 4,096 bytes and takes the value in one piece. A Jet 3 page has
            // 2,048, so the same value has to be split.
            row("4,000 bytes, one long-value page (Jet 3: two)")
                << std::optional(pattern(4000, 4)) << pattern(4000, 4) << State::Whole << qint64(4000)
                << Kind::NotWrapped << QString();
            row("5 MB, a chain of pages") << std::optional(five) << five << State::Whole << qint64(five.size())
                                           << Kind::NotWrapped << QString();
            // With Jet 3's pages of 2,048 bytes the value alone needs more than 34 * 1024 * 1024 /
            // 2048 = 17,408 pages, while a whole page has only 2048 * 8 = 16,384 bits to mark them
            // with.
            row("34 MB, a chain of pages in a large file")
                << std::optional(large) << large << State::Whole << qint64(large.size()) << Kind::NotWrapped << QString();
            row("NULL") << std::optional<QByteArray>() << QByteArray() << State::Null << qint64(0)
                         << Kind::NotWrapped << QString();
            // The expected bytes are the bitmap alone, while the stated length still counts the
            // wrapper around it.
            row("Paint bitmap in an OLE wrapper") << std::optional(paint) << bmp << State::Whole
                                                   << qint64(paint.size()) << Kind::PaintBitmap << QStringLiteral("PBrush");
            row("package holding a JPEG file") << std::optional(package) << jpeg << State::Whole
                                                << qint64(package.size()) << Kind::Package << QStringLiteral("Package");
            row("package holding an empty file") << std::optional(emptyPackage) << QByteArray() << State::Whole
                                                 << qint64(emptyPackage.size()) << Kind::Package << QStringLiteral("Package");
            row("other OLE object kept as it is") << std::optional(sheet) << sheet << State::Whole
                                                   << qint64(sheet.size()) << Kind::Other << QStringLiteral("Excel.Sheet.8");
        }
    }
    void binData()
    {
        QFETCH(JetFileWriter::Version, version);
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(QByteArray, expected);
        QFETCH(State, state);
        QFETCH(qint64, statedLength);
        QFETCH(Kind, wrapper);
        QFETCH(QString, wrapperClass);

        // The neighbours have other lengths and seeds than the case between them, so a reader that
        // picks up another row's value, or loses its place after an odd one, is noticed.
        const QByteArray before = pattern(600, 1);
        const QByteArray after = pattern(300, 2);
        JetFileWriter::Options options;
        options.version = version;
        // The tag holds the version and the case, which keeps the file names apart. Blanks and
        // colons are replaced, as a colon is not allowed in a Windows file name: "Jet 3: NULL"
        // becomes bin-Jet_3__NULL.mdb.
        const QString path = writeChecked(QStringLiteral("bin-%1.mdb").arg(QTest::currentDataTag()).replace(' ', '_').replace(':', '_'),
                                          {rec(1, "before.jpg", before), rec(2, "case.jpg", stored),
                                           rec(3, "after.jpg", after)}, options);
        QVERIFY(!path.isEmpty());
        const std::vector<JetRecord> records = readAll(path);
        // Has to come before the indexing below, since it proves that there are three records.
        QCOMPARE(titles(records), QStringList({"before.jpg", "case.jpg", "after.jpg"}));
        const JetRecord &r = records[1];
        QCOMPARE(r.binDataState, state);
        QCOMPARE(r.statedLength, statedLength);
        // For a value read in full the two lengths agree, and both are 0 for NULL. Both count the
        // stored value and not the picture taken out of a wrapper.
        QCOMPARE(r.storedLength, statedLength);
        // The sizes are compared on their own first because a failure then prints both numbers;
        // the QVERIFY after it can only say that the bytes differ.
        QCOMPARE(r.bytes.size(), expected.size());
        QVERIFY(r.bytes == expected);
        QCOMPARE(r.wrapper, wrapper);
        QCOMPARE(r.wrapperClass, wrapperClass);
        QVERIFY(records[0].bytes == before);
        QVERIFY(records[2].bytes == after);
    }

    // The stored fields come back as written, a wrong checksum text
    // included (the reader compares nothing), text with accents and the
    // euro sign in UTF-8.
    void storedFields()
    {
        Record r = rec(7, QString::fromUtf8("Été à Ærøskøbing – 5 €.jpg"), pattern(100, 3));
        r.crc = QStringLiteral("DEADBEEF");
        // Disagrees with the 100 bytes of the picture on purpose: the reader has to hand back the
        // field and not the length it could work out.
        r.size = 123;
        r.width = 640;
        // 480.5 has an exact binary form as a float, so the value can be compared for equality
        // after it is widened to double.
        r.height = 480.5f;
        r.type = QStringLiteral("jpeg");
        r.category = QString::fromUtf8("Ägäis €");
        // Starts from a filled record and clears every field but the key and the picture, so these
        // fields are written as NULL.
        Record empty = rec(8, QString(), pattern(10, 4));
        empty.title.reset();
        empty.crc.reset();
        empty.size.reset();
        empty.width.reset();
        empty.height.reset();
        empty.type.reset();
        empty.category.reset();
        const QString path = writeChecked(QStringLiteral("fields.mdb"), {r, empty});
        QVERIFY(!path.isEmpty());
        const std::vector<JetRecord> records = readAll(path);
        QCOMPARE(records.size(), size_t(2));
        QCOMPARE(records[0].key, std::optional<qint64>(7));
        QCOMPARE(records[0].title, QString::fromUtf8("Été à Ærøskøbing – 5 €.jpg"));
        QCOMPARE(records[0].crc, QStringLiteral("DEADBEEF"));
        QCOMPARE(records[0].size, std::optional<qint64>(123));
        QCOMPARE(records[0].width, std::optional<double>(640));
        QCOMPARE(records[0].height, std::optional<double>(480.5));
        QCOMPARE(records[0].type, QStringLiteral("jpeg"));
        QCOMPARE(records[0].category, QString::fromUtf8("Ägäis €"));
        QCOMPARE(records[1].key, std::optional<qint64>(8));
        // A NULL text comes back as an empty QString, whereas a NULL number comes back as an empty
        // optional. NULL and empty text therefore cannot be told apart here.
        QCOMPARE(records[1].title, QString());
        QCOMPARE(records[1].size, std::optional<qint64>());
        QCOMPARE(records[1].width, std::optional<double>());
        QCOMPARE(records[1].category, QString());
    }

    // Deleted rows stay deleted and relocated rows are read, in their home
    // row's place, whatever the order the records come in.
    void deletedAndRelocatedRows_data()
    {
        QTest::addColumn<JetFileWriter::Version>("version");
        // Without the key column the reader has only the position of the rows to go by. The
        // records are written in the order of their ids, so one expected list serves both cases.
        QTest::addColumn<bool>("withKey");
        QTest::newRow("Jet 4, ordered by the AutoNumber") << JetFileWriter::Version::Jet4 << true;
        QTest::newRow("Jet 4, no key column: the file's row order") << JetFileWriter::Version::Jet4 << false;
        QTest::newRow("Jet 3, ordered by the AutoNumber") << JetFileWriter::Version::Jet3 << true;
        QTest::newRow("Jet 3, no key column: the file's row order") << JetFileWriter::Version::Jet3 << false;
    }
    void deletedAndRelocatedRows()
    {
        QFETCH(JetFileWriter::Version, version);
        QFETCH(bool, withKey);
        JetFileWriter::Options options;
        options.version = version;
        options.withIdColumn = withKey;
        // Of the six records, 2 and 5 are deleted, which leaves 1, 3, 4 and 6. Record 3 is stored
        // elsewhere but must still come second, ahead of record 4.
        const std::vector<Record> written = {
            rec(1, "kept-1.jpg", pattern(500, 11)), rec(2, "deleted-2.jpg", pattern(500, 12), Fate::Deleted),
            rec(3, "moved-3.jpg", pattern(5000, 13), Fate::Relocated), rec(4, "kept-4.jpg", pattern(40, 14)),
            rec(5, "deleted-5.jpg", pattern(4000, 15), Fate::Deleted), rec(6, "kept-6.jpg", pattern(1, 16))};
        const QString path = writeChecked(QStringLiteral("rows-%1-%2.mdb").arg(int(version)).arg(withKey), written, options);
        QVERIFY(!path.isEmpty());
        const std::vector<JetRecord> records = readAll(path);
        QCOMPARE(titles(records), QStringList({"kept-1.jpg", "moved-3.jpg", "kept-4.jpg", "kept-6.jpg"}));
        // Index 1 is the relocated record, whose 5,000 bytes do not fit one Jet 4 page, so both
        // the moved row and its chained value are followed. Index 3 is the record after the second
        // deleted one.
        QVERIFY(records[1].bytes == pattern(5000, 13));
        QVERIFY(records[3].bytes == pattern(1, 16));
    }

    // A chain of long-value pages that ends early (the file is cut within
    // it) or that comes back on itself reads as Short, with the length its
    // header states, never as a smaller picture taken for whole.
    void brokenPageChain_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::newRow("file cut within the chain") << false;
        QTest::newRow("chain pointing back to itself") << true;
    }
    void brokenPageChain()
    {
        QFETCH(bool, loop);
        // 5 MB takes at least 1,280 pages of 4,096 bytes, so the chain is long enough to be cut a
        // hundred pages from its start.
        const QByteArray big = pattern(5 * 1024 * 1024, 21);
        const QString path = writeChecked(QStringLiteral("chain-%1.mdb").arg(loop),
                                          {rec(1, "first.jpg", pattern(200, 20)), rec(2, "big.jpg", big)});
        QVERIFY(!path.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The chain's first page: the long-value page whose bytes begin the value.
        int first = -1;
        // Walks the file in the 4,096-byte pages of Jet 4, the version written by default, and
        // stops at the first match.
        for (int page = 4; page < bytes.size() / 4096 && first < 0; ++page) {
            const char *p = bytes.constData() + page * 4096;
            // Bytes 14 and 15 hold the offset of the page's first row, low byte first. The mask
            // keeps the low 13 bits, as the upper ones are flags.
            const int at = (quint8(p[14]) | (quint8(p[15]) << 8)) & 0x1fff;
            // The row begins with the 4-byte pointer to the next page and the value's own bytes
            // follow it, hence at + 4. The bound is tested before the comparison so that a wild
            // offset is not read past the page.
            if (QByteArray(p + 4, 4) == "LVAL" && at + 4 + 64 <= 4096 && QByteArray(p + at + 4, 64) == big.left(64))
                first = page;
        }
        QVERIFY(first > 0);
        if (loop) {
            const int at = (quint8(bytes[first * 4096 + 14]) | (quint8(bytes[first * 4096 + 15]) << 8)) & 0x1fff;
            // A row pointer is the page number shifted left by 8 with the row number in the low
            // byte. Row 0 of this same page is the row being patched, so the chain never gets
            // further.
            const quint32 self = quint32(first) << 8;
            // The pointer is stored low byte first: page 0x0123 gives 0x00012300, written as 00 23
            // 01 00.
            for (int i = 0; i < 4; ++i)
                bytes[first * 4096 + at + i] = char((self >> (8 * i)) & 0xff);
        } else {
            // Drops the page numbered first, the 100 pages before it and whatever follows. The
            // table's row must lie below the cut, because both titles are still expected.
            bytes.truncate((first - 100) * 4096);   // the chain is written from its end: its end stays
        }
        // readAll left the position at the old end of the file. Without the seek, the write would
        // start there and leave a gap of zeros in front.
        QVERIFY(f.resize(0));
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
        // Closing flushes the buffered bytes, so the reader opens the patched file and not a
        // partly written one.
        f.close();
        const std::vector<JetRecord> records = readAll(path);
        QCOMPARE(titles(records), QStringList({"first.jpg", "big.jpg"}));
        QVERIFY(records[0].bytes == pattern(200, 20));
        QCOMPARE(records[1].binDataState, State::Short);
        QCOMPARE(records[1].statedLength, qint64(big.size()));
        // The exact length is left open, since it depends on where the chain breaks; it only has
        // to be less than stated and to agree with the bytes handed out.
        QVERIFY(records[1].storedLength < big.size());
        QCOMPARE(records[1].storedLength, qint64(records[1].bytes.size()));
    }

    // A Jet 3 file's text is in the code page the caller names, Windows-1252
    // unless it names another; a Jet 4 file's is Unicode whatever is named.
    void codePages_data()
    {
        QTest::addColumn<JetFileWriter::Version>("version");
        // The code page given to the writer, while chosen is the one given to the reader. An empty
        // cell in either column leaves that side at its default.
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        const QString western = QString::fromUtf8("Café Ærø – 5 €.bmp");
        const QString cyrillic = QString::fromUtf8("Пейзаж.jpg");
        QTest::newRow("Jet 3, Windows-1252 by default") << JetFileWriter::Version::Jet3 << QByteArray("WINDOWS-1252")
                                                        << QByteArray() << western << western;
        QTest::newRow("Jet 3, Windows-1251 chosen") << JetFileWriter::Version::Jet3 << QByteArray("WINDOWS-1251")
                                                    << QByteArray("WINDOWS-1251") << cyrillic << cyrillic;
        // The same bytes mean other letters in the other code page: П is stored as 0xCF, which
        // Windows-1252 shows as Ï, and е as 0xE5, which it shows as å. The ASCII ending is the
        // same in both.
        QTest::newRow("Jet 3, Windows-1251 read as the default")
            << JetFileWriter::Version::Jet3 << QByteArray("WINDOWS-1251") << QByteArray() << cyrillic
            << QString::fromUtf8("Ïåéçàæ.jpg");
        QTest::newRow("Jet 4, Unicode whatever is chosen") << JetFileWriter::Version::Jet4 << QByteArray()
                                                           << QByteArray("WINDOWS-1251") << western << western;
    }
    void codePages()
    {
        QFETCH(JetFileWriter::Version, version);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, chosen);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        JetFileWriter::Options options;
        options.version = version;
        if (!written.isEmpty())
            options.codePage = written;
        Record r = rec(1, title, pattern(20, 1));
        // Puts the text in a second column as well, so the conversion is checked for more than the
        // title.
        r.category = title;
        const QString path = writeChecked(QStringLiteral("codepage-%1.mdb").arg(QTest::currentDataTag()).replace(' ', '_').replace(',', '_'),
                                          {r}, options);
        QVERIFY(!path.isEmpty());
        // Passing the empty array on would replace the default charset by an empty name, so the
        // default argument is used instead.
        const std::vector<JetRecord> records = chosen.isEmpty() ? readAll(path) : readAll(path, chosen);
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records[0].title, expected);
        QCOMPARE(records[0].category, expected);
    }

    // Records come in the order of the AutoNumber where the table has one,
    // else in the order of the rows in the file; fields are found by name
    // wherever the table definition puts them.
    void recordOrderAndColumns_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QStringList>("columnOrder");
        QTest::addColumn<QStringList>("expected");
        // An empty list leaves the columns in the writer's own order.
        const QStringList usual;
        const QStringList shuffled = {"BinData", "category", "height", "ID", "type", "title", "width", "size", "crc"};
        QTest::newRow("AutoNumber") << true << usual << QStringList({"a.jpg", "b.jpg", "c.jpg"});
        // The rows are written c, a, b with the keys 30, 10 and 20, so the order by key and the
        // order in the file cannot be mistaken for each other.
        QTest::newRow("no key column") << false << usual << QStringList({"c.jpg", "a.jpg", "b.jpg"});
        QTest::newRow("AutoNumber, fields in another order") << true << shuffled
                                                             << QStringList({"a.jpg", "b.jpg", "c.jpg"});
        // Written as null-1, c, null-2, a, null-3, b. The keys 10, 20 and 30 sort first, and the
        // three NULL ones follow in the order they had in the file.
        QTest::newRow("AutoNumber, NULL keys last in the file's order")
            << true << usual << QStringList({"a.jpg", "b.jpg", "c.jpg", "null-1.jpg", "null-2.jpg", "null-3.jpg"});
    }
    void recordOrderAndColumns()
    {
        QFETCH(bool, withKey);
        QFETCH(QStringList, columnOrder);
        QFETCH(QStringList, expected);
        JetFileWriter::Options options;
        options.withIdColumn = withKey;
        options.columnOrder = columnOrder;
        // Record c gets a width and a category of its own, so a field read from the wrong column
        // shows up when the columns are shuffled.
        Record c = rec(30, "c.jpg", pattern(70, 30));
        c.width = 1024;
        c.category = QStringLiteral("Cats");
        std::vector<Record> written = {c, rec(10, "a.jpg", pattern(50, 10)), rec(20, "b.jpg", pattern(60, 20))};
        // The table has no column for this case, so the expected titles tell which set of records
        // to write.
        if (expected.contains("null-1.jpg"))
            written = {rec(std::nullopt, "null-1.jpg", pattern(5, 1)), c, rec(std::nullopt, "null-2.jpg", pattern(5, 2)),
                       rec(10, "a.jpg", pattern(50, 10)), rec(std::nullopt, "null-3.jpg", pattern(5, 3)),
                       rec(20, "b.jpg", pattern(60, 20))};
        const QString path = writeChecked(QStringLiteral("order-%1.mdb").arg(QTest::currentDataTag()).replace(' ', '_').replace(',', '_'),
                                          written, options);
        QVERIFY(!path.isEmpty());
        const std::vector<JetRecord> records = readAll(path);
        QCOMPARE(titles(records), expected);
        // The position of c depends on the row of the table: 2 when sorted by key, 0 in the file's
        // order. The comparison above has made sure the index is valid.
        const JetRecord &cRead = records[size_t(expected.indexOf("c.jpg"))];
        QVERIFY(cRead.bytes == pattern(70, 30));
        QCOMPARE(cRead.width, std::optional<double>(1024));
        QCOMPARE(cRead.category, QStringLiteral("Cats"));
        QCOMPARE(cRead.size, std::optional<qint64>(70));
        QCOMPARE(cRead.crc, QStringLiteral("1A2B3C"));
    }

    // A catalog of 1,000 records reads whole, and the file is left as it was.
    void thousandRecords()
    {
        std::vector<Record> written;
        // The lengths run from 50 to 50 + 8 * 700 = 5,650 and start again at every ninth record,
        // so values that fit a 4,096-byte page alternate with values that do not.
        for (int i = 0; i < 1000; ++i)
            written.push_back(rec(i + 1, QStringLiteral("picture %1.jpg").arg(i), pattern(50 + (i % 9) * 700, i)));
        const QString path = writeChecked(QStringLiteral("thousand.mdb"), written);
        QVERIFY(!path.isEmpty());
        // The inner block ends the reader's life before the second seal is taken, so a change made
        // while it closes would count too.
        const FileSeal before = SealOf(path);
        {
            JetCatalogReader reader(path);
            // Asked before the first call to next, so the count must not depend on records already
            // read.
            QCOMPARE(reader.recordCount(), qsizetype(1000));
            QCOMPARE(reader.version(), JetHeader::Version::Jet4);
            JetRecord r;
            int n = 0;
            while (reader.next(r)) {
                QCOMPARE(r.title, QStringLiteral("picture %1.jpg").arg(n));
                QVERIFY(r.bytes == pattern(50 + (n % 9) * 700, n));
                ++n;
            }
            // Catches a reader that stops early, which the checks inside the loop would let pass.
            QCOMPARE(n, 1000);
        }
        QVERIFY(SealOf(path) == before);
    }

    // A file is named as a Jet 3 or Jet 4 database by its header alone.
    void headerVersion_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<JetHeader::Version>("version");
        QTest::addColumn<bool>("encrypted");
        const QString written = writeChecked(QStringLiteral("header.mdb"), {rec(1, "a.jpg", pattern(5, 1))});
        QTest::newRow("Jet 4 written here") << written << JetHeader::Version::Jet4 << false;
        JetFileWriter::Options keyed;
        keyed.databaseKey = 0x12345678;
        const QString encrypted = m_dir.filePath(QStringLiteral("encrypted-header.mdb"));
        QString error;
        // Calls the writer directly, so this file does not go through the mdb-export check that
        // writeChecked makes.
        QVERIFY2(JetFileWriter::write(encrypted, {rec(1, "a.jpg", pattern(5, 1))}, keyed, &error), qPrintable(error));
        QTest::newRow("encrypted") << encrypted << JetHeader::Version::Jet4 << true;
        const QString corpus = CorpusPath(QStringLiteral("mdb"));
        // The corpus is optional here: without it these three rows are left out and the rest of
        // the table still runs.
        if (!corpus.isEmpty()) {
            QTest::newRow("corpus Access 97") << corpus + "/test2V1997.mdb" << JetHeader::Version::Jet3 << false;
            QTest::newRow("corpus Access 2000") << corpus + "/test2V2000.mdb" << JetHeader::Version::Jet4 << false;
            QTest::newRow("corpus Access 2003") << corpus + "/test2V2003.mdb" << JetHeader::Version::Jet4 << false;
        }
        const auto file = [&](const QString &name, const QByteArray &bytes) {
            const QString p = m_dir.filePath(name);
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            return p;
        };
        QFile source(written);
        // Also stops the table when writeChecked returned an empty path, as a file without a name
        // cannot be opened.
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray jet4 = source.readAll();
        QByteArray ace = jet4;
        // The text has 15 characters, and the length of 16 takes in its terminating zero.
        // Replacing 16 bytes by 16 keeps everything behind them in place.
        ace.replace(4, 16, QByteArray("Standard ACE DB", 16));
        ace[0x14] = 0x02;
        QTest::newRow("Access 2007 (ACE)") << file("ace.accdb", ace) << JetHeader::Version::NotJet << false;
        QTest::newRow("cut within the header") << file("short.mdb", jet4.left(100)) << JetHeader::Version::NotJet
                                               << false;
        QTest::newRow("empty file") << file("empty.mdb", QByteArray()) << JetHeader::Version::NotJet << false;
        QTest::newRow("text file") << file("text.mdb", QByteArray(5000, 'x')) << JetHeader::Version::NotJet << false;
        // A path that cannot be opened has to give NotJet as well, so a caller can ask for the
        // version without checking that the file exists.
        QTest::newRow("no such file") << m_dir.filePath("missing.mdb") << JetHeader::Version::NotJet << false;
    }
    void headerVersion()
    {
        QFETCH(QString, path);
        QFETCH(JetHeader::Version, version);
        QFETCH(bool, encrypted);
        const JetHeader header = JetHeader::read(path);
        QCOMPARE(header.version, version);
        QCOMPARE(JetHeader::versionOf(path), version);
        QCOMPARE(header.encrypted, encrypted);
        // 0x04e4 is 1252, the Windows-1252 code page. It has to be found in the encrypted file
        // too; a file that is not Jet has no code page to compare.
        if (version != JetHeader::Version::NotJet)
            QCOMPARE(header.codePage, quint16(0x04e4));
    }

    // Files that are no readable catalog are refused with a message that
    // says why; none crashes the reader.
    void refused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("number");
        // A part of the description and not the whole of it, so the wording around it may change.
        QTest::addColumn<QString>("message");

        std::vector<Record> many;
        // Enough records to spread over many pages, so that half of the file still holds the
        // table's definition but not all of its rows.
        for (int i = 0; i < 200; ++i)
            many.push_back(rec(i + 1, QStringLiteral("p%1.jpg").arg(i), pattern(300, i)));
        const QString whole = writeChecked(QStringLiteral("whole.mdb"), many);
        QVERIFY(!whole.isEmpty());
        QFile source(whole);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray jet4 = source.readAll();
        const auto file = [&](const QString &name, const QByteArray &bytes) {
            const QString p = m_dir.filePath(name);
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            return p;
        };
        // The definition survives the cut and still says 200, and the reader must notice that it
        // finds fewer instead of ending quietly.
        QTest::newRow("cut short") << file("cut.mdb", jet4.left(jet4.size() / 2)) << int(AppError::CatalogEngine)
                                   << QStringLiteral("holds 200 records by its definition, but");
        JetFileWriter::Options other;
        other.tableName = QStringLiteral("pictures");
        QTest::newRow("Jet database without images")
            << writeChecked(QStringLiteral("pictures.mdb"), {rec(1, "a.jpg", pattern(9, 9))}, other)
            << int(AppError::NotACatalog) << QStringLiteral("has no table images");
        JetFileWriter::Options noCrc;
        // Names the usual fields except crc, so the table has the right name but lacks one field.
        noCrc.columnOrder = QStringList({"ID", "title", "size", "width", "height", "type", "category", "BinData"});
        QTest::newRow("images without crc")
            << writeChecked(QStringLiteral("nocrc.mdb"), {rec(1, "a.jpg", pattern(9, 9))}, noCrc)
            << int(AppError::NotACatalog) << QStringLiteral("has no field crc");
        JetFileWriter::Options keyed;
        keyed.databaseKey = 0x12345678;
        const QString encrypted = m_dir.filePath(QStringLiteral("encrypted.mdb"));
        QString error;
        QVERIFY2(JetFileWriter::write(encrypted, {rec(1, "a.jpg", pattern(9, 9))}, keyed, &error), qPrintable(error));
        QTest::newRow("encrypted") << encrypted << int(AppError::NotACatalog) << QStringLiteral("is an encrypted Jet database");
        QByteArray jet3 = jet4;
        // Only the version byte changes. The pages keep their 4,096 bytes while Jet 3 has pages of
        // 2,048, so what the reader finds at the page boundaries no longer fits.
        jet3[0x14] = 0x00;
        QTest::newRow("damaged header: Jet 4 file said to be Jet 3")
            << file("saysjet3.mdb", jet3) << int(AppError::CatalogEngine) << QStringLiteral("is damaged");
        QByteArray garbled = jet4;
        // Overwrites page 3 from offset 3000 to its end, 3000 + 1096 = 4096. The replacement has
        // the same length, so the pages behind it do not shift.
        garbled.replace(3 * 4096 + 3000, 1096, pattern(1096, 99));
        QTest::newRow("table list overwritten") << file("garbled.mdb", garbled) << int(AppError::CatalogEngine)
                                                << QStringLiteral("is damaged");
        QByteArray noDefinition = jet4;
        noDefinition.replace(2 * 4096, 4096, pattern(4096, 98));
        QTest::newRow("system table's definition overwritten")
            << file("nodef.mdb", noDefinition) << int(AppError::CatalogEngine) << QStringLiteral("is damaged");
        JetFileWriter::Options unlisted;
        unlisted.listSystemTable = false;
        QTest::newRow("table list without its own system table")
            << writeChecked(QStringLiteral("unlisted.mdb"), {rec(1, "a.jpg", pattern(9, 9))}, unlisted)
            << int(AppError::CatalogEngine) << QStringLiteral("does not name its own system table");
        {
            // A moved row whose pointer names the page just past the file's end.
            QByteArray moved;
            const QString movedPath = writeChecked(QStringLiteral("moved.mdb"),
                                                   {rec(1, "a.jpg", pattern(9, 1)), rec(2, "b.jpg", pattern(9, 2), Fate::Relocated)});
            QFile f(movedPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            moved = f.readAll();
            // Pages are numbered from 0, so the page count is also the number of the first page
            // the file does not have.
            const int pages = int(moved.size() / 4096);
            bool patched = false;
            for (int page = 5; page < pages && !patched; ++page) {
                char *p = moved.data() + page * 4096;
                // Long-value pages carry the same type byte as data pages and are told apart by
                // the LVAL mark, so both have to be tested to find the table's own rows.
                if (p[0] != 0x01 || QByteArray(p + 4, 4) == "LVAL")
                    continue;
                const int rows = quint8(p[12]) | (quint8(p[13]) << 8);
                for (int r = 0; r < rows && !patched; ++r) {
                    // Each row has a 2-byte entry from byte 14 on. The bit 0x4000 marks a row that
                    // has moved; the low 13 bits give the offset of the 4-byte pointer left in its
                    // place.
                    const int word = quint8(p[14 + 2 * r]) | (quint8(p[15 + 2 * r]) << 8);
                    if (word & 0x4000) {
                        const quint32 past = quint32(pages) << 8;
                        for (int i = 0; i < 4; ++i)
                            p[(word & 0x1fff) + i] = char((past >> (8 * i)) & 0xff);
                        // Ends both loops, so a single pointer is changed.
                        patched = true;
                    }
                }
            }
            // Without this check, a file in which no moved row was found would go into the table
            // unpatched.
            QVERIFY(patched);
            QTest::newRow("moved row pointing past the end of the file")
                << file("movedpast.mdb", moved) << int(AppError::CatalogEngine) << QStringLiteral("Data page 5 of table images");
        }
        // Reuses a name from headerVersion_data. That is no conflict, because Qt Test finishes all
        // rows of one test before it builds the next table, and WriteOnly empties the old file.
        QTest::newRow("not a database") << file("text.mdb", QByteArray(9000, 'x')) << int(AppError::NotACatalog)
                                        << QStringLiteral("is not a Jet");
        QTest::newRow("header only") << file("headeronly.mdb", jet4.left(4096)) << int(AppError::CatalogEngine)
                                     << QStringLiteral("cut short");
        const QString corpus = CorpusPath(QStringLiteral("mdb"));
        if (!corpus.isEmpty())
            for (const char *name : {"test2V1997.mdb", "test2V2000.mdb", "test2V2003.mdb"})
                QTest::newRow(name) << corpus + '/' + name << int(AppError::NotACatalog)
                                    << QStringLiteral("has no table images");
    }
    void refused()
    {
        QFETCH(QString, path);
        QFETCH(int, number);
        QFETCH(QString, message);
        // A file that writeChecked could not vouch for arrives as an empty path. It has to fail
        // here, before the reader's complaint about the path is compared with the message.
        QVERIFY(!path.isEmpty());
        try {
            JetCatalogReader reader(path);
            JetRecord r;
            // The error may come from the constructor or only while the records are read, as with
            // a file cut short, so the reader is run to its end.
            while (reader.next(r)) {
            }
            QFAIL("the file was read");
        } catch (const AppError &e) {
            // The description is checked first because it is printed on failure and says more than
            // the number.
            QVERIFY2(e.description().contains(message), qPrintable(e.description()));
            QCOMPARE(e.number(), number);
        }
    }

    // The OLE value of the corpus's Jet 3 and Jet 4 files reads byte for
    // byte as the value the corpus keeps beside them.
    void corpusOleValue_data()
    {
        QTest::addColumn<QString>("path");
        const QString corpus = CorpusPath(QStringLiteral("mdb"));
        // A QSKIP in the data function skips the whole test, so a machine without the corpus does
        // not report a failure.
        if (corpus.isEmpty())
            QSKIP("the corpus has no Jet files");
        QTest::newRow("Access 97 (Jet 3)") << corpus + "/test2V1997.mdb";
        QTest::newRow("Access 2000 (Jet 4)") << corpus + "/test2V2000.mdb";
        QTest::newRow("Access 2003 (Jet 4)") << corpus + "/test2V2003.mdb";
    }
    void corpusOleValue()
    {
        QFETCH(QString, path);
        QFile expectedFile(CorpusPath(QStringLiteral("mdb/test2BinData.dat")));
        QVERIFY(expectedFile.open(QIODevice::ReadOnly));
        const QByteArray expected = expectedFile.readAll();
        const FileSeal before = SealOf(path);
        // Goes below JetCatalogReader, which would refuse these files because they have no table
        // images.
        JetDatabase db(path);
        QList<JetLongBinary> values;
        for (const QString &table : db.tableNames()) {
            JetTableScan scan(db, table);
            // The rows found by scanning must match the count in the table's definition, which
            // shows that no page of the table was passed over.
            QCOMPARE(qint64(scan.rows().size()), scan.definedRows());
            for (int c = 0; c < scan.columnNames().size(); ++c) {
                if (!scan.isLongBinary(c))
                    continue;
                for (qsizetype i = 0; i < qsizetype(scan.rows().size()); ++i) {
                    // longBinary takes only a column, so the row has to be loaded first.
                    scan.load(i);
                    const JetLongBinary v = scan.longBinary(c);
                    if (v.state != State::Null)
                        values << v;
                }
            }
        }
        // Exactly one value that is not NULL is expected across all the tables, so the same value
        // returned twice would fail as well.
        QCOMPARE(values.size(), 1);
        QCOMPARE(values[0].state, State::Whole);
        QCOMPARE(values[0].statedLength, qint64(expected.size()));
        QVERIFY(values[0].bytes == expected);
        // At this level the bytes still have their OLE wrapper, which is why they equal the stored
        // file and can be parsed for the class name here.
        QCOMPARE(AccessOleObject::parse(values[0].bytes).className, QStringLiteral("Word.Document.8"));
        QVERIFY(SealOf(path) == before);
    }
};

// Starts a QCoreApplication without a GUI, so the tests run without a display; QImage needs none
// to encode a picture.
QTEST_GUILESS_MAIN(tst_JetReader)
#include "tst_jetreader.moc"
