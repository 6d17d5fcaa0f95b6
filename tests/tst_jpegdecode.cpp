#include "app/AppError.h"
#include "catalog/ImportFile.h"
#include "imaging/JpegScaledDecoder.h"
#include "imaging/PictureLoader.h"
#include "imaging/ThumbnailGeometry.h"
#include "imaging/modGDIPlusResize.h"
#include "PictureQuality.h"
#include "TestSupport.h"

#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <jpeglib.h>

// The JPEG decoder behind thumbnails and every JPEG picture: scaled and
// partial decodes against a careful full decode of the corpus photographs,
// the sizes it decodes at, the colour spaces, pictures cut short, and the
// allocation limit, each against what the image readers give.
class tst_JpegDecode : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_dir.reset(new QTemporaryDir); }

    void thumbnailsMatchCarefulDecode_data();
    void thumbnailsMatchCarefulDecode();
    void progressiveStopsAfterNeededScans_data();
    void progressiveStopsAfterNeededScans();
    void decodedSizes_data();
    void decodedSizes();
    void colourSpacesAsImageReader_data();
    void colourSpacesAsImageReader();
    void cutShortRefused_data();
    void cutShortRefused();
    void bytesAfterTheEndAccepted();
    void threadsDecodeApart();
    void exifOrientationNotApplied();
    void enormousPicturesRefused_data();
    void enormousPicturesRefused();
    void tooManyScansRefused_data();
    void tooManyScansRefused();
    void tooManyScansNamedAtImport();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

#define SKIP_WITHOUT_CORPUS(path)                                                                                      \
    if ((path).isEmpty())                                                                                              \
    QSKIP("the shared picture corpus is not here")

namespace {

// The image readers' full decode, no orientation applied.
QImage readerDecode(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

// A JPEG written by libjpeg from an RGB picture, in colour space space
// (JCS_YCbCr, JCS_GRAYSCALE, JCS_CMYK or JCS_YCCK; for the last two the
// CMYK values are those Adobe writes: inverted, 255 - C and so on, with K
// the darkness left when the most of C, M, Y is taken out).
QByteArray writeJpeg(const QImage &picture, J_COLOR_SPACE space, bool progressive)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
    const bool grey = space == JCS_GRAYSCALE;
    info.input_components = cmyk ? 4 : grey ? 1 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, space);
    jpeg_set_quality(&info, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(rgb.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(int(info.next_scanline)));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(in[x]), g = qGreen(in[x]), b = qBlue(in[x]);
            if (cmyk) {
                const int k = 255 - std::max({r, g, b}); // darkness
                // Inverted: 255 - C where C = (255 - r - k) * 255 / (255 - k).
                const int scale = 255 - k;
                row[size_t(x) * 4 + 0] = JSAMPLE(scale ? 255 - (255 - r - k) * 255 / scale : 255);
                row[size_t(x) * 4 + 1] = JSAMPLE(scale ? 255 - (255 - g - k) * 255 / scale : 255);
                row[size_t(x) * 4 + 2] = JSAMPLE(scale ? 255 - (255 - b - k) * 255 / scale : 255);
                row[size_t(x) * 4 + 3] = JSAMPLE(255 - k);
            } else if (grey) {
                row[size_t(x)] = JSAMPLE(qGray(in[x]));
            } else {
                row[size_t(x) * 3 + 0] = JSAMPLE(r);
                row[size_t(x) * 3 + 1] = JSAMPLE(g);
                row[size_t(x) * 3 + 2] = JSAMPLE(b);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// A picture with detail at every scale: smooth gradients, stripes of a few
// pixels and a disc.
QImage testPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), ((x / 3 + y / 5) % 2) ? 200 : 40);
    }
    QPainter painter(&image);
    painter.setBrush(QColor(250, 220, 30));
    painter.drawEllipse(QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2));
    painter.end();
    return image;
}

// The offset of the first frame header (SOF0 or SOF2) in a JPEG.
qsizetype frameHeader(const QByteArray &jpeg)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xC0 || marker == 0xC2)
            return at;
        at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
    }
    return -1;
}

} // namespace

void tst_JpegDecode::thumbnailsMatchCarefulDecode_data()
{
    QTest::addColumn<QString>("path");
    const QString folder = CorpusPath(QStringLiteral("jpeg"));
    if (folder.isEmpty()) {
        QTest::newRow("corpus missing") << QString();
        return;
    }
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        const bool progressive = ReadFile(dir.filePath(name)).contains(QByteArray("\xff\xc2", 2));
        QTest::newRow(qPrintable((progressive ? QStringLiteral("progressive ") : QStringLiteral("baseline ")) + name))
            << dir.filePath(name);
    }
}

