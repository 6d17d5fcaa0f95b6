/*
 * Runs the server catalog backend against a real PostgreSQL server and checks both what
 * CatalogEngine returns and what is then in the database. The usual path is a new database from
 * TestServer, records put in through CatalogEngine::write with generated bytes or files of the
 * corpus, and a reading through CatalogEngine::open. TestServer::run works beside the engine with
 * plain SQL: it plays another program, ends sessions, or counts rows without the engine's help.
 * Failures are compared by AppError number and often by their exact text, so a changed message or
 * a server that answers in another language fails here. The expected keys depend on the order of
 * the stores within a test, because a key once handed out does not come back.
 */
#include "app/AppError.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogEngine.h"
#include "catalog/CatalogWatch.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

// What is the server backend's own, against the tests' real server: how a
// picture is read and written there, what the server refuses, compaction
// and the watch. The operations every backend shares are tested on both
// elsewhere.
class tst_PgCatalog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests, in the order declared here. They use databases of
    // their own, so a slot can be run alone or moved without changing the keys another one
    // expects.
    void storesReadsAndEditsRealPictures();
    void keysAreNeverGivenTwice();
    void pictureReplacedWhileReadIsReadWhole();
    void fillThatThrowsLeavesNoRecord();
    void pictureReadInsideAWriteLeavesItsTransactionOpen();
    void connectionEndedDuringCopyLeavesNoRecord();
    void bytesTheServerRefusesAreReported();
    // Qt Test calls the slot ending in _data first and runs the slot of the same name once for
    // each row it adds; it is not a test itself.
    void unfitDatabasesAreRefused_data();
    void unfitDatabasesAreRefused();
    void passwordIsAskedForAndRemembered();
    void newerSchemaIsReadButNotWritten();
    void createRefusesDatabaseWithTables();
    void compactionReportsSizesAndSkippedVacuum();
    void watchTellsOfOtherProgramsOnly();
    void lostConnectionIsReportedAndTheNextCommandConnects();
    void serverThatNeverAnswersIsUnreachable();
    void commitWhoseAnswerIsLostIsNoSuccess();
};

namespace {

// A fill that hands out bytes piece by piece, as import does from a file.
std::function<void(char *, int)> filler(const QByteArray &bytes)
{
    // The position is shared because std::function copies the lambda it holds: copies must go on
    // from one offset, not each from its own. Calls for 1000 and then 500 bytes copy bytes 0 to
    // 999 and 1000 to 1499. One filler therefore serves one picture only, and the counts asked for
    // must not add up to more than the bytes it holds.
    auto offset = std::make_shared<qint64>(0);
    return [bytes, offset](char *buffer, int count) {
        std::memcpy(buffer, bytes.constData() + *offset, size_t(count));
        *offset += count;
    };
}

CatalogRecord fieldsFor(const QString &title, const QString &category, const QByteArray &bytes)
{
    // Only the size comes from the bytes; the checksum, measures and type are the same for all
    // pictures, whatever they hold. A search for this checksum thus finds every record made here.
    // The id is left unset, so addCopy needs it filled in by the caller.
    CatalogRecord fields;
    fields.title = title;
    fields.crc = QStringLiteral("1A2B3C4D");
    fields.size = bytes.size();
    fields.width = 640;
    fields.height = 480;
    fields.type = QStringLiteral("jpg");
    fields.category = category;
    return fields;
}

qint64 store(const QString &uri, const QString &title, const QString &category, const QByteArray &bytes)
{
    // The key is handed out of the lambda through this variable, and is returned only once the
    // write has ended, so the caller can open the catalog and find the record. An error from the
    // write passes through to the caller, which is why errorOf can wrap a call of store.
    qint64 id = -1;
    CatalogEngine::write(uri, [&](CatalogEngine &db) {
        id = db.addPicture(fieldsFor(title, category, bytes), bytes.size(), filler(bytes));
    });
    return id;
}

// The current record's picture read as callers read it, 32 KB at a time.
QByteArray readWhole(CatalogRecords &records)
{
    // The reader takes the record the cursor stands on and does not need the cursor moved. The
    // buffer must hold kPiece bytes, and only the n bytes just read are appended, as the last
    // piece is usually shorter: 300894 bytes at 32768 a piece make nine full pieces and one of
    // 5982.
    BinDataReader reader(records);
    QByteArray out;
    std::vector<char> piece(BinDataReader::kPiece);
    while (!reader.atEnd()) {
        const int n = reader.readNext(piece.data());
        out.append(piece.data(), n);
    }
    return out;
}

QStringList titles(CatalogRecords &records)
{
    QStringList out;
    // Starts over from the first record wherever the cursor stood, and leaves it past the last
    // one. A caller that wants a picture from the same records afterwards has to call first()
    // again.
    for (records.first(); !records.atEnd(); records.next())
        out << records.record().title;
    return out;
}

QString withUser(const QString &uri, const QString &user)
{
    // Replaces only the user, so the same database on the same server is reached under another
    // role.
    QUrl url(uri);
    url.setUserName(user);
    return url.toString();
}

QString databaseOf(const QString &uri)
{
    // The path of a URL begins with a slash, which is no part of the database name: "/catalog"
    // gives "catalog".
    return QUrl(uri).path().mid(1);
}

// The program's sessions on the database of uri (the server's own view).
QList<QStringList> sessions(const QString &uri)
{
    // Sorted by pid so that two results can be compared as lists: equal lists mean that the very
    // same sessions are still there. The name goes in as a parameter and needs no quoting.
    return TestServer::run(uri,
                           QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = $1 AND application_name = "
                                          "'velmoro' ORDER BY pid"),
                           {databaseOf(uri).toUtf8()});
}

