/*
 * Drives the main window and its options dialog through converting Jet catalogs, then checks
 * prompts, settings, lists and files against what went in. A test writes a Jet file with
 * JetFileWriter, seals it, queues scripted answers by prompt kind, and only then opens the window
 * or clicks, because the prompts are answered while that call runs. Afterwards it reads the
 * recorded calls back from m_prompts, the new SQLite catalog through a separate read-only
 * connection, and the old file's seal. The last test stands apart: it opens the real choice box of
 * QtPrompts and types into it from a timer.
 */
#include "ItemListDriver.h"
#include "JetFileWriter.h"
#include "WindowFixture.h"
#include "app/modINIFileFunc.h"
#include "platform/QtPrompts.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/main/ItemListView.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <cstdlib>
#include <vector>

using Kind = ScriptedPrompts::Kind;

// Lets std::optional<int> travel through QVariant, which QTest::addColumn and QFETCH need for the
// column "expected" of realChoiceBox. It has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(std::optional<int>)
using Record = JetFileWriter::Record;

namespace {

// The account of a conversion comes as one string with its lines joined by CR LF; the tests split
// it here to compare line by line.
const QString kCrLf = QStringLiteral("\r\n");

// A BMP of 3 x 2 pixels whose colours follow seed: a real picture, small,
// different for every seed.
QByteArray SmallBmp(int seed)
{
    // Pixel (0, 0) carries the seed itself, seed % 256 in red and seed / 256 in green, so seeds
    // below 65536 cannot give equal pictures even if the fill colours were to meet. Seed 999 gives
    // red 231 and green 3. The multiplication for the fill is unsigned and simply wraps.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(QRgb(0x10305070u + quint32(seed) * 2654435761u)));
    image.setPixel(0, 0, qRgb(seed % 256, seed / 256, 7));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// A record as the old program stored a picture it imported.
Record PictureRecord(qint32 id, const QString &title, const QString &category, const QByteArray &bytes)
{
    // Checksum, size and the 3 x 2 dimensions agree with a picture from SmallBmp, so such a record
    // converts without remark. A test that wants a deviation changes one field afterwards; the
    // others keep the values derived here.
    Record record;
    record.id = id;
    record.title = title;
    record.crc = ZlibChecksumText(bytes);
    record.size = qint32(bytes.size());
    record.width = 3;
    record.height = 2;
    record.type = QStringLiteral("bmp");
    record.category = category;
    record.binData = bytes;
    return record;
}

// count pictures titled "p0000.bmp", "p0001.bmp", ... in the categories
// "beach", "city" and "snow" in turn.
std::vector<Record> ManyPictures(int count)
{
    // Ids start at 1 and titles at 0, so id 1 is p0000.bmp in beach and id 3 is p0002.bmp in snow.
    // Index i of the result therefore belongs to id i + 1.
    const QStringList categories{QStringLiteral("beach"), QStringLiteral("city"), QStringLiteral("snow")};
    std::vector<Record> records;
    for (int i = 0; i < count; ++i)
        records.push_back(PictureRecord(i + 1, QStringLiteral("p%1.bmp").arg(i, 4, 10, QLatin1Char('0')),
                                        categories[i % 3], SmallBmp(i)));
    return records;
}

// Must build its titles exactly as ManyPictures does, since the rows of the window are compared
// with them one by one. The padding to four digits keeps number order and alphabetical order the
// same up to 9999.
QStringList ManyTitles(int count)
{
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles << QStringLiteral("p%1.bmp").arg(i, 4, 10, QLatin1Char('0'));
    return titles;
}

// One row as read back from the new catalog. A NULL picture arrives as an empty array, so this
// type does not tell NULL from a blob of length zero.
struct StoredRecord
{
    QString title;
    QString category;
    QByteArray bytes;
};

// The records of a catalog file read straight from its tables, in key order.
QList<StoredRecord> StoredRecords(const QString &catalog)
{
    QList<StoredRecord> records;
    sqlite3 *db = nullptr;
    // SQLite usually hands out a handle even when opening fails, so it is closed on this path too.
    // The caller gets an empty list, which its check of the size then reports.
    if (sqlite3_open_v2(catalog.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return records;
    }
    sqlite3_stmt *statement = nullptr;
    // The LEFT JOIN keeps an image that has no row in images_bin; an inner join would drop it and
    // shift the rows after it. Ordering by id makes row i match records[i] of the Jet file
    // written.
    sqlite3_prepare_v2(db,
                       "SELECT i.title, i.category, b.BinData FROM images i LEFT JOIN images_bin b ON b.id = i.id "
                       "ORDER BY i.id",
                       -1, &statement, nullptr);
    // If the query could not be prepared, statement stays null and the loop is skipped, which
    // again ends in an empty list.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const auto text = [&](int column) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
        };
        // The pointer belongs to SQLite and holds only until the next step, so the QByteArray
        // copies the bytes. For NULL the pointer is null and the length 0.
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(statement, 2));
        records << StoredRecord{text(0), text(1), QByteArray(blob, sqlite3_column_bytes(statement, 2))};
    }
    // The statement has to go before the connection: sqlite3_close refuses to close while one is
    // still open. Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return records;
}


// Every file under folder, temporary ones included, by relative path.
QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    const QDir root(folder);
    // Hidden and system entries are asked for so that a leftover temporary file shows up whatever
    // its name. The iterator promises no order, hence the sort: two listings are compared as whole
    // lists.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    files.sort();
    return files;
}

// Counts the paints a widget receives.
class PaintCount : public QObject
{
public:
    int paints = 0;

protected:
    // Returning false lets the event go on to the widget, so counting does not stop the bar from
    // painting.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Looks the window up among the application's top-level widgets, so that a hook running inside
// openWindow need not rely on m_window. A hidden window is found as well; the result is null when
// there is none.
frmMain *MainWindowShown()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *main = qobject_cast<frmMain *>(window))
            return main;
    }
    return nullptr;
}

} // namespace