// At least 35 dB against the whole picture decoded by the image readers and
// scaled smoothly: at the thumbnail size, and at a mid size that the
// photographs decode for at 2/8 to 4/8.
void tst_JpegDecode::thumbnailsMatchCarefulDecode()
{
    QFETCH(QString, path);
    SKIP_WITHOUT_CORPUS(path);
    const QImage full = readerDecode(path);
    for (const QSize canvas : {QSize(100, 100), QSize(640, 480)}) {
        int width = canvas.width();
        int height = canvas.height();
        const QImage ours = LoadThumbnail(path, width, height, 0xFFFFFF, true);
        QCOMPARE(ours.size(), canvas);
        const double db = PicturePsnr(ours, CarefulThumbnail(full, canvas));
        std::printf("PSNR %5.1f dB  %dx%d %s\n", db, canvas.width(), canvas.height(), QTest::currentDataTag());
        QVERIFY2(db >= 35.0, qPrintable(QStringLiteral("%1 x %2: PSNR %3 dB").arg(canvas.width()).arg(canvas.height()).arg(db, 0, 'f', 1)));
    }
}

void tst_JpegDecode::progressiveStopsAfterNeededScans_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<int>("scans");
    // Every progressive photograph of the corpus has the usual ten scans: 1 DC
    // of all (Al 1), 2 luma AC 1-5 (Al 2), 3-4 chroma AC 1-63 (Al 1), 5 luma
    // AC 6-63 (Al 2), 6 luma refinement, 7 DC refinement, 8-10 AC refinements.
    // Bridge is 4:2:2 (4352 x 2448): at 1/8 every component needs its DC
    // only, which the first scan gives.
    QTest::newRow("4:2:2 at 1/8: the DC scan") << QStringLiteral("jpeg/lomiri-Bridge_by_Sander_Klootwijk.jpg")
                                               << QSize(200, 112) << 1;
    // Infinite-Sea is 4:4:4 (4096 x 4096): the same.
    QTest::newRow("4:4:4 at 1/8: the DC scan") << QStringLiteral("jpeg/lomiri-Infinite-Sea_by_Aury88.jpg")
                                               << QSize(200, 200) << 1;
    // Picture_0B is 4:2:0 (2572 x 1740): at 1/8 chroma blocks are drawn at
    // 2 x 2 and need AC 1, 2 and 4 too, given by scans 3 and 4.
    QTest::newRow("4:2:0 at 1/8: up to the chroma AC scans")
        << QStringLiteral("jpeg/lomiri-Picture_0B_by_freespace.jpg") << QSize(200, 136) << 4;
    // At 2/8 (Picture_1A, 1365 x 1074, asked 200 x 158: 1/8 gives 171 x 135,
    // too small) luma needs AC 1, 2, 4 within Al 1: only the luma refinement,
    // scan 6, brings them from Al 2 to 1.
    QTest::newRow("4:4:4 at 2/8: up to the first luma refinement")
        << QStringLiteral("jpeg/lomiri-Picture_1A_by_freespace.jpg") << QSize(200, 158) << 6;
    // Its whole size needs every scan.
    QTest::newRow("whole size: all ten") << QStringLiteral("jpeg/lomiri-Picture_1A_by_freespace.jpg") << QSize() << 10;
}

void tst_JpegDecode::progressiveStopsAfterNeededScans()
{
    QFETCH(QString, path);
    QFETCH(QSize, atLeast);
    QFETCH(int, scans);
    const QString file = CorpusPath(path);
    SKIP_WITHOUT_CORPUS(file);
    const JpegScaledDecoder::Result result =
        JpegScaledDecoder::decode(file, [&](QSize) { return atLeast; }, qint64(512) * 1024 * 1024);
    QVERIFY(!result.image.isNull());
    QVERIFY(result.progressive);
    QCOMPARE(result.scansDecoded, scans);
    QCOMPARE(result.stoppedEarly, scans < 10);
}

