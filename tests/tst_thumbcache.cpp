#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ThumbnailCacheWriterPictures.h"
#include "WindowFixture.h"
#include "app/modINIFileFunc.h"
#include "catalog/CatalogEngine.h"
#include "catalog/KeptThumbnails.h"
#include "cli/CommandLine.h"
#include "imaging/ThumbnailCache.h"
#include "imaging/modGDIPlusResize.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>

// Thumbnails kept between listings (imaging/ThumbnailCache) in the user's
// cache folder: the cache itself on real pictures, and the window listing
// real catalogs through it, driven as the user drives it. Every test has a
// cache folder of its own (ProgramFolder points XDG_CACHE_HOME at it).
class tst_ThumbCache : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // The cache on its own.
    void keptThumbnailIsTheFreshDrawing_data();
    void keptThumbnailIsTheFreshDrawing();
    void sizeLimitEvictsLeastRecentlyUsed();
    void twoProcessesWriteAtOnce();

    // The window.
    void relistingTakesTheKeptThumbnail();
    void damageIsToldOnEveryListing();
    void keptThumbnailsNeedNoTemporaryFile();
    void changeByAnotherProgramShowsTheFreshThumbnail_data();
    void changeByAnotherProgramShowsTheFreshThumbnail();
    void changeDuringAListingShowsTheFreshThumbnail();
    void anotherCatalogsPictureIsNeverTakenForThisOne();
    void deleteTakesTheThumbnailOut_data();
    void deleteTakesTheThumbnailOut();
    void compactionDropsThumbnailsOfRecordsGone();
    void damagedCacheIsMadeAnew_data();
    void damagedCacheIsMadeAnew();
    void unwritableCacheFolderStillLists();
    void cacheOffReadsAndWritesNothing();
    void limitFromConfigEvictsOldestFirst();

    // The command line.
    void commandLineDeleteAndCompact();
    void commandLineWithCacheOffRemovesIt();

private:
    QString cacheFolder() const { return m_dir->cacheHome() + QStringLiteral("/velmoro-view"); }
    QString cacheFile() const { return cacheFolder() + QStringLiteral("/thumbnails.sqlite"); }
    std::shared_ptr<ThumbnailCache> openCache() const { return ThumbnailCache::open(cacheFolder(), qint64(1) << 30); }
    // Whether the cache holds the 100 x 100 thumbnail (at ratio 1) of these bytes.
    bool holds(const QByteArray &bytes) const;
    // The thumbnails the cache file holds (of content in variant, when
    // given); -1 when it cannot be read.
    qint64 keptCount(const QByteArray &content = QByteArray(), const QString &variant = QString()) const;
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QListWidget *list1() const { return m_window->findChild<QListWidget *>(QStringLiteral("List1")); }
    void makeWindow(const WindowSettings &more = {});
    void choose(const QString &category);
    void refresh();
    // The thumbnail the row shows, in 32-bit RGB.
    QImage shown(int row) const;
    // The row titled title; -1 when none is.
    int rowTitled(const QString &title) const;

    QTemporaryDir m_scratch;
};

namespace {

// The thumbnail a fresh decode draws of bytes: the scaler on a file of them.
QImage freshThumbnail(const QByteArray &bytes, QSize size)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture"));
    WriteFile(path, bytes);
    int width = size.width();
    int height = size.height();
    return LoadThumbnail(path, width, height, 0xFFFFFF, true);
}

bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            if (x.pixel(column, row) != y.pixel(column, row))
                return false;
    return true;
}

// SHA-256 and the length, as the cache keys a picture's bytes.
QByteArray contentKey(const QByteArray &bytes)
{
    QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    for (int shift = 56; shift >= 0; shift -= 8)
        key.append(char((qint64(bytes.size()) >> shift) & 0xFF));
    return key;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A 64 x 64 thumbnail of random pixels: about 12.5 KB of PNG.
QImage noise64(quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    return image;
}

// Runs sql on the file with the sqlite3 library directly, binding blob to ?1.
void runWithBlob(const QString &file, const char *sql, const QByteArray &blob)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_blob(stmt, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    const int code = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QCOMPARE(code, SQLITE_DONE);
}

} // namespace

void tst_ThumbCache::init()
{
    startWindowFixture();
    // Nothing of a test reaches the user's own cache folder.
    QCOMPARE(qgetenv("XDG_CACHE_HOME"), m_dir->cacheHome().toLocal8Bit());
    QCOMPARE(ThumbnailCache::defaultFolder(), cacheFolder());
}

void tst_ThumbCache::cleanup()
{
    endWindowFixture();
}

