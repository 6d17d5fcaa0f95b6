#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "catalog/sqlite/Database.h"
#include "catalog/DecodeAhead.h"
#include "catalog/ImportFile.h"
#include "catalog/PictureExtraction.h"
#include "catalog/sqlite/Recordset.h"
#include "catalog/FileSync.h"
#include "catalog/clsCRC.h"
#include "ItemListDriver.h"
#include "platform/QtPrompts.h"
#include "imaging/PictureCompleteness.h"
#include "ScriptedPrompts.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

#include <sqlite3.h>
#include <zlib.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using Kind = ScriptedPrompts::Kind;

// Import through the main window with scripted dialogs, into real catalogs.
class tst_Import : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_startFolder = QDir::currentPath(); }
    void init();
    void cleanup();

    void importsOneFile();
    void pictureOfSeveralPiecesStoredInOrder();
    void thumbnailOfWidePicture();
    void threeFilesMoveTheProgressBar();
    void titlesTypesAndCategories_data();
    void titlesTypesAndCategories();
    void duplicateBoxAnsweredNo();
    void sameChecksumDifferentBytesAreBothStored();
    void deleteAfterImport_data();
    void deleteAfterImport();
    void fileThatIsNoPicture();
    void unusableCatalogIsNamed_data();
    void unusableCatalogIsNamed();
    void filesDecodedAheadKeepTheirOrder_data();
    void filesDecodedAheadKeepTheirOrder();
    void namesBeyondTheDialogBuffer();
    void failedStoreLeavesNoRecord();
    void storedBytesFailingTheirCheckAreStoredAndKept();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void twoImportsOfOneFileStoreItOnce();
    void catalogReplacedDuringImportGetsThePicture();
    void dialogListsAndPassesEveryKind();
    void bytesGoUnderTheirRecordsKey();
    void cutPicturesAreRefused_data();
    void cutPicturesAreRefused();
    void uncommonLayouts_data();
    void uncommonLayouts();
    void wholeCorpusPicturesPass_data();
    void wholeCorpusPicturesPass();
    void decodeAheadOfAnEarlierVersionIsMadeAgain();
    void fileWrittenDuringImportKeepsItsSource_data();
    void fileWrittenDuringImportKeepsItsSource();

private:
    void makeWindow(int viewMode = ItemListView::Thumbnails);
    QString source(const QString &name) const { return m_sources->filePath(name); }
    QString catalog() const { return m_dir->filePath(QStringLiteral("images.mdb")); }
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QListWidget *list1() const { return m_window->findChild<QListWidget *>(QStringLiteral("List1")); }
    void import(const QStringList &paths);
    int recordCount() const { return int(CatalogTitles(catalog()).size()); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_sources;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<frmMain> m_window;
    QString m_startFolder;
};

void tst_Import::init()
{
    m_dir.reset(new QTemporaryDir);
    m_sources.reset(new QTemporaryDir);
    InstallTemplate(m_dir->path());
    MakeCatalog(catalog());
    m_prompts.reset(new ScriptedPrompts);
}

void tst_Import::cleanup()
{
    m_window.reset();
    QDir::setCurrent(m_startFolder);
}

void tst_Import::makeWindow(int viewMode)
{
    const QString ini = m_dir->filePath(QStringLiteral("Config.ini"));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QString::number(viewMode)));
    m_window = std::make_unique<frmMain>(AppPaths(m_dir->path()), *m_prompts);
    m_window->setProcessEnder([] {});
}

void tst_Import::import(const QStringList &paths)
{
    m_prompts->openAnswers << paths;
    m_window->findChild<QAction *>(QStringLiteral("mnuImport"))->trigger();
}

void tst_Import::importsOneFile()
{
    const QByteArray bytes = MakePicture(source(QStringLiteral("cat.jpg")), QSize(64, 48), 1);
    makeWindow();
    QSignalSpy progress(m_window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")), &QProgressBar::valueChanged);
    import({source(QStringLiteral("cat.jpg"))});

    const auto open = m_prompts->callsOf(Kind::Open);
    QCOMPARE(open.size(), 1);
    QCOMPARE(open[0].request.title, QStringLiteral("Add Multiple files..."));
    QCOMPARE(open[0].request.filter,
             QStringLiteral("All Image Files|*.jpg;*.jpeg;*.jpe;*.gif;*.bmp;*.ico;*.png;*.wmf;*.emf"));
    QCOMPARE(open[0].request.flags, 0x80204);
    QCOMPARE(open[0].request.initialDir, QDir::toNativeSeparators(m_startFolder)); // no ImportDir yet

    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("cat.jpg")});
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    clsCRC crc;
    QCOMPARE(rs.Fields(QStringLiteral("crc")).toString(), ChecksumText(crc.CalculateBytes(bytes)));
    QCOMPARE(rs.Fields(QStringLiteral("size")).toInt(), int(bytes.size()));
    QCOMPARE(rs.Fields(QStringLiteral("width")).toFloat(), 64.0f); // the picture's own size, no border
    QCOMPARE(rs.Fields(QStringLiteral("height")).toFloat(), 48.0f);
    QCOMPARE(rs.Fields(QStringLiteral("type")).toString(), QStringLiteral("jpg"));
    QCOMPARE(rs.Fields(QStringLiteral("category")).toString(), QStringLiteral("unsorted"));
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, int(bytes.size())), bytes);

    QCOMPARE(listView1()->rowCount(), 1);
    QCOMPARE(listView1()->text(0), QStringLiteral("cat.jpg"));
    QCOMPARE(listView1()->text(0, ItemListView::SizeColumn), QString::number(bytes.size())); // plain digits
    QCOMPARE(listView1()->text(0, ItemListView::DimensionsColumn), QStringLiteral("64 x 48"));
    QCOMPARE(listView1()->text(0, ItemListView::TypeColumn), QStringLiteral("jpg"));
    QCOMPARE(listView1()->iconIndex(0), 1);
    QCOMPARE(listView1()->largeIconList()->picture(1).size(), QSize(100, 100));
    // The import ends with its summary.
    QCOMPARE(m_window->panelText(1), QStringLiteral("Import done: 1 stored, 0 refused as duplicates, 0 skipped as unreadable"));
    QCOMPARE(m_window->panelText(3), QStringLiteral("1 images"));
    QCOMPARE(progress.size(), 0); // one file moves no progress bar
    QCOMPARE(ReadIniValue(m_dir->filePath(QStringLiteral("Config.ini")), QStringLiteral("Settings"),
                          QStringLiteral("ImportDir"), QString()),
             QDir::toNativeSeparators(m_sources->path()));
    QVERIFY(QFileInfo::exists(source(QStringLiteral("cat.jpg"))));

    // The next import opens where the last one chose; a cancel keeps it.
    m_window->findChild<QAction *>(QStringLiteral("mnuImport"))->trigger();
    const auto opens = m_prompts->callsOf(Kind::Open);
    QCOMPARE(opens.size(), 2);
    QCOMPARE(opens.last().request.initialDir, QDir::toNativeSeparators(m_sources->path()));
}