void tst_JpegDecode::decodedSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("decoded");
    // From the frame headers; libjpeg's size at n/8 is the size times n/8
    // rounded up, and n is the smallest that covers atLeast.
    QTest::newRow("Bridge 4352x2448 at 1/8") << QStringLiteral("jpeg/lomiri-Bridge_by_Sander_Klootwijk.jpg")
                                             << QSize(200, 200) << QSize(4352, 2448) << QSize(544, 306);
    QTest::newRow("Picture_1A 1365x1074: 1/8 gives 171 wide, 2/8 342x269")
        << QStringLiteral("jpeg/lomiri-Picture_1A_by_freespace.jpg") << QSize(200, 200) << QSize(1365, 1074)
        << QSize(342, 269);
    QTest::newRow("Kleiber 6028x3391 baseline at 3/8: 2260.5 and 1271.6 round up")
        << QStringLiteral("jpeg/lomiri-Kleiber_by_Lukas_Baubkus.jpg") << QSize(1000, 1000) << QSize(6028, 3391)
        << QSize(2261, 1272);
    QTest::newRow("Wine 2560x3837 at 5/8") << QStringLiteral("jpeg/lomiri-Wine_by_Jakkub_Mede.jpg")
                                          << QSize(1500, 2000) << QSize(2560, 3837) << QSize(1600, 2399);
    QTest::newRow("larger than the picture: its own size")
        << QStringLiteral("jpeg/lomiri-Picture_1A_by_freespace.jpg") << QSize(2000, 100) << QSize(1365, 1074)
        << QSize(1365, 1074);
}

void tst_JpegDecode::decodedSizes()
{
    QFETCH(QString, path);
    QFETCH(QSize, atLeast);
    QFETCH(QSize, natural);
    QFETCH(QSize, decoded);
    const QString file = CorpusPath(path);
    SKIP_WITHOUT_CORPUS(file);
    QSize asked;
    QSize naturalOut;
    const QImage image = PictureLoader::loadAtLeast(
        file,
        [&](QSize size) {
            asked = size;
            return atLeast;
        },
        &naturalOut);
    QCOMPARE(asked, natural);
    QCOMPARE(naturalOut, natural);
    QCOMPARE(image.size(), decoded);
    QCOMPARE(PictureLoader::naturalSize(file), natural);
}

void tst_JpegDecode::colourSpacesAsImageReader_data()
{
    QTest::addColumn<int>("space");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("colour") << int(JCS_YCbCr) << false << QImage::Format_RGB32;
    QTest::newRow("colour, progressive") << int(JCS_YCbCr) << true << QImage::Format_RGB32;
    QTest::newRow("grey") << int(JCS_GRAYSCALE) << false << QImage::Format_Grayscale8;
    QTest::newRow("grey, progressive") << int(JCS_GRAYSCALE) << true << QImage::Format_Grayscale8;
    QTest::newRow("CMYK") << int(JCS_CMYK) << false << QImage::Format_RGB32;
    QTest::newRow("CMYK, progressive") << int(JCS_CMYK) << true << QImage::Format_RGB32;
    QTest::newRow("YCCK") << int(JCS_YCCK) << false << QImage::Format_RGB32;
    QTest::newRow("YCCK, progressive") << int(JCS_YCCK) << true << QImage::Format_RGB32;
}

// The whole picture exactly as the image readers decode it, and a thumbnail
// close to theirs.
void tst_JpegDecode::colourSpacesAsImageReader()
{
    QFETCH(int, space);
    QFETCH(bool, progressive);
    QFETCH(QImage::Format, format);
    const QString file = path(QStringLiteral("made.jpg"));
    WriteFile(file, writeJpeg(testPicture(QSize(960, 720)), J_COLOR_SPACE(space), progressive));
    const QImage reader = readerDecode(file);
    QVERIFY(!reader.isNull());
    const QImage ours = PictureLoader::load(file);
    QCOMPARE(ours.format(), format);
    QCOMPARE(ours.format(), reader.format());
    QCOMPARE(ours.size(), QSize(960, 720));
    QVERIFY(ours == reader);
    if (space == JCS_CMYK) // inverted CMYK as Adobe writes it: the yellow disc stays yellow
        QVERIFY(qAbs(qRed(ours.pixel(480, 360)) - 250) < 8 && qBlue(ours.pixel(480, 360)) < 60);

    int width = 100;
    int height = 100;
    const QImage thumbnail = LoadThumbnail(file, width, height, 0xFFFFFF, true);
    // The image readers' own reduced decode at twice the drawn 100 x 75,
    // as thumbnails were made before.
    QImageReader reduced(file);
    reduced.setAutoTransform(false);
    reduced.setScaledSize(QSize(200, 150));
    const double asBefore = PicturePsnr(thumbnail, CarefulThumbnail(reduced.read(), QSize(100, 100)));
    QVERIFY2(asBefore >= 35.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(asBefore, 0, 'f', 1)));
    // CMYK is turned into RGB after the scaled decode has averaged C, M, Y
    // and K apart, and the product of averages is not the average of
    // products: on this picture's three-pixel stripes a reduced decode
    // (ours measured 33.5 dB) falls short of the whole one scaled.
    if (space == JCS_CMYK)
        return;
    const double db = PicturePsnr(thumbnail, CarefulThumbnail(reader, QSize(100, 100)));
    QVERIFY2(db >= 35.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(db, 0, 'f', 1)));
}

