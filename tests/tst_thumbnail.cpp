/*
 * Checks the thumbnail scaler from its placement arithmetic up to finished pixels, and the errors
 * it raises for files it cannot read. Tests write a picture into a fresh temporary directory or
 * pick a corpus file, pass it to LoadThumbnail and compare the size, the pixels or the AppError
 * thrown. ThumbnailGeometry is tested first on its own, and its rectangle then serves as the map
 * of where picture and background pixels must lie. PictureLoader is called directly where a
 * natural size or a full decode is the reference. Rows that depend on the corpus are skipped when
 * it is absent.
 */
#include "app/AppError.h"
#include "imaging/PictureLoader.h"
#include "imaging/ThumbnailGeometry.h"
#include "imaging/modGDIPlusResize.h"
#include "PictureQuality.h"
#include "TestSupport.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// The thumbnail scaler on pictures made here and on the real files of the
// shared corpus.
class tst_Thumbnail : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test row, so a row starts with an empty directory; the old one is deleted
    // with its files when the pointer is reset. The missing-file row relies on this, as it expects
    // bad.jpg not to exist.
    void init() { m_dir.reset(new QTemporaryDir); }

    void geometry_data();
    void geometry();
    void ownSizeWrittenBack();
    void backgroundColourIsBgr();
    void errors_data();
    void errors();
    void truncationIsNotedPerThread();
    void malformedNeverCrash_data();
    void malformedNeverCrash();
    void corpusFormats_data();
    void corpusFormats();
    void iconTakesLargestImage();
    void fastPathMatchesFullDecode_data();
    void fastPathMatchesFullDecode();

private:
    QString solidPicture(QSize size, QColor colour, const char *format = "PNG");
    std::unique_ptr<QTemporaryDir> m_dir;
};

static QString corpus(const char *relative)
{
    return CorpusPath(QLatin1String(relative));
}

// Rows of the corpus files in folder; one row with an empty path when the
// corpus is missing, which the test skips.
static void corpusRows(const char *folder, const QString &label = QString())
{
    // Rows made here stream one value, so the calling _data function must have declared a single
    // QString column.
    const QString path = corpus(folder);
    if (path.isEmpty()) {
        QTest::newRow("corpus missing") << QString();
        return;
    }
    const QDir dir(path);
    // The label goes in front of the file name so that equally named files from different folders
    // keep distinct row names.
    for (const QString &name : dir.entryList(QDir::Files))
        QTest::newRow(qPrintable(label.isEmpty() ? name : label + QStringLiteral(": ") + name)) << dir.filePath(name);
}

// A macro because QSKIP returns from the function it stands in, which a helper function could not
// do for its caller.
#define SKIP_WITHOUT_CORPUS(path)                                                                                      \
    if ((path).isEmpty())                                                                                              \
    QSKIP("the shared picture corpus is not here")

// The file name depends on the format alone: a second call in the same row with the same format
// overwrites the first picture. A failed write ends the whole run through qFatal.
QString tst_Thumbnail::solidPicture(QSize size, QColor colour, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = m_dir->filePath(QStringLiteral("picture.%1").arg(QString::fromLatin1(format).toLower()));
    if (!image.save(path, format))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_Thumbnail::geometry_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QRect>("drawn");
    // 400 x 300 scales by 0.25 to 100 x 75, which leaves 25 rows. Half of that is 12.5, which goes
    // to the even 12, so the odd row ends up below.
    QTest::newRow("400x300: 12 rows above, 13 below") << QSize(400, 300) << QSize(100, 100) << true << QRect(0, 12, 100, 75);
    QTest::newRow("300x400") << QSize(300, 400) << QSize(100, 100) << true << QRect(12, 0, 75, 100);
    // The width is 100 / 3, rounded to 33; the 67 columns left over halve to 33.5.
    QTest::newRow("1x3: 33.5 rounds to the even 34") << QSize(1, 3) << QSize(100, 100) << true << QRect(34, 0, 33, 100);
    // Small pictures are scaled up too: the factor is 2 here, giving 100 x 40 with 30 rows above
    // and 30 below.
    QTest::newRow("50x20 enlarged") << QSize(50, 20) << QSize(100, 100) << true << QRect(0, 30, 100, 40);
    QTest::newRow("equal ratios fill the canvas") << QSize(1024, 768) << QSize(120, 90) << true << QRect(0, 0, 120, 90);
    QTest::newRow("stretched") << QSize(400, 300) << QSize(100, 100) << false << QRect(0, 0, 100, 100);
    // The height sets the limit here: 300 scales to 90, and (160 - 90) / 2 leaves 35 columns on
    // either side.
    QTest::newRow("wide canvas") << QSize(300, 300) << QSize(160, 90) << true << QRect(35, 0, 90, 90);
}