bool tst_ThumbCache::holds(const QByteArray &bytes) const
{
    // Read from the file as another program would: a look through the
    // cache would note a use of its own. Under the variant of a listing's
    // thumbnail: 100 x 100 at ratio 1, fitted on white.
    return keptCount(contentKey(bytes), ThumbnailCache::variantOf(QSize(100, 100), 1, 0xFFFFFF, true)) > 0;
}

qint64 tst_ThumbCache::keptCount(const QByteArray &content, const QString &variant) const
{
    if (!QFileInfo::exists(cacheFile()))
        return 0;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(cacheFile()).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *stmt = nullptr;
    qint64 count = -1;
    const char *sql = content.isEmpty() ? "SELECT count(*) FROM thumbnails"
                                        : "SELECT count(*) FROM thumbnails WHERE content = ?1 AND variant = ?2";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        const QByteArray variantText = variant.toUtf8();
        if (!content.isEmpty()) {
            sqlite3_bind_blob(stmt, 1, content.constData(), int(content.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, variantText.constData(), int(variantText.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

void tst_ThumbCache::makeWindow(const WindowSettings &more)
{
    WindowSettings settings{{"ListView", QStringLiteral("0")}}; // Thumbnails
    settings += more;
    QVERIFY(openWindow(settings));
}

void tst_ThumbCache::choose(const QString &category)
{
    const auto found = list1()->findItems(category, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, list1()->visualItemRect(found.first()).center());
}

void tst_ThumbCache::refresh()
{
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuView", "mnuRefresh"));
}

QImage tst_ThumbCache::shown(int row) const
{
    return listView1()->largeIconList()->picture(listView1()->iconIndex(row)).toImage().convertToFormat(QImage::Format_RGB32);
}

int tst_ThumbCache::rowTitled(const QString &title) const
{
    for (int r = 0; r < listView1()->rowCount(); ++r)
        if (listView1()->text(r) == title)
            return r;
    return -1;
}

// --- The cache on its own ---

void tst_ThumbCache::keptThumbnailIsTheFreshDrawing_data()
{
    QTest::addColumn<QString>("corpusFile"); // empty: a picture made here
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("photograph, 100 x 100 at 1") << "jpeg/lomiri-Fossa_by_Jasper_Roks.jpg" << QByteArray() << QSize(100, 100) << 1.0;
    QTest::newRow("photograph, 200 x 200 at 2") << "jpeg/lomiri-Fossa_by_Jasper_Roks.jpg" << QByteArray() << QSize(200, 200) << 2.0;
    QTest::newRow("BMP, 4 bits, 120 x 80") << "bmp/nsis-checks-colorful-8bpp.bmp" << QByteArray() << QSize(120, 80) << 1.0;
    QTest::newRow("metafile, 100 x 100") << "wmf/libwmf-Eg.wmf" << QByteArray() << QSize(100, 100) << 1.0;
    QTest::newRow("PNG made here, 150 x 100 at 1.5") << QString() << QByteArray("PNG") << QSize(150, 100) << 1.5;
}

void tst_ThumbCache::keptThumbnailIsTheFreshDrawing()
{
    // The second decode of the same bytes comes from the cache (the drawing
    // is not run again) and is pixel for pixel the first.
    QFETCH(QString, corpusFile);
    QFETCH(QByteArray, format);
    QFETCH(QSize, pixels);
    QFETCH(qreal, ratio);
    const QString path = m_scratch.filePath(QStringLiteral("picture"));
    if (corpusFile.isEmpty()) {
        MakePicture(path, QSize(300, 170), 7, format.constData());
    } else {
        const QString source = CorpusPath(corpusFile);
        if (source.isEmpty())
            QSKIP("the corpus is not there");
        QFile::remove(path);
        QVERIFY(QFile::copy(source, path));
    }
    const QImage fresh = freshThumbnail(ReadFile(path), pixels);
    QVERIFY(!fresh.isNull());
    const auto cache = openCache();
    QVERIFY(cache);
    int drawn = 0;
    const auto decode = ThumbnailCache::decoder(
        cache, QStringLiteral("catalog"), 1, ThumbnailCache::variantOf(pixels, ratio, 0xFFFFFF, true), pixels,
        [&](const QString &file) {
            ++drawn;
            int width = pixels.width();
            int height = pixels.height();
            return LoadThumbnail(file, width, height, 0xFFFFFF, true);
        });
    const QImage first = decode(path);
    QCOMPARE(drawn, 1);
    const QImage second = decode(path);
    QCOMPARE(drawn, 1);
    QCOMPARE(cache->count(), qint64(1));
    QCOMPARE(second.format(), fresh.format());
    QCOMPARE(second.size(), pixels);
    QVERIFY(samePixels(first, fresh));
    QVERIFY(second == fresh);
    // Another size, another ratio: another thumbnail, drawn.
    const QSize other(pixels.width() + 10, pixels.height());
    (void)ThumbnailCache::decoder(cache, QStringLiteral("catalog"), 1,
                                  ThumbnailCache::variantOf(other, ratio, 0xFFFFFF, true), other,
                                  [&](const QString &) {
                                      ++drawn;
                                      return solid(other, Qt::red);
                                  })(path);
    (void)ThumbnailCache::decoder(cache, QStringLiteral("catalog"), 1,
                                  ThumbnailCache::variantOf(pixels, ratio * 2, 0xFFFFFF, true), pixels,
                                  [&](const QString &) {
                                      ++drawn;
                                      return solid(pixels, Qt::red);
                                  })(path);
    QCOMPARE(drawn, 3);
    QCOMPARE(cache->count(), qint64(3));
}

void tst_ThumbCache::sizeLimitEvictsLeastRecentlyUsed()
{
    // Four thumbnails of about 12.5 KB (PNG of 64 x 64 random pixels, and
    // 100 bytes each for its keys) against a limit of 45,000 bytes: three
    // fit; the fourth pushes out the one used longest ago, down to 15/16
    // of the limit (42,187 bytes), which takes one. A was used again after
    // C was kept, so B goes.
    const QSize pixels(64, 64);
    const QString variant = ThumbnailCache::variantOf(pixels, 1, 0xFFFFFF, true);
    const auto cache = ThumbnailCache::open(cacheFolder(), 45000);
    QVERIFY(cache);
    const QList<QByteArray> keys{contentKey("A"), contentKey("B"), contentKey("C"), contentKey("D")};
    for (int i = 0; i < 3; ++i)
        cache->store(keys[i], variant, QStringLiteral("catalog"), i + 1, noise64(quint32(i)));
    QCOMPARE(cache->count(), qint64(3));
    QVERIFY(cache->find(keys[0], variant, pixels, QStringLiteral("catalog"), 1));
    cache->store(keys[3], variant, QStringLiteral("catalog"), 4, noise64(3));
    QCOMPARE(cache->count(), qint64(3));
    QVERIFY(cache->bytes() <= 42187);
    const QList<bool> kept{bool(cache->find(keys[0], variant, pixels, QStringLiteral("catalog"), 1)),
                           bool(cache->find(keys[1], variant, pixels, QStringLiteral("catalog"), 2)),
                           bool(cache->find(keys[2], variant, pixels, QStringLiteral("catalog"), 3)),
                           bool(cache->find(keys[3], variant, pixels, QStringLiteral("catalog"), 4))};
    QCOMPARE(kept, (QList<bool>{true, false, true, true}));
    // What is found is what was kept.
    QVERIFY(*cache->find(keys[3], variant, pixels, QStringLiteral("catalog"), 4) == noise64(3));
}

void tst_ThumbCache::twoProcessesWriteAtOnce()
{
    // Two programs keep 150 thumbnails each in one cache at the same time
    // (both wait for the same start signal), as two windows listing do;
    // each finds all of its own again, and the cache then holds all 300.
    const QString go = m_scratch.filePath(QStringLiteral("go"));
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(THUMBNAIL_CACHE_WRITER), {cacheFolder(), QStringLiteral("first"), QStringLiteral("150"), go});
    second.start(QStringLiteral(THUMBNAIL_CACHE_WRITER), {cacheFolder(), QStringLiteral("second"), QStringLiteral("150"), go});
    QVERIFY(first.waitForStarted());
    QVERIFY(second.waitForStarted());
    WriteFile(go, "go");
    QVERIFY(first.waitForFinished(60000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    const auto cache = openCache();
    QVERIFY(cache);
    QCOMPARE(cache->count(), qint64(300));
    const QString variant = ThumbnailCache::variantOf(QSize(32, 32), 1, 0xFFFFFF, true);
    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")}) {
        for (int i = 0; i < 150; i += 37) {
            const auto kept = cache->find(NoiseContent(name, i), variant, QSize(32, 32), QStringLiteral("test"), i);
            QVERIFY(kept);
            QVERIFY(*kept == NoiseThumbnail(name, i));
        }
    }
}

// --- The window ---

void tst_ThumbCache::relistingTakesTheKeptThumbnail()
{
    // The listing keeps each thumbnail under its bytes, and a later listing
    // shows what is kept: a thumbnail put in the cache's place (a green
    // square, as no decode of the red picture draws) is what it shows.
    const QByteArray red = pngOf(solid(QSize(40, 30), Qt::red));
    AddRecord(catalog(), QStringLiteral("red.png"), QStringLiteral("a"), red);
    makeWindow();
    choose(QStringLiteral("a"));
    QCOMPARE(listView1()->rowCount(), 1);
    QVERIFY(samePixels(shown(0), freshThumbnail(red, QSize(100, 100))));
    QVERIFY(QFileInfo::exists(cacheFile()));
    QVERIFY(holds(red));
    runWithBlob(cacheFile(), "UPDATE thumbnails SET png = ?1", pngOf(solid(QSize(100, 100), Qt::green)));
    refresh();
    choose(QStringLiteral("a"));
    QCOMPARE(listView1()->rowCount(), 1);
    QCOMPARE(QColor(shown(0).pixel(50, 50)), QColor(Qt::green));
    QCOMPARE(QColor(shown(0).pixel(50, 0)), QColor(Qt::green));
}

void tst_ThumbCache::damageIsToldOnEveryListing()
{
    // A damaged picture (a page of its bytes overwritten) whose thumbnail is
    // kept is still told as damaged when a later listing shows the kept
    // thumbnail, which is what its damaged bytes draw; no temporary file is
    // left behind.
    const QByteArray stored = NoiseBmp(200, 100, 1);
    AddRecord(catalog(), QStringLiteral("first.bmp"), QStringLiteral("a"), stored);
    const QByteArray damaged = DamagePicturePage(catalog(), stored);
    QVERIFY(!damaged.isEmpty());
    makeWindow();
    for (int listing = 0; listing < 2; ++listing) {
        choose(QStringLiteral("a"));
        QCOMPARE(listView1()->rowCount(), 1);
        QCOMPARE(m_window->panelText(1), QStringLiteral("1 picture is damaged: its stored bytes differ from its checksum"));
        QVERIFY(samePixels(shown(0), freshThumbnail(damaged, QSize(100, 100))));
        QVERIFY(holds(damaged));
        refresh();
    }
    QCOMPARE(keptCount(), qint64(1));
    QCOMPARE(m_prompts->calls.size(), 0);
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::Files), QStringList());
}

void tst_ThumbCache::keptThumbnailsNeedNoTemporaryFile()
{
    // The system's temporary folder goes after a first listing (a full or
    // removed /tmp): a relisting still shows every kept thumbnail, its
    // bytes read from the catalog into memory, and says nothing.
    const QByteArray first = MakePicture(QString(), QSize(64, 48), 1);
    const QByteArray second = MakePicture(QString(), QSize(48, 64), 2);
    AddRecord(catalog(), QStringLiteral("p.jpg"), QStringLiteral("a"), first);
    AddRecord(catalog(), QStringLiteral("q.jpg"), QStringLiteral("a"), second);
    makeWindow();
    choose(QStringLiteral("a"));
    QCOMPARE(keptCount(), qint64(2));
    const QByteArray temp = qgetenv("TMPDIR");
    qputenv("TMPDIR", (m_dir->tempFolder() + QStringLiteral("/gone")).toLocal8Bit());
    refresh();
    choose(QStringLiteral("a"));
    qputenv("TMPDIR", temp);
    QCOMPARE(listView1()->rowCount(), 2);
    QVERIFY(samePixels(shown(rowTitled(QStringLiteral("p.jpg"))), freshThumbnail(first, QSize(100, 100))));
    QVERIFY(samePixels(shown(rowTitled(QStringLiteral("q.jpg"))), freshThumbnail(second, QSize(100, 100))));
    QCOMPARE(m_prompts->calls.size(), 0);
}

void tst_ThumbCache::changeByAnotherProgramShowsTheFreshThumbnail_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("bytes changed in place") << "update";
    QTest::newRow("record deleted, another stored under its key") << "replace record";
    QTest::newRow("catalog replaced by another under its name") << "replace catalog";
}

void tst_ThumbCache::changeByAnotherProgramShowsTheFreshThumbnail()
{
    // Another program changes what the record under key 1 holds between two
    // listings: the second shows what a decode of the new bytes draws,
    // never the kept thumbnail of the old ones, which goes.
    QFETCH(QString, change);
    const QByteArray before = MakePicture(QString(), QSize(64, 48), 1);
    const QByteArray after = MakePicture(QString(), QSize(48, 64), 2, "PNG");
    QCOMPARE(AddRecord(catalog(), QStringLiteral("p.jpg"), QStringLiteral("a"), before), qint64(1));
    AddRecord(catalog(), QStringLiteral("q.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(30, 30), 3));
    makeWindow();
    choose(QStringLiteral("a"));
    QCOMPARE(listView1()->rowCount(), 2);
    QVERIFY(samePixels(shown(rowTitled(QStringLiteral("p.jpg"))), freshThumbnail(before, QSize(100, 100))));
    QVERIFY(holds(before));

    if (change == QLatin1String("update")) {
        runWithBlob(catalog(), "UPDATE images_bin SET BinData = ?1 WHERE id = 1", after);
        RunSql(catalog(), QStringLiteral("UPDATE images SET crc = '%1', size = %2 WHERE id = 1")
                              .arg(ZlibChecksumText(after))
                              .arg(after.size()));
    } else if (change == QLatin1String("replace record")) {
        RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE id = 1"));
        RunSql(catalog(), QStringLiteral("INSERT INTO images (id, title, crc, size, type, category) "
                                         "VALUES (1, 'p.jpg', '%1', %2, 'png', 'a')")
                              .arg(ZlibChecksumText(after))
                              .arg(after.size()));
        runWithBlob(catalog(), "INSERT INTO images_bin (id, BinData) VALUES (1, ?1)", after);
    } else {
        const QString other = m_scratch.filePath(QStringLiteral("other.mdb"));
        MakeCatalog(other);
        QCOMPARE(AddRecord(other, QStringLiteral("p.jpg"), QStringLiteral("a"), after), qint64(1));
        AddRecord(other, QStringLiteral("q.jpg"), QStringLiteral("a"), MakePicture(QString(), QSize(30, 30), 3));
        // Renamed over it, as a copy program finishing its copy does.
        QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(catalog()).constData()) == 0);
    }
    refresh();
    choose(QStringLiteral("a"));
    QCOMPARE(listView1()->rowCount(), 2);
    const QImage fresh = freshThumbnail(after, QSize(100, 100));
    QVERIFY(!samePixels(fresh, freshThumbnail(before, QSize(100, 100))));
    QVERIFY(samePixels(shown(rowTitled(QStringLiteral("p.jpg"))), fresh));
    QVERIFY(holds(after));
    QVERIFY(!holds(before));
}

void tst_ThumbCache::changeDuringAListingShowsTheFreshThumbnail()
{
    // A listing's workers keep their connections to the catalog from one
    // picture to the next: a record whose bytes another program changed
    // between two of its reads shows what the new bytes draw, never the
    // thumbnail kept for the old ones.
    const QByteArray before = MakePicture(QString(), QSize(64, 48), 1);
    const QByteArray after = MakePicture(QString(), QSize(48, 64), 2, "PNG");
    QCOMPARE(AddRecord(catalog(), QStringLiteral("p.jpg"), QStringLiteral("a"), before), qint64(1));
    const std::shared_ptr<KeptThumbnails> kept = KeptThumbnails::open(true, 64, catalog());
    QVERIFY(kept);
    const QSize pixels(100, 100);
    const QString variant = ThumbnailCache::variantOf(pixels, 1.0, 0xFFFFFF, true);
    int drawn = 0;
    const PictureDecoder draw = [&drawn](const QString &path) {
        ++drawn;
        int width = 100;
        int height = 100;
        return LoadThumbnail(path, width, height, 0xFFFFFF, true);
    };
    const QImage oldThumbnail = freshThumbnail(before, pixels);
    const QImage newThumbnail = freshThumbnail(after, pixels);
    QVERIFY(!samePixels(oldThumbnail, newThumbnail));

    StoredPicture first = kept->load(catalog(), 1, QString(), variant, pixels, draw);
    QCOMPARE(first.status, StoredPicture::Loaded);
    QVERIFY(samePixels(first.image, oldThumbnail));
    StoredPicture again = kept->load(catalog(), 1, QString(), variant, pixels, draw);
    QVERIFY(samePixels(again.image, oldThumbnail));
    QCOMPARE(drawn, 1); // the second came from the cache

    runWithBlob(catalog(), "UPDATE images_bin SET BinData = ?1 WHERE id = 1", after);
    RunSql(catalog(), QStringLiteral("UPDATE images SET crc = '%1', size = %2 WHERE id = 1")
                          .arg(ZlibChecksumText(after))
                          .arg(after.size()));
    StoredPicture changed = kept->load(catalog(), 1, QString(), variant, pixels, draw);
    QCOMPARE(changed.status, StoredPicture::Loaded);
    QVERIFY(!changed.damaged);
    QVERIFY(samePixels(changed.image, newThumbnail));
    QCOMPARE(drawn, 2);
    // Written by the other program without a checksum of its own: the
    // damage is told whether the thumbnail was kept or drawn.
    RunSql(catalog(), QStringLiteral("UPDATE images SET crc = '00000000' WHERE id = 1"));
    StoredPicture damaged = kept->load(catalog(), 1, QString(), variant, pixels, draw);
    QVERIFY(damaged.damaged);
    QVERIFY(samePixels(damaged.image, newThumbnail));
    QCOMPARE(drawn, 2);
}

void tst_ThumbCache::anotherCatalogsPictureIsNeverTakenForThisOne()
{
    // A picture of another catalog read through this listing's cache (a
    // command on a second catalog) leaves no connection behind that a later
    // picture of this catalog would be read through: each shows its own.
    const QByteArray ours = MakePicture(QString(), QSize(64, 48), 1);
    const QByteArray theirs = MakePicture(QString(), QSize(48, 64), 2, "PNG");
    QCOMPARE(AddRecord(catalog(), QStringLiteral("p.jpg"), QStringLiteral("a"), ours), qint64(1));
    const QString other = m_scratch.filePath(QStringLiteral("other.mdb"));
    MakeCatalog(other);
    QCOMPARE(AddRecord(other, QStringLiteral("q.png"), QStringLiteral("a"), theirs), qint64(1));
    const std::shared_ptr<KeptThumbnails> kept = KeptThumbnails::open(true, 64, catalog());
    QVERIFY(kept);
    const QSize pixels(100, 100);
    const QString variant = ThumbnailCache::variantOf(pixels, 1.0, 0xFFFFFF, true);
    const PictureDecoder draw = [](const QString &path) {
        int width = 100;
        int height = 100;
        return LoadThumbnail(path, width, height, 0xFFFFFF, true);
    };
    StoredPicture first = kept->load(other, 1, QString(), variant, pixels, draw);
    QCOMPARE(first.status, StoredPicture::Loaded);
    QVERIFY(samePixels(first.image, freshThumbnail(theirs, pixels)));
    StoredPicture second = kept->load(catalog(), 1, QString(), variant, pixels, draw);
    QCOMPARE(second.status, StoredPicture::Loaded);
    QVERIFY(samePixels(second.image, freshThumbnail(ours, pixels)));
}

void tst_ThumbCache::deleteTakesTheThumbnailOut_data()
{
    QTest::addColumn<bool>("twin");
    QTest::newRow("its bytes shown by no other record") << false;
    QTest::newRow("another record shows the same bytes") << true;
}

void tst_ThumbCache::deleteTakesTheThumbnailOut()
{
    // Deleting a listed picture through the context menu takes its
    // thumbnail out of the cache, unless another record still shows the
    // same bytes; the other pictures' thumbnails stay.
    QFETCH(bool, twin);
    const QByteArray gone = MakePicture(QString(), QSize(64, 48), 1);
    const QByteArray stays = MakePicture(QString(), QSize(48, 64), 2);
    AddRecord(catalog(), QStringLiteral("gone.jpg"), QStringLiteral("a"), gone);
    AddRecord(catalog(), QStringLiteral("stays.jpg"), QStringLiteral("a"), stays);
    if (twin)
        AddRecord(catalog(), QStringLiteral("twin.jpg"), QStringLiteral("a"), gone);
    makeWindow();
    choose(QStringLiteral("a"));
    QCOMPARE(listView1()->rowCount(), twin ? 3 : 2);
    QVERIFY(holds(gone));
    QVERIFY(ChooseFromContextMenu(m_window.get(), *listView1(), rowTitled(QStringLiteral("gone.jpg")), "mnuDelete"));
    QTRY_COMPARE(rowTitled(QStringLiteral("gone.jpg")), -1);
    QCOMPARE(CatalogTitles(catalog()).contains(QStringLiteral("gone.jpg")), false);
    QCOMPARE(holds(gone), twin);
    QVERIFY(holds(stays));
}

void tst_ThumbCache::compactionDropsThumbnailsOfRecordsGone()
{
    // Another program deletes two of four listed records; compacting from
    // the options dialog (File > Options, Compact Database) takes their
    // thumbnails out of the cache and keeps the others'.
    QList<QByteArray> pictures;
    for (int i = 0; i < 4; ++i) {
        pictures << MakePicture(QString(), QSize(40 + i, 30), i);
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("a"), pictures.last());
    }
    makeWindow();
    choose(QStringLiteral("a"));
    QCOMPARE(listView1()->rowCount(), 4);
    QCOMPARE(keptCount(), qint64(4));
    RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE title IN ('p1.jpg', 'p2.jpg')"));
    QVERIFY(m_window->isVisible() || (m_window->show(), QTest::qWaitForWindowExposed(m_window.get())));
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuOptions"));
    frmOptions *options = nullptr;
    QTRY_VERIFY((options = [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<frmOptions *>(window); shown && shown->isVisible())
                return shown;
        return static_cast<frmOptions *>(nullptr);
    }()) != nullptr);
    auto *compact = options->findChild<QPushButton *>(QStringLiteral("Command6"));
    QVERIFY(compact);
    QTest::mouseClick(compact, Qt::LeftButton);
    QTRY_COMPARE(m_prompts->callsOf(ScriptedPrompts::Kind::Message).size(), 1);
    delete options;
    QCOMPARE(QList<bool>({holds(pictures[0]), holds(pictures[1]), holds(pictures[2]), holds(pictures[3])}),
             (QList<bool>{true, false, false, true}));
}