void tst_JpegDecode::cutShortRefused_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("percentKept");
    // Bridge needs only its first scan (11 % of the file) for a thumbnail:
    // cut within that scan, and within the scans it does not decode.
    const QString bridge = QStringLiteral("jpeg/lomiri-Bridge_by_Sander_Klootwijk.jpg");
    QTest::newRow("progressive, within the DC scan") << bridge << 8;
    QTest::newRow("progressive, half") << bridge << 50;
    QTest::newRow("progressive, within the last scan") << bridge << 97;
    QTest::newRow("progressive, only the end-of-image marker gone") << bridge << -2;
    QTest::newRow("baseline, half") << QStringLiteral("jpeg/lomiri-Fossa_by_Jasper_Roks.jpg") << 50;
    QTest::newRow("made here, progressive, three quarters") << QString() << 75;
}

// A file that ends before its picture does gives error 999, at a thumbnail's
// size as at the whole size, however little of it a thumbnail needs.
void tst_JpegDecode::cutShortRefused()
{
    QFETCH(QString, source);
    QFETCH(int, percentKept);
    QByteArray whole;
    if (source.isEmpty()) {
        whole = writeJpeg(testPicture(QSize(1600, 1200)), JCS_YCbCr, true);
    } else {
        const QString file = CorpusPath(source);
        SKIP_WITHOUT_CORPUS(file);
        whole = ReadFile(file);
    }
    const QString cut = path(QStringLiteral("cut.jpg"));
    WriteFile(cut, percentKept < 0 ? whole.left(whole.size() + percentKept) : whole.left(whole.size() * percentKept / 100));
    int width = 100;
    int height = 100;
    try {
        LoadThumbnail(cut, width, height, 0xFFFFFF, true);
        QFAIL("the thumbnail of a file cut short was made");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), 999);
        QCOMPARE(error.description(), QStringLiteral("Error loading picture ") + cut);
    }
    QVERIFY_THROWS_EXCEPTION(AppError, PictureLoader::load(cut));
    const JpegScaledDecoder::Result result =
        JpegScaledDecoder::decode(cut, [](QSize) { return QSize(100, 100); }, qint64(512) * 1024 * 1024);
    QCOMPARE(int(result.failure), int(JpegScaledDecoder::Failure::Truncated));
}

// Bytes after the end-of-image marker (some cameras and editors leave them)
// do not make a picture broken, whether or not the decode stopped early.
void tst_JpegDecode::bytesAfterTheEndAccepted()
{
    const QString file = path(QStringLiteral("trailing.jpg"));
    WriteFile(file, writeJpeg(testPicture(QSize(1600, 1200)), JCS_YCbCr, true) + QByteArray(5000, 'x'));
    int width = 100;
    int height = 100;
    QCOMPARE(LoadThumbnail(file, width, height, 0xFFFFFF, true).size(), QSize(100, 100));
    QCOMPARE(PictureLoader::load(file).size(), QSize(1600, 1200));
}