int errorOf(const std::function<void()> &work, QString *description = nullptr)
{
    // Turns an AppError into its number and lets any other exception through. 0 means that no
    // AppError came, and the description is then left as it was, so a message variable used for
    // several calls must be read only after the number has been compared.
    try {
        work();
    } catch (const AppError &error) {
        if (description)
            *description = error.description();
        return error.number();
    }
    return 0;
}

} // namespace

// Takes three pictures through storing, searching, reading, retitling and deleting. The engine in
// db stays open from the first reading to the last, so the checks after the second write also show
// that an engine already open sees what was committed since.
void tst_PgCatalog::storesReadsAndEditsRealPictures()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("roundtrip"));
    const QByteArray fossa = ReadFile(CorpusPath(QStringLiteral("jpeg/lomiri-Fossa_by_Jasper_Roks.jpg")));
    const QByteArray kleiber = ReadFile(CorpusPath(QStringLiteral("jpeg/lomiri-Kleiber_by_Lukas_Baubkus.jpg")));
    // The sizes are compared first so that an exchanged corpus file shows up here and not as a
    // fault in reading. The byte counts further down rest on these two numbers.
    QCOMPARE(fossa.size(), 300894);
    QCOMPARE(kleiber.size(), 4379037);
    QCOMPARE(store(uri, QStringLiteral("Fossa.JPG"), QStringLiteral("Cats"), fossa), 1);
    QCOMPARE(store(uri, QStringLiteral("kleiber.jpg"), QStringLiteral("cats"), kleiber), 2);
    QCOMPARE(store(uri, QStringLiteral("Σίσυφος.jpg"), QStringLiteral("Ōsaka"), fossa), 3);

    auto db = CatalogEngine::open(uri);
    // Categories that differ only in case count as one, listed as "Cats", while record 2 keeps its
    // own spelling "cats". Key 9 was never given, so it has no category to report.
    QCOMPARE(db->categories(), (QStringList{QStringLiteral("Cats"), QStringLiteral("Ōsaka")}));
    QCOMPARE(db->categoryOf(2), std::optional<QString>(QStringLiteral("cats")));
    QCOMPARE(db->categoryOf(9), std::nullopt);

    auto all = db->listing(std::nullopt);
    QCOMPARE(all->count(), 3);
    // A new listing already stands on its first record; first() is not needed before record().
    const CatalogRecord first = all->record();
    QCOMPARE(first.id, 1);
    QCOMPARE(first.title, QStringLiteral("Fossa.JPG"));
    QCOMPARE(first.crc, QStringLiteral("1A2B3C4D"));
    QCOMPARE(first.size, std::optional<qint64>(300894));
    QCOMPARE(first.width, std::optional<float>(640));
    QCOMPARE(first.height, std::optional<float>(480));
    QCOMPARE(first.type, QStringLiteral("jpg"));
    QCOMPARE(readWhole(*all) == fossa, true);
    all->next();
    QCOMPARE(readWhole(*all) == kleiber, true);
    // keyAhead counts from the cursor, which stands on record 2 here: one ahead is key 3, two
    // ahead lies past the end and gives -1.
    QCOMPARE(all->keyAhead(1), 3);
    QCOMPARE(all->keyAhead(2), -1);

    auto cats = db->listing(QStringLiteral("CATS"));
    QCOMPARE(titles(*cats), (QStringList{QStringLiteral("Fossa.JPG"), QStringLiteral("kleiber.jpg")}));
    // Titles are matched without regard to case beyond ASCII too. The stored title has a final
    // sigma (ς), whose capital is the same Σ as that of σ, so lowering the searched title letter
    // by letter would give σ at that place and miss the record.
    auto greek = db->titled(QStringLiteral("ΣΊΣΥΦΟΣ.JPG"));
    QCOMPARE(titles(*greek), QStringList{QStringLiteral("Σίσυφος.jpg")});
    QCOMPARE(db->withChecksum(QStringLiteral("1A2B3C4D"))->count(), 3);
    QCOMPARE(db->byKey(2)->record().title, QStringLiteral("kleiber.jpg"));
    // Read from its start without its size asked first; once read to its
    // end, a reading from the middle is refused rather than taken from
    // another snapshot, and one from the start reads it again.
    auto direct = db->byKey(2);
    QByteArray start(16, '\0');
    direct->readPicture(0, start.data(), 16);
    QCOMPARE(start, kleiber.left(16));
    QVERIFY(readWhole(*direct) == kleiber);
    QCOMPARE(errorOf([&] { direct->readPicture(4096, start.data(), 16); }), int(AppError::CatalogEngine));
    direct->readPicture(0, start.data(), 16);
    QCOMPARE(start, kleiber.left(16));
    QCOMPARE(db->counts().records, 3);
    QCOMPARE(db->counts().pictures, 3);
    QCOMPARE(db->structureProblems(), QString());
    QCOMPARE(db->integrityProblems(), QStringList());

    bool retitled = false;
    bool deleted = false;
    // The three flags start at the opposite of what is expected, so a write that never ran its
    // work could not pass. The second delete of the same key must answer false instead of
    // throwing, which would undo the retitling as well.
    bool deletedAgain = true;
    CatalogEngine::write(uri, [&](CatalogEngine &w) {
        retitled = w.retitle(1, QStringLiteral("Renamed.jpg"));
        deleted = w.deleteRecord(2);
        deletedAgain = w.deleteRecord(2);
    });
    QVERIFY(retitled);
    QVERIFY(deleted);
    QVERIFY(!deletedAgain);
    auto after = db->listing(std::nullopt);
    QCOMPARE(titles(*after), (QStringList{QStringLiteral("Renamed.jpg"), QStringLiteral("Σίσυφος.jpg")}));
    // The search has to follow the new title and forget the old one, again without regard to case.
    QCOMPARE(db->titled(QStringLiteral("renamed.JPG"))->count(), 1);
    QCOMPARE(db->titled(QStringLiteral("fossa.jpg"))->count(), 0);
    QCOMPARE(db->counts().pictures, 2);

    // A picture the listing showed and another program deleted since reads
    // as missing.
    TestServer::run(uri, QStringLiteral("DELETE FROM images WHERE id = 3"));
    after->first();
    after->next();
    // The record's fields are still those the listing fetched, although the row is gone. Only
    // asking for the picture goes back to the server and finds nothing, so a caller must expect
    // NoCurrentRecord even with a valid record in hand.
    QCOMPARE(after->record().id, 3);
    QCOMPARE(errorOf([&] { (void)after->pictureSize(); }), int(AppError::NoCurrentRecord));

    // A bulk read sees the records in scope with their bytes.
    const CatalogEngine::BulkScope scope = db->bulkScope(QStringLiteral("cats"));
    // Only record 1 is left in this category after the deletion of record 2. The scope is taken
    // first, and its last key then bounds the batch.
    QCOMPARE(scope.total, 1);
    QCOMPARE(scope.lastKey, 1);
    auto batch = db->bulkBatch(QStringLiteral("cats"), 0, scope.lastKey, 10);
    QCOMPARE(batch->rows().size(), size_t(1));
    QCOMPARE(batch->rows()[0].title, QStringLiteral("Renamed.jpg"));
    // One row came where ten were allowed, so the batch is not full and a caller need not ask for
    // another.
    QCOMPARE(batch->full(), false);
    // The picture is opened by its key, 1, not by its place in rows(), which is 0. Opening tells
    // the size and has to come before readPicture, which names no key and takes buffer, count and
    // offset in that order, while the records' readPicture takes the offset first.
    QCOMPARE(batch->openPicture(1), 300894);
    QByteArray head(8, '\0');
    batch->readPicture(head.data(), 8, 0);
    QCOMPARE(head, fossa.left(8));
    batch->finish();
}