// A file of 70000 bytes goes into the catalog as pieces of 4464, 32768 and
// 32768 bytes; the stored bytes are the file's, in their order, and so is
// what an extraction writes.
void tst_Import::pictureOfSeveralPiecesStoredInOrder()
{
    QImage red(90, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(red.save(&buffer, "PNG"));
    }
    // Bytes after the picture's end are kept by the file and ignored by the
    // decoder; a pattern shows any piece out of place.
    QVERIFY(bytes.size() < 4464);
    bytes += PatternBytes(70000 - bytes.size());
    QCOMPARE(bytes.size(), 70000);
    const QString path = source(QStringLiteral("long.png"));
    WriteFile(path, bytes);
    makeWindow(ItemListView::Details);
    import({path});

    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("long.png")});
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    QCOMPARE(rs.FieldSize(QStringLiteral("BinData")), qint64(70000));
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, 4464), bytes.left(4464));
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 4464, 32768), bytes.mid(4464, 32768));
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 37232, 32768), bytes.mid(37232));
    QCOMPARE(listView1()->text(0, ItemListView::SizeColumn), QStringLiteral("70000"));
    QCOMPARE(listView1()->text(0, ItemListView::DimensionsColumn), QStringLiteral("90 x 30"));

    const QString out = m_sources->filePath(QStringLiteral("back.png"));
    const ExtractResult extracted = ExtractPicture(catalog(), QStringLiteral("long.png"), out, out);
    QVERIFY(extracted.ok());
    QCOMPARE(ReadFile(out), bytes);
}

// Thumbnails of 120 x 80 pixels: a red picture of 90 x 30 fills the width,
// 120 x 40, between white bars of 20 pixels above and below.
void tst_Import::thumbnailOfWidePicture()
{
    QImage red(90, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = source(QStringLiteral("wide.png"));
    QVERIFY(red.save(path, "PNG"));
    const QString ini = m_dir->filePath(QStringLiteral("Config.ini"));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("ThumbWidth"), QStringLiteral("120")));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("ThumbHeight"), QStringLiteral("80")));
    makeWindow(ItemListView::Thumbnails);
    QCOMPARE(m_window->devicePixelRatioF(), 1.0);
    import({path});
    QCOMPARE(listView1()->rowCount(), 1);
    const QImage thumb = listView1()->largeIconList()->picture(listView1()->iconIndex(0)).toImage();
    QCOMPARE(thumb.size(), QSize(120, 80));
    auto isRed = [&](int x, int y) {
        const QRgb c = thumb.pixel(x, y);
        return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
    };
    auto isWhite = [&](int x, int y) { return thumb.pixel(x, y) == qRgb(255, 255, 255); };
    QVERIFY(isWhite(60, 5));   // bar above
    QVERIFY(isWhite(60, 74));  // bar below
    QVERIFY(isRed(60, 40));    // the picture in the middle
    QVERIFY(isRed(2, 40));     // reaching both sides
    QVERIFY(isRed(117, 40));
    QVERIFY(isRed(60, 22));    // 40 pixels high: rows 20 to 59
    QVERIFY(isRed(60, 57));
}

void tst_Import::threeFilesMoveTheProgressBar()
{
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << source(QStringLiteral("p%1.png").arg(i));
        MakePicture(paths.last(), QSize(30, 30), i, "PNG");
    }
    makeWindow(ItemListView::Details);
    auto *bar = m_window->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    QList<int> values;
    QList<int> maxima;
    connect(bar, &QProgressBar::valueChanged, this, [&](int v) {
        values << v;
        maxima << bar->maximum();
    });
    import(paths);
    QCOMPARE(values, (QList<int>{1, 2, 3, 0}));
    QCOMPARE(maxima.first(), 3);
    QCOMPARE(recordCount(), 3);
    QCOMPARE(listView1()->rowCount(), 3);
    QCOMPARE(listView1()->largeIconList(), nullptr); // Details view: no thumbnails
    QCOMPARE(m_window->panelText(3), QStringLiteral("3 images"));
}

void tst_Import::titlesTypesAndCategories_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chosenCategory"); // empty: nothing chosen
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("category");
    QTest::newRow("apostrophe removed") << "Bob's cat.jpg" << "" << "Bobs cat.jpg" << "jpg" << "unsorted";
    QTest::newRow("upper-case extension") << "holiday.JPEG" << "" << "holiday.JPEG" << "jpeg" << "unsorted";
    QTest::newRow("no extension") << "scan" << "" << "scan" << "unknown" << "unsorted";
    QTest::newRow("All images chosen") << "a.jpg" << "All images" << "a.jpg" << "jpg" << "unsorted";
    QTest::newRow("a category chosen") << "a.jpg" << "pets" << "a.jpg" << "jpg" << "pets";
}

void tst_Import::titlesTypesAndCategories()
{
    QFETCH(QString, name);
    QFETCH(QString, chosenCategory);
    QFETCH(QString, title);
    QFETCH(QString, type);
    QFETCH(QString, category);
    AddRecord(catalog(), QStringLiteral("old.jpg"), QStringLiteral("pets"), MakePicture(QString(), QSize(8, 8), 99));
    MakePicture(source(name), QSize(20, 10), 5);
    makeWindow(ItemListView::Details);
    if (!chosenCategory.isEmpty()) {
        QListWidgetItem *entry = list1()->findItems(chosenCategory, Qt::MatchExactly).first();
        QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, list1()->visualItemRect(entry).center());
        QCOMPARE(listView1()->rowCount(), 1); // the choice listed the old picture
    }
    import({source(name)});
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {title});
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("type")).toString(), type);
    QCOMPARE(rs.Fields(QStringLiteral("category")).toString(), category);
    QCOMPARE(listView1()->text(listView1()->rowCount() - 1), title);
}

void tst_Import::duplicateBoxAnsweredNo()
{
    const QByteArray bytes = MakePicture(source(QStringLiteral("first.jpg")), QSize(40, 40), 7);
    QDir(m_sources->path()).mkdir(QStringLiteral("copies"));
    WriteFile(source(QStringLiteral("copies/again.jpg")), bytes);
    WriteFile(source(QStringLiteral("copies/third.jpg")), bytes);
    makeWindow(ItemListView::Details);
    import({source(QStringLiteral("first.jpg"))});
    m_prompts->messageAnswers << Prompts::Answer::No;
    import({source(QStringLiteral("copies/again.jpg"))});

    const auto boxes = m_prompts->callsOf(Kind::Message);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Duplicate"));
    QCOMPARE(boxes[0].icon, Prompts::Icon::Information);
    QCOMPARE(boxes[0].buttons, Prompts::Buttons::YesNo);
    QCOMPARE(boxes[0].text, QStringLiteral("This image was already found in database.\r\n\r\nSource: again.jpg\r\n"
                                           "Found: first.jpg\r\n\r\nWould you like to continue to receive duplicate "
                                           "warnings?"));
    import({source(QStringLiteral("copies/third.jpg"))});
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 1); // warnings stay off
    QCOMPARE(recordCount(), 1);
    QCOMPARE(listView1()->rowCount(), 1); // a duplicate gets no row
}

void tst_Import::sameChecksumDifferentBytesAreBothStored()
{
    const QByteArray first = MakePicture(source(QStringLiteral("first.jpg")), QSize(40, 40), 1);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(first.constData()), uInt(first.size())));
    // A different picture, made to have the same CRC-32 (four bytes after its end).
    const QByteArray second = WithCrc32(MakePicture(QString(), QSize(40, 40), 2), crc);
    WriteFile(source(QStringLiteral("second.jpg")), second);
    QVERIFY(first != second);
    makeWindow(ItemListView::Details);
    import({source(QStringLiteral("first.jpg")), source(QStringLiteral("second.jpg"))});
    QVERIFY(m_prompts->callsOf(Kind::Message).isEmpty());
    QCOMPARE(CatalogTitles(catalog()), (QStringList{QStringLiteral("first.jpg"), QStringLiteral("second.jpg")}));
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE crc = ?;"), {ChecksumText(int32_t(crc))});
    QCOMPARE(rs.RecordCount(), 2);
}