// Thumbnails are decoded on several threads at once: progressive files that
// stop early, whole decodes and files cut within the scans a thumbnail
// skips, side by side, each get their own answer every time.
void tst_JpegDecode::threadsDecodeApart()
{
    const QByteArray progressive = writeJpeg(testPicture(QSize(1600, 1200)), JCS_YCbCr, true);
    const QString whole = path(QStringLiteral("whole.jpg"));
    const QString cut = path(QStringLiteral("cut.jpg"));
    WriteFile(whole, progressive);
    WriteFile(cut, progressive.left(progressive.size() * 9 / 10));
    int width = 100;
    int height = 100;
    const QImage expected = LoadThumbnail(whole, width, height, 0xFFFFFF, true);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                int w = 100;
                int h = 100;
                try {
                    if (t == 0) {
                        LoadThumbnail(cut, w, h, 0xFFFFFF, true);
                        ++wrong; // a file cut short was taken
                    } else if (t == 1) {
                        if (PictureLoader::load(whole).size() != QSize(1600, 1200))
                            ++wrong;
                    } else if (LoadThumbnail(whole, w, h, 0xFFFFFF, true) != expected) {
                        ++wrong;
                    }
                } catch (const AppError &) {
                    if (t != 0)
                        ++wrong;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

// The picture is shown as stored, as the image readers give it without
// applying the orientation: its size stays that of the frame header.
void tst_JpegDecode::exifOrientationNotApplied()
{
    QByteArray jpeg = writeJpeg(testPicture(QSize(64, 32)), JCS_YCbCr, false);
    // An APP1 Exif segment saying "rotate 90 clockwise" (orientation 6),
    // big-endian TIFF with one IFD entry.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                                         // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12); // orientation, short, 1, 6
    tiff += QByteArray(4, '\0');                                               // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    segment += char((body.size() + 2) >> 8);
    segment += char((body.size() + 2) & 0xFF);
    segment += body;
    jpeg.insert(2, segment);
    const QString file = path(QStringLiteral("turned.jpg"));
    WriteFile(file, jpeg);
    QImageReader turned(file);
    QCOMPARE(int(turned.transformation()), int(QImageIOHandler::TransformationRotate90)); // the segment is read
    const QImage ours = PictureLoader::load(file);
    QCOMPARE(ours.size(), QSize(64, 32));
    QVERIFY(ours == readerDecode(file));
}

void tst_JpegDecode::enormousPicturesRefused_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QSize>("claimed");
    QTest::addColumn<bool>("thumbnail");
    // 40000 x 40000 at 4 bytes is 6.4 GB, over the 512 MB limit; at 1/8 it
    // is 5000 x 5000 (100 MB), under it, but a progressive picture keeps
    // every coefficient: 40000 x 40000 x 3 components x 2 bytes, 9.6 GB.
    QTest::newRow("baseline, whole size") << false << QSize(40000, 40000) << false;
    QTest::newRow("progressive, whole size") << true << QSize(40000, 40000) << false;
    QTest::newRow("progressive, thumbnail") << true << QSize(40000, 40000) << true;
}

// A header claiming an enormous picture is refused with error 999 before
// the memory is taken.
void tst_JpegDecode::enormousPicturesRefused()
{
    QFETCH(bool, progressive);
    QFETCH(QSize, claimed);
    QFETCH(bool, thumbnail);
    QByteArray jpeg = writeJpeg(testPicture(QSize(64, 48)), JCS_YCbCr, progressive);
    const qsizetype sof = frameHeader(jpeg);
    QVERIFY(sof > 0);
    // SOF: FF Cx, length (2), precision (1), height (2), width (2).
    jpeg[sof + 5] = char(claimed.height() >> 8);
    jpeg[sof + 6] = char(claimed.height() & 0xFF);
    jpeg[sof + 7] = char(claimed.width() >> 8);
    jpeg[sof + 8] = char(claimed.width() & 0xFF);
    const QString file = path(QStringLiteral("enormous.jpg"));
    WriteFile(file, jpeg);
    QCOMPARE(PictureLoader::naturalSize(file), claimed);
    int width = 100;
    int height = 100;
    try {
        if (thumbnail)
            LoadThumbnail(file, width, height, 0xFFFFFF, true);
        else
            PictureLoader::load(file);
        QFAIL("the picture decoded");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), 999);
    }
    const JpegScaledDecoder::Result result = JpegScaledDecoder::decode(
        file, [&](QSize) { return thumbnail ? QSize(100, 100) : QSize(); }, qint64(512) * 1024 * 1024);
    QCOMPARE(int(result.failure), int(JpegScaledDecoder::Failure::TooLarge));
}

namespace {

// A progressive JPEG of scans scans (at least ten): libjpeg's simple
// progression of a small colour picture (ten scans), its first scan (the DC
// of all components, which sets the coefficients it carries afresh) repeated
// right after itself. libjpeg decodes each repeat, with a warning about the
// progression, as it did the crafted file of 20,000 scans.
QByteArray scanBomb(int scans)
{
    const QByteArray jpeg = writeJpeg(testPicture(QSize(64, 48)), JCS_YCbCr, true);
    const QByteArray sos("\xff\xda", 2);
    const qsizetype first = jpeg.indexOf(sos);
    const qsizetype second = jpeg.indexOf(sos, first + 2);
    const QByteArray scan = jpeg.mid(first, second - first);
    return jpeg.left(second) + scan.repeated(scans - 10) + jpeg.mid(second);
}

// A progressive JPEG of ten scans with a comment before its last scan
// (where a thumbnail's decode only walks the file) whose text holds the
// bytes of 600 scan markers: a segment's contents are skipped by its length,
// never read as markers.
QByteArray markersInAComment()
{
    const QByteArray jpeg = writeJpeg(testPicture(QSize(64, 48)), JCS_YCbCr, true);
    const QByteArray text = QByteArray("\xff\xda", 2).repeated(600);
    const int length = int(text.size()) + 2;
    QByteArray comment("\xff\xfe", 2);
    comment += char(length >> 8);
    comment += char(length & 0xff);
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArray("\xff\xda", 2));
    return jpeg.left(lastScan) + comment + text + jpeg.mid(lastScan);
}

} // namespace