// Follows the keys through one catalog: 1 is stored and deleted, 2 comes next, a copy brings its
// own 40, and 41 and 42 follow. The gap from 3 to 39 is not filled.
void tst_PgCatalog::keysAreNeverGivenTwice()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("keys"));
    const QByteArray bytes = PatternBytes(5000);
    QCOMPARE(store(uri, QStringLiteral("a.jpg"), QString(), bytes), 1);
    // A check that fails inside such a lambda returns from the lambda, not from the test: the test
    // is marked as failed, but the write ends normally and the lines after it still run.
    CatalogEngine::write(uri, [&](CatalogEngine &db) { QVERIFY(db.deleteRecord(1)); });
    QCOMPARE(store(uri, QStringLiteral("b.jpg"), QString(), bytes), 2);

    // A copy keeps its key; new ones come above it; a key taken is refused.
    CatalogRecord copied = fieldsFor(QStringLiteral("copy.jpg"), QStringLiteral("x"), bytes);
    // addCopy stores under the key in the fields, where addPicture gives a new one. The next store
    // must then begin above 40, or it would one day run into the copied key.
    copied.id = 40;
    CatalogEngine::write(uri, [&](CatalogEngine &db) { db.addCopy(copied, bytes.size(), filler(bytes)); });
    QCOMPARE(store(uri, QStringLiteral("c.jpg"), QString(), bytes), 41);
    QString message;
    QCOMPARE(errorOf([&] {
                 CatalogEngine::write(uri, [&](CatalogEngine &db) { db.addCopy(copied, bytes.size(), filler(bytes)); });
             },
                     &message),
             int(AppError::TargetExists));
    QVERIFY2(message.contains(QLatin1String("holds a record with the key 40 already")), qPrintable(message));
    auto db = CatalogEngine::open(uri);
    auto copy = db->byKey(40);
    QCOMPARE(copy->record().title, QStringLiteral("copy.jpg"));
    QCOMPARE(readWhole(*copy) == bytes, true);
    // Records 2, 40 and 41; the refused second copy left nothing behind.
    QCOMPARE(db->counts().records, 3);

    // One longer than a bytea holds is refused before a byte is read.
    QString tooLong;
    QCOMPARE(errorOf([&] {
                 CatalogEngine::write(uri, [&](CatalogEngine &w) {
                     // The limit is 1023 times 1048576 bytes, one mebibyte below the 1 GB that
                     // PostgreSQL sets for a single field. The length passed in the next statement
                     // is one byte above it; that argument decides, not the size in the fields,
                     // which is 5000 here.
                     QCOMPARE(w.longestPicture(), 1072693248);
                     (void)w.addPicture(fieldsFor(QStringLiteral("huge.jpg"), QString(), bytes), 1072693249,
                                        [](char *, int) {
                                            // The fill throws an error of another number, so if it
                                            // were called at all, the comparison with TooLarge
                                            // would fail. That proves the refusal comes before any
                                            // byte is asked for.
                                            throw AppError(AppError::CatalogEngine, QStringLiteral("test"),
                                                           QStringLiteral("a byte was read"));
                                        });
                 });
             },
                     &tooLong),
             int(AppError::TooLarge));
    QCOMPARE(tooLong, QStringLiteral("The picture is 1072693249 bytes long; a record of a server catalog holds at most "
                                     "1072693248 bytes."));

    // A picture of no bytes is a record with an empty picture.
    QCOMPARE(store(uri, QStringLiteral("empty.jpg"), QString(), QByteArray()), 42);
    auto empty = db->byKey(42);
    QCOMPARE(empty->pictureSize(), 0);
    QCOMPARE(readWhole(*empty), QByteArray());
    // The record with no bytes counts as having a picture, which makes four with records 2, 40 and
    // 41.
    QCOMPARE(db->counts().pictures, 4);
}