// The window's offer to convert a catalog of the Windows program: at
// start-up and in Select Database of the options dialog, on Jet files the
// test writes, with every prompt scripted and the conversion real.
class tst_JetWindow : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // Runs once before all tests. The C locale keeps the formatting of numbers in messages
    // independent of the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // QTest calls init and cleanup around every row of a data-driven test, not just around every
    // function, and cleanup also runs after a failure. Each row therefore starts with a fixture of
    // its own.
    void init() { startWindowFixture(); }
    void cleanup() { endWindowFixture(); }

    void convertsAtStartup();
    void convertsThroughSelectDatabase();
    void escapeLeavesNoCatalog_data();
    void escapeLeavesNoCatalog();
    void codePageChosen_data();
    void codePageChosen();
    void declined_data();
    void declined();
    void namesRefused_data();
    void namesRefused();
    void accountNamesRecords();
    void accountTellsUniformSizeDifference();
    void accountCountsWhatItDoesNotName_data();
    void accountCountsWhatItDoesNotName();
    void conversionRefused_data();
    void conversionRefused();
    void realChoiceBox_data();
    void realChoiceBox();

private:
    // Writes a Jet file at path; fails the test when it cannot.
    void writeJet(const QString &path, const std::vector<Record> &records,
                  const JetFileWriter::Options &options = JetFileWriter::Options());
    // File > Options, then a click on the dialog's button (object name).
    frmOptions *openOptions();
    void clickIn(frmOptions *dialog, const char *button);
    void chooseCategory(const QString &category);
    QStringList categoryTexts() const;
    QString setting(const char *key) const
    {
        return ReadIniValue(m_dir->configFile(), QStringLiteral("Settings"), QLatin1String(key),
                            QStringLiteral("<none>"));
    }
    // The offer's question for the Jet file at path.
    static QString offerText(const QString &path)
    {
        return QStringLiteral("The catalog %1 was made by the Windows program (a Jet database) and cannot be "
                              "used as it is.\r\n\r\nConvert it into a new catalog? The file itself is only "
                              "read, never changed.")
            .arg(path);
    }
    // The start-up message for a Jet file not converted.
    static QString notConvertedText(const QString &path)
    {
        // The path stands in the text twice; one arg call fills both places, because it replaces
        // every occurrence of %1.
        return QStringLiteral("The catalog %1 is not converted and cannot be used as it is.\r\n\r\n%1 is a "
                              "catalog of the Windows program (a Jet database): it can be converted into a "
                              "catalog of this program.\r\n\r\nChoose Options to create a new catalog or to "
                              "select another one.")
            .arg(path);
    }
};

// QVERIFY returns from the function it stands in, so on failure the test is marked failed and
// control goes back to the caller, not out of the test.
void tst_JetWindow::writeJet(const QString &path, const std::vector<Record> &records,
                             const JetFileWriter::Options &options)
{
    QString error;
    // The folder may not exist yet, as with old/images.mdb. The result of the remove is ignored
    // since there is usually no file to remove.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    QVERIFY2(JetFileWriter::writeChecked(path, records, options, &error), qPrintable(error));
}

// Gives null when the menu command cannot be chosen or no dialog becomes visible in time. QVERIFY
// cannot be used in a function that returns a value, so the callers verify the pointer.
frmOptions *tst_JetWindow::openOptions()
{
    if (!ChooseFromMenuBar(*m_window, "mnuFile", "mnuOptions"))
        return nullptr;
    frmOptions *dialog = nullptr;
    // The dialog need not be there as soon as the menu command returns. The wait processes events
    // and looks again until a frmOptions child exists and is visible.
    if (!QTest::qWaitFor([&] {
            const QList<frmOptions *> shown = m_window->findChildren<frmOptions *>();
            dialog = shown.isEmpty() ? nullptr : shown.first();
            return dialog && dialog->isVisible();
        }))
        return nullptr;
    return dialog;
}

// mouseClick delivers its events before it returns, so whatever the button starts, prompts
// included, runs inside this call. Answers have to be queued before it.
void tst_JetWindow::clickIn(frmOptions *dialog, const char *button)
{
    auto *widget = dialog->findChild<QWidget *>(QLatin1String(button));
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
}

void tst_JetWindow::chooseCategory(const QString &category)
{
    // The click goes to the viewport, which is the widget of an item view that receives the mouse;
    // visualItemRect gives its rectangle in the same coordinates. Exactly one match is demanded,
    // so a duplicated category fails here.
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    const auto entries = list->findItems(category, Qt::MatchExactly);
    QCOMPARE(entries.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(entries.first()).center());
}