void tst_Import::deleteAfterImport_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("new picture") << "new" << true;
    QTest::newRow("duplicate with the same bytes") << "duplicate" << true;
    QTest::newRow("same checksum, other bytes: stored, then deleted") << "collision" << true;
    QTest::newRow("not a picture: kept") << "text" << false;
}

void tst_Import::deleteAfterImport()
{
    QFETCH(QString, situation);
    QFETCH(bool, deleted);
    const QByteArray stored = MakePicture(QString(), QSize(40, 40), 3);
    AddRecord(catalog(), QStringLiteral("stored.jpg"), QStringLiteral("a"), stored,
              ChecksumText(int32_t(crc32(0, reinterpret_cast<const Bytef *>(stored.constData()), uInt(stored.size())))));
    const QString path = source(QStringLiteral("incoming.jpg"));
    if (situation == QLatin1String("new"))
        MakePicture(path, QSize(40, 40), 4);
    else if (situation == QLatin1String("duplicate"))
        WriteFile(path, stored);
    else if (situation == QLatin1String("collision"))
        WriteFile(path, WithCrc32(MakePicture(QString(), QSize(40, 40), 5),
                                  quint32(crc32(0, reinterpret_cast<const Bytef *>(stored.constData()), uInt(stored.size())))));
    else
        WriteFile(path, "no picture here");
    const QByteArray incoming = ReadFile(path);
    QVERIFY(WriteIniValue(m_dir->filePath(QStringLiteral("Config.ini")), QStringLiteral("Settings"), QStringLiteral("DelImport"),
                          QStringLiteral("True")));
    makeWindow(ItemListView::Details);
    m_prompts->messageAnswers << Prompts::Answer::Yes;
    import({path});
    QCOMPARE(!QFileInfo::exists(path), deleted);
    if (deleted) {
        // Whatever went from the disk is in the catalog, byte for byte.
        auto db = Database::OpenDatabase(catalog());
        bool found = false;
        for (Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;")); !rs.Eof(); rs.MoveNext())
            found = found || rs.GetChunk(QStringLiteral("BinData"), 0, int(rs.FieldSize(QStringLiteral("BinData")))) == incoming;
        QVERIFY(found);
    }
}

void tst_Import::filesDecodedAheadKeepTheirOrder_data()
{
    QTest::addColumn<QByteArray>("workers");
    QTest::newRow("one worker") << QByteArray("1");
    QTest::newRow("two workers") << QByteArray("2");
    QTest::newRow("five workers") << QByteArray("5");
}

void tst_Import::filesDecodedAheadKeepTheirOrder()
{
    // The next files are decoded on worker threads while one is stored;
    // each row still gets its own file's thumbnail, in file order, and the
    // files refused (before or at their decode) change nothing for the
    // others. The large picture first takes its worker longest.
    QFETCH(QByteArray, workers);
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    QStringList paths;
    for (int i = 0; i < colours.size(); ++i) {
        QImage image(i == 0 ? QSize(2400, 1800) : QSize(40, 30), QImage::Format_RGB32);
        image.fill(colours[i]);
        paths << source(QStringLiteral("c%1.png").arg(i));
        QVERIFY(image.save(paths.last(), "PNG"));
        if (i == 2) {
            WriteFile(source(QStringLiteral("notes.png")), "just text");
            paths << source(QStringLiteral("notes.png"));
            paths << source(QStringLiteral("missing.png"));
        }
    }
    qputenv("VELMORO_THUMBNAIL_WORKERS", workers);
    makeWindow(ItemListView::Thumbnails);
    import(paths);
    qunsetenv("VELMORO_THUMBNAIL_WORKERS");
    QCOMPARE(m_window->panelText(1), QStringLiteral("Import done: 6 stored, 0 refused as duplicates, 2 skipped as unreadable"));
    QCOMPARE(listView1()->rowCount(), colours.size());
    for (int r = 0; r < colours.size(); ++r) {
        QCOMPARE(listView1()->text(r), QStringLiteral("c%1.png").arg(r));
        const QImage shown = listView1()->largeIconList()->picture(listView1()->iconIndex(r)).toImage();
        QCOMPARE(QColor(shown.pixel(50, 50)), colours[r]);
    }
    QCOMPARE(listView1()->text(0, ItemListView::DimensionsColumn), QStringLiteral("2400 x 1800"));
}

void tst_Import::fileThatIsNoPicture()
{
    WriteFile(source(QStringLiteral("notes.jpg")), "just text");
    WriteFile(source(QStringLiteral("empty.jpg")), QByteArray());
    makeWindow();
    m_window->setPanelText(1, QStringLiteral("before"));
    import({source(QStringLiteral("notes.jpg")), source(QStringLiteral("empty.jpg"))});
    QCOMPARE(recordCount(), 0);
    QCOMPARE(listView1()->rowCount(), 0);
    QVERIFY(m_prompts->callsOf(Kind::Message).isEmpty()); // no box: the summary counts them
    QCOMPARE(m_window->panelText(1), QStringLiteral("Import done: 0 stored, 0 refused as duplicates, 2 skipped as unreadable"));
}

void tst_Import::unusableCatalogIsNamed_data()
{
    QTest::addColumn<QByteArray>("content"); // the catalog file's content after the start; empty: removed
    QTest::addColumn<QString>("reason");     // %1: the catalog's path
    QTest::newRow("removed") << QByteArray() << QStringLiteral("Could not find file '%1'.");
    QTest::newRow("no catalog") << QByteArray(16384, 'x')
                                << QStringLiteral("Cannot open '%1': file is not a database");
}

void tst_Import::unusableCatalogIsNamed()
{
    // Every file would be refused with the engine's words for the catalog:
    // the catalog is named as the cause, once, and no file counts as
    // unreadable.
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    MakePicture(source(QStringLiteral("a.jpg")), QSize(20, 20), 1);
    MakePicture(source(QStringLiteral("b.jpg")), QSize(20, 20), 2);
    makeWindow();
    QVERIFY(QFile::remove(catalog()));
    if (!content.isEmpty())
        WriteFile(catalog(), content);
    import({source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg"))});
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, QStringLiteral("The pictures were not imported into %1.\r\n\r\n%2").arg(catalog(), reason.arg(catalog())));
    QCOMPARE(m_window->panelText(1), QStringLiteral("Import stopped: 0 stored, 0 refused as duplicates, 0 skipped as unreadable"));
    QVERIFY(QFile::exists(source(QStringLiteral("a.jpg"))));
}

// The file dialog returns the folder and the names in 32767 characters;
// the names that do not fit are left out, and the user is told how many.
// Each name ("000-", 200 x, ".png") takes 208 characters and a terminator:
// 156 of them take 32604, and a folder of up to 162 characters still fits
// beside them, a 157th never (32813).
void tst_Import::namesBeyondTheDialogBuffer()
{
    const QString padding(200, QLatin1Char('x'));
    QStringList paths;
    for (int i = 0; i < 170; ++i) {
        paths << source(QStringLiteral("%1-%2.png").arg(i, 3, 10, QLatin1Char('0')).arg(padding));
        MakePicture(paths.last(), QSize(4, 4), i, "PNG");
    }
    QVERIFY(m_sources->path().size() <= 162);
    makeWindow(ItemListView::Details);
    import(paths);
    QCOMPARE(recordCount(), 156);
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(QStringLiteral("14 of the chosen files were not imported")),
             qPrintable(messages[0].text));
}

void tst_Import::failedStoreLeavesNoRecord()
{
    // The core routine on a catalog that cannot be opened: skipped, nothing
    // deleted even with deleteSource.
    MakePicture(source(QStringLiteral("a.jpg")), QSize(10, 10), 1);
    ImportOptions options;
    options.category = QStringLiteral("x");
    options.deleteSource = true;
    const ImportOutcome outcome = ImportFile(m_dir->filePath(QStringLiteral("missing.mdb")), source(QStringLiteral("a.jpg")), options);
    QCOMPARE(outcome.kind, ImportOutcome::Skipped);
    QVERIFY(outcome.reason.contains(QLatin1String("missing.mdb")));
    QVERIFY(QFileInfo::exists(source(QStringLiteral("a.jpg"))));
}

// A hostile trigger of another program makes the bytes row one byte longer
// than the picture as it is made: the picture's bytes fit, the commit holds,
// and the reading after the commit finds a length that is not the file's.
// The picture is stored (listed and counted so), and the source is kept.
void tst_Import::storedBytesFailingTheirCheckAreStoredAndKept()
{
    const QString path = source(QStringLiteral("cat.jpg"));
    const QByteArray bytes = MakePicture(path, QSize(40, 40), 4);
    QVERIFY(WriteIniValue(m_dir->filePath(QStringLiteral("Config.ini")), QStringLiteral("Settings"), QStringLiteral("DelImport"),
                          QStringLiteral("True")));
    makeWindow(ItemListView::Details);
    m_prompts->messageAnswers << Prompts::Answer::Yes;
    {
        const EngineFault fault(QStringLiteral("CREATE TEMP TRIGGER longer AFTER INSERT ON images_bin BEGIN "
                                               "UPDATE images_bin SET BinData = zeroblob(length(NEW.BinData) + 1) "
                                               "WHERE id = NEW.id; END;"));
        import({path});
    }
    QCOMPARE(CatalogTitles(catalog()), QStringList{QStringLiteral("cat.jpg")});
    QCOMPARE(RowTitles(*listView1()), QStringList{QStringLiteral("cat.jpg")});
    QCOMPARE(m_window->panelText(1), QStringLiteral("Import done: 1 stored, 0 refused as duplicates, 0 skipped as "
                                                    "unreadable, 1 sources kept"));
    QCOMPARE(ReadFile(path), bytes);

    // What the command line is told of such a file: stored, and why its
    // source stays.
    const QString second = source(QStringLiteral("dog.jpg"));
    const QByteArray secondBytes = MakePicture(second, QSize(30, 20), 5);
    ImportOptions options;
    options.category = QStringLiteral("a");
    options.deleteSource = true;
    const EngineFault fault(QStringLiteral("CREATE TEMP TRIGGER longer AFTER INSERT ON images_bin BEGIN "
                                           "UPDATE images_bin SET BinData = zeroblob(length(NEW.BinData) + 1) "
                                           "WHERE id = NEW.id; END;"));
    const ImportOutcome outcome = ImportFile(catalog(), second, options);
    QCOMPARE(outcome.kind, ImportOutcome::Stored);
    QCOMPARE(outcome.id, qint64(2));
    QCOMPARE(outcome.storedWarning, QStringLiteral("the catalog holds %1 bytes of the picture's %2")
                                        .arg(secondBytes.size() + 1)
                                        .arg(secondBytes.size()));
    QVERIFY(!outcome.sourceDeleted);
    QVERIFY(outcome.sourceDeleteFailed);
    QCOMPARE(outcome.sourceDeleteError, outcome.storedWarning);
    QCOMPARE(ReadFile(second), secondBytes);
}

void tst_Import::refusalsSayWhy_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("reason"); // how the reason begins
    QTest::newRow("text, not a picture") << "text" << "not a picture";
    QTest::newRow("folder") << "folder" << "not a regular file";
    QTest::newRow("device") << "device" << "not a regular file";
    QTest::newRow("may not be read") << "unreadable" << "unreadable: Permission denied";
    QTest::newRow("over the engine's length limit") << "huge" << "too large";
    QTest::newRow("name that leaves no title") << "notitle" << "no title";
}