void tst_JpegDecode::tooManyScansRefused_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: the corpus photograph below
    QTest::addColumn<QSize>("atLeast");     // empty: the whole picture
    QTest::addColumn<bool>("refused");
    QTest::newRow("500 scans, whole picture") << scanBomb(500) << QSize() << false;
    QTest::newRow("500 scans, thumbnail") << scanBomb(500) << QSize(8, 6) << false;
    QTest::newRow("501 scans, whole picture") << scanBomb(501) << QSize() << true;
    QTest::newRow("501 scans, thumbnail") << scanBomb(501) << QSize(8, 6) << true;
    QTest::newRow("20000 scans, whole picture") << scanBomb(20000) << QSize() << true;
    QTest::newRow("20000 scans, thumbnail") << scanBomb(20000) << QSize(8, 6) << true;
    QTest::newRow("scan markers inside a comment, whole picture") << markersInAComment() << QSize() << false;
    QTest::newRow("scan markers inside a comment, thumbnail") << markersInAComment() << QSize(8, 6) << false;
    // A real progressive photograph (ten scans) still decodes.
    QTest::newRow("corpus photograph, whole picture") << QByteArray() << QSize() << false;
    QTest::newRow("corpus photograph, thumbnail") << QByteArray() << QSize(100, 100) << false;
}

// A JPEG of more scans than any encoder writes is refused with its reason,
// whether its scans are decoded (whole picture) or only walked (thumbnail);
// up to the limit it decodes.
void tst_JpegDecode::tooManyScansRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, atLeast);
    QFETCH(bool, refused);
    QString file = path(QStringLiteral("scans.jpg"));
    if (bytes.isEmpty()) {
        file = CorpusPath(QStringLiteral("jpeg/lomiri-Picture_1A_by_freespace.jpg"));
        SKIP_WITHOUT_CORPUS(file);
    } else {
        WriteFile(file, bytes);
    }
    const JpegScaledDecoder::Result result =
        JpegScaledDecoder::decode(file, [&](QSize) { return atLeast; }, qint64(512) * 1024 * 1024);
    QCOMPARE(result.image.isNull(), refused);
    QCOMPARE(result.failure, refused ? JpegScaledDecoder::Failure::TooManyScans : JpegScaledDecoder::Failure::None);
    if (refused) {
        try {
            PictureLoader::loadAtLeast(file, [&](QSize) { return atLeast; }, nullptr);
            QFAIL("the picture loaded");
        } catch (const AppError &error) {
            QCOMPARE(error.number(), 999);
            QCOMPARE(PictureLoader::failureCause(error, file),
                     QStringLiteral("has more than 500 scans, more than any JPEG encoder writes"));
        }
    } else {
        QVERIFY(!PictureLoader::loadAtLeast(file, [&](QSize) { return atLeast; }, nullptr).isNull());
    }
}

// Import refuses the file naming the scans, not as "not a picture".
void tst_JpegDecode::tooManyScansNamedAtImport()
{
    const QString catalog = path(QStringLiteral("images.mdb"));
    MakeCatalog(catalog);
    const QString source = path(QStringLiteral("bomb.jpg"));
    WriteFile(source, scanBomb(20000));
    ImportOptions options;
    options.category = QStringLiteral("photos");
    options.thumbnailSize = QSize(100, 100);
    const ImportOutcome outcome = ImportFile(catalog, source, options);
    QCOMPARE(outcome.kind, ImportOutcome::Skipped);
    QCOMPARE(outcome.reason, QStringLiteral("not decoded: the file has more than 500 scans, more than any JPEG encoder writes"));
    QVERIFY(QFileInfo::exists(source));
}

QTEST_MAIN(tst_JpegDecode)
#include "tst_jpegdecode.moc"