void tst_Thumbnail::geometry()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, canvas);
    QFETCH(bool, keep);
    QFETCH(QRect, drawn);
    QCOMPARE(ThumbnailGeometry(picture, canvas, keep), drawn);

    // The same on the pixels of a real thumbnail: a blue picture on white.
    const QString path = solidPicture(picture, Qt::blue);
    int width = canvas.width();
    int height = canvas.height();
    // The start and stop calls bracket the load, and the token has to read 0 once stopped.
    uint32_t token = StartGdiPlus();
    const QImage thumb = LoadThumbnail(path, width, height, 0xFFFFFF, keep);
    StopGdiPlus(token);
    QCOMPARE(token, 0u);
    QCOMPARE(thumb.size(), canvas);
    for (int y = 0; y < canvas.height(); ++y) {
        // Three columns per row: the outer two meet the side margins where there are any, the
        // middle one runs down through the picture and shows the margins above and below.
        for (int x : {0, canvas.width() / 2, canvas.width() - 1}) {
            const bool inside = drawn.contains(x, y);
            const QColor expected = inside ? QColor(Qt::blue) : QColor(Qt::white);
            if (QColor(thumb.pixel(x, y)) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(QColor(thumb.pixel(x, y)).name())));
        }
    }
}

void tst_Thumbnail::ownSizeWrittenBack()
{
    const QString path = solidPicture(QSize(64, 48), Qt::green);
    // A -1 in either argument asks for the picture's own size in both directions, and the 100
    // beside it is ignored. The size found is written back into the two variables, so they are set
    // afresh on each pass.
    for (const auto &[w, h] : {std::pair{-1, 100}, std::pair{100, -1}}) {
        int width = w;
        int height = h;
        const QImage thumb = LoadThumbnail(path, width, height, 0xFFFFFF, true);
        QCOMPARE(width, 64);
        QCOMPARE(height, 48);
        QCOMPARE(thumb.size(), QSize(64, 48));
        QCOMPARE(QColor(thumb.pixel(0, 0)), QColor(Qt::green));
    }
}

void tst_Thumbnail::backgroundColourIsBgr()
{
    const QString path = solidPicture(QSize(100, 50), Qt::white);
    int width = 100;
    int height = 100;
    // 100 x 50 on a square canvas covers rows 25 to 74, so (50, 0) is background and (50, 50) is
    // picture. Read as RGB, the same number would come out red.
    const QImage thumb = LoadThumbnail(path, width, height, 0x00FF0000, true); // blue as 0x00BBGGRR
    QCOMPARE(QColor(thumb.pixel(50, 0)), QColor(0, 0, 255));
    QCOMPARE(QColor(thumb.pixel(50, 50)), QColor(Qt::white));
}

void tst_Thumbnail::errors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text file") << "text";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("truncated JPEG") << "truncated";
    QTest::newRow("BMP claiming 60000 x 60000") << "oversized";
    QTest::newRow("corpus: invalid BMP") << "malformed/gdkpixbuf-fail-invalid.1.bmp";
    QTest::newRow("corpus: invalid GIF") << "malformed/gdkpixbuf-fail-invalid.1.gif";
}