// A picture is read in several pieces, and another program may replace it in between. The reading
// must stay with the state it began with: the new picture is only 1826239 bytes long, so later
// pieces taken from it would mix two files and run out before the 4379037 bytes announced.
void tst_PgCatalog::pictureReplacedWhileReadIsReadWhole()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("replaced"));
    const QByteArray before = ReadFile(CorpusPath(QStringLiteral("jpeg/lomiri-Kleiber_by_Lukas_Baubkus.jpg")));
    const QByteArray replacement = ReadFile(CorpusPath(QStringLiteral("jpeg/lomiri-picosdeeuropa_by_Aitzol_Berasategi.jpg")));
    QCOMPARE(store(uri, QStringLiteral("kleiber.jpg"), QString(), before), 1);

    auto db = CatalogEngine::open(uri);
    auto records = db->byKey(1);
    BinDataReader reader(*records);
    QCOMPARE(reader.size(), 4379037);
    QByteArray read;
    std::vector<char> piece(BinDataReader::kPiece);
    // One piece is taken before the replacement, so that the reading is truly under way when the
    // bytes change.
    read.append(piece.data(), reader.readNext(piece.data()));

    // Another desktop replaces the picture between two slices.
    TestServer::run(uri, QStringLiteral("UPDATE images_bin SET bytes = decode($1, 'hex') WHERE id = 1"),
                    {replacement.toHex()});
    while (!reader.atEnd())
        read.append(piece.data(), reader.readNext(piece.data()));
    QCOMPARE(read.size(), 4379037);
    QVERIFY(read == before);

    // The next reading is of the new picture, whole.
    auto again = db->byKey(1);
    // A new reading is not bound to the old state, so it finds the size and bytes of the
    // replacement.
    QCOMPARE(again->pictureSize(), 1826239);
    QVERIFY(readWhole(*again) == replacement);
}

void tst_PgCatalog::pictureReadInsideAWriteLeavesItsTransactionOpen()
{
    // Import's duplicate check reads stored pictures inside its write: a
    // long one (several slices) read there must not end the write's
    // transaction, or a record stored before it would stay when the write
    // rolls back.
    const QString uri = TestServer::freshCatalog(QStringLiteral("readinwrite"));
    const QByteArray stored = ReadFile(CorpusPath(QStringLiteral("jpeg/lomiri-Kleiber_by_Lukas_Baubkus.jpg")));
    QCOMPARE(store(uri, QStringLiteral("kleiber.jpg"), QString(), stored), 1);
    const QByteArray small = PatternBytes(1000);
    QString message;
    const int number = errorOf(
        [&] {
            CatalogEngine::write(uri, [&](CatalogEngine &db) {
                // The record gets key 2 and is not committed yet. It is what the rollback has to
                // remove at the end, so it must be stored before the long reading starts.
                QCOMPARE(db.addPicture(fieldsFor(QStringLiteral("new.jpg"), QString(), small), small.size(),
                                       filler(small)),
                         2);
                // Uses the engine of the running write, not a second one, so the reading shares
                // the connection and the transaction with the record just added.
                auto records = db.byKey(1);
                QCOMPARE(records->pictureSize(), 4379037);
                QVERIFY(readWhole(*records) == stored);
                // Thrown once the picture has been read to its end. The error has to leave the
                // write with its number unchanged, and the write has to undo the new record on the
                // way.
                throw AppError(AppError::FileAccess, QStringLiteral("test"), QStringLiteral("changed meanwhile"));
            });
        },
        &message);
    QCOMPARE(number, int(AppError::FileAccess));
    // Had the reading ended the transaction, the titles would be "kleiber.jpg,new.jpg". They are
    // joined in order of key, so one string compares the whole table.
    QCOMPARE(TestServer::run(uri, QStringLiteral("SELECT string_agg(title, ',' ORDER BY id) FROM images")),
             (QList<QStringList>{{QStringLiteral("kleiber.jpg")}}));
}

// An import whose source fails halfway must leave neither a record nor bytes, must pass on the
// source's own error, and must leave the connection fit for use.
void tst_PgCatalog::fillThatThrowsLeavesNoRecord()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("fillthrows"));
    const QByteArray bytes = ReadFile(CorpusPath(QStringLiteral("jpeg/lomiri-Fossa_by_Jasper_Roks.jpg")));
    int pieces = 0;
    QString message;
    const int number = errorOf(
        [&] {
            CatalogEngine::write(uri, [&](CatalogEngine &db) {
                (void)db.addPicture(fieldsFor(QStringLiteral("half.jpg"), QString(), bytes), bytes.size(),
                                    [&](char *buffer, int count) {
                                        // Two pieces are delivered before the third call throws,
                                        // so the failure comes while the picture is being sent and
                                        // not before. This needs a picture of more than two
                                        // pieces, which the one used here is.
                                        if (++pieces == 3)
                                            throw AppError(AppError::FileAccess, QStringLiteral("test"),
                                                           QStringLiteral("unreadable: the disk went away"));
                                        std::memset(buffer, 'x', size_t(count));
                                    });
            });
        },
        &message);
    QCOMPARE(number, int(AppError::FileAccess));
    QCOMPARE(message, QStringLiteral("unreadable: the disk went away"));
    // Both tables are counted, because a record without bytes, or bytes without a record, would
    // show in only one of them.
    QCOMPARE(TestServer::run(uri, QStringLiteral("SELECT (SELECT count(*) FROM images), (SELECT count(*) FROM images_bin)")),
             (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("0")}}));
    // The connection goes on serving, rolled back: the next import is whole
    // and needs no new login.
    const QList<QStringList> kept = sessions(uri);
    // The failed write leaves exactly one session of the program on this database, kept for later
    // use.
    QCOMPARE(kept.size(), 1);
    // The key is 2 although the catalog is empty: the add that was rolled back had taken 1, and a
    // rollback does not give a key back.
    QCOMPARE(store(uri, QStringLiteral("whole.jpg"), QString(), bytes), 2);
    // The same pid as before shows that the import ran on the kept connection. Had the unfinished
    // copy spoilt it, a new session would be listed.
    QCOMPARE(sessions(uri), kept);
    auto db = CatalogEngine::open(uri);
    auto records = db->listing(std::nullopt);
    QCOMPARE(titles(*records), QStringList{QStringLiteral("whole.jpg")});
    // titles() left the cursor past the end, so it is set back before the picture is read.
    records->first();
    QVERIFY(readWhole(*records) == bytes);
}