// The core routine with deleteSource: each refusal keeps the source, stores
// nothing and says which of the causes it was.
void tst_Import::refusalsSayWhy()
{
    QFETCH(QString, situation);
    QFETCH(QString, reason);
    QString path = source(QStringLiteral("incoming.gif"));
    qint64 length = -1;
    if (situation == QLatin1String("text")) {
        WriteFile(path, "no picture here");
    } else if (situation == QLatin1String("folder")) {
        QVERIFY(QDir(m_sources->path()).mkdir(QStringLiteral("incoming.gif")));
    } else if (situation == QLatin1String("device")) {
        path = QStringLiteral("/dev/null");
        if (!QFileInfo::exists(path))
            QSKIP("no /dev/null here");
    } else if (situation == QLatin1String("unreadable")) {
        MakePicture(path, QSize(20, 20), 1, "PNG");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (situation == QLatin1String("huge")) {
        // A real GIF followed by zeros, one byte over the engine's longest
        // value: sparse, so it takes no room on the disk.
        WriteFile(path, TinyGif());
        length = 1000000001;
        QFile file(path);
        QVERIFY(file.resize(length));
    } else if (situation == QLatin1String("notitle")) {
        path = source(QStringLiteral("''"));
        MakePicture(path, QSize(20, 20), 2, "PNG");
    }
    if (length < 0)
        length = QFileInfo(path).size();
    ImportOptions options;
    options.category = QStringLiteral("x");
    options.deleteSource = true;
    ImportOutcome outcome;
    if (situation == QLatin1String("unreadable"))
        QVERIFY(WithoutFileOverride([&] { outcome = ImportFile(catalog(), path, options); }));
    else
        outcome = ImportFile(catalog(), path, options);
    QCOMPARE(outcome.kind, ImportOutcome::Skipped);
    QVERIFY2(outcome.reason.startsWith(reason), qPrintable(outcome.reason));
    QVERIFY(!outcome.sourceDeleted);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), length);
    QCOMPARE(recordCount(), 0);
}