QStringList tst_JetWindow::categoryTexts() const
{
    // With no catalog in use the list has no rows, not even "All images", and the result is an
    // empty list.
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// The Windows program's catalog named by Config.ini: the window offers to
// convert it, proposes a new name beside it, converts every record byte for
// byte, lists the new catalog and names it in Config.ini, so that the next
// start opens it without asking. The old file stays as it was.
void tst_JetWindow::convertsAtStartup()
{
    const QString old = m_dir->filePath(QStringLiteral("images.mdb"));
    const std::vector<Record> records = ManyPictures(1000);
    writeJet(old, records);
    // The seal is taken after the file is written and before the window opens, so anything the
    // program does to the old file falls between the two seals compared.
    const FileSeal before = SealOf(old);
    const QString converted = m_dir->filePath(QStringLiteral("images converted.mdb"));
    // Both answers must be waiting before openWindow, because the offer and the save dialog come
    // up while it runs.
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    m_prompts->saveAnswers.enqueue(converted);
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}));

    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    // The offer and the account, with nothing between them. The sizes are checked before the lists
    // are indexed.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].text, offerText(old));
    QCOMPARE(messages[0].buttons, Prompts::Buttons::YesNo);
    const QList<ScriptedPrompts::Call> saves = m_prompts->callsOf(Kind::Save);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves[0].request.filter, QStringLiteral("Image Database|*.mdb"));
    QCOMPARE(saves[0].request.fileName, QStringLiteral("images converted.mdb"));
    QCOMPARE(saves[0].request.initialDir, m_dir->path());
    QVERIFY(m_prompts->callsOf(Kind::Choice).isEmpty()); // Jet 4 text is Unicode
    // The account, in one message; the time taken varies.
    QStringList account = messages[1].text.split(kCrLf);
    // The last line depends on the speed of the machine, so only its beginning is checked; it is
    // then dropped and the rest can be compared exactly.
    QVERIFY2(account.last().startsWith(QStringLiteral("Time taken: ")), qPrintable(messages[1].text));
    account.removeLast();
    // With nothing to report, each count stands alone without record lines below it, and no line
    // about widths and heights appears. Compare accountNamesRecords, where the same account grows.
    QCOMPARE(account, (QStringList{QStringLiteral("The catalog %1 was converted into %2.").arg(old, converted),
                                   QString(), QStringLiteral("Records converted: 1000"),
                                   QStringLiteral("Pictures whose checksum or size differs from the one recorded: 0"),
                                   QStringLiteral("OLE wrappers removed: 0"), QStringLiteral("Records without bytes: 0")}));

    // At start-up the new catalog is in the running settings and in Config.ini at once. Through
    // Select Database the second waits for OK.
    QCOMPARE(m_window->appSettings().Database, converted);
    QCOMPARE(setting("Database"), converted);
    QCOMPARE(categoryTexts(), (QStringList{"All images", "beach", "city", "snow"}));
    // A usable catalog at start-up opens no options dialog: a timer queued
    // now runs after the one that would open it.
    bool queuedRan = false;
    QTimer::singleShot(0, m_window.get(), [&] { queuedRan = true; });
    QTRY_VERIFY(queuedRan);
    QVERIFY(m_window->findChildren<frmOptions *>().isEmpty());
    chooseCategory(QStringLiteral("All images"));
    // The rows may still be filling when the click returns, so the comparison is tried again until
    // it holds or the time runs out.
    QTRY_COMPARE(RowTitles(*m_window->findChild<ItemListView *>(QStringLiteral("ListView1"))), ManyTitles(1000));
    const QList<StoredRecord> stored = StoredRecords(converted);
    QCOMPARE(stored.size(), 1000);
    for (int i = 0; i < 1000; ++i) {
        // Title, category and bytes are optional in a Jet record. PictureRecord sets all three,
        // which is what allows them to be dereferenced without a check.
        QCOMPARE(stored[i].title, *records[i].title);
        QCOMPARE(stored[i].category, *records[i].category);
        // The comparison with QVERIFY2 names the title of the record that differs, which says more
        // than a dump of picture bytes.
        QVERIFY2(stored[i].bytes == *records[i].binData, qPrintable(stored[i].title));
    }
    QVERIFY(SealOf(old) == before);

    // The next start opens the new catalog and asks nothing.
    m_window.reset();
    m_prompts = std::make_unique<ScriptedPrompts>();
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}));
    QCOMPARE(m_prompts->calls.size(), 0);
    QCOMPARE(m_window->appSettings().Database, converted);
    QCOMPARE(categoryTexts(), (QStringList{"All images", "beach", "city", "snow"}));
    QVERIFY(SealOf(old) == before);
}

// Select Database with the Windows program's catalog: the same offer, and
// the new catalog is taken into use as a selected one is; Config.ini names
// it once the options are applied.
void tst_JetWindow::convertsThroughSelectDatabase()
{
    // The old file lies in a subfolder so that the test can tell its folder from the test folder:
    // the save dialog must start in the former.
    const QString old = m_dir->filePath(QStringLiteral("old/images.mdb"));
    const std::vector<Record> records = ManyPictures(1000);
    writeJet(old, records);
    const FileSeal before = SealOf(old);
    const QString converted = m_dir->filePath(QStringLiteral("old/images converted.mdb"));
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}, QSize(), true, true));
    // No categories are listed before the conversion, so the ones found afterwards can only come
    // from the new catalog.
    QCOMPARE(categoryTexts(), QStringList());
    frmOptions *options = openOptions();
    QVERIFY(options);
    // One answer for each dialog the click leads through: the file to select, the offer, the new
    // name. Each kind has its own queue, so only the order within a kind matters.
    m_prompts->openAnswers.enqueue(QStringList{old});
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    m_prompts->saveAnswers.enqueue(converted);
    clickIn(options, "Command5");

    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 2);
    QCOMPARE(m_prompts->callsOf(Kind::Message)[0].text, offerText(old));
    // value(0) yields a default call if no save dialog was opened, so the comparison fails instead
    // of reading past the end of the list.
    QCOMPARE(m_prompts->callsOf(Kind::Save).value(0).request.initialDir, m_dir->filePath(QStringLiteral("old")));
    QCOMPARE(options->findChild<QLabel *>(QStringLiteral("lblDatabase"))->text(), converted);
    QCOMPARE(m_window->appSettings().Database, converted);
    QCOMPARE(categoryTexts(), (QStringList{"All images", "beach", "city", "snow"}));
    // Before OK the running window already uses the new catalog while Config.ini does not name it
    // yet.
    QCOMPARE(setting("Database"), QStringLiteral("<none>"));
    clickIn(options, "Command2"); // OK
    // The dialog may be deleted on closing or only hidden. The search comes first so that options
    // is not touched once no dialog is left.
    QTRY_VERIFY(m_window->findChildren<frmOptions *>().isEmpty() || !options->isVisible());
    QCOMPARE(setting("Database"), converted);

    chooseCategory(QStringLiteral("snow"));
    QStringList snow;
    // Snow is the third category, so its pictures have the indexes 2, 5, 8 and so on up to 998:
    // 333 titles.
    for (int i = 2; i < 1000; i += 3)
        snow << QStringLiteral("p%1.bmp").arg(i, 4, 10, QLatin1Char('0'));
    QTRY_COMPARE(RowTitles(*m_window->findChild<ItemListView *>(QStringLiteral("ListView1"))), snow);
    const QList<StoredRecord> stored = StoredRecords(converted);
    QCOMPARE(stored.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        QVERIFY2(stored[i].bytes == *records[i].binData, qPrintable(stored[i].title));
    QVERIFY(SealOf(old) == before);
}