void tst_PgCatalog::connectionEndedDuringCopyLeavesNoRecord()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("copyended"));
    const QByteArray bytes = ReadFile(CorpusPath(QStringLiteral("jpeg/lomiri-Kleiber_by_Lukas_Baubkus.jpg")));
    int pieces = 0;
    QString message;
    const int number = errorOf(
        [&] {
            CatalogEngine::write(uri, [&](CatalogEngine &db) {
                // Made outside the inner lambda, so that its position lasts from piece to piece;
                // made inside, each call would begin at byte 0 again.
                const auto fill = filler(bytes);
                (void)db.addPicture(fieldsFor(QStringLiteral("cut.jpg"), QString(), bytes), bytes.size(),
                                    [&](char *buffer, int count) {
                                        if (++pieces == 2) // the server ends the session and waits till it is gone
                                            TestServer::run(uri, QStringLiteral(
                                                "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                                "WHERE datname = $1 AND application_name = 'velmoro'"),
                                                {databaseOf(uri).toUtf8()});
                                        // The piece is still delivered after the session has
                                        // ended, and the fill throws nothing. The error can thus
                                        // come only from the engine noticing the lost connection
                                        // when it sends on or finishes the copy.
                                        fill(buffer, count);
                                    });
            });
        },
        &message);
    QCOMPARE(number, int(AppError::Unreachable));
    // The message has to name the catalog, as the user may have more than one server in use.
    QVERIFY2(message.contains(uri), qPrintable(message));
    QCOMPARE(TestServer::run(uri, QStringLiteral("SELECT (SELECT count(*) FROM images), (SELECT count(*) FROM images_bin)")),
             (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("0")}}));
    // The next store gets a working connection without any help from the caller. Key 1 went to the
    // copy that was cut off, hence 2.
    QCOMPARE(store(uri, QStringLiteral("again.jpg"), QString(), bytes), 2);
}

void tst_PgCatalog::bytesTheServerRefusesAreReported()
{
    // The server refuses the COPY only at its end (here a rule of the
    // database's owner on the bytes' length, as a quota would): the picture
    // is not reported stored, and nothing of it stays.
    const QString uri = TestServer::freshCatalog(QStringLiteral("refused"));
    // The server can judge the length only when the whole value has arrived. 5000 bytes break the
    // rule, while the 4000 stored at the end just fit. A constraint added like this does not keep
    // the catalog from being opened, whereas an added trigger does.
    TestServer::run(uri, QStringLiteral("ALTER TABLE images_bin ADD CONSTRAINT at_most_4000 CHECK (octet_length(bytes) <= 4000)"));
    QString message;
    QCOMPARE(errorOf([&] { store(uri, QStringLiteral("big.jpg"), QString(), PatternBytes(5000)); }, &message),
             int(AppError::CatalogEngine));
    // The second half is the server's own sentence, passed on unchanged behind the name of the
    // catalog.
    QCOMPARE(message, QStringLiteral("The server catalog %1 answered: new row for relation \"images_bin\" violates "
                                     "check constraint \"at_most_4000\"")
                          .arg(uri));
    QCOMPARE(TestServer::run(uri, QStringLiteral("SELECT (SELECT count(*) FROM images), (SELECT count(*) FROM images_bin)")),
             (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("0")}}));
    // The refused picture had taken key 1, and the connection or its successor stores the next one
    // as usual.
    QCOMPARE(store(uri, QStringLiteral("small.jpg"), QString(), PatternBytes(4000)), 2);
}

void tst_PgCatalog::unfitDatabasesAreRefused_data()
{
    // In the first column %1 stands for the name of the database to make, in the second for the
    // URI of the catalog.
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("expected");
    // The word after the space also becomes part of the database name, so a new row needs a second
    // word that differs from the others and fits a name. PostgreSQL allows an encoding other than
    // the template's only when copying template0, and the locale C goes with any encoding.
    QTest::newRow("encoding SQL_ASCII")
        << QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0")
        << QStringLiteral("The database of the catalog %1 has the encoding SQL_ASCII, not UTF8; a server catalog "
                          "needs a database whose encoding is UTF8.");
    QTest::newRow("encoding LATIN1")
        << QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0")
        << QStringLiteral("The database of the catalog %1 has the encoding LATIN1, not UTF8; a server catalog "
                          "needs a database whose encoding is UTF8.");
}