// Two imports of the same file at once (two windows, or a window and the
// command line): the second one's look-up must see the first one's record,
// so the check and the store are one write transaction. Here the other
// import's store is attempted while this one has checked and not yet stored.
void tst_Import::twoImportsOfOneFileStoreItOnce()
{
    // Large enough for several pieces, so the routine stops between them.
    const QByteArray bytes = MakePicture(source(QStringLiteral("scan.bmp")), QSize(200, 200), 3, "BMP");
    WriteFile(source(QStringLiteral("scan copy.bmp")), bytes);
    const QString crc = ChecksumText(int32_t(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()))));
    int otherStore = -1;
    ImportHooks hooks;
    hooks.pumpEvents = [&] {
        if (otherStore != -1)
            return;
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open_v2(catalog().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        otherStore = sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        if (otherStore == SQLITE_OK) {
            // The other import found no record with this checksum either.
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(other, "INSERT INTO images (id, title, crc, size, category) VALUES (1000, 'scan copy.bmp', ?1, ?2, 'x');",
                               -1, &stmt, nullptr);
            sqlite3_bind_text(stmt, 1, crc.toUtf8().constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 2, bytes.size());
            QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
            sqlite3_prepare_v2(other, "INSERT INTO images_bin (id, BinData) VALUES (1000, ?1);", -1, &stmt, nullptr);
            sqlite3_bind_blob(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
            QCOMPARE(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(other);
    };
    ImportOptions options;
    options.category = QStringLiteral("x");
    const ImportOutcome first = ImportFile(catalog(), source(QStringLiteral("scan.bmp")), options, hooks);
    QVERIFY2(first.kind != ImportOutcome::Skipped, qPrintable(first.reason));
    if (otherStore != SQLITE_OK) {
        // The other import had to wait: it runs now, and finds the record.
        QCOMPARE(otherStore, SQLITE_BUSY);
        const ImportOutcome second = ImportFile(catalog(), source(QStringLiteral("scan copy.bmp")), options);
        QCOMPARE(second.kind, ImportOutcome::Duplicate);
        QCOMPARE(second.duplicateOf, QStringLiteral("scan.bmp"));
    }
    QCOMPARE(recordCount(), 1);
}

// An import that meets its catalog replaced by a compacted copy (another
// window's compaction) stores into the file that is there now.
void tst_Import::catalogReplacedDuringImportGetsThePicture()
{
    AddRecord(catalog(), QStringLiteral("old.jpg"), QStringLiteral("x"), MakePicture(QString(), QSize(8, 8), 9));
    const QByteArray bytes = MakePicture(source(QStringLiteral("scan.bmp")), QSize(200, 200), 4, "BMP");
    bool replaced = false;
    ImportHooks hooks;
    hooks.pumpEvents = [&] {
        if (replaced)
            return;
        replaced = true;
        const QString copy = m_dir->filePath(QStringLiteral("compacted.mdb"));
        Database::CompactDatabase(catalog(), copy);
        QVERIFY(ReplaceFile(copy, catalog()));
    };
    ImportOptions options;
    options.category = QStringLiteral("x");
    options.deleteSource = true;
    const ImportOutcome outcome = ImportFile(catalog(), source(QStringLiteral("scan.bmp")), options, hooks);
    QVERIFY(replaced);
    QVERIFY2(outcome.kind == ImportOutcome::Stored, qPrintable(outcome.reason));
    QCOMPARE(CatalogTitles(catalog()), (QStringList{QStringLiteral("old.jpg"), QStringLiteral("scan.bmp")}));
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {QStringLiteral("scan.bmp")});
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, int(bytes.size())), bytes);
    QVERIFY(!QFileInfo::exists(source(QStringLiteral("scan.bmp"))));
}

// The real file dialog of the import, chosen from the menu: it lists every
// kind of picture import takes (metafiles and names in capitals too), and
// names of every kind typed together into its name box all arrive.
void tst_Import::dialogListsAndPassesEveryKind()
{
    const QString wmf = CorpusPath(QStringLiteral("wmf/lo-TestRoundRect.wmf"));
    const QString wmf2 = CorpusPath(QStringLiteral("wmf/lo-TestStretchDIB.wmf"));
    const QString emf = CorpusPath(QStringLiteral("emf/lo-TestFillRegion.emf"));
    const QString emf2 = CorpusPath(QStringLiteral("emf/lo-TestDrawPolyLine16WithClip.emf"));
    const QString ico = CorpusPath(QStringLiteral("ico/nsis-classic-install.ico"));
    for (const QString &file : {wmf, wmf2, emf, emf2, ico}) {
        if (file.isEmpty() || !QFileInfo::exists(file))
            QSKIP("The corpus of real pictures is not there");
    }
    MakePicture(source(QStringLiteral("a.jpg")), QSize(16, 12), 1);
    MakePicture(source(QStringLiteral("b.JPG")), QSize(16, 12), 2);
    MakePicture(source(QStringLiteral("c.jpeg")), QSize(16, 12), 3);
    WriteFile(source(QStringLiteral("d.gif")), TinyGif());
    MakePicture(source(QStringLiteral("e.bmp")), QSize(16, 12), 4, "BMP");
    MakePicture(source(QStringLiteral("f.png")), QSize(16, 12), 5, "PNG");
    QVERIFY(QFile::copy(ico, source(QStringLiteral("g.ico"))));
    QVERIFY(QFile::copy(wmf, source(QStringLiteral("h.wmf"))));
    QVERIFY(QFile::copy(wmf2, source(QStringLiteral("i.WMF"))));
    QVERIFY(QFile::copy(emf, source(QStringLiteral("j.emf"))));
    QVERIFY(QFile::copy(emf2, source(QStringLiteral("k.EMF"))));
    const QStringList expected{"a.jpg", "b.JPG", "c.jpeg", "d.gif", "e.bmp", "f.png",
                            "g.ico", "h.wmf", "i.WMF", "j.emf", "k.EMF"};
    WriteFile(source(QStringLiteral("notes.txt")), "not a picture");
    QVERIFY(WriteIniValue(m_dir->filePath(QStringLiteral("Config.ini")), QStringLiteral("Settings"), QStringLiteral("ImportDir"),
                          m_sources->path()));

    QtPrompts prompts;
    const QString ini = m_dir->filePath(QStringLiteral("Config.ini"));
    QVERIFY(WriteIniValue(ini, QStringLiteral("Settings"), QStringLiteral("ListView"), QString::number(ItemListView::Details)));
    m_window = std::make_unique<frmMain>(AppPaths(m_dir->path()), prompts);
    m_window->setProcessEnder([] {});
    prompts.setParent(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // While the dialog is open: once it lists the folder's pictures (or
    // gives up on that after a while), the names are typed and Enter pressed.
    QStringList listed;
    QTimer user;
    user.setInterval(10);
    QDeadlineTimer patience(10000);
    connect(&user, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *names = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        auto *view = dialog ? dialog->findChild<QListView *>(QStringLiteral("listView")) : nullptr;
        if (!names || !view || QApplication::focusWidget() != names)
            return;
        listed.clear();
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        listed.sort();
        if (listed != expected && !patience.hasExpired())
            return;
        user.stop();
        QString typed;
        for (const QString &name : expected)
            typed += QLatin1Char('"') + name + QStringLiteral("\" ");
        QTest::keyClicks(names, typed.trimmed());
        QTest::keyClick(names, Qt::Key_Return);
    });
    user.start();
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuImport"));
    QTRY_VERIFY(!user.isActive());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(listed, expected);
    QStringList titles = CatalogTitles(catalog());
    titles.sort();
    QCOMPARE(titles, expected);
}