// ESC while the progress bar moves stops the conversion: no new catalog and
// no temporary file are left, the old file is as it was, and start-up goes
// on as with a catalog it cannot use. Another key changes nothing: the
// window's commands wait until the conversion has ended.
void tst_JetWindow::escapeLeavesNoCatalog_data()
{
    // Key 0 is no key but stands for closing the window. atLastRecord moves the action from the
    // bar's value 0 to its maximum, and stops says whether the conversion must end without a
    // catalog.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("atLastRecord");
    QTest::addColumn<bool>("stops");
    QTest::newRow("ESC before the first record") << int(Qt::Key_Escape) << false << true;
    QTest::newRow("window closed before the first record") << 0 << false << true;
    QTest::newRow("ESC after the last record") << int(Qt::Key_Escape) << true << true;
    QTest::newRow("Delete before the first record") << int(Qt::Key_Delete) << false << false;
    QTest::newRow("F5 after the last record") << int(Qt::Key_F5) << true << false;
}

void tst_JetWindow::escapeLeavesNoCatalog()
{
    QFETCH(int, key);
    QFETCH(bool, atLastRecord);
    QFETCH(bool, stops);
    const QString old = m_dir->filePath(QStringLiteral("images.mdb"));
    writeJet(old, ManyPictures(1000));
    const FileSeal before = SealOf(old);
    // The setting is made before the folder is listed, so whatever that writes is part of both
    // listings and does not look like a leftover.
    m_dir->setSetting("AutoCompact", QStringLiteral("False"));
    const QStringList filesBefore = FilesUnder(m_dir->path());
    const QString converted = m_dir->filePath(QStringLiteral("images converted.mdb"));
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    m_prompts->saveAnswers.enqueue(converted);
    int pressed = 0;
    // seen and panelSeen grow together, one entry for each change of the bar, so equal indexes
    // describe the same moment.
    QList<int> seen;
    QStringList panelSeen;
    // Starts true and is only ever narrowed: one change of the bar with the window hidden makes it
    // false for good. The check that pressed is 1 proves that the lambda ran at all.
    bool shownWhileConverting = true;
    // Leaves scope while the window still exists; Qt drops an event filter by itself when the
    // filter object is destroyed.
    PaintCount barPaints;
    // The offer is the last chance to reach the bar before the conversion starts, and openWindow
    // has not returned by then. The hook runs for the second message too; the count of messages,
    // by then 2, keeps it from connecting twice.
    m_prompts->whileMessageOpen = [&] {
        frmMain *window = MainWindowShown();
        auto *bar = window ? window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")) : nullptr;
        if (!bar || m_prompts->callsOf(Kind::Message).size() != 1)
            return;
        bar->installEventFilter(&barPaints);
        // The user presses the key as the bar shows the point.
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [&, bar, window](int value) {
            seen << value;
            panelSeen << window->panelText(1);
            shownWhileConverting = shownWhileConverting && window->isVisible();
            // Acts once only. The bar goes back to 0 at the end, so without the check of pressed a
            // row that acts at 0 could act a second time. The demand for a value above 0 keeps a
            // bar whose maximum is 0 from passing for one at its last record.
            if (pressed == 0 && (atLastRecord ? value == bar->maximum() && value > 0 : value == 0)) {
                ++pressed;
                // Both branches run inside valueChanged, in the middle of the conversion, so the
                // program has to take the request while it is still working.
                if (key == 0)
                    bar->window()->close(); // the close box of the window's frame
                else
                    QTest::keyClick(bar->window(), Qt::Key(key));
            }
        });
    };
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}));
    // Without this check a row would pass as "not stopped" when the key was never pressed at all.
    QCOMPARE(pressed, 1);
    QVERIFY(shownWhileConverting);
    QVERIFY(barPaints.paints > 0); // the window paints while it converts
    QVERIFY(m_window->isVisible()); // a close asked for while converting stops the conversion only
    QCOMPARE(seen.value(0), 0);
    // The panel was read inside valueChanged, so its text must already be set when the bar moves
    // to 0.
    QCOMPARE(panelSeen.value(0), QStringLiteral("Converting images.mdb: 0 of 1000 records (ESC stops)"));
    QCOMPARE(m_window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))->value(), 0);
    QVERIFY(SealOf(old) == before);
    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    // Both outcomes show two messages; the second is the refusal of the old catalog after a stop
    // and the account after a full conversion.
    QCOMPARE(messages.size(), 2);
    if (stops) {
        // Equal listings mean that neither the new catalog nor any other added file stayed in the
        // test folder.
        QCOMPARE(FilesUnder(m_dir->path()), filesBefore);
        QCOMPARE(messages[1].text, notConvertedText(old));
        // The window goes on naming the old file in its running settings although Config.ini has
        // no Database entry: images.mdb in the test folder is taken up without one.
        QCOMPARE(m_window->appSettings().Database, old);
        QCOMPARE(setting("Database"), QStringLiteral("<none>"));
        QCOMPARE(m_window->panelText(1), QStringLiteral("The conversion was stopped: no catalog was written."));
        QCOMPARE(categoryTexts(), QStringList());
    } else {
        // The line breaks on both sides make this match a whole line, so a longer number such as
        // 10000 would not pass.
        QVERIFY2(messages[1].text.contains(QStringLiteral("\r\nRecords converted: 1000\r\n")),
                 qPrintable(messages[1].text));
        QCOMPARE(m_window->appSettings().Database, converted);
        QCOMPARE(StoredRecords(converted).size(), 1000);
        QCOMPARE(m_window->panelText(1), QStringLiteral("1000 records converted into images converted.mdb."));
        QCOMPARE(categoryTexts(), (QStringList{"All images", "beach", "city", "snow"}));
    }
}

// A Jet 3 file's text is in a code page: its first titles are shown read in
// Windows-1252 and the user may choose another one, shown again, until one
// is kept; the catalog is converted in the one kept.
void tst_JetWindow::codePageChosen_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QStringList>("titles");
    // Indexes into the list of code pages offered, 0 for Windows-1252 and 1 for Windows-1250.
    // Choosing a page other than the current one shows the titles again; choosing the current one
    // ends the questions. So {1, 1} first switches to Windows-1250 and then keeps it, which takes
    // two previews.
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QList<QStringList>>("previews");
    QTest::addColumn<QStringList>("pagesShown"); // the code page each preview names
    QTest::addColumn<QString>("category");

    // Central European bytes read as Western ones: Ł (A3) as £, ź (9F) as
    // Ÿ, ř (F8) as ø; í, š, é and € have the same bytes in both.
    QTest::newRow("Windows-1250 chosen after Windows-1252")
        << QByteArray("WINDOWS-1250") << QStringList{"Łódź.jpg", "Příliš € drahé.jpg"} << QList<int>{1, 1}
        << QList<QStringList>{{"£ódŸ.jpg", "Pøíliš € drahé.jpg"}, {"Łódź.jpg", "Příliš € drahé.jpg"}}
        << QStringList{"Windows-1252 (Western European)", "Windows-1250 (Central European)"} << QStringLiteral("Česko");
    // The first answer is the page already shown, so a single preview is enough and the conversion
    // goes ahead.
    QTest::newRow("Windows-1252 kept")
        << QByteArray("WINDOWS-1252") << QStringList{"Café €.jpg", "Ærø.jpg"} << QList<int>{0}
        << QList<QStringList>{{"Café €.jpg", "Ærø.jpg"}} << QStringList{"Windows-1252 (Western European)"}
        << QStringLiteral("Île");
}