void tst_PgCatalog::unfitDatabasesAreRefused()
{
    QFETCH(QString, create);
    QFETCH(QString, expected);
    // From the row "encoding SQL_ASCII" the part after the space is taken and lowered, so process
    // 4321 makes unfit_4321_sql_ascii. The process id keeps two runs on one server from asking for
    // the same name.
    const QString name = QStringLiteral("unfit_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 1).toLower());
    const QString admin = TestServer::adminUri();
    // The name is put into the text because CREATE DATABASE takes no parameters.
    TestServer::run(admin, create.arg(name));
    QUrl url(admin);
    url.setPath(QLatin1Char('/') + name);
    const QString uri = url.toString();

    // check() reports a refusal in its result, while create() throws it. Both have to give the
    // same reason, and create() has to find it before it makes a table, which the count at the end
    // confirms.
    const CatalogCheck check = CatalogEngine::check(uri);
    QCOMPARE(check.ok, false);
    QCOMPARE(check.problem, CatalogCheck::Problem::Refused);
    QCOMPARE(check.reason, expected.arg(uri));
    QString message;
    QCOMPARE(errorOf([&] { CatalogEngine::create(uri, QString(), false); }, &message), int(AppError::CatalogEngine));
    QCOMPARE(message, expected.arg(uri));
    QCOMPARE(TestServer::run(uri, QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")),
             (QList<QStringList>{{QStringLiteral("0")}}));
}

// Goes through the states in order on one URI: no password known, a wrong one, the right one, and
// none again. Each step changes what the step before left remembered, so the order matters.
void tst_PgCatalog::passwordIsAskedForAndRemembered()
{
    const QString owner = TestServer::freshCatalog(QStringLiteral("password"));
    // Without rights on the three tables the role could not read the catalog even with the right
    // password, and the check that expects success would fail for another reason.
    TestServer::run(owner, QStringLiteral("GRANT SELECT ON images, images_bin, velmoro_meta TO velmoro_pw"));
    const QString uri = TestServer::asPasswordRole(owner);
    // libpq's own password file must not answer for the role.
    qputenv("PGPASSFILE", "/nonexistent/pgpass");

    const CatalogCheck asked = CatalogEngine::check(uri);
    QCOMPARE(asked.problem, CatalogCheck::Problem::NeedsPassword);
    QVERIFY2(asked.reason.startsWith(QStringLiteral("The server of the catalog %1 asks for a password:").arg(uri)),
             qPrintable(asked.reason));
    // The same finding as from check(), but thrown, so a caller that opens directly can also tell
    // that it should ask for a password.
    QCOMPARE(errorOf([&] { (void)CatalogEngine::open(uri); }), int(AppError::NeedsPassword));

    CatalogEngine::rememberPassword(uri, QStringLiteral("not the password"));
    const CatalogCheck wrong = CatalogEngine::check(uri);
    QCOMPARE(wrong.problem, CatalogCheck::Problem::NeedsPassword);
    // The reason differs from the first one, so that the user learns that the password was wrong
    // and not merely missing.
    QVERIFY2(wrong.reason.contains(QLatin1String("(the one given was refused)")), qPrintable(wrong.reason));

    // Replaces the wrong password remembered for this URI.
    CatalogEngine::rememberPassword(uri, TestServer::passwordRolePassword());
    const CatalogCheck given = CatalogEngine::check(uri);
    QVERIFY2(given.ok, qPrintable(given.reason));
    auto db = CatalogEngine::open(uri);
    QCOMPARE(db->listing(std::nullopt)->count(), 0);
    // Takes the remembered password away. The next check asks for one again although db still
    // holds a session that is logged in, so an open engine does not answer for a new connection.
    CatalogEngine::rememberPassword(uri, QString());
    QCOMPARE(CatalogEngine::check(uri).problem, CatalogCheck::Problem::NeedsPassword);
    qunsetenv("PGPASSFILE");
}

// A catalog of a later version may be opened and listed, but nothing may be changed in it, as this
// build cannot know what the later version expects of a write. The record is stored first, while
// the version still allows it.
void tst_PgCatalog::newerSchemaIsReadButNotWritten()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("newer"));
    QCOMPARE(store(uri, QStringLiteral("kept.jpg"), QStringLiteral("c"), PatternBytes(100)), 1);
    TestServer::run(uri, QStringLiteral("UPDATE velmoro_meta SET value = '7' WHERE name = 'schema_version'"));

    QVERIFY(CatalogEngine::check(uri).ok);
    auto db = CatalogEngine::open(uri);
    QCOMPARE(titles(*db->listing(std::nullopt)), QStringList{QStringLiteral("kept.jpg")});
    QString message;
    QCOMPARE(errorOf([&] { store(uri, QStringLiteral("new.jpg"), QString(), PatternBytes(100)); }, &message),
             int(AppError::NotWritable));
    QCOMPARE(message, QStringLiteral("The catalog %1 is of catalog version 7, made by a newer Velmoro View (a later "
                                     "build of this program); this build knows versions up to 1 and does not change "
                                     "it. Nothing was written.")
                          .arg(uri));
    // The refusal comes from opening for writing itself, before a caller can begin a change.
    QCOMPARE(errorOf([&] { (void)CatalogEngine::openForWriting(uri); }), int(AppError::NotWritable));
    QCOMPARE(TestServer::run(uri, QStringLiteral("SELECT count(*) FROM images")), (QList<QStringList>{{QStringLiteral("1")}}));
}