void tst_Thumbnail::errors()
{
    QFETCH(QString, kind);
    // The missing case keeps this path, which names a file that was not written.
    QString path = m_dir->filePath(QStringLiteral("bad.jpg"));
    if (kind == QLatin1String("text")) {
        WriteFile(path, "just words, no picture\n");
    } else if (kind == QLatin1String("truncated")) {
        // A real photograph cut short, or one made here when the corpus is absent.
        const QString photo = corpus("jpeg/lomiri-Fossa_by_Jasper_Roks.jpg");
        const QByteArray whole = photo.isEmpty() ? MakePicture(QString(), QSize(800, 600), 3) : ReadFile(photo);
        WriteFile(path, whole.left(whole.size() / 2));
    } else if (kind == QLatin1String("oversized")) {
        // A BMP header for 60000 x 60000 pixels of 24 bits and no pixel data.
        QByteArray bmp;
        QDataStream out(&bmp, QIODevice::WriteOnly);
        // QDataStream writes big-endian by default, while BMP fields are little-endian. The fields
        // below are a 14-byte file header and a 40-byte info header, together the 54 given as the
        // offset of the pixels.
        out.setByteOrder(QDataStream::LittleEndian);
        // Unsigned arithmetic wraps here: 10,800,000,000 modulo 4,294,967,296 is 2,210,065,408,
        // the number that goes into the size fields. The width and height fields carry the full
        // 60000.
        const quint32 pixels = 60000u * 60000u * 3u;
        out.writeRawData("BM", 2);
        out << quint32(54 + pixels) << quint32(0) << quint32(54);
        out << quint32(40) << qint32(60000) << qint32(60000) << quint16(1) << quint16(24) << quint32(0) << pixels
            << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
        path = m_dir->filePath(QStringLiteral("huge.bmp"));
        WriteFile(path, bmp);
    } else if (kind != QLatin1String("missing")) {
        path = corpus(qPrintable(kind));
        SKIP_WITHOUT_CORPUS(path);
    }
    int width = 100;
    int height = 100;
    // The catch names AppError alone, so an exception of another type escapes and fails the row.
    // The description must carry the path just as it was passed in.
    try {
        LoadThumbnail(path, width, height, 0xFFFFFF, true);
        QFAIL("the picture decoded");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), 999);
        QCOMPARE(error.source(), QStringLiteral("GDI+ Module"));
        QCOMPARE(error.description(), QStringLiteral("Error loading picture ") + path);
    }
    // -1 asks for the picture's own size: still an error, never a huge canvas.
    width = -1;
    QVERIFY_THROWS_EXCEPTION(AppError, LoadThumbnail(path, width, height, 0xFFFFFF, true));
}

void tst_Thumbnail::truncationIsNotedPerThread()
{
    // Pictures are decoded on several threads at once: a JPEG cut short on
    // one is refused while whole ones on the others are taken, every time.
    const QString whole = m_dir->filePath(QStringLiteral("whole.jpg"));
    const QString cut = m_dir->filePath(QStringLiteral("cut.jpg"));
    const QByteArray bytes = MakePicture(whole, QSize(1600, 1200), 5);
    WriteFile(cut, bytes.left(bytes.size() / 2));
    // Counted in atomics and compared after the joins, because a test macro inside the lambda
    // would return from the lambda and not from the test.
    std::atomic<int> wholeRefused{0};
    std::atomic<int> cutTaken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value, as the loop changes it while earlier threads run; the rest is
        // captured by reference and outlives the threads thanks to the joins below. Thread 0 loads
        // the cut file 20 times while the other two load the whole one 20 times each.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                try {
                    PictureLoader::load(t == 0 ? cut : whole);
                    if (t == 0)
                        ++cutTaken;
                } catch (const AppError &) {
                    if (t != 0)
                        ++wholeRefused;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(cutTaken.load(), 0);
    QCOMPARE(wholeRefused.load(), 0);
}

void tst_Thumbnail::malformedNeverCrash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("drawn"); // false: refused with 999
    const QString folder = corpus("malformed");
    if (folder.isEmpty()) {
        // Written out here instead of through corpusRows, because a row has a second column to
        // fill.
        QTest::newRow("corpus missing") << QString() << false;
        return;
    }
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        // lo-fail-facename-1.wmf: its broken record is stepped over and its
        // text drawn. gdkpixbuf-fail-invalid.1.ico: its 16 x 16 bitmap names
        // no known compression (0xDE00), and Qt's icon reader takes its
        // pixels as uncompressed. Every other file is refused by its decoder
        // or by the metafile helper.
        const bool drawn = name == QLatin1String("lo-fail-facename-1.wmf")
                           || name == QLatin1String("gdkpixbuf-fail-invalid.1.ico");
        QTest::newRow(qPrintable(name)) << dir.filePath(name) << drawn;
    }
}