void tst_ThumbCache::damagedCacheIsMadeAnew_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("cut short") << "truncated";
    QTest::newRow("a database of another layout") << "foreign";
}

void tst_ThumbCache::damagedCacheIsMadeAnew()
{
    // A cache file that is damaged or of another kind is made anew without
    // a word: the listing shows what a decode draws, and keeps it again.
    QFETCH(QString, damage);
    const QByteArray picture = MakePicture(QString(), QSize(64, 48), 1);
    AddRecord(catalog(), QStringLiteral("p.jpg"), QStringLiteral("a"), picture);
    QVERIFY(QDir().mkpath(cacheFolder()));
    if (damage == QLatin1String("garbage")) {
        WriteFile(cacheFile(), QByteArray(40000, '\x5a'));
    } else if (damage == QLatin1String("truncated")) {
        {
            const auto cache = openCache();
            for (int i = 0; i < 40; ++i)
                cache->store(contentKey(QByteArray::number(i)), QStringLiteral("v"), QStringLiteral("c"), i, noise64(quint32(i)));
        }
        QFile file(cacheFile());
        QVERIFY(file.size() > 100000);
        QVERIFY(file.resize(file.size() / 3));
        QFile::remove(cacheFile() + QStringLiteral("-wal"));
        QFile::remove(cacheFile() + QStringLiteral("-shm"));
    } else {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(cacheFile()).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE thumbnails(x); PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    makeWindow();
    choose(QStringLiteral("a"));
    QCOMPARE(listView1()->rowCount(), 1);
    QVERIFY(samePixels(shown(0), freshThumbnail(picture, QSize(100, 100))));
    QVERIFY(m_prompts->calls.isEmpty());
    QCOMPARE(keptCount(), qint64(1));
    QVERIFY(holds(picture));
}

void tst_ThumbCache::unwritableCacheFolderStillLists()
{
    // The cache folder cannot be made (a file stands where it would be):
    // the listing decodes every picture, as without a cache, and says
    // nothing of it.
    const QByteArray first = MakePicture(QString(), QSize(64, 48), 1);
    const QByteArray second = MakePicture(QString(), QSize(48, 64), 2);
    AddRecord(catalog(), QStringLiteral("p.jpg"), QStringLiteral("a"), first);
    AddRecord(catalog(), QStringLiteral("q.jpg"), QStringLiteral("a"), second);
    WriteFile(cacheFolder(), "not a folder");
    makeWindow();
    for (int listing = 0; listing < 2; ++listing) {
        choose(QStringLiteral("a"));
        QCOMPARE(listView1()->rowCount(), 2);
        QVERIFY(samePixels(shown(rowTitled(QStringLiteral("p.jpg"))), freshThumbnail(first, QSize(100, 100))));
        QVERIFY(samePixels(shown(rowTitled(QStringLiteral("q.jpg"))), freshThumbnail(second, QSize(100, 100))));
        refresh();
    }
    QVERIFY(m_prompts->calls.isEmpty());
    QCOMPARE(ReadFile(cacheFolder()), QByteArray("not a folder"));
}

void tst_ThumbCache::cacheOffReadsAndWritesNothing()
{
    // A window with the cache on keeps the thumbnails; a later start with
    // CacheThumbnails=False removes them, writes nothing there, reads
    // nothing from there (the green square put in the red picture's place
    // is not shown), and leaves the key in Config.ini as the user wrote it.
    const QByteArray red = pngOf(solid(QSize(40, 30), Qt::red));
    AddRecord(catalog(), QStringLiteral("red.png"), QStringLiteral("a"), red);
    makeWindow();
    choose(QStringLiteral("a"));
    QVERIFY(holds(red));
    runWithBlob(cacheFile(), "UPDATE thumbnails SET png = ?1", pngOf(solid(QSize(100, 100), Qt::green)));
    m_window.reset();

    makeWindow({{"CacheThumbnails", QStringLiteral("False")}});
    QVERIFY(!QFileInfo::exists(cacheFolder()));
    for (int listing = 0; listing < 2; ++listing) {
        choose(QStringLiteral("a"));
        QCOMPARE(listView1()->rowCount(), 1);
        QVERIFY(samePixels(shown(0), freshThumbnail(red, QSize(100, 100))));
        refresh();
    }
    QVERIFY(!QFileInfo::exists(cacheFolder()));
    QCOMPARE(QDir(m_dir->cacheHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(ReadIniValue(m_dir->configFile(), QStringLiteral("Settings"), QStringLiteral("CacheThumbnails"), QString()),
             QStringLiteral("False"));
}

void tst_ThumbCache::limitFromConfigEvictsOldestFirst()
{
    // ThumbnailCacheMB=1 against 45 thumbnails of random pixels of about
    // 30 KB each (1.35 MB): the cache holds at most 1 MiB, down to 15/16 of
    // it when passed, with the thumbnails listed first gone first.
    QList<QByteArray> pictures;
    for (int i = 0; i < 45; ++i) {
        pictures << NoiseBmp(100, 100, quint32(i + 1));
        AddRecord(catalog(), QStringLiteral("n%1.bmp").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("a"), pictures.last());
    }
    makeWindow({{"ThumbnailCacheMB", QStringLiteral("1")}});
    // One decoding worker: the thumbnails are kept in the order listed.
    qputenv("VELMORO_THUMBNAIL_WORKERS", "1");
    choose(QStringLiteral("a"));
    qunsetenv("VELMORO_THUMBNAIL_WORKERS");
    QCOMPARE(listView1()->rowCount(), 45);
    const qint64 kept = keptCount();
    QVERIFY2(kept > 20 && kept < 45, qPrintable(QString::number(kept)));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(cacheFile()).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT sum(length(png)) + 100 * count(*) FROM thumbnails", -1, &stmt, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    const qint64 bytes = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QVERIFY2(bytes <= 1048576, qPrintable(QString::number(bytes)));
    QCOMPARE(QList<bool>({holds(pictures[0]), holds(pictures[1]), holds(pictures[43]), holds(pictures[44])}),
             (QList<bool>{false, false, true, true}));
}

// --- The command line ---

void tst_ThumbCache::commandLineDeleteAndCompact()
{
    // "velmoro delete" takes the deleted picture's thumbnail out of the
    // cache; "velmoro compact" those of records another program deleted.
    QList<QByteArray> pictures;
    for (int i = 0; i < 3; ++i) {
        pictures << MakePicture(QString(), QSize(40 + i, 30), i);
        AddRecord(catalog(), QStringLiteral("p%1.jpg").arg(i), QStringLiteral("a"), pictures.last());
    }
    makeWindow();
    choose(QStringLiteral("a"));
    QCOMPARE(keptCount(), qint64(3));
    m_window.reset();
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    {
        CommandLine cli(catalog(), out, err);
        cli.setThumbnailCache(true, 1536);
        QCOMPARE(cli.run({QStringLiteral("delete"), QStringLiteral("p0.jpg")}), 0);
    }
    QCOMPARE(QList<bool>({holds(pictures[0]), holds(pictures[1]), holds(pictures[2])}), (QList<bool>{false, true, true}));
    RunSql(catalog(), QStringLiteral("DELETE FROM images WHERE title = 'p2.jpg'"));
    {
        CommandLine cli(catalog(), out, err);
        cli.setThumbnailCache(true, 1536);
        QCOMPARE(cli.run({QStringLiteral("compact")}), 0);
    }
    QCOMPARE(QList<bool>({holds(pictures[0]), holds(pictures[1]), holds(pictures[2])}), (QList<bool>{false, true, false}));
    std::fclose(out);
    std::fclose(err);
}

void tst_ThumbCache::commandLineWithCacheOffRemovesIt()
{
    const QByteArray picture = MakePicture(QString(), QSize(40, 30), 1);
    AddRecord(catalog(), QStringLiteral("p.jpg"), QStringLiteral("a"), picture);
    makeWindow();
    choose(QStringLiteral("a"));
    QVERIFY(holds(picture));
    m_window.reset();
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    {
        CommandLine cli(catalog(), out, err);
        cli.setThumbnailCache(false, 1536);
        QCOMPARE(cli.run({QStringLiteral("list")}), 0);
    }
    std::fclose(out);
    std::fclose(err);
    QVERIFY(!QFileInfo::exists(cacheFolder()));
}

QTEST_MAIN(tst_ThumbCache)
#include "tst_thumbcache.moc"