void tst_JetWindow::codePageChosen()
{
    QFETCH(QByteArray, written);
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, choices);
    QFETCH(QList<QStringList>, previews);
    QFETCH(QStringList, pagesShown);
    QFETCH(QString, category);
    const QString old = m_dir->filePath(QStringLiteral("images.mdb"));
    std::vector<Record> records;
    // The message checked below has places for two titles, so each row has to supply at least two,
    // and each preview as well.
    for (int i = 0; i < titles.size(); ++i)
        records.push_back(PictureRecord(i + 1, titles[i], category, SmallBmp(i)));
    // The version is what brings up the question: a Jet 4 file is converted without any code page
    // being asked for.
    JetFileWriter::Options options;
    options.version = JetFileWriter::Version::Jet3;
    options.codePage = written;
    writeJet(old, records, options);
    const QString converted = m_dir->filePath(QStringLiteral("images converted.mdb"));
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    for (int choice : choices)
        m_prompts->choiceAnswers.enqueue(choice);
    m_prompts->saveAnswers.enqueue(converted);
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}));

    const QList<ScriptedPrompts::Call> asked = m_prompts->callsOf(Kind::Choice);
    // One question for each preview. The equal sizes also make it legitimate to index previews and
    // pagesShown with i below.
    QCOMPARE(asked.size(), previews.size());
    for (int i = 0; i < asked.size(); ++i) {
        QCOMPARE(asked[i].choices.value(0), QStringLiteral("Windows-1252 (Western European)"));
        QCOMPARE(asked[i].choices.value(1), QStringLiteral("Windows-1250 (Central European)"));
        // The box opens on the page the titles were just read in: Windows-1252 at first,
        // afterwards the one chosen last.
        QCOMPARE(asked[i].defaultText, pagesShown[i]);
        // The four texts go into one arg call, which fills all places in a single pass; a title
        // that contained %1 would not be filled in again.
        QCOMPARE(asked[i].text,
                 QStringLiteral("The first titles of %1, read in the code page %2:\r\n\r\n    %3\r\n    %4\r\n\r\nIf "
                                "they look wrong, choose the code page the catalog was written in and press OK to "
                                "see them again. Press OK with this code page to convert.")
                     .arg(old, pagesShown[i], previews[i][0], previews[i][1]));
    }
    QCOMPARE(m_window->appSettings().Database, converted);
    // Titles are compared as Unicode text, so a catalog converted in the wrong page would fail
    // here even if the previews were right.
    QCOMPARE(CatalogTitles(converted), titles);
    // The category is not part of any preview, so this shows that the chosen page applies to the
    // other text columns too.
    QCOMPARE(categoryTexts(), (QStringList{"All images", category}));
}

// Declining at any step leaves everything as it was: no new file, the
// catalog in use unchanged, at start-up the message that it cannot be used.
void tst_JetWindow::declined_data()
{
    QTest::addColumn<bool>("atStartup");
    QTest::addColumn<bool>("jet3");
    // Answers to message boxes alone. choicesAsked and savesAsked tell how far the offer got: the
    // code page comes before the save dialog, so cancelling it leaves savesAsked at 0.
    QTest::addColumn<QList<Prompts::Answer>>("answers");
    QTest::addColumn<int>("choicesAsked");
    QTest::addColumn<int>("savesAsked");
    QTest::addColumn<int>("choiceAnswer"); // -1: the choice box cancelled

    QTest::newRow("start-up: No to the offer")
        << true << false << QList<Prompts::Answer>{Prompts::Answer::No} << 0 << 0 << -1;
    QTest::newRow("start-up: save dialog cancelled")
        << true << false << QList<Prompts::Answer>{Prompts::Answer::Yes} << 0 << 1 << -1;
    QTest::newRow("start-up: code page cancelled")
        << true << true << QList<Prompts::Answer>{Prompts::Answer::Yes} << 1 << 0 << -1;
    // 99 is no index into the list offered. It has to end the offer just as a cancel does, without
    // a save dialog.
    QTest::newRow("start-up: code page answer past the list's end")
        << true << true << QList<Prompts::Answer>{Prompts::Answer::Yes} << 1 << 0 << 99;
    QTest::newRow("Select Database: No to the offer")
        << false << false << QList<Prompts::Answer>{Prompts::Answer::No} << 0 << 0 << -1;
    QTest::newRow("Select Database: save dialog cancelled")
        << false << false << QList<Prompts::Answer>{Prompts::Answer::Yes} << 0 << 1 << -1;
}