namespace {

// A BMP of 4 x 2 pixels at 8 bits, RLE-compressed, with a palette of two
// colours: 14 + 40 + 8 header bytes, then the pixels from byte 62: a run of
// four of colour 1, end of line, a run of four of colour 0, end of line, end
// of bitmap (00 01, bytes 70 and 71).
QByteArray Rle8Bmp()
{
    static const unsigned char bytes[] = {
        'B', 'M', 72, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
        40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0, 10, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0xff, 0xff, 0xff, 0,
        4, 1, 0, 0, 4, 0, 0, 0, 0, 1};
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// The completeness check's verdict on bytes fed in pieces of the given
// length, as import feeds them (the last piece shorter).
QString VerdictInPieces(const QByteArray &bytes, int piece)
{
    PictureCompleteness completeness;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        completeness.add(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(piece, bytes.size() - at)));
    return completeness.problem();
}

// The headers of a BMP (file header, information header of infoSize bytes,
// a palette of colours entries), the pixels from right after them.
QByteArray BmpHeaders(int width, int height, int bits, int compression, int infoSize, int colours)
{
    const int offset = 14 + infoSize + colours * (infoSize == 12 ? 3 : 4);
    QByteArray b;
    auto u16 = [&](int v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](int v) { u16(v & 0xffff); u16((v >> 16) & 0xffff); };
    b.append("BM");
    u32(0); // the total size: not looked at
    u32(0);
    u32(offset);
    u32(infoSize);
    if (infoSize == 12) {
        u16(width);
        u16(height);
        u16(1);
        u16(bits);
    } else {
        u32(width);
        u32(height);
        u16(1);
        u16(bits);
        u32(compression);
        b.append(QByteArray(infoSize - 20, '\0'));
    }
    b.append(QByteArray(offset - b.size(), '\x40'));
    return b;
}

// A BMP of 20 x 10 pixels at 24 bits as Qt writes it: 54 header bytes and
// ten rows of 60 bytes, 654 in all. Its file header's total size is set to
// a wrong value, as many real files have it.
QByteArray SmallBmp()
{
    QByteArray bytes = MakePicture(QString(), QSize(20, 10), 6, "BMP");
    bytes[2] = char(0x10); // 16 instead of 654
    bytes[3] = 0;
    return bytes;
}

} // namespace

// The bytes table keys its rows by the record's key, and the keys of the two
// tables need not run alike: here the first record holds no bytes, so the
// bytes table's own next key would be 1, the new record's is 2.
void tst_Import::bytesGoUnderTheirRecordsKey()
{
    AddRecord(catalog(), QStringLiteral("empty.jpg"), QStringLiteral("x"), QByteArray());
    const QByteArray bytes = MakePicture(source(QStringLiteral("new.jpg")), QSize(30, 20), 3);
    ImportOptions options;
    options.category = QStringLiteral("x");
    const ImportOutcome outcome = ImportFile(catalog(), source(QStringLiteral("new.jpg")), options);
    QVERIFY2(outcome.kind == ImportOutcome::Stored, qPrintable(outcome.reason));
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE id = ?;"), {outcome.id});
    QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, int(bytes.size())), bytes);
    Recordset empty = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE title = ?;"), {QStringLiteral("empty.jpg")});
    QCOMPARE(empty.FieldSize(QStringLiteral("BinData")), qint64(0));
}

void tst_Import::cutPicturesAreRefused_data()
{
    QTest::addColumn<QString>("file");   // in the corpus, or "made." and a picture made here
    QTest::addColumn<int>("kept");       // the bytes left of it; -1: all of them
    QTest::addColumn<QString>("reason"); // empty: stored
    const QString smile = QStringLiteral("gif/im-smile.gif");  // 1349 bytes: image block 33 to 1347, trailer 1348
    const QString aero = QStringLiteral("gif/gdkpixbuf-aero.gif"); // animated: image 2 from 892 to 1726
    const QString bmp24 = QStringLiteral("bmp/gdkpixbuf-valid.1-24bpp.bmp"); // 48 x 48: 54 + 48 x 144 = 6966
    const QString bmp8 = QStringLiteral("bmp/nsis-checks-colorful-8bpp.bmp"); // 96 x 16 from 974: 2510 of 2512
    const QString favicon = QStringLiteral("ico/im-favicon.ico"); // images 4 and 5 end at 98126 and 99254
    const QString burger = QStringLiteral("wmf/lo-sdk-burger.wmf"); // placeable; 84308 bytes, as its header says
    const QString text = QStringLiteral("wmf/libwmf-text.wmf");     // no placeable header; 1608 bytes
    QTest::newRow("GIF whole") << smile << -1 << "";
    QTest::newRow("GIF without only its trailer") << smile << 1348 << "";
    QTest::newRow("GIF without its image's terminator")
        << smile << 1347 << "image 1 of the GIF ends without its terminator: its data is cut short";
    QTest::newRow("GIF cut in its image's data")
        << smile << 700 << "image 1 of the GIF ends without its terminator: its data is cut short";
    QTest::newRow("GIF cut in an extension")
        << smile << 30 << "an extension block of the GIF ends without its terminator";
    QTest::newRow("animated GIF cut in its second image")
        << aero << 1200 << "image 2 of the GIF ends without its terminator: its data is cut short";
    QTest::newRow("tiny GIF whole") << "made.gif" << -1 << "";
    QTest::newRow("tiny GIF without only its trailer") << "made.gif" << 34 << "";
    QTest::newRow("tiny GIF without its image's terminator")
        << "made.gif" << 33 << "image 1 of the GIF ends without its terminator: its data is cut short";
    QTest::newRow("BMP whole") << bmp24 << -1 << "";
    QTest::newRow("BMP one byte short")
        << bmp24 << 6965 << "the BMP holds 6965 bytes, fewer than the 6966 that its 48 x 48 pixels at 24 bits need";
    QTest::newRow("BMP cut in half")
        << bmp24 << 3483 << "the BMP holds 3483 bytes, fewer than the 6966 that its 48 x 48 pixels at 24 bits need";
    QTest::newRow("BMP without the padding after its pixels") << bmp8 << 2510 << "";
    QTest::newRow("BMP without its last pixel")
        << bmp8 << 2509 << "the BMP holds 2509 bytes, fewer than the 2510 that its 96 x 16 pixels at 8 bits need";
    QTest::newRow("small BMP with a wrong total size, whole") << "made.bmp" << -1 << "";
    QTest::newRow("small BMP with a wrong total size, cut")
        << "made.bmp" << 600 << "the BMP holds 600 bytes, fewer than the 654 that its 20 x 10 pixels at 24 bits need";
    QTest::newRow("RLE BMP whole") << "made.rle8" << -1 << "";
    QTest::newRow("RLE BMP without its end-of-bitmap code")
        << "made.rle8" << 70 << "the BMP's compressed pixels end without their end-of-bitmap code";
    QTest::newRow("RLE BMP cut after its first line")
        << "made.rle8" << 66 << "the BMP's compressed pixels end without their end-of-bitmap code";
    QTest::newRow("icon whole") << favicon << -1 << "";
    QTest::newRow("icon one byte short")
        << favicon << 99253
        << "image 5 of the icon's 5 lies beyond the end of the file: its data ends at byte 99254, the file has 99253 bytes";
    QTest::newRow("icon cut in its fourth image")
        << favicon << 95000
        << "image 4 of the icon's 5 lies beyond the end of the file: its data ends at byte 98126, the file has 95000 bytes";
    QTest::newRow("placeable WMF whole") << burger << -1 << "";
    QTest::newRow("placeable WMF without its end record")
        << burger << 84302 << "the WMF holds 84302 bytes, fewer than the 84308 its header gives";
    QTest::newRow("placeable WMF cut in half")
        << burger << 42154 << "the WMF holds 42154 bytes, fewer than the 84308 its header gives";
    QTest::newRow("WMF whole") << text << -1 << "";
    QTest::newRow("WMF without its end record")
        << text << 1602 << "the WMF holds 1602 bytes, fewer than the 1608 its header gives";
}