// create() accepts only an empty database and tells apart other tables from an existing catalog,
// each with its own message. A refusal must leave the database as it was.
void tst_PgCatalog::createRefusesDatabaseWithTables()
{
    const QString uri = TestServer::freshDatabase(QStringLiteral("othertables"));
    TestServer::run(uri, QStringLiteral("CREATE TABLE notes (line text)"));
    QString message;
    QCOMPARE(errorOf([&] { CatalogEngine::create(uri, QString(), false); }, &message), int(AppError::TargetExists));
    QCOMPARE(message, QStringLiteral("The database of %1 is not empty: it holds other tables (public.notes). A server "
                                     "catalog is made only in an empty database; nothing was changed.")
                          .arg(uri));
    QCOMPARE(TestServer::run(uri, QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public'")),
             (QList<QStringList>{{QStringLiteral("notes")}}));
    // For the same database check() answers NotACatalog, where create() threw TargetExists: one
    // asks whether a catalog can be opened, the other whether one can be made.
    const CatalogCheck check = CatalogEngine::check(uri);
    QCOMPARE(check.problem, CatalogCheck::Problem::NotACatalog);
    QCOMPARE(check.reason, QStringLiteral("The database of %1 is no catalog of this program: it lacks the table images, "
                                          "the table images_bin, the table velmoro_meta. It was not opened; nothing "
                                          "in it was changed.")
                               .arg(uri));

    // A catalog is no empty database either.
    const QString catalog = TestServer::freshCatalog(QStringLiteral("twice"));
    QCOMPARE(errorOf([&] { CatalogEngine::create(catalog, QString(), false); }, &message), int(AppError::TargetExists));
    QCOMPARE(message, QStringLiteral("The database of %1 holds a catalog already (public.images, public.images_bin, "
                                     "public.velmoro_meta); nothing was changed.")
                          .arg(catalog));

    // A trigger someone added makes it no catalog of the program's.
    TestServer::run(catalog, QStringLiteral("CREATE FUNCTION nothing() RETURNS trigger LANGUAGE plpgsql AS "
                                            "'BEGIN RETURN NEW; END'"));
    // The function returns the row unchanged, so the trigger has no effect; its presence alone is
    // enough. A trigger before an insert could alter or drop what the program stores, so the
    // engine does not work on such tables.
    TestServer::run(catalog, QStringLiteral("CREATE TRIGGER meddle BEFORE INSERT ON images FOR EACH ROW "
                                            "EXECUTE FUNCTION nothing()"));
    QCOMPARE(errorOf([&] { (void)CatalogEngine::open(catalog); }, &message), int(AppError::NotACatalog));
    QCOMPARE(message, QStringLiteral("The database of %1 is no catalog of this program: it holds the trigger meddle "
                                     "on images, which this program did not make. It was not opened; nothing in it "
                                     "was changed.")
                          .arg(catalog));
}

void tst_PgCatalog::compactionReportsSizesAndSkippedVacuum()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("compact"));
    const QByteArray bytes = ReadFile(CorpusPath(QStringLiteral("jpeg/lomiri-Kleiber_by_Lukas_Baubkus.jpg")));
    for (int i = 0; i < 3; ++i)
        (void)store(uri, QStringLiteral("p%1.jpg").arg(i), QString(), bytes);
    // The two pictures stored last are deleted, so that the freed room lies at the end of the
    // table, where a plain VACUUM can shorten it. Deleting the first one would leave a hole in the
    // middle. No engine is held open here either, as a transaction that can still see the deleted
    // rows would keep them from being cleared.
    CatalogEngine::write(uri, [&](CatalogEngine &db) {
        QVERIFY(db.deleteRecord(2));
        QVERIFY(db.deleteRecord(3));
    });
    QStringList steps;
    const CatalogEngine::Compaction done = CatalogEngine::compact(uri, [&](const QString &s) { steps << s; });
    // Three pictures of 4.4 MB were stored, two deleted: before the VACUUM
    // the tables hold all three; after it the room at the end of the bytes'
    // table is given back, and one picture stays.
    QVERIFY2(done.before > 3 * 4379037, qPrintable(QString::number(done.before)));
    // The bounds are one and two pictures: more than 4379037 bytes, since one is still stored, and
    // less than 8758074, since the room of both others must be gone.
    QVERIFY2(done.after > 4379037 && done.after < 2 * 4379037, qPrintable(QString::number(done.after)));
    QVERIFY(done.folderFlushed);
    QCOMPARE(steps.first(), QStringLiteral("Compacting the catalog on the server..."));
    // Run by the owner without a callback for the steps, this must simply return; an error would
    // end the test.
    CatalogEngine::compactAtClose(uri, {});

    // A role that may read the catalog but owns none of its tables: the
    // server skips them, and the compaction says it was not done.
    TestServer::run(uri, QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velmoro_reader') "
                                        "THEN CREATE ROLE velmoro_reader LOGIN; END IF; END $$"));
    // Roles belong to the whole server and not to one database, so the role may exist from an
    // earlier run, which the statement above allows for. The rights on tables are per database and
    // have to be granted in each new catalog.
    TestServer::run(uri, QStringLiteral("GRANT SELECT ON images, images_bin, velmoro_meta TO velmoro_reader"));
    const QString reader = withUser(uri, QStringLiteral("velmoro_reader"));
    QString message;
    QCOMPARE(errorOf([&] { (void)CatalogEngine::compact(reader, {}); }, &message), int(AppError::NotWritable));
    // To the server a skipped table is only a warning and the command succeeds. The engine has to
    // collect the warnings, one for each of the three tables, and turn them into an error, or the
    // user would take the catalog for compacted.
    QCOMPARE(message, QStringLiteral("The catalog %1 was not compacted: the server skipped it (skipping \"images\" --- "
                                     "only table or database owner can vacuum it; skipping \"images_bin\" --- only "
                                     "table or database owner can vacuum it; skipping \"velmoro_meta\" --- only "
                                     "table or database owner can vacuum it).")
                          .arg(reader));
    QCOMPARE(errorOf([&] { CatalogEngine::compactAtClose(reader, {}); }), int(AppError::NotWritable));
}