void tst_JetWindow::declined()
{
    QFETCH(bool, atStartup);
    QFETCH(bool, jet3);
    QFETCH(QList<Prompts::Answer>, answers);
    QFETCH(int, choicesAsked);
    QFETCH(int, savesAsked);
    QFETCH(int, choiceAnswer);
    // For -1 nothing is queued, and a scripted box without an answer counts as cancelled. The save
    // dialog is cancelled in the same way: no row queues a name for it.
    if (choiceAnswer >= 0)
        m_prompts->choiceAnswers.enqueue(choiceAnswer);
    // Start-up takes up images.mdb by itself, so that name triggers the offer there. Under the
    // name old.mdb the file goes unnoticed until Select Database picks it.
    const QString old = m_dir->filePath(atStartup ? QStringLiteral("images.mdb") : QStringLiteral("old.mdb"));
    JetFileWriter::Options options;
    options.version = jet3 ? JetFileWriter::Version::Jet3 : JetFileWriter::Version::Jet4;
    writeJet(old, ManyPictures(3), options);
    const FileSeal before = SealOf(old);
    m_dir->setSetting("AutoCompact", QStringLiteral("False"));
    const QStringList filesBefore = FilesUnder(m_dir->path());
    for (Prompts::Answer answer : answers)
        m_prompts->messageAnswers.enqueue(answer);
    QVERIFY(openWindow({}, QSize(), true, true));
    if (!atStartup) {
        // The start itself asked nothing, so every call counted further down comes from the click
        // on Select Database.
        QCOMPARE(m_prompts->calls.size(), 0);
        frmOptions *dialog = openOptions();
        QVERIFY(dialog);
        m_prompts->openAnswers.enqueue(QStringList{old});
        clickIn(dialog, "Command5");
        // The label still shows the catalog that was in use before the click.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lblDatabase"))->text(), m_dir->catalog());
    }
    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.value(0).text, offerText(old));
    if (atStartup) {
        // Start-up adds the message that the catalog cannot be used. Select Database has a working
        // catalog to fall back on and ends after the offer.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1].text, notConvertedText(old));
        QCOMPARE(m_window->appSettings().Database, old);
    } else {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(m_window->appSettings().Database, m_dir->catalog());
    }
    QCOMPARE(m_prompts->callsOf(Kind::Choice).size(), choicesAsked);
    QCOMPARE(m_prompts->callsOf(Kind::Save).size(), savesAsked);
    QCOMPARE(FilesUnder(m_dir->path()), filesBefore);
    QCOMPARE(setting("Database"), QStringLiteral("<none>"));
    QVERIFY(SealOf(old) == before);
}

// The new catalog's name: the old file's own is refused, and so is a file
// that exists (the conversion never replaces one); the dialog then opens
// again, and a cancel ends with nothing changed.
void tst_JetWindow::namesRefused_data()
{
    QTest::addColumn<QString>("name");
    // Comes in two shapes. A text with %1 is the whole message, %1 being the test folder; a text
    // that begins with a line break is only the end of the message, and the part before it must
    // contain the refused path.
    QTest::addColumn<QString>("message");
    QTest::newRow("the old file's own name")
        << QStringLiteral("images.mdb")
        << QStringLiteral("%1/images.mdb is the catalog being converted.\r\n\r\nThe new catalog needs a name of its "
                          "own: the old file is never replaced.");
    // The link has another name but leads to the same file, so comparing paths as text would not
    // catch it. The message names the link as it was entered.
    QTest::newRow("the old file's name through a link")
        << QStringLiteral("link.mdb")
        << QStringLiteral("%1/link.mdb is the catalog being converted.\r\n\r\nThe new catalog needs a name of its "
                          "own: the old file is never replaced.");
    QTest::newRow("a file that exists")
        << QStringLiteral("taken.mdb")
        << QStringLiteral("\r\n\r\nThe conversion never replaces a file. Choose a name no file has yet.");
}

void tst_JetWindow::namesRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    const QString old = m_dir->filePath(QStringLiteral("images.mdb"));
    writeJet(old, ManyPictures(3));
    const FileSeal before = SealOf(old);
    // The link and the taken file are made for every row, and before the folder is listed, so that
    // they are in both listings.
    QVERIFY(QFile::link(old, m_dir->filePath(QStringLiteral("link.mdb"))));
    WriteFile(m_dir->filePath(QStringLiteral("taken.mdb")), "someone's file");
    m_dir->setSetting("AutoCompact", QStringLiteral("False"));
    const QStringList filesBefore = FilesUnder(m_dir->path());
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    // Only one name is queued. The dialog that opens again after the refusal finds no answer and
    // is thereby cancelled.
    m_prompts->saveAnswers.enqueue(m_dir->filePath(name));
    QVERIFY(openWindow({}));

    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    // The offer, the refusal of the name, and the start-up message after the cancel.
    QCOMPARE(messages.size(), 3);
    if (message.startsWith(QStringLiteral("\r\n"))) {
        QVERIFY2(messages[1].text.contains(m_dir->filePath(name)), qPrintable(messages[1].text));
        QVERIFY2(messages[1].text.endsWith(message), qPrintable(messages[1].text));
    } else {
        QCOMPARE(messages[1].text, message.arg(m_dir->path()));
    }
    QCOMPARE(m_prompts->callsOf(Kind::Save).size(), 2); // asked again, then cancelled
    QCOMPARE(messages[2].text, notConvertedText(old));
    QCOMPARE(FilesUnder(m_dir->path()), filesBefore);
    // FilesUnder compares names only, so the content of the file that was in the way is checked
    // separately.
    QCOMPARE(ReadFile(m_dir->filePath(QStringLiteral("taken.mdb"))), QByteArray("someone's file"));
    QVERIFY(SealOf(old) == before);
}