// The core routine with deleteSource, over real pictures and small ones made
// here, whole and cut: a cut one is refused as damaged with its reason, its
// source kept as it was and nothing stored; a whole one is stored and its
// source goes.
void tst_Import::cutPicturesAreRefused()
{
    QFETCH(QString, file);
    QFETCH(int, kept);
    QFETCH(QString, reason);
    QByteArray whole;
    if (file == QLatin1String("made.gif"))
        whole = TinyGif();
    else if (file == QLatin1String("made.bmp"))
        whole = SmallBmp();
    else if (file == QLatin1String("made.rle8"))
        whole = Rle8Bmp();
    else if (CorpusPath(file).isEmpty())
        QSKIP("the corpus of real pictures is not here");
    else
        whole = ReadFile(CorpusPath(file));
    QVERIFY(!whole.isEmpty());
    const QByteArray bytes = kept < 0 ? whole : whole.left(kept);
    QCOMPARE(bytes.size(), kept < 0 ? whole.size() : kept);
    const QString path = source(QStringLiteral("incoming.")
                                + (file == QLatin1String("made.rle8") ? QStringLiteral("bmp") : QFileInfo(file).suffix()));
    WriteFile(path, bytes);
    ImportOptions options;
    options.category = QStringLiteral("x");
    options.deleteSource = true;
    const ImportOutcome outcome = ImportFile(catalog(), path, options);
    // The same verdict whatever pieces the bytes come in: one at a time
    // (every header arrives split), or three at a time.
    QCOMPARE(VerdictInPieces(bytes, 1), reason);
    QCOMPARE(VerdictInPieces(bytes, 3), reason);
    if (reason.isEmpty()) {
        QVERIFY2(outcome.kind == ImportOutcome::Stored, qPrintable(outcome.reason));
        QVERIFY(outcome.sourceDeleted);
        auto db = Database::OpenDatabase(catalog());
        Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
        QCOMPARE(rs.GetChunk(QStringLiteral("BinData"), 0, int(bytes.size())), bytes);
    } else {
        QCOMPARE(outcome.kind, ImportOutcome::Skipped);
        QCOMPARE(outcome.reason, QStringLiteral("damaged: ") + reason);
        QVERIFY(!outcome.sourceDeleted);
        QCOMPARE(ReadFile(path), bytes);
        QCOMPARE(recordCount(), 0);
    }
    QCOMPARE(VelmoroCheck(catalog()), QString());
}

void tst_Import::uncommonLayouts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("verdict"); // empty: whole, or not judged
    // Pixels: 16 x 2 at 1 bit, rows of 4 bytes; at 16 bits, rows of 32; at
    // 24 bits, rows of 48.
    const QByteArray oneBit = BmpHeaders(16, 2, 1, 0, 40, 2) + QByteArray(8, '\x55'); // 62 + 8
    QTest::newRow("BMP of 1-bit pixels, whole") << oneBit << "";
    QTest::newRow("BMP of 1-bit pixels, cut")
        << oneBit.left(69) << "the BMP holds 69 bytes, fewer than the 70 that its 16 x 2 pixels at 1 bit need";
    const QByteArray sixteen = BmpHeaders(16, 2, 16, 0, 40, 0) + QByteArray(64, '\x11'); // 54 + 64
    QTest::newRow("BMP of 16-bit pixels, cut")
        << sixteen.left(117) << "the BMP holds 117 bytes, fewer than the 118 that its 16 x 2 pixels at 16 bits need";
    const QByteArray topDown = BmpHeaders(16, -2, 24, 0, 40, 0) + QByteArray(96, '\x22'); // 54 + 96
    QTest::newRow("BMP stored top-down, whole") << topDown << "";
    QTest::newRow("BMP stored top-down, cut")
        << topDown.left(149) << "the BMP holds 149 bytes, fewer than the 150 that its 16 x 2 pixels at 24 bits need";
    const QByteArray core = BmpHeaders(16, 2, 24, 0, 12, 0) + QByteArray(96, '\x33'); // 26 + 96
    QTest::newRow("BMP with the old 12-byte header, cut")
        << core.left(121) << "the BMP holds 121 bytes, fewer than the 122 that its 16 x 2 pixels at 24 bits need";
    QTest::newRow("BMP of 3-bit pixels: not judged") << BmpHeaders(16, 2, 3, 0, 40, 0) << "";
    QTest::newRow("BMP compressed as JPEG: not judged") << BmpHeaders(16, 2, 24, 4, 40, 0) << "";
    // RLE8: an absolute run of three pixels takes four bytes (padded to a
    // word); read as two, its bytes 00 01 would pass for the end.
    const QByteArray absolute = BmpHeaders(4, 1, 8, 1, 40, 2) + QByteArray::fromHex("00030707000104010001");
    QTest::newRow("RLE8 BMP with an absolute run, whole") << absolute << "";
    QTest::newRow("RLE8 BMP with an absolute run, cut")
        << absolute.chopped(2) << "the BMP's compressed pixels end without their end-of-bitmap code";
    // RLE4: an absolute run of five pixels takes three bytes, four padded.
    const QByteArray rle4 = BmpHeaders(6, 1, 4, 2, 40, 2) + QByteArray::fromHex("000511220001" "0001");
    QTest::newRow("RLE4 BMP with an absolute run, whole") << rle4 << "";
    QTest::newRow("RLE4 BMP with a delta, cut after it")
        << BmpHeaders(6, 2, 4, 2, 40, 2) + QByteArray::fromHex("00020001") << "the BMP's compressed pixels end without their end-of-bitmap code";
    // Bytes that only look like a format at first.
    QTest::newRow("placeable header without a metafile header: not judged")
        << QByteArray::fromHex("D7CDC69A" "000000000000000000000000000000000000" "050009000003E8030000" "0000000000000000")
        << "";
    QTest::newRow("two zero bytes, then no icon: not judged") << QByteArray::fromHex("000003000500") + QByteArray(20, '\0') << "";
    QTest::newRow("icon directory cut short") << QByteArray::fromHex("000001000200") + QByteArray(20, '\0')
                                               << "the icon's directory is cut short";
    QTest::newRow("GIF header cut short") << QByteArray("GIF89a\x01\x00", 8) << "the GIF's header is cut short";
    QTest::newRow("GIF colour table cut short")
        << QByteArray::fromHex("474946383961" "01000100800000" "000000") << "the GIF's colour table is cut short";
    QTest::newRow("GIF without an image") << QByteArray::fromHex("474946383961" "01000100000000") << "the GIF ends before its first image";
    QTest::newRow("GIF with bytes no block begins with: not judged")
        << QByteArray::fromHex("474946383961" "01000100000000" "2c000000000100010000" "02024401" "00" "99") << "";
    // A metafile of the first version (0x0100), of 16 words, cut at 24 bytes.
    QTest::newRow("WMF of the first version, cut")
        << QByteArray::fromHex("010009000001" "10000000" "0000" "00000000" "0000" "030000000000")
        << "the WMF holds 24 bytes, fewer than the 32 its header gives";
    QTest::newRow("WMF header cut short") << QByteArray::fromHex("010009000003" "2000") << "the WMF's header is cut short";
    QTest::newRow("too short to tell") << QByteArray("GIF") << "";
}

// The completeness check over small files made by hand, for layouts the
// corpus has none of, whole and cut, fed whole and a byte at a time.
void tst_Import::uncommonLayouts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, verdict);
    QCOMPARE(PictureCompleteness::check(bytes), verdict);
    QCOMPARE(VerdictInPieces(bytes, 1), verdict);
}

void tst_Import::wholeCorpusPicturesPass_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("GIF") << "gif";
    QTest::newRow("BMP") << "bmp";
    QTest::newRow("icon") << "ico";
    QTest::newRow("WMF") << "wmf";
}