void tst_PgCatalog::watchTellsOfOtherProgramsOnly()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("watch"));
    // The watch has to exist before the first store, and the spies before the first notification,
    // or the counts below would not start from zero.
    std::unique_ptr<CatalogWatch> watch = CatalogEngine::watch(uri);
    QVERIFY(watch);
    QSignalSpy changed(watch.get(), &CatalogWatch::changed);
    QSignalSpy lost(watch.get(), &CatalogWatch::lost);

    // This process's own commit is not told; another program's, after it
    // on the same connection, is: once it has come, the first had too.
    QCOMPARE(store(uri, QStringLiteral("own.jpg"), QString(), PatternBytes(1000)), 1);
    // Sends by hand, from a session that is not the program's, the kind of notification that
    // another desktop's commit would cause.
    TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    // The notification arrives through the event loop, which QTRY_COMPARE keeps running while it
    // waits; a plain comparison would look too early.
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(lost.count(), 0);

    // A write that changes nothing tells nothing either.
    CatalogEngine::write(uri, [&](CatalogEngine &db) { QVERIFY(!db.deleteRecord(99)); });
    TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    QTRY_COMPARE(changed.count(), 2);

    // Its connection ended by the server: lost, then back, and changed.
    TestServer::run(uri, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                        "WHERE datname = $1 AND query LIKE 'LISTEN%'"),
                    {databaseOf(uri).toUtf8()});
    // The session was found by its last statement, which the server goes on showing while a
    // session is idle. The statement that ends it begins with SELECT and so does not match itself.
    QTRY_COMPARE(lost.count(), 1);
    // No notification was sent for this third signal: the watch reports a change on coming back,
    // because whatever happened while it was away went unheard. Connecting again takes time, hence
    // the longer limit of 10000 milliseconds.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, 10000);
    TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    // A fourth signal shows that the new connection listens again and is not merely open.
    QTRY_COMPARE(changed.count(), 4);
}

void tst_PgCatalog::lostConnectionIsReportedAndTheNextCommandConnects()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("lost"));
    QCOMPARE(store(uri, QStringLiteral("a.jpg"), QString(), PatternBytes(1000)), 1);
    // This engine holds its session while the next statement ends all sessions on the database but
    // the one that runs it.
    auto db = CatalogEngine::open(uri);
    TestServer::run(uri, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                        "WHERE datname = $1 AND pid <> pg_backend_pid()"),
                    {databaseOf(uri).toUtf8()});
    QString message;
    // An engine whose session is gone reports that and does not quietly connect again, since
    // whatever it had under way on the old session is lost.
    QCOMPARE(errorOf([&] { (void)db->listing(std::nullopt); }, &message), int(AppError::Unreachable));
    QVERIFY2(message.startsWith(QStringLiteral("The connection to the server catalog %1 was lost:").arg(uri)),
             qPrintable(message));
    // Gives the broken engine up first, so that its dead connection is no longer in use when the
    // next one is opened.
    db.reset();
    // Connections the pool kept were ended too: the next command connects
    // again instead of failing on one of them.
    auto again = CatalogEngine::open(uri);
    QCOMPARE(titles(*again->listing(std::nullopt)), QStringList{QStringLiteral("a.jpg")});
}

void tst_PgCatalog::serverThatNeverAnswersIsUnreachable()
{
    // A host that takes the connection and then says nothing (a machine
    // gone mid-way, a firewall that swallows): the check gives up and says
    // so instead of holding the window for ever.
    // The system completes the handshake of a listening socket's backlog;
    // nobody reads from it.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(silent >= 0);
    sockaddr_in address{};
    // The port stays 0, which lets the system choose a free one; getsockname reads it back below.
    // Length is both input and output there and must hold the size of the address before the call.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(bind(silent, reinterpret_cast<sockaddr *>(&address), length) == 0);
    QVERIFY(listen(silent, 4) == 0);
    QVERIFY(getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    // The checks below return from the test when they fail, so closing is left to a guard.
    const auto closeSilent = qScopeGuard([&] { ::close(silent); });
    // libpq takes a time limit from this variable. It is removed so that the limit being tested is
    // the program's own and not one from the surroundings.
    qunsetenv("PGCONNECT_TIMEOUT");
    // The port is stored in network byte order and has to be turned round before it is written
    // into the URI.
    const QString uri = QStringLiteral("postgresql://nobody@127.0.0.1:%1/catalog").arg(ntohs(address.sin_port));
    const CatalogCheck check = CatalogEngine::check(uri);
    QCOMPARE(check.problem, CatalogCheck::Problem::Unreachable);
    QVERIFY2(check.reason.startsWith(QStringLiteral("The server catalog %1 cannot be reached:").arg(uri)),
             qPrintable(check.reason));
}

void tst_PgCatalog::commitWhoseAnswerIsLostIsNoSuccess()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("outcome"));
    // Opened before the trigger is added, because an engine refuses to open a catalog with a
    // trigger it did not make.
    auto db = CatalogEngine::openForWriting(uri);
    // The session ends itself while it commits (a deferred trigger, added by
    // another program after the open's check): the program sent COMMIT and
    // never got the answer.
    TestServer::run(uri, QStringLiteral("CREATE FUNCTION end_session() RETURNS trigger LANGUAGE plpgsql AS "
                                        "'BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END'"));
    TestServer::run(uri, QStringLiteral("CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON images "
                                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION end_session()"));
    // The trigger is deferred to the commit, so adding the picture still succeeds and returns its
    // key. An ordinary trigger would end the session during the insert, and the result would be a
    // plain lost connection.
    const QByteArray bytes = PatternBytes(70000);
    QCOMPARE(db->addPicture(fieldsFor(QStringLiteral("unknown.jpg"), QString(), bytes), bytes.size(), filler(bytes)), 1);
    QString message;
    // Neither success nor a plain failure may be reported: the server may or may not have kept the
    // change before the connection went. A caller that took it for a failure and tried again could
    // store the picture twice.
    QCOMPARE(errorOf([&] { db->commit(); }, &message), int(AppError::OutcomeUnknown));
    QVERIFY2(message.startsWith(QStringLiteral("The connection to the server catalog %1 was lost during the commit: "
                                               "whether the change was kept is not known.")
                                    .arg(uri)),
             qPrintable(message));
}

// Makes a main function with an event loop but no display, which the watch test needs for its
// signals. The generated moc file is included after it because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_PgCatalog)
#include "tst_pgcatalog.moc"