// The account names the records whose bytes need the user's eye: a wrong
// recorded checksum, a picture taken out of its OLE wrapper, no bytes, a
// width and height unlike the picture's.
void tst_JetWindow::accountNamesRecords()
{
    const QString old = m_dir->filePath(QStringLiteral("images.mdb"));
    // Kept in a variable because record 3 needs it twice: wrapped as what goes in, and plain as
    // what must come out.
    const QByteArray bmp = SmallBmp(1);
    std::vector<Record> records;
    records.push_back(PictureRecord(1, QStringLiteral("good.bmp"), QStringLiteral("beach"), SmallBmp(0)));
    Record wrongCrc = PictureRecord(2, QStringLiteral("wrong crc.bmp"), QStringLiteral("beach"), SmallBmp(2));
    wrongCrc.crc = QStringLiteral("1A2B");
    records.push_back(wrongCrc);
    Record wrapped = PictureRecord(3, QStringLiteral("wrapped.bmp"), QStringLiteral("beach"), bmp);
    // Only the stored bytes are wrapped; checksum and size remain those of the plain picture. The
    // record must then count as a removed wrapper but not as a checksum difference, which holds
    // only if the comparison is made after unwrapping.
    wrapped.binData = JetFileWriter::paintObject(bmp);
    records.push_back(wrapped);
    Record empty = PictureRecord(4, QStringLiteral("nothing.bmp"), QStringLiteral("beach"), QByteArray());
    // Makes BinData NULL instead of an empty value. The record is reported under missing bytes
    // only, not also for its checksum or its dimensions.
    empty.binData.reset();
    records.push_back(empty);
    Record measured = PictureRecord(5, QStringLiteral("measured.bmp"), QStringLiteral("beach"), SmallBmp(5));
    // One record out of the four with bytes deviates, so the account names it by number. A
    // difference shared by all of them is told in one sentence, as the next test shows.
    measured.width = 5;
    measured.height = 4;
    records.push_back(measured);
    writeJet(old, records);
    const QString converted = m_dir->filePath(QStringLiteral("images converted.mdb"));
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    m_prompts->saveAnswers.enqueue(converted);
    QVERIFY(openWindow({{"ListView", QStringLiteral("3")}}));

    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 2);
    QStringList account = messages[1].text.split(kCrLf);
    QVERIFY2(account.last().startsWith(QStringLiteral("Time taken: ")), qPrintable(messages[1].text));
    account.removeLast();
    // The wrapper: 78 bytes of BMP (54 of headers, two rows of 3 pixels
    // padded to 12 bytes) inside 159 bytes of Paint object.
    QCOMPARE(account,
             (QStringList{QStringLiteral("The catalog %1 was converted into %2.").arg(old, converted), QString(),
                          QStringLiteral("Records converted: 5"),
                          QStringLiteral("Pictures whose checksum or size differs from the one recorded: 1"),
                          QStringLiteral("    record 2 \"wrong crc.bmp\": checksum %1, recorded 1A2B")
                              .arg(ZlibChecksumText(SmallBmp(2))),
                          QStringLiteral("OLE wrappers removed: 1"),
                          QStringLiteral("    record 3 \"wrapped.bmp\": OLE wrapper of class PBrush removed (159 "
                                         "bytes stored, 78 kept)"),
                          QStringLiteral("Records without bytes: 1"),
                          QStringLiteral("    record 4 \"nothing.bmp\": BinData is NULL"),
                          QStringLiteral("Records whose width and height differ from a fresh measurement: 1 (kept "
                                         "as recorded)"),
                          QStringLiteral("    record 5 \"measured.bmp\": recorded 5 x 4, measured 3 x 2")}));
    const QList<StoredRecord> stored = StoredRecords(converted);
    QCOMPARE(stored.size(), 5);
    // Row index is id - 1. The record with the wrong checksum keeps its bytes untouched, record 3
    // has lost its wrapper, and record 4 reads as empty.
    QCOMPARE(stored[1].bytes, SmallBmp(2));
    QCOMPARE(stored[2].bytes, bmp);
    QCOMPARE(stored[3].bytes, QByteArray());
}

// Widths and heights the old program measured through a border: one
// difference throughout, said once.
void tst_JetWindow::accountTellsUniformSizeDifference()
{
    const QString old = m_dir->filePath(QStringLiteral("images.mdb"));
    std::vector<Record> records;
    // Every record gets the same deviation. Recorded minus measured gives 3 - 3 = 0 for the width
    // and 4 - 2 = +2 for the height, which the account writes as 0 x +2.
    for (int i = 0; i < 3; ++i) {
        Record record = PictureRecord(i + 1, QStringLiteral("p%1.bmp").arg(i), QStringLiteral("beach"), SmallBmp(i));
        record.width = 3;  // as measured
        record.height = 4; // 2 + 2
        records.push_back(record);
    }
    writeJet(old, records);
    const QString converted = m_dir->filePath(QStringLiteral("images converted.mdb"));
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    m_prompts->saveAnswers.enqueue(converted);
    QVERIFY(openWindow({}));
    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 2);
    const QStringList account = messages[1].text.split(kCrLf);
    // The last line is the time taken, so the sentence about the sizes is the one before it.
    QCOMPARE(account.value(account.size() - 2),
             QStringLiteral("Width and height as recorded differ from a fresh measurement by 0 x +2 throughout (3 "
                            "records measured); they are kept as recorded."));
}

// A long list in the account names its first 20 records and counts the
// rest: the box stays on the screen.
void tst_JetWindow::accountCountsWhatItDoesNotName_data()
{
    QTest::addColumn<int>("count");
    // The line expected below the twentieth record: 23 - 20 = 3 are left to count in the first
    // row. With exactly 20 nothing is left and no such line may appear.
    QTest::addColumn<QString>("afterTwentieth");
    QTest::newRow("23 records") << 23 << QStringLiteral("    and 3 more");
    QTest::newRow("20 records") << 20 << QString();
}

void tst_JetWindow::accountCountsWhatItDoesNotName()
{
    QFETCH(int, count);
    QFETCH(QString, afterTwentieth);
    const QString old = m_dir->filePath(QStringLiteral("images.mdb"));
    std::vector<Record> records;
    for (int i = 0; i < count; ++i) {
        Record record = PictureRecord(i + 1, QStringLiteral("e%1.bmp").arg(i + 1), QStringLiteral("beach"), QByteArray());
        // An empty array would be a value; the reset leaves BinData NULL, which is what the
        // account has to say for each record.
        record.binData.reset();
        records.push_back(record);
    }
    writeJet(old, records);
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    m_prompts->saveAnswers.enqueue(m_dir->filePath(QStringLiteral("images converted.mdb")));
    QVERIFY(openWindow({}));
    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 2);
    QStringList account = messages[1].text.split(kCrLf);
    QVERIFY2(account.last().startsWith(QStringLiteral("Time taken: ")), qPrintable(messages[1].text));
    account.removeLast();
    // Position of the heading; the named records follow at at + 1 to at + 20. A missing heading
    // gives -1, and 0 would be the opening sentence, so only values above 0 are right.
    const qsizetype at = account.indexOf(QStringLiteral("Records without bytes: %1").arg(count));
    QVERIFY2(at > 0, qPrintable(messages[1].text));
    QCOMPARE(account.value(at + 1), QStringLiteral("    record 1 \"e1.bmp\": BinData is NULL"));
    QCOMPARE(account.value(at + 20), QStringLiteral("    record 20 \"e20.bmp\": BinData is NULL"));
    // Past the end of the list value() gives an empty string, which is just what the row with 20
    // records expects.
    QCOMPARE(account.value(at + 21), afterTwentieth);
    // Nothing follows this section once the time is gone: heading and 20 records make 21 lines,
    // and the line with the remainder makes 22.
    QCOMPARE(account.size(), at + (afterTwentieth.isEmpty() ? 21 : 22));
}