// Every real picture of the corpus passes the completeness check whole, also
// those that carry a wrong total size, bytes after their end, or (a WMF) a
// size that counts its placeable header in.
void tst_Import::wholeCorpusPicturesPass()
{
    QFETCH(QString, folder);
    const QString path = CorpusPath(folder);
    if (path.isEmpty())
        QSKIP("the corpus of real pictures is not here");
    const QFileInfoList files = QDir(path).entryInfoList(QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QFileInfo &file : files) {
        const QByteArray bytes = ReadFile(file.filePath());
        QVERIFY(!bytes.isEmpty());
        const QString whole = PictureCompleteness::check(bytes);
        QVERIFY2(whole.isEmpty(), qPrintable(file.fileName() + QStringLiteral(": ") + whole));
        QVERIFY2(VerdictInPieces(bytes, 1).isEmpty(), qPrintable(file.fileName()));
    }
}

// A file decoded ahead (on a worker, while earlier files are stored) and
// written again before its turn, as a download still being written: the
// import decodes the file it opens, and the record and its thumbnail are of
// that file.
void tst_Import::decodeAheadOfAnEarlierVersionIsMadeAgain()
{
    const QString path = source(QStringLiteral("download.png"));
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path, "PNG"));
    DecodeAhead<QString, ImportDecode> ahead(1);
    ahead.enqueue(path, ImportDecodeWork(path, QSize(100, 100)));
    QSize aheadNatural;
    FileStamp aheadSeen;
    const QImage aheadPicture = DecodedAhead(ahead.take())(&aheadNatural, &aheadSeen);
    QCOMPARE(aheadNatural, QSize(40, 30));
    QVERIFY(aheadSeen.known);

    QImage blue(60, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(path, "PNG"));
    ImportOptions options;
    options.category = QStringLiteral("x");
    options.thumbnailSize = QSize(100, 100);
    // What the queue answered for the file, handed over as the window does.
    options.decoded = [&](QSize *natural, FileStamp *seen) {
        *natural = aheadNatural;
        *seen = aheadSeen;
        return aheadPicture;
    };
    const ImportOutcome outcome = ImportFile(catalog(), path, options);
    QVERIFY2(outcome.kind == ImportOutcome::Stored, qPrintable(outcome.reason));
    QCOMPARE(outcome.width, 60.0f);
    QCOMPARE(outcome.height, 20.0f);
    QCOMPARE(QColor(outcome.thumbnail.pixel(50, 50)), QColor(Qt::blue));
}

void tst_Import::fileWrittenDuringImportKeepsItsSource_data()
{
    // The picture: a BMP of 200 x 200 pixels at 24 bits, 54 + 200 x 600 =
    // 120054 bytes, stored as a piece of 21750 and three of 32768. The
    // routine pauses (pumpEvents) once before it reads the file (pause 1),
    // after each whole piece stored (2 to 4), and after each piece read back
    // from the catalog once committed (5 to 8). At the status line (pause 0)
    // or at one pause, a writer appends 32768 bytes (120054 + 32768 = 152822)
    // or rewrites the last 40000 bytes in place.
    QTest::addColumn<int>("pause");
    QTest::addColumn<bool>("append"); // false: rewrite in place
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("reason"); // stored: why the source was kept
    QTest::newRow("appended at the status line")
        << 0 << true << false
        << "changing: the file changed while it was read (it was 120054 bytes long when opened, 152822 were read); "
           "nothing was stored";
    QTest::newRow("appended before it is read")
        << 1 << true << false
        << "changing: the file changed while it was read (it was 120054 bytes long when opened, 152822 were read); "
           "nothing was stored";
    QTest::newRow("appended while it is stored")
        << 2 << true << false
        << "changing: the file changed while it was read (it was 120054 bytes long and is now 152822); nothing was stored";
    QTest::newRow("appended after its last piece is stored")
        << 4 << true << false
        << "changing: the file changed while it was read (it was 120054 bytes long and is now 152822); nothing was stored";
    QTest::newRow("rewritten in place while it is stored")
        << 2 << false << false
        << "changing: the file changed while it was read (its bytes differ from one reading to the next); nothing was stored";
    QTest::newRow("appended while it is read back")
        << 5 << true << true << "the file changed after it was read (it was 120054 bytes long and is now 152822)";
    QTest::newRow("appended after the last piece is read back")
        << 8 << true << true << "the file changed after it was read (it was 120054 bytes long and is now 152822)";
}

// A picture still being written (a download, a copy) while it is imported
// with deleteSource: a writer thread changes the file at a given point of
// the import, and the import waits for it there. The source always stays;
// either nothing is stored, or the file as it was when opened is, whole,
// under the checksum of the bytes stored.
void tst_Import::fileWrittenDuringImportKeepsItsSource()
{
    QFETCH(int, pause);
    QFETCH(bool, append);
    QFETCH(bool, stored);
    QFETCH(QString, reason);
    const QString path = source(QStringLiteral("download.bmp"));
    const QByteArray original = MakePicture(path, QSize(200, 200), 8, "BMP");
    QCOMPARE(original.size(), 120054);
    const QByteArray more = PatternBytes(append ? 32768 : 40000);
    QByteArray expected = original;
    if (append)
        expected += more;
    else
        expected.replace(expected.size() - more.size(), more.size(), more);

    // The writer runs on a thread of its own, and only when the import
    // reaches the pause: the import waits until it has written.
    QSemaphore go, done;
    bool quit = false;
    std::thread writer([&] {
        go.acquire();
        if (quit)
            return;
        QFile file(path);
        const bool opened = append ? file.open(QIODevice::WriteOnly | QIODevice::Append)
                                   : file.open(QIODevice::ReadWrite) && file.seek(original.size() - more.size());
        const bool written = opened && file.write(more) == more.size();
        file.close();
        Q_UNUSED(written); // the file's bytes are compared below
        done.release();
    });
    int pauses = 0;
    bool wrote = false;
    auto pauseAt = [&](int at) {
        if (at != pause || wrote)
            return;
        wrote = true;
        go.release();
        done.acquire();
    };
    ImportHooks hooks;
    hooks.status = [&](const QString &) { pauseAt(0); };
    hooks.pumpEvents = [&] { pauseAt(++pauses); };
    ImportOptions options;
    options.category = QStringLiteral("x");
    options.deleteSource = true;
    const ImportOutcome outcome = ImportFile(catalog(), path, options, hooks);
    if (!wrote) {
        quit = true;
        go.release();
    }
    writer.join();
    QVERIFY(wrote);

    QVERIFY(!outcome.sourceDeleted);
    QCOMPARE(ReadFile(path), expected); // the writer's bytes are all there
    if (stored) {
        QCOMPARE(outcome.kind, ImportOutcome::Stored);
        QVERIFY(outcome.sourceDeleteFailed);
        QCOMPARE(outcome.sourceDeleteError, reason);
    } else {
        QCOMPARE(outcome.kind, ImportOutcome::Skipped);
        QCOMPARE(outcome.reason, reason);
    }
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    QCOMPARE(rs.RecordCount(), stored ? 1 : 0);
    if (stored) {
        // The file as it was opened, whole, under the checksum of its bytes.
        const QByteArray bytes = rs.GetChunk(QStringLiteral("BinData"), 0, int(rs.FieldSize(QStringLiteral("BinData"))));
        QCOMPARE(bytes, original);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
        QCOMPARE(rs.Fields(QStringLiteral("crc")).toString(), ChecksumText(int32_t(crc)));
        QCOMPARE(rs.Fields(QStringLiteral("size")).toInt(), 120054);
    }
    QCOMPARE(VelmoroCheck(catalog()), QString());
}

QTEST_MAIN(tst_Import)
#include "tst_import.moc"