// Broken files give error 999 and the path or, where the decoder makes sense
// of them, a thumbnail of the size asked; never a crash or a hang.
void tst_Thumbnail::malformedNeverCrash()
{
    QFETCH(QString, path);
    QFETCH(bool, drawn);
    SKIP_WITHOUT_CORPUS(path);
    int width = 100;
    int height = 100;
    if (drawn) {
        QCOMPARE(LoadThumbnail(path, width, height, 0xFFFFFF, true).size(), QSize(100, 100));
        return;
    }
    try {
        LoadThumbnail(path, width, height, 0xFFFFFF, true);
        QFAIL("the broken file decoded");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), 999);
        QCOMPARE(error.source(), QStringLiteral("GDI+ Module"));
        QCOMPARE(error.description(), QStringLiteral("Error loading picture ") + path);
    }
}

void tst_Thumbnail::corpusFormats_data()
{
    QTest::addColumn<QString>("path");
    // Tested once up front, so that a missing corpus gives one skipped row and not one for each of
    // the four folders.
    if (corpus("jpeg").isEmpty()) {
        QTest::newRow("corpus missing") << QString();
        return;
    }
    for (const char *folder : {"jpeg", "gif", "bmp", "ico"})
        corpusRows(folder, QLatin1String(folder));
}

void tst_Thumbnail::corpusFormats()
{
    QFETCH(QString, path);
    SKIP_WITHOUT_CORPUS(path);
    // folder holds the path of the picture file itself.
    const QString folder = path;
    int width = 100;
    int height = 80;
    const QImage thumb = LoadThumbnail(folder, width, height, 0xFFFFFF, true);
    QCOMPARE(thumb.size(), QSize(100, 80));
    const QSize natural = PictureLoader::naturalSize(folder);
    const QRect drawn = ThumbnailGeometry(natural, QSize(100, 80), true);
    QVERIFY(drawn.width() == 100 || drawn.height() == 80); // touches two opposite edges
}

void tst_Thumbnail::iconTakesLargestImage()
{
    const QString path = corpus("ico/nsis-modern-install-full.ico");
    SKIP_WITHOUT_CORPUS(path);
    QImageReader reader(path);
    // A default QSize is -1 x -1, whose product is 1, so an image of more than one pixel replaces
    // it. The comparison is strict: of two equally large images the earlier one stays.
    QSize largest;
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        if (reader.size().width() * reader.size().height() > largest.width() * largest.height())
            largest = reader.size();
    }
    // With a single image in the file the test would prove nothing about the choice.
    QVERIFY(reader.imageCount() > 1);
    QCOMPARE(PictureLoader::load(path).size(), largest);
    QCOMPARE(PictureLoader::naturalSize(path), largest);
}

void tst_Thumbnail::fastPathMatchesFullDecode_data()
{
    QTest::addColumn<QString>("path");
    corpusRows("jpeg");
}

// The reduced-scale decode must not cost quality: against a full decode and
// high-quality scaling, at least 35 dB PSNR.
void tst_Thumbnail::fastPathMatchesFullDecode()
{
    QFETCH(QString, path);
    SKIP_WITHOUT_CORPUS(path);
    int width = 100;
    int height = 100;
    const QImage fast = LoadThumbnail(path, width, height, 0xFFFFFF, true);

    // The reference is scaled from the full decode to the same 100 x 100 box. With the usual peak
    // of 255, 35 dB allows a root mean square difference of about 4.5 levels.
    const double psnr = PicturePsnr(fast, CarefulThumbnail(PictureLoader::load(path), QSize(100, 100)));
    QVERIFY2(psnr >= 35.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(psnr, 0, 'f', 1)));
}

QTEST_MAIN(tst_Thumbnail)
#include "tst_thumbnail.moc"