// A Jet database that is no catalog of the Windows program (no table
// images) is offered, but its conversion is refused with the reason; nothing
// is written and start-up goes on as with a catalog it cannot use.
void tst_JetWindow::conversionRefused_data()
{
    QTest::addColumn<bool>("jet3");
    QTest::addColumn<QString>("heading");
    // The two versions fail at different points. For Jet 4 the name is asked first and the
    // conversion then finds no table; for Jet 3 reading the titles fails before the save dialog
    // can open.
    QTest::addColumn<int>("savesAsked");
    // A Jet 3 file's titles are read first, for the code page.
    QTest::newRow("Jet 4 without a table images") << false << QStringLiteral("The catalog %1 was not converted.") << 1;
    QTest::newRow("Jet 3 without a table images") << true << QStringLiteral("The catalog %1 cannot be converted.") << 0;
}

void tst_JetWindow::conversionRefused()
{
    QFETCH(bool, jet3);
    QFETCH(QString, heading);
    QFETCH(int, savesAsked);
    const QString old = m_dir->filePath(QStringLiteral("images.mdb"));
    JetFileWriter::Options options;
    options.version = jet3 ? JetFileWriter::Version::Jet3 : JetFileWriter::Version::Jet4;
    // The file is a valid Jet database with the usual records, only under another table name, so
    // the offer is made and the failure comes later.
    options.tableName = QStringLiteral("pictures");
    writeJet(old, ManyPictures(2), options);
    const FileSeal before = SealOf(old);
    m_dir->setSetting("AutoCompact", QStringLiteral("False"));
    const QStringList filesBefore = FilesUnder(m_dir->path());
    m_prompts->messageAnswers.enqueue(Prompts::Answer::Yes);
    // Queued for both rows, although the Jet 3 row ends before it is used.
    m_prompts->saveAnswers.enqueue(m_dir->filePath(QStringLiteral("images converted.mdb")));
    QVERIFY(openWindow({}));
    const QList<ScriptedPrompts::Call> messages = m_prompts->callsOf(Kind::Message);
    // The offer, the refusal with its reason, and the start-up message.
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[0].text, offerText(old));
    QVERIFY2(messages[1].text.startsWith(heading.arg(old) + QStringLiteral("\r\n\r\n")), qPrintable(messages[1].text));
    QVERIFY2(messages[1].text.contains(QStringLiteral("images")), qPrintable(messages[1].text));
    QCOMPARE(messages[2].text, notConvertedText(old));
    QCOMPARE(m_prompts->callsOf(Kind::Save).size(), savesAsked);
    // Zero for Jet 3 as well: without titles there is no preview to show, so the code page is not
    // asked for.
    QCOMPARE(m_prompts->callsOf(Kind::Choice).size(), 0);
    QCOMPARE(FilesUnder(m_dir->path()), filesBefore);
    QVERIFY(SealOf(old) == before);
}

// The real choice box: a list the user cannot type into, the current entry
// shown first, the entry chosen with the arrow keys given back by OK, and
// nothing given back by Esc.
void tst_JetWindow::realChoiceBox_data()
{
    // Steps from the entry at index 1 where the box opens, so the expected index is 1 + downs: 2
    // for one down, 0 for one up.
    QTest::addColumn<int>("downs"); // below 0: up
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<std::optional<int>>("expected");
    QTest::newRow("current kept") << 0 << false << std::optional<int>(1);
    QTest::newRow("one down") << 1 << false << std::optional<int>(2);
    QTest::newRow("one up, to the first") << -1 << false << std::optional<int>(0);
    // The arrow key moves to the third entry before Esc, so the empty result shows that a moved
    // selection is dropped as well.
    QTest::newRow("cancelled") << 1 << true << std::optional<int>();
}

void tst_JetWindow::realChoiceBox()
{
    QFETCH(int, downs);
    QFETCH(bool, cancel);
    QFETCH(std::optional<int>, expected);
    QtPrompts prompts;
    bool seen = false;
    bool editable = true;
    QString shownPrompt;
    QString shownFirst;
    // Choose does not return until the dialog closes, so the test has to act from inside the
    // dialog's event loop. The timer ticks there every 10 ms.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        auto *list = dialog ? dialog->findChild<QComboBox *>() : nullptr;
        // The dialog may not exist yet or may not have given the list its focus. Such a tick does
        // nothing and the next one looks again.
        if (!list || QApplication::focusWidget() != list)
            return;
        // Stopped before any key is sent, so that no further tick can type into the dialog a
        // second time.
        answer.stop();
        seen = true;
        // Everything about the dialog is read now, because the last key below closes it and the
        // test sees nothing of it afterwards.
        editable = list->isEditable();
        shownPrompt = dialog->labelText();
        shownFirst = list->currentText();
        for (int i = 0; i < std::abs(downs); ++i)
            QTest::keyClick(list, downs > 0 ? Qt::Key_Down : Qt::Key_Up);
        // A combo box that cannot be edited passes Return and Esc on to its dialog, where they act
        // as OK and Cancel.
        QTest::keyClick(list, cancel ? Qt::Key_Escape : Qt::Key_Return);
    });
    answer.start();
    const std::optional<int> chosen =
        prompts.Choose(QStringLiteral("Titles:\r\n    one"), QStringLiteral("Code Page"),
                       {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}, 1);
    // Shows that the timer found the dialog, without which the values below would be mere starting
    // values.
    QVERIFY(seen);
    QVERIFY(!editable);
    // The prompt was given with CR LF and the label must hold plain line feeds.
    QCOMPARE(shownPrompt, QStringLiteral("Titles:\n    one"));
    QCOMPARE(shownFirst, QStringLiteral("second"));
    QCOMPARE(chosen, expected);
}

// Supplies main with an application object and runs the slots of the class. The class is defined
// in a .cpp file, so the output of moc has to be included at its end.
QTEST_MAIN(tst_JetWindow)
#include "tst_jetwindow.moc"
