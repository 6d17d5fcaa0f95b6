#include "app/AppError.h"
#include "catalog/sqlite/Database.h"
#include "catalog/ImportFile.h"
#include "catalog/sqlite/Recordset.h"
#include "imaging/metafile/MetafileHeader.h"
#include "imaging/MetafileRenderer.h"
#include "imaging/PictureLoader.h"
#include "imaging/modGDIPlusResize.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <future>
#include <map>

#include <sys/resource.h>
#include <utility>
#include <vector>

// Windows and enhanced metafiles: their natural size from their headers, the
// drawing in the helper process, thumbnails and import, on the corpus's real
// files and on headers made here; and a helper that crashes, hangs or lies.
class tst_Metafile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_dir.reset(new QTemporaryDir); }
    void cleanup()
    {
        qunsetenv("VELMORO_METAFILE_HELPER");
        qunsetenv("VELMORO_WMF_RENDERER");
    }

    void corpus_data();
    void corpus();
    void thumbnail_data();
    void thumbnail();
    void importStoresSizeAndType_data();
    void importStoresSizeAndType();
    void commandLineImportStoresEveryMetafile();
    void bitmapsLandWhereTheRecordsPutThem();
    void corpusDrawingsFollowTheirRecords_data();
    void corpusDrawingsFollowTheirRecords();
    void madeFilesDrawnByTheRendererThatDrawsThem_data();
    void madeFilesDrawnByTheRendererThatDrawsThem();
    void textInAPaletteColour();
    void regionFillDrawsItsRectangles();
    void emfPlusStringsFollowTheirAlignment();
    void playerDraws_data();
    void playerDraws();
    void playerRefusesWhatDrawsNothing_data();
    void playerRefusesWhatDrawsNothing();
    void playerAlignsText_data();
    void playerAlignsText();
    void playerSurvivesDamagedFiles_data();
    void playerSurvivesDamagedFiles();
    void malformed_data();
    void malformed();
    void headers_data();
    void headers();
    void helperFailures_data();
    void helperFailures();
    void helperFoundBesideOrByEnvironment();
    void fuzzedFilesUnderSanitizer_data();
    void helperAloneRefusesEnormousPictures_data();
    void helperAloneRefusesEnormousPictures();
    void helperIsConfined();
    void helperKeepsLowerLimitsOfItsCaller();
    void pensKeepTheirWidth_data();
    void pensKeepTheirWidth();
    void emfPlusBitmaps_data();
    void emfPlusBitmaps();
    void emfPlusPathsKeepTheirPointKinds_data();
    void emfPlusPathsKeepTheirPointKinds();
    void emfPlusImageTakesThreePoints_data();
    void emfPlusImageTakesThreePoints();
    void emfPlusRecordsDraw_data();
    void emfPlusRecordsDraw();
    void emfPlusStringHangsFromItsPoint_data();
    void emfPlusStringHangsFromItsPoint();
    void emfPlusNeedsItsReferenceDevice_data();
    void emfPlusNeedsItsReferenceDevice();
    void fuzzedFilesUnderSanitizer();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    QString script(const QString &name, const QByteArray &body);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Metafile::initTestCase()
{
    // ctest names the build's helper; run alone, the test does the same.
    if (qEnvironmentVariableIsEmpty("VELMORO_METAFILE_HELPER_BUILT"))
        qputenv("VELMORO_METAFILE_HELPER_BUILT", VELMORO_METAFILE_HELPER_BUILT);
}

QString tst_Metafile::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    WriteFile(path, bytes);
    return path;
}

QString tst_Metafile::script(const QString &name, const QByteArray &body)
{
    const QString path = writeFile(name, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Points the library at the build's helper (ctest's environment names it).
static void useBuiltHelper()
{
    qputenv("VELMORO_METAFILE_HELPER", qgetenv("VELMORO_METAFILE_HELPER_BUILT"));
}

namespace {

struct CorpusRow
{
    const char *file; // under the corpus folder
    QSize natural;    // width 0: not checked
};

// Every metafile of the corpus with its natural size, worked out by hand
// from its header: a placeable WMF's bounding box (left, top, right, bottom)
// in units of which "inch" make an inch, at 96 pixels an inch; an EMF's
// frame in hundredths of a millimetre, 2540 of them 96 pixels; halves do not
// occur. A WMF without placeable header and window extent measures its
// drawing (device pixels).
std::vector<CorpusRow> corpusRows()
{
    std::vector<CorpusRow> rows;
    auto row = [&rows](const char *file, QSize natural) {
        rows.push_back({file, natural});
    };
    // bbox -8,-8,1897,684, inch 575: 1905 x 692 units = 318.05 x 115.53 px
    row("wmf/libwmf-2doorvan.wmf", QSize(318, 116));
    // 0,0,9000,4493, inch 1440: 600 x 299.53
    row("wmf/libwmf-Eg.wmf", QSize(600, 300));
    // 0,0,2491,2299, inch 606: 394.61 x 364.20
    row("wmf/libwmf-anim0002.wmf", QSize(395, 364));
    // 0,0,3277,2130, inch 1489: 211.28 x 137.33
    row("wmf/libwmf-ant.wmf", QSize(211, 137));
    // 19,-33,9966,7673, inch 905: 9947 x 7706 units = 1055.15 x 817.43
    row("wmf/libwmf-cell.wmf", QSize(1055, 817));
    // -4,-4,218,37, inch 96: 222 x 41 exactly
    row("wmf/libwmf-formula1.wmf", QSize(222, 41));
    // No placeable header, no window extent: 17 lines of 20-pixel text at
    // y = 0 to 320 make 340 pixels; the width is the widest line's in the
    // font that stands in for Garamond, so it is not checked.
    row("wmf/libwmf-text.wmf", QSize(0, 340));
    // -10,0,60,30, inch 50: 134.4 x 57.6
    row("wmf/lo-TestBitBltStretchBlt.wmf", QSize(134, 58));
    // No placeable header, no window extent: rectangles 16..128 and
    // 100..200 outlined by a 5-pixel pen reach from 13.5 to 202.5.
    row("wmf/lo-TestPalette.wmf", QSize(189, 189));
    // 2790,11980,3190,12273, inch 320: 120 x 87.9
    row("wmf/lo-TestRoundRect.wmf", QSize(120, 88));
    // No placeable header, no window extent: one StretchDIB to 456 x 456 at 0,0.
    row("wmf/lo-TestStretchDIB.wmf", QSize(456, 456));
    // -1225,-898,1065,1137, inch 1000: 219.84 x 195.36
    row("wmf/lo-sdk-burger.wmf", QSize(220, 195));
    // -3462,-4771,-459,-2572, inch 1000: 288.29 x 211.10
    row("wmf/lo-sdk-fish.wmf", QSize(288, 211));
    // 0,0,15000,13300, inch 2540: 566.93 x 502.68
    row("wmf/wmf2svg-symbol-font-tables.wmf", QSize(567, 503));
    // 0,0,14031,9921, inch 1200: 1122.48 x 793.68
    row("wmf/libuemf-test_libuemf_ref.wmf", QSize(1122, 794));
    // 0,0,27940,21590, inch 2540: 1056 x 816 exactly
    row("wmf/wmf2svg-fulltest.wmf", QSize(1056, 816));

    // frame 0,0,29699,20999: 1122.48 x 793.66
    row("emf/libuemf-test_libuemf_p_ref.emf", QSize(1122, 794));
    row("emf/libuemf-test_libuemf_ref.emf", QSize(1122, 794));
    // frame 0,-20999,29699,0: the same size
    row("emf/libuemf-test_mm_anisotropic_ref.emf", QSize(1122, 794));
    row("emf/libuemf-test_mm_lometric_ref.emf", QSize(1122, 794));
    // frame 0,0,3943,3939: 149.03 x 148.88
    row("emf/lo-TestDrawPolyLine16WithClip.emf", QSize(149, 149));
    // frame 2725,2299,3626,2715: 901 x 416 = 34.05 x 15.72
    row("emf/lo-TestDrawString.emf", QSize(34, 16));
    // frame 0,0,8000,2000: 302.36 x 75.59
    row("emf/lo-TestDrawStringAlign.emf", QSize(302, 76));
    // frame 0,0,13333,8872: 503.92 x 335.32
    row("emf/lo-TestEmfPlusBrushPathGradientWithBlendColors.emf", QSize(504, 335));
    // frame 0,0,9004,7389: 340.31 x 279.27
    row("emf/lo-TestEmfPlusDrawBeziers.emf", QSize(340, 279));
    // frame -12357,-2275,12013,23858: 24370 x 26133 = 921.07 x 987.70
    row("emf/lo-TestEmfPlusDrawLineWithDash.emf", QSize(921, 988));
    // frame 0,0,22073,8643: 834.26 x 326.66
    row("emf/lo-TestEmfPlusGetDC.emf", QSize(834, 327));
    // frame 0,0,3943,3939: 149.03 x 148.88
    row("emf/lo-TestFillRegion.emf", QSize(149, 149));
    // frame 0,7610,15232,15220: 15232 x 7610 = 575.70 x 287.62
    row("emf/lo-TestLinearGradient.emf", QSize(576, 288));
    // frame 0,0,27940,20955: 1056 x 792 exactly
    row("emf/wmf2svg-fulltest.emf", QSize(1056, 792));
    return rows;
}

} // namespace

void tst_Metafile::corpus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("natural"); // width 0: not checked

    if (CorpusPath(QStringLiteral("wmf")).isEmpty()) {
        QTest::newRow("corpus missing") << QString() << QSize();
        return;
    }
    for (const CorpusRow &r : corpusRows())
        QTest::newRow(r.file) << CorpusPath(QLatin1String(r.file)) << r.natural;
}

// Each decodes at its natural size, which its header gives without drawing.
void tst_Metafile::corpus()
{
    QFETCH(QString, path);
    QFETCH(QSize, natural);
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    useBuiltHelper();
    const QByteArray format = path.endsWith(QLatin1String(".wmf")) ? "wmf" : "emf";
    QCOMPARE(PictureLoader::format(path), format);

    QImage image;
    QString failure;
    try {
        image = PictureLoader::load(path);
    } catch (const AppError &error) {
        QCOMPARE(error.number(), 999);
        QCOMPARE(error.description(), QStringLiteral("Error loading picture ") + path);
        failure = error.description();
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (natural.width() == 0) {
        QCOMPARE(image.height(), natural.height());
        QVERIFY(image.width() > 0);
        QCOMPARE(PictureLoader::naturalSize(path), image.size());
    } else {
        QCOMPARE(image.size(), natural);
        QCOMPARE(PictureLoader::naturalSize(path), natural);
    }
}

void tst_Metafile::thumbnail_data()
{
    corpus_data();
}

// A thumbnail of each: exactly the canvas, the picture fitted with white
// bands, and something drawn (neither blank nor all one colour).
void tst_Metafile::thumbnail()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    useBuiltHelper();
    int width = 100;
    int height = 100;
    QImage thumb;
    try {
        thumb = LoadThumbnail(path, width, height, 0xFFFFFF, true);
    } catch (const AppError &error) {
        QCOMPARE(error.number(), 999);
    }
    QVERIFY(!thumb.isNull());
    QCOMPARE(thumb.size(), QSize(100, 100));
    QSet<QRgb> colours;
    for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x)
            colours.insert(thumb.pixel(x, y) | 0xFF000000u);
    QVERIFY2(colours.size() > 1, "the thumbnail is all one colour");
}

void tst_Metafile::importStoresSizeAndType_data()
{
    corpus_data();
}

// Import measures a metafile as the loader does and stores that size and
// the extension as its type.
void tst_Metafile::importStoresSizeAndType()
{
    QFETCH(QString, path);
    QFETCH(QSize, natural);
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    useBuiltHelper();
    const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(catalog);
    // A copy, so the name and the folder are the test's own.
    const QString source = writeFile(QFileInfo(path).fileName().toUpper(), ReadFile(path));
    ImportOptions options;
    options.category = QStringLiteral("drawings");
    options.thumbnailSize = QSize(100, 100);
    const ImportOutcome outcome = ImportFile(catalog, source, options);
    QCOMPARE(outcome.kind, ImportOutcome::Stored);
    QCOMPARE(outcome.thumbnail.size(), QSize(100, 100));
    auto db = Database::OpenDatabase(catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images;"));
    QVERIFY(!rs.Eof());
    QCOMPARE(rs.Fields(QStringLiteral("type")).toString(), path.right(3));
    QCOMPARE(rs.Fields(QStringLiteral("height")).toInt(), natural.height());
    if (natural.width() != 0)
        QCOMPARE(rs.Fields(QStringLiteral("width")).toInt(), natural.width());
    QCOMPARE(rs.FieldSize(QStringLiteral("BinData")), QFileInfo(path).size());
}

void tst_Metafile::malformed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("drawn"); // empty: refused
    const QString folder = CorpusPath(QStringLiteral("malformed"));
    if (folder.isEmpty()) {
        QTest::newRow("corpus missing") << QString() << QSize();
        return;
    }
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.wmf"), QStringLiteral("*.emf")}, QDir::Files)) {
        // Its broken record is stepped over and its text drawn: bounding
        // box 0,0,8000,8000 at 2540 an inch, 302.36 pixels a side.
        const QSize drawn = name == QLatin1String("lo-fail-facename-1.wmf") ? QSize(302, 302) : QSize();
        QTest::newRow(qPrintable(name)) << QDir(folder).filePath(name) << drawn;
    }
    // The EMFs cut short are refused by their header; drawn anyway, they
    // meet the helper's own checks. lo-fail-bitcount-1.wmf's bitmaps are
    // all broken: nothing of it draws.
}

// Broken metafiles fail with 999 and the path, through every entry, or
// draw what is sound in them; the helper, run on a refused one directly,
// fails without an answer.
void tst_Metafile::malformed()
{
    QFETCH(QString, path);
    QFETCH(QSize, drawn);
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    useBuiltHelper();
    if (!drawn.isEmpty()) {
        QCOMPARE(PictureLoader::load(path).size(), drawn);
        return;
    }
    try {
        PictureLoader::load(path);
        QFAIL("the broken metafile decoded");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), 999);
        QCOMPARE(error.source(), QStringLiteral("GDI+ Module"));
        QCOMPARE(error.description(), QStringLiteral("Error loading picture ") + path);
    }
    int width = 100;
    int height = 100;
    QVERIFY_THROWS_EXCEPTION(AppError, LoadThumbnail(path, width, height, 0xFFFFFF, true));
    QVERIFY_THROWS_EXCEPTION(AppError, MetafileRenderer::render(path, QSize(), qint64(1) << 29));
}

namespace {

QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<qint16>(qint16(v), b.data());
    return b;
}
QByteArray le32(qint64 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(qint32(v), b.data());
    return b;
}

// A WMF's own header (9 words), then its records and the end record.
QByteArray wmf(const QByteArray &records)
{
    const QByteArray end = le32(3) + le16(0);
    const QByteArray body = records + end;
    return le16(1) + le16(9) + le16(0x0300) + le32((18 + body.size()) / 2) + le16(0) + le32(3) + le16(0) + body;
}

QByteArray placeable(int left, int top, int right, int bottom, int inch)
{
    return le32(0x9AC6CDD7u) + le16(0) + le16(left) + le16(top) + le16(right) + le16(bottom) + le16(inch) + le32(0)
        + le16(0);
}

// A record of the WMF: its size in words, its function, its parameters.
QByteArray record(int function, const QList<int> &parameters)
{
    QByteArray r = le32(3 + parameters.size()) + le16(function);
    for (int p : parameters)
        r += le16(p);
    return r;
}

QByteArray setMapMode(int mode)
{
    return record(0x0103, {mode});
}
// SETWINDOWEXT keeps its parameters last first: height, then width.
QByteArray setWindowExt(int width, int height)
{
    return record(0x020C, {height, width});
}

// An EMF header record of 108 bytes with the frame and the bounds given,
// the reference device 1920 x 1080 pixels on 508 x 285.75 mm (96 dots per
// inch: 1920 / 508 mm * 25.4), and a file of total bytes.
QByteArray emf(QRect frameEdges, QRect boundsEdges, qint64 total = 108 + 20)
{
    auto rectl = [](QRect r) { return le32(r.left()) + le32(r.top()) + le32(r.right()) + le32(r.bottom()); };
    QByteArray h = le32(1) + le32(108) + rectl(boundsEdges) + rectl(frameEdges) + le32(0x464D4520) + le32(0x10000)
        + le32(total) + le32(2) + le16(1) + le16(0) + le32(0) + le32(0) + le32(0) + le32(1920) + le32(1080) + le32(508)
        + le32(286) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0);
    h.resize(108);
    // EMR_EOF: type 14, size 20, no palette
    return h + le32(14) + le32(20) + le32(0) + le32(16) + le32(20);
}

QRect edges(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// A WMF of 100 x 100 units, 96 of them an inch (100 x 100 pixels), with a
// table of objects places.
QByteArray placeable100(const QByteArray &records, int objects = 4)
{
    QByteArray bytes = placeable(0, 0, 100, 100, 96) + wmf(records);
    bytes.replace(22 + 10, 2, le16(objects));
    return bytes;
}

// A record whose parameters are given as bytes.
QByteArray recordBytes(int function, const QByteArray &parameters)
{
    return le32(3 + parameters.size() / 2) + le16(function) + parameters;
}

// Colours as the records carry them: red, green, blue, 0.
QList<int> colorRef(int r, int g, int b)
{
    return {r | (g << 8), b};
}

QByteArray solidBrush(int r, int g, int b)
{
    return record(0x02FC, QList<int>{0} + colorRef(r, g, b) + QList<int>{0});
}
QByteArray nullPen()
{
    return record(0x02FA, {5, 0, 0, 0, 0});
}
QByteArray selectObject(int index)
{
    return record(0x012D, {index});
}
// Rectangle-shaped records keep their edges last first: bottom, right, top, left.
QByteArray rectangle(int left, int top, int right, int bottom)
{
    return record(0x041B, {bottom, right, top, left});
}
QByteArray excludeClip(int left, int top, int right, int bottom)
{
    return record(0x0415, {bottom, right, top, left});
}
QByteArray intersectClip(int left, int top, int right, int bottom)
{
    return record(0x0416, {bottom, right, top, left});
}

// A 2 x 2 DIB of 24 bits, rows bottom up, each padded to 8 bytes: blue and
// green below, red and white above; stretched by STRETCHDIB over the
// rectangle given.
QByteArray stretchDib(int left, int top, int width, int height)
{
    QByteArray dib = le32(40) + le32(2) + le32(2) + le16(1) + le16(24) + le32(0) + le32(16) + le32(0) + le32(0)
        + le32(0) + le32(0);
    dib += QByteArray("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8); // blue, green
    dib += QByteArray("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8); // red, white
    const QByteArray parameters = le32(0x00CC0020) + le16(0) + le16(2) + le16(2) + le16(0) + le16(0) + le16(height)
        + le16(width) + le16(top) + le16(left) + dib;
    return recordBytes(0x0F43, parameters);
}

QRgb renderedPixel(const QImage &image, QPoint at)
{
    return image.pixel(at) & 0xFFFFFFu;
}

// The picture the build's helper draws of bytes with the WMF player alone.
QImage playOnly(const QString &path)
{
    qputenv("VELMORO_WMF_RENDERER", "player");
    return MetafileRenderer::render(path, QSize(), qint64(1) << 29);
}

// The file with its header's largest record (in words) told right, as
// libwmf, which refuses a file that understates it, needs.
QByteArray withLargestRecord(QByteArray bytes)
{
    quint32 largest = 3;
    for (qint64 at = 22 + 18; at + 6 <= bytes.size();) {
        const quint32 words = qFromLittleEndian<quint32>(bytes.constData() + at);
        largest = qMax(largest, words);
        if (words < 3)
            break;
        at += qint64(words) * 2;
    }
    bytes.replace(22 + 12, 4, le32(largest));
    return bytes;
}

} // namespace

namespace {

QByteArray f32(float v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<float>(v, b.data());
    return b;
}

// An EMF+ record: type, flags, size, data size, data.
QByteArray plusRecord(int type, int flags, const QByteArray &data)
{
    return le16(type) + le16(flags) + le32(12 + data.size()) + le32(data.size()) + data;
}

// An EMF drawn with EMF+ records only: a frame of 2540 x 2540 hundredths of
// a millimetre (96 x 96 pixels, one a device pixel of the header's
// reference device, near enough), the EMF+ header, the records, the EMF+
// end, in one comment. The EMF+ header gives the resolution for units
// such as inches.
QByteArray emfPlusOnly(const QByteArray &records, int dpiX = 96, int dpiY = 96)
{
    const QByteArray plus = plusRecord(0x4001, 0, le32(0xDBC01002u) + le32(0) + le32(dpiX) + le32(dpiY)) + records
        + plusRecord(0x4002, 0, QByteArray());
    const QByteArray comment = le32(70) + le32(16 + plus.size()) + le32(4 + plus.size()) + QByteArray("EMF+") + plus;
    QByteArray file = emf(edges(0, 0, 2540, 2540), edges(0, 0, 95, 95));
    file.insert(108, comment);
    file.replace(48, 4, le32(file.size()));
    file.replace(52, 4, le32(3));
    return file;
}

// EMF+ objects: a solid black pen of width units (world units), in place 0;
// an image in place 1 holding a compressed (PNG) bitmap.
QByteArray plusPen(float width)
{
    return plusRecord(0x4008, 2 << 8, le32(0xDBC01002u) + le32(0) + le32(0) + le32(0) + f32(width) + le32(0xDBC01002u)
                                          + le32(0) + le32(qint64(0xFF000000u)));
}
QByteArray plusPngImage(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    while (png.size() % 4 != 0)
        png.append('\0');
    return plusRecord(0x4008, 1 | (5 << 8), le32(0xDBC01002u) + le32(1) + le32(0) + le32(0) + le32(0) + le32(0) + le32(1) + png);
}
// DrawLines with pen 0 through the points; DrawImage of image 1 over dest.
QByteArray plusLine(QPointF from, QPointF to)
{
    return plusRecord(0x400D, 0, le32(2) + f32(from.x()) + f32(from.y()) + f32(to.x()) + f32(to.y()));
}
QByteArray plusDrawImage(QRectF dest)
{
    return plusRecord(0x401A, 1, le32(0) + le32(2) + f32(0) + f32(0) + f32(0) + f32(0) + f32(dest.x()) + f32(dest.y())
                                     + f32(dest.width()) + f32(dest.height()));
}

// Points as EMF+ records keep them uncompressed: x, y as 32-bit floats.
QByteArray plusPoints(const QList<QPointF> &points)
{
    QByteArray b;
    for (const QPointF &p : points)
        b += f32(float(p.x())) + f32(float(p.y()));
    return b;
}

// Kinds of EMF+ path points: start (a move), line, Bezier; a point marked
// closing ends its subpath back at the subpath's start.
constexpr char kStart = 0x00;
constexpr char kLine = 0x01;
constexpr char kBezier = 0x03;
constexpr char kCloses = char(0x80);

QByteArray kinds(std::initializer_list<char> bytes)
{
    return QByteArray(bytes.begin(), qsizetype(bytes.size()));
}

// An EMF+ path object in place 2: its points, then their kinds, one byte a
// point (or, with the run-length flag 0x1000, pairs of a count and a kind),
// padded to four bytes.
QByteArray plusPath(const QList<QPointF> &points, QByteArray kinds, quint32 pathFlags = 0)
{
    while (kinds.size() % 4 != 0)
        kinds.append('\0');
    return plusRecord(0x4008, 2 | (3 << 8),
                      le32(0xDBC01002u) + le32(points.size()) + le32(pathFlags) + plusPoints(points) + kinds);
}
// DrawPath of path 2 with pen 0; FillPath of path 2 in a solid colour.
QByteArray plusDrawPath()
{
    return plusRecord(0x4015, 2, le32(0));
}
QByteArray plusFillPath(QRgb colour)
{
    return plusRecord(0x4014, 0x8000 | 2, le32(qint64(colour)));
}
// DrawBeziers with pen 0: a start, then three points a curve.
QByteArray plusBeziers(const QList<QPointF> &points)
{
    return plusRecord(0x4019, 0, le32(points.size()) + plusPoints(points));
}
// DrawCurve (open, from the first point, every segment) and
// DrawClosedCurve with pen 0: cardinal splines of the tension given.
QByteArray plusCurve(float tension, const QList<QPointF> &points)
{
    return plusRecord(0x4018, 0,
                      f32(tension) + le32(0) + le32(points.size() - 1) + le32(points.size()) + plusPoints(points));
}
QByteArray plusClosedCurve(float tension, const QList<QPointF> &points)
{
    return plusRecord(0x4017, 0, f32(tension) + le32(points.size()) + plusPoints(points));
}
// A rectangle as EMF+ records keep it uncompressed: x, y, width, height.
QByteArray plusRect(QRectF r)
{
    return f32(float(r.x())) + f32(float(r.y())) + f32(float(r.width())) + f32(float(r.height()));
}
// FillRects of one rectangle in a solid colour, or with brush object id.
QByteArray plusFillRect(QRectF r, QRgb colour)
{
    return plusRecord(0x400A, 0x8000, le32(qint64(colour)) + le32(1) + plusRect(r));
}
QByteArray plusFillRectWith(int brush, QRectF r)
{
    return plusRecord(0x400A, 0, le32(brush) + le32(1) + plusRect(r));
}
// SetPageTransform: the unit (2 pixel, 4 inch) and the scale.
QByteArray plusPageTransform(int unit, float scale)
{
    return plusRecord(0x4030, unit, f32(scale));
}
// SetWorldTransform to a translation; TranslateWorldTransform and
// ScaleWorldTransform, before the world transform or (appended) after it.
QByteArray plusSetWorldTranslation(float dx, float dy)
{
    return plusRecord(0x402A, 0, f32(1) + f32(0) + f32(0) + f32(1) + f32(dx) + f32(dy));
}
QByteArray plusTranslate(float dx, float dy, bool appended = false)
{
    return plusRecord(0x402D, appended ? 0x2000 : 0, f32(dx) + f32(dy));
}
QByteArray plusScale(float sx, float sy)
{
    return plusRecord(0x402E, 0, f32(sx) + f32(sy));
}
// SetClipRect replacing the clip; ResetClip.
QByteArray plusClipRect(QRectF r)
{
    return plusRecord(0x4032, 0, plusRect(r));
}
QByteArray plusResetClip()
{
    return plusRecord(0x4031, 0, QByteArray());
}
// FillPie in a solid colour, DrawPie and DrawArc with pen 0: angles in
// degrees clockwise from the x axis, the ellipse's bounding rectangle.
QByteArray plusFillPie(QRgb colour, float start, float sweep, QRectF box)
{
    return plusRecord(0x4010, 0x8000, le32(qint64(colour)) + f32(start) + f32(sweep) + plusRect(box));
}
QByteArray plusDrawPie(float start, float sweep, QRectF box)
{
    return plusRecord(0x4011, 0, f32(start) + f32(sweep) + plusRect(box));
}
QByteArray plusDrawArc(float start, float sweep, QRectF box)
{
    return plusRecord(0x4012, 0, f32(start) + f32(sweep) + plusRect(box));
}
// A path gradient brush in place 3: the centre's colour at the centre, one
// surrounding colour, its boundary as points.
QByteArray plusPathGradient(QRgb centre, QPointF at, QRgb surrounding, const QList<QPointF> &boundary)
{
    return plusRecord(0x4008, 3 | (1 << 8),
                      le32(0xDBC01002u) + le32(3) + le32(0) + le32(0) + le32(qint64(centre)) + f32(float(at.x()))
                          + f32(float(at.y())) + le32(1) + le32(qint64(surrounding)) + le32(boundary.size())
                          + plusPoints(boundary));
}
// An image object in place 1 holding a bitmap of 2 x 2 pixels in the pixel
// format given, its palette (for the indexed formats) and its rows of
// stride bytes (a negative stride: the rows bottom up).
QByteArray plusBitmap(quint32 format, int stride, const QList<QRgb> &palette, const QByteArray &rows)
{
    QByteArray data = le32(0xDBC01002u) + le32(1) + le32(2) + le32(2) + le32(stride) + le32(qint64(format)) + le32(0);
    if (!palette.isEmpty()) {
        data += le32(0) + le32(palette.size());
        for (QRgb c : palette)
            data += le32(qint64(c));
    }
    return plusRecord(0x4008, 1 | (5 << 8), data + rows);
}
// A font object in place 4: em size in pixels, family; a string format
// object in place 5: its alignment (0 near, 1 centre, 2 far) across and
// down.
QByteArray plusFont(float em, const QString &family)
{
    QByteArray name(reinterpret_cast<const char *>(family.utf16()), family.size() * 2);
    while (name.size() % 4 != 0)
        name.append('\0');
    return plusRecord(0x4008, 4 | (6 << 8),
                      le32(0xDBC01002u) + f32(em) + le32(2) + le32(0) + le32(0) + le32(family.size()) + name);
}
QByteArray plusStringFormat(int align, int lineAlign)
{
    return plusRecord(0x4008, 5 | (7 << 8), le32(0xDBC01002u) + le32(0) + le32(0) + le32(align) + le32(lineAlign));
}
// DrawString in black with font 4 and format 5, the text hanging from a
// point (an empty layout rectangle there).
QByteArray plusStringAt(const QString &text, QPointF at)
{
    QByteArray chars(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    while (chars.size() % 4 != 0)
        chars.append('\0');
    return plusRecord(0x401C, 0x8000 | 4,
                      le32(qint64(0xFF000000u)) + le32(5) + le32(text.size()) + plusRect(QRectF(at, QSizeF(0, 0))) + chars);
}
// DrawImagePoints of image 1, all of it, onto the points given (the
// target's upper left, upper right and lower left corners).
QByteArray plusDrawImagePoints(const QList<QPointF> &points)
{
    return plusRecord(0x401B, 1, le32(0) + le32(2) + f32(0) + f32(0) + f32(0) + f32(0) + le32(points.size())
                                     + plusPoints(points));
}

// What the helper built with AddressSanitizer says of a file: empty when it
// drew it or refused it cleanly, else its report (a read past a buffer,
// such as a point after a record's last one, ends it with one).
QString sanitizerComplaint(const QString &path)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
    helper.setProcessEnvironment(environment);
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.start(QStringLiteral(VELMORO_METAFILE_HELPER_ASAN), {path});
    if (!helper.waitForFinished(60000))
        return QStringLiteral("did not end");
    const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
    if (err.contains(QLatin1String("AddressSanitizer")) || helper.exitStatus() != QProcess::NormalExit
        || (helper.exitCode() != 0 && helper.exitCode() != 2))
        return QStringLiteral("exit %1: %2").arg(helper.exitCode()).arg(err);
    return {};
}

// The file drawn by the build's helper at its natural size; a refusal comes
// back as its description in *refusal and an empty picture.
QImage renderMade(const QString &path, QString *refusal)
{
    try {
        return MetafileRenderer::render(path, QSize(), qint64(1) << 29);
    } catch (const AppError &e) {
        *refusal = e.description();
        return {};
    }
}

// Whether a pixel is ink of a black pen (a pen 4 pixels wide covers the
// pixels of its line whole) or untouched white.
bool inked(const QImage &image, QPoint at)
{
    return qGray(image.pixel(at)) < 64;
}

} // namespace

// "velmoro import" of every sound corpus metafile, run as a user runs it:
// each is stored with the size its header gives (the rows of corpus_data).
void tst_Metafile::commandLineImportStoresEveryMetafile()
{
    const QString wmfFolder = CorpusPath(QStringLiteral("wmf"));
    if (wmfFolder.isEmpty())
        QSKIP("the shared picture corpus is not here");
    QStringList files;
    for (const char *folder : {"wmf", "emf"}) {
        const QDir dir(CorpusPath(QLatin1String(folder)));
        for (const QString &name : dir.entryList(QDir::Files))
            files << dir.filePath(name);
    }
    QCOMPARE(files.size(), 30);
    const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(catalog);
    QProcess velmoro;
    velmoro.setWorkingDirectory(m_dir->path());
    velmoro.start(QStringLiteral(VELMORO_CLI), QStringList{QStringLiteral("--catalog"), catalog, QStringLiteral("import")} + files);
    QVERIFY(velmoro.waitForFinished(240000));
    const QString out = QString::fromLocal8Bit(velmoro.readAllStandardOutput());
    QCOMPARE(velmoro.exitStatus(), QProcess::NormalExit);
    QVERIFY2(velmoro.exitCode() == 0, qPrintable(out + QString::fromLocal8Bit(velmoro.readAllStandardError())));
    QCOMPARE(out.count(QLatin1String("stored\t")), 30);

    // Each record against its row of the table of sizes, found by title.
    std::map<QString, CorpusRow> rows;
    for (const CorpusRow &r : corpusRows())
        rows.emplace(QFileInfo(QLatin1String(r.file)).fileName(), r);
    auto db = Database::OpenDatabase(catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT title, type, width, height FROM images;"));
    int stored = 0;
    for (; !rs.Eof(); rs.MoveNext()) {
        ++stored;
        const QString title = rs.Fields(QStringLiteral("title")).toString();
        const auto r = rows.find(title);
        QVERIFY2(r != rows.end(), qPrintable(title));
        QCOMPARE(rs.Fields(QStringLiteral("type")).toString(), title.right(3));
        QCOMPARE(rs.Fields(QStringLiteral("height")).toInt(), r->second.natural.height());
        if (r->second.natural.width() != 0)
            QCOMPARE(rs.Fields(QStringLiteral("width")).toInt(), r->second.natural.width());
    }
    QCOMPARE(stored, 30);
}

// The bitmaps of BitBlt and StretchBlt records (old device-dependent
// ones) where the records put them. Bounding box -10,0,60,30 on 134 x 58
// pixels: 1.914 pixels a unit across, 1.933 down. The BitBlt copies 10 x 10
// units to 4,10 (pixels 26.8 to 45.9 across, 19.3 to 38.7 down); the
// StretchBlt stretches 10 x 10 to 30 x 20 units at 20,2 (pixels 57.4 to
// 114.9 across, 3.9 to 42.5 down); below both is white.
void tst_Metafile::bitmapsLandWhereTheRecordsPutThem()
{
    const QString path = CorpusPath(QStringLiteral("wmf/lo-TestBitBltStretchBlt.wmf"));
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    useBuiltHelper();
    const QImage image = PictureLoader::load(path);
    QCOMPARE(image.size(), QSize(134, 58));
    QVERIFY(renderedPixel(image, QPoint(36, 29)) != 0xFFFFFFu);
    QVERIFY(renderedPixel(image, QPoint(86, 23)) != 0xFFFFFFu);
    QCOMPARE(renderedPixel(image, QPoint(36, 50)), 0xFFFFFFu);
    QCOMPARE(renderedPixel(image, QPoint(86, 50)), 0xFFFFFFu);
    QCOMPARE(renderedPixel(image, QPoint(10, 10)), 0xFFFFFFu);
}

void tst_Metafile::corpusDrawingsFollowTheirRecords_data()
{
    QTest::addColumn<QString>("file"); // under the corpus folder
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRgb>("colour");
    if (CorpusPath(QStringLiteral("wmf")).isEmpty()) {
        QTest::newRow("corpus missing") << QString() << QSize() << QPoint() << QRgb(0);
        return;
    }
    // lo-TestRoundRect.wmf: the window 2790,11980 of 400 x 293 units fills
    // 120 x 88 pixels (0.3 a unit). A white brush and a black pen 18 units
    // (5.4 px) wide draw ROUNDRECT 2830,12020 to 3151,12234 (pixels 12,12 to
    // 108.3,76.3) with corners of an ellipse 64 x 86 units (radii of 9.6 and
    // 12.9 px). Square corners would put the pen (9.3 to 14.7 px, and 105.6
    // to 111 and 73.6 to 79) over the corner pixels; the rounded ones leave
    // them more than 2 px clear of the pen.
    const QSize roundRect(120, 88);
    QTest::newRow("lo-TestRoundRect.wmf upper left corner round") << "wmf/lo-TestRoundRect.wmf" << roundRect
                                                                 << QPoint(10, 10) << QRgb(0xFFFFFF);
    QTest::newRow("lo-TestRoundRect.wmf lower right corner round") << "wmf/lo-TestRoundRect.wmf" << roundRect
                                                                  << QPoint(109, 77) << QRgb(0xFFFFFF);
    QTest::newRow("lo-TestRoundRect.wmf top edge in the pen") << "wmf/lo-TestRoundRect.wmf" << roundRect
                                                             << QPoint(60, 12) << QRgb(0x000000);
    QTest::newRow("lo-TestRoundRect.wmf inside in the brush") << "wmf/lo-TestRoundRect.wmf" << roundRect
                                                             << QPoint(60, 44) << QRgb(0xFFFFFF);
    // lo-TestPalette.wmf: a palette of red (entry 0) and yellow (entry 1),
    // a pen 5 units wide of entry 0, RECTANGLE 16,16 to 128,128 with a brush
    // of entry 1, then RECTANGLE 100,100 to 200,200 with a brush of
    // RGB(0, 128, 255). Without a window its units are pixels; the drawing
    // reaches from 13.5 to 202.5 (the pen's half width outside the
    // rectangles), so picture pixel x shows unit x + 13.5.
    const QSize palette(189, 189);
    QTest::newRow("lo-TestPalette.wmf first rectangle in palette yellow") << "wmf/lo-TestPalette.wmf" << palette
                                                                         << QPoint(50, 50) << QRgb(0xFFFF00);
    QTest::newRow("lo-TestPalette.wmf pen in palette red") << "wmf/lo-TestPalette.wmf" << palette << QPoint(2, 50)
                                                          << QRgb(0xFF0000);
    QTest::newRow("lo-TestPalette.wmf second rectangle in its own colour") << "wmf/lo-TestPalette.wmf" << palette
                                                                          << QPoint(150, 150) << QRgb(0x0080FF);
    QTest::newRow("lo-TestPalette.wmf second rectangle over the first") << "wmf/lo-TestPalette.wmf" << palette
                                                                       << QPoint(105, 105) << QRgb(0x0080FF);
    QTest::newRow("lo-TestPalette.wmf outside both") << "wmf/lo-TestPalette.wmf" << palette << QPoint(150, 30)
                                                    << QRgb(0xFFFFFF);
}

// Corpus files whose records draw what one library leaves out: each
// loads (as every caller loads it) with the colours its records give.
void tst_Metafile::corpusDrawingsFollowTheirRecords()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QFETCH(QRgb, colour);
    if (file.isEmpty())
        QSKIP("the shared picture corpus is not here");
    useBuiltHelper();
    QImage image;
    try {
        image = PictureLoader::load(CorpusPath(file));
    } catch (const AppError &error) {
        QFAIL(qPrintable(error.description()));
    }
    QCOMPARE(image.size(), size);
    const QRgb found = renderedPixel(image, at);
    QVERIFY2(found == colour,
             qPrintable(QStringLiteral("%1, not %2").arg(found, 6, 16, QLatin1Char('0')).arg(colour, 6, 16, QLatin1Char('0'))));
}

void tst_Metafile::madeFilesDrawnByTheRendererThatDrawsThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRgb>("colour");
    const QByteArray red = solidBrush(255, 0, 0) + selectObject(0) + nullPen() + selectObject(1);
    // A region of one scan, 20,20 to 80,80 (next, type 6, count, its size
    // of 34 bytes, one scan, the longest scan of 6 words, its bounds; the
    // scan: 2 edges, top 20, bottom 80, left 20, right 80, 2 again), made
    // the third object and painted with the red brush. The player keeps
    // regions only as places; libwmf paints them.
    const QByteArray scan = le16(2) + le16(20) + le16(80) + le16(20) + le16(80) + le16(2);
    const QByteArray region = le16(0) + le16(6) + le32(0) + le16(34) + le16(1) + le16(6) + le16(20) + le16(20)
        + le16(80) + le16(80) + scan;
    const QByteArray painted =
        withLargestRecord(placeable100(red + rectangle(0, 0, 10, 10) + recordBytes(0x06FF, region) + record(0x012B, {2})));
    QTest::newRow("region painted") << painted << QPoint(50, 50) << QRgb(0xFF0000);
    QTest::newRow("rectangle beside the region") << painted << QPoint(5, 5) << QRgb(0xFF0000);
    // After the rectangle, a record that says it has no words: libwmf
    // refuses the file (and says so on its standard output); the player
    // draws up to it.
    const QByteArray noLength = withLargestRecord(placeable100(red + rectangle(10, 10, 50, 50) + le32(0) + le16(0x041B)));
    QTest::newRow("record of no length: what comes before it") << noLength << QPoint(30, 30) << QRgb(0xFF0000);
    QTest::newRow("record of no length: the rest") << noLength << QPoint(75, 75) << QRgb(0xFFFFFF);
}

// Files made here, loaded as every caller loads them, show what their
// records draw, whichever renderer draws them.
void tst_Metafile::madeFilesDrawnByTheRendererThatDrawsThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QPoint, at);
    QFETCH(QRgb, colour);
    useBuiltHelper();
    QImage image;
    try {
        image = PictureLoader::load(writeFile(QStringLiteral("made.wmf"), bytes));
    } catch (const AppError &error) {
        QFAIL(qPrintable(error.description()));
    }
    QCOMPARE(image.size(), QSize(100, 100));
    const QRgb found = renderedPixel(image, at);
    QVERIFY2(found == colour,
             qPrintable(QStringLiteral("%1, not %2").arg(found, 6, 16, QLatin1Char('0')).arg(colour, 6, 16, QLatin1Char('0'))));
}

// "HHH" 40 units high in the text colour PALETTEINDEX(0) of a palette
// whose entry 0 is RGB(0, 160, 0): its ink is that green, none of it black.
void tst_Metafile::textInAPaletteColour()
{
    useBuiltHelper();
    const QByteArray palette = recordBytes(0x00F7, le16(0x0300) + le16(1) + QByteArray("\x00\xA0\x00\x00", 4));
    const QByteArray font = recordBytes(0x02FB, le16(-40) + QByteArray(16, '\0') + QByteArray("Arial").leftJustified(32, '\0'));
    const QByteArray records = palette + record(0x0234, {0}) + font + selectObject(1)
        + recordBytes(0x0209, QByteArray("\x00\x00\x00\x01", 4)) + record(0x0102, {1})
        + record(0x0521, {3, 'H' | ('H' << 8), 'H', 60, 10});
    QImage image;
    try {
        image = PictureLoader::load(writeFile(QStringLiteral("green.wmf"), withLargestRecord(placeable100(records))));
    } catch (const AppError &error) {
        QFAIL(qPrintable(error.description()));
    }
    int green = 0;
    int black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            green += qGreen(c) >= 120 && qRed(c) < 60 && qBlue(c) < 60;
            black += qGreen(c) < 60 && qRed(c) < 60 && qBlue(c) < 60;
        }
    }
    QVERIFY(green > 0);
    QCOMPARE(black, 0);
}

// lo-TestFillRegion.emf fills a plus sign of three rectangles in device
// pixels (50,0-100,50, 0,50-150,100 and 50,100-100,150) in red. The device's
// pixel is 488950 / 1848 micrometres = 26.458 hundredths of a millimetre,
// and the frame's 3943 hundredths make 149 pixels: 0.99985 pixels a device
// pixel, so the sign stands where its rectangles say.
void tst_Metafile::regionFillDrawsItsRectangles()
{
    const QString path = CorpusPath(QStringLiteral("emf/lo-TestFillRegion.emf"));
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    useBuiltHelper();
    const QImage image = PictureLoader::load(path);
    QCOMPARE(image.size(), QSize(149, 149));
    for (QPoint red : {QPoint(75, 25), QPoint(25, 75), QPoint(75, 75), QPoint(125, 75), QPoint(75, 125)})
        QCOMPARE(renderedPixel(image, red), 0xFF0000u);
    for (QPoint white : {QPoint(25, 25), QPoint(125, 25), QPoint(25, 125), QPoint(125, 125)})
        QCOMPARE(renderedPixel(image, white), 0xFFFFFFu);
}

// lo-TestDrawStringAlign.emf draws nine strings with EMF+ records, each in
// the layout rectangle 10,10 to 310,110 (device pixels) with one of the
// nine alignments, over a grid of red lines. The device's pixel is 320000 /
// 1920 micrometres = 16.667 hundredths of a millimetre; the frame of 8000 x
// 2000 hundredths makes 302 x 76 pixels: 0.6292 pixels a device pixel
// across, 0.6333 down. Each string's black lands in its cell of the grid:
// columns at 10-43, 142-177 and 274-310 device pixels (6-27, 89-111,
// 172-195 in the picture), rows at 10-22, 55-65 and 97-110 (6-14, 35-41,
// 61-70).
void tst_Metafile::emfPlusStringsFollowTheirAlignment()
{
    const QString path = CorpusPath(QStringLiteral("emf/lo-TestDrawStringAlign.emf"));
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    useBuiltHelper();
    const QImage image = PictureLoader::load(path);
    QCOMPARE(image.size(), QSize(302, 76));
    auto blackIn = [&image](QRect box) {
        int black = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                black += qMax(qMax(qRed(image.pixel(x, y)), qGreen(image.pixel(x, y))), qBlue(image.pixel(x, y))) < 100;
        return black;
    };
    const QList<QPair<int, int>> columns{{6, 27}, {89, 111}, {172, 195}};
    const QList<QPair<int, int>> rows{{6, 14}, {35, 41}, {61, 70}};
    for (const auto &[left, right] : columns) {
        for (const auto &[top, bottom] : rows)
            QVERIFY2(blackIn(QRect(QPoint(left, top), QPoint(right, bottom))) > 0,
                     qPrintable(QStringLiteral("no text at %1,%2").arg(left).arg(top)));
    }
    // Between the columns and between the rows: no text.
    QCOMPARE(blackIn(QRect(QPoint(40, 18), QPoint(80, 30))), 0);
    QCOMPARE(blackIn(QRect(QPoint(120, 45), QPoint(160, 56))), 0);
}

void tst_Metafile::playerDraws_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QList<QRgb>>("colours"); // at each point

    const QByteArray red = solidBrush(255, 0, 0) + selectObject(0) + nullPen() + selectObject(1);
    QTest::newRow("rectangle in the brush's colour")
        << placeable100(red + rectangle(10, 10, 50, 50)) << QList<QPoint>{{30, 30}, {70, 70}}
        << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    // The window 1000,1000 to 1200,1200 fills the picture: 1100..1200 is
    // its lower right quarter.
    QTest::newRow("window origin and extent")
        << placeable100(record(0x020B, {1000, 1000}) + setWindowExt(200, 200) + red + rectangle(1100, 1100, 1200, 1200))
        << QList<QPoint>{{75, 75}, {25, 25}, {75, 25}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu, 0xFFFFFFu};
    // A negative window height turns the picture upside down: y 0 at the
    // bottom.
    QTest::newRow("window extent upside down")
        << placeable100(record(0x020B, {100, 0}) + setWindowExt(100, -100) + red + rectangle(0, 0, 100, 50))
        << QList<QPoint>{{50, 75}, {50, 25}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    QTest::newRow("excluded clip rectangle")
        << placeable100(red + excludeClip(20, 20, 40, 40) + rectangle(0, 0, 100, 100))
        << QList<QPoint>{{30, 30}, {60, 60}} << QList<QRgb>{0xFFFFFFu, 0xFF0000u};
    QTest::newRow("intersected clip rectangle")
        << placeable100(red + intersectClip(0, 0, 50, 50) + rectangle(0, 0, 100, 100))
        << QList<QPoint>{{25, 25}, {75, 75}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    // RestoreDC -1 brings back the state before the clip and the blue brush.
    QTest::newRow("restored state lifts the clip and the brush")
        << placeable100(red + record(0x001E, {}) + intersectClip(0, 0, 50, 50) + solidBrush(0, 0, 255) + selectObject(2)
                        + record(0x0127, {-1}) + rectangle(0, 0, 100, 100))
        << QList<QPoint>{{75, 75}} << QList<QRgb>{0xFF0000u};
    // Deleting object 0 frees its place: the green brush made next takes it.
    QTest::newRow("deleted object's place reused")
        << placeable100(red + record(0x01F0, {0}) + solidBrush(0, 255, 0) + selectObject(0) + rectangle(0, 0, 100, 100))
        << QList<QPoint>{{50, 50}} << QList<QRgb>{0x00FF00u};
    QTest::newRow("null brush fills nothing")
        << placeable100(record(0x02FC, {1, 0, 0, 0}) + selectObject(0) + nullPen() + selectObject(1)
                        + rectangle(0, 0, 100, 100) + record(0x0418, {90, 90, 10, 10}))
        << QList<QPoint>{{50, 50}} << QList<QRgb>{0xFFFFFFu};
    QTest::newRow("ellipse leaves its corners")
        << placeable100(red + record(0x0418, {100, 100, 0, 0})) << QList<QPoint>{{50, 50}, {3, 3}, {96, 96}}
        << QList<QRgb>{0xFF0000u, 0xFFFFFFu, 0xFFFFFFu};
    // Points: count, then x, y pairs.
    QTest::newRow("polygon")
        << placeable100(red + record(0x0324, {3, 0, 0, 100, 0, 0, 100})) << QList<QPoint>{{20, 20}, {80, 80}}
        << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    // Two squares in one POLYPOLYGON; under the alternate fill the inner
    // one is a hole.
    QTest::newRow("polypolygon with a hole")
        << placeable100(red + record(0x0538, {2, 4, 4, 0, 0, 100, 0, 100, 100, 0, 100, 25, 25, 75, 25, 75, 75, 25, 75}))
        << QList<QPoint>{{10, 10}, {90, 90}, {50, 50}} << QList<QRgb>{0xFF0000u, 0xFF0000u, 0xFFFFFFu};
    // A palette whose entry 0 is RGB(0, 160, 0); brushes whose colour
    // reference has the high byte 1 name an entry by its low word.
    const QByteArray green = recordBytes(0x00F7, le16(0x0300) + le16(1) + QByteArray("\x00\xA0\x00\x00", 4));
    const QByteArray entry0Brush = record(0x02FC, {0, 0x0000, 0x0100, 0});
    QTest::newRow("brush from the palette")
        << placeable100(green + record(0x0234, {0}) + entry0Brush + selectObject(1) + nullPen() + selectObject(2)
                        + rectangle(0, 0, 100, 100))
        << QList<QPoint>{{50, 50}} << QList<QRgb>{0x00A000u};
    // SELECTPALETTE of the red brush (object 1), which is no palette: the
    // palette selected before stays.
    QTest::newRow("palette kept when what is selected is no palette")
        << placeable100(green + record(0x0234, {0}) + solidBrush(255, 0, 0) + record(0x0234, {1}) + entry0Brush
                        + selectObject(2) + nullPen() + selectObject(3) + rectangle(0, 0, 100, 100))
        << QList<QPoint>{{50, 50}} << QList<QRgb>{0x00A000u};
    // Entry 1 of a palette of one: the reference keeps its own bytes, red 1.
    QTest::newRow("index past the palette")
        << placeable100(green + record(0x0234, {0}) + record(0x02FC, {0, 0x0001, 0x0100, 0}) + selectObject(1) + nullPen()
                        + selectObject(2) + rectangle(0, 0, 100, 100))
        << QList<QPoint>{{50, 50}} << QList<QRgb>{0x010000u};
    // A hatched brush (style 2) of a hatch no one knows (6) fills solid.
    QTest::newRow("hatched brush of an unknown hatch")
        << placeable100(record(0x02FC, QList<int>{2} + colorRef(255, 0, 0) + QList<int>{6}) + selectObject(0) + nullPen()
                        + selectObject(1) + rectangle(0, 0, 100, 100))
        << QList<QPoint>{{10, 10}, {50, 50}, {51, 52}, {90, 90}} << QList<QRgb>{0xFF0000u, 0xFF0000u, 0xFF0000u, 0xFF0000u};
    // The DIB's rows come bottom up: red and white above, blue and green below.
    QTest::newRow("stretched DIB")
        << placeable100(stretchDib(0, 0, 100, 100)) << QList<QPoint>{{10, 10}, {90, 10}, {10, 90}, {90, 90}}
        << QList<QRgb>{0xFF0000u, 0xFFFFFFu, 0x0000FFu, 0x00FF00u};
    QTest::newRow("PatBlt with BLACKNESS")
        << placeable100(record(0x061D, {0x0042, 0x0000, 50, 50, 0, 0})) << QList<QPoint>{{25, 25}, {75, 75}}
        << QList<QRgb>{0x000000u, 0xFFFFFFu};
    // DIBBITBLT without a bitmap: rop, ySrc, xSrc, a reserved word, height,
    // width, yDest, xDest; BLACKNESS over the right half.
    QTest::newRow("bitmap copy without a bitmap")
        << placeable100(record(0x0940, {0x0042, 0x0000, 0, 0, 0, 100, 50, 0, 50})) << QList<QPoint>{{75, 25}, {25, 75}}
        << QList<QRgb>{0x000000u, 0xFFFFFFu};
    // A rectangle record cut short at the end of the file: the one before
    // it stays drawn.
    QByteArray cut = placeable100(red + rectangle(0, 0, 50, 50) + rectangle(50, 50, 100, 100));
    cut.chop(6 + 4); // the end record and half of the last rectangle
    cut.replace(22 + 6, 4, le32((cut.size() - 22) / 2));
    QTest::newRow("record cut short") << cut << QList<QPoint>{{25, 25}, {75, 75}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
}

// Records made here, played by the WMF player alone (through the build's
// helper), give the colours worked out from them.
void tst_Metafile::playerDraws()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QPoint>, points);
    QFETCH(QList<QRgb>, colours);
    useBuiltHelper();
    const QImage image = playOnly(writeFile(QStringLiteral("made.wmf"), bytes));
    QCOMPARE(image.size(), QSize(100, 100));
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QRgb colour = renderedPixel(image, points[i]);
        QVERIFY2(colour == colours[i], qPrintable(QStringLiteral("at %1,%2: %3, not %4")
                                                      .arg(points[i].x())
                                                      .arg(points[i].y())
                                                      .arg(colour, 6, 16, QLatin1Char('0'))
                                                      .arg(colours[i], 6, 16, QLatin1Char('0'))));
    }
}

void tst_Metafile::playerRefusesWhatDrawsNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray red = solidBrush(255, 0, 0) + selectObject(0) + nullPen() + selectObject(1);
    // POLYPOLYGON: the number of polygons, their numbers of points, then
    // the points. 100 polygons need 100 counts; the record holds 1 and 3
    // points.
    QTest::newRow("polypolygon whose counts run past its record")
        << placeable100(red + record(0x0538, {100, 3, 0, 0, 100, 0, 0, 100}));
    QTest::newRow("polypolygon whose points run past its record")
        << placeable100(red + record(0x0538, {1, 3, 0, 0, 100, 0}));
    QTest::newRow("polypolygon of no polygons") << placeable100(red + record(0x0538, {0}));
    QTest::newRow("only objects") << placeable100(red);
}

// A file whose records put nothing on the picture is refused by the
// player alone (a sound file then shows libwmf's picture of it).
void tst_Metafile::playerRefusesWhatDrawsNothing()
{
    QFETCH(QByteArray, bytes);
    useBuiltHelper();
    QVERIFY_THROWS_EXCEPTION(AppError, playOnly(writeFile(QStringLiteral("nothing.wmf"), bytes)));
}

namespace {

// The first and the last column of image holding a dark pixel; -1 for both
// when none does.
std::pair<int, int> InkedColumns(const QImage &image)
{
    int left = -1;
    int right = -1;
    for (int cx = 0; cx < image.width(); ++cx) {
        for (int cy = 0; cy < image.height(); ++cy) {
            if (qGray(image.pixel(cx, cy)) < 128) {
                if (left < 0)
                    left = cx;
                right = cx;
                break;
            }
        }
    }
    return {left, right};
}

} // namespace

void tst_Metafile::playerAlignsText_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("leftFrom"); // the first inked column lies in leftFrom..leftTo
    QTest::addColumn<int>("leftTo");
    QTest::addColumn<int>("rightFrom"); // the last in rightFrom..rightTo
    QTest::addColumn<int>("rightTo");
    // "HHH" at 20 pixels is about 43 pixels wide in Liberation Sans.
    QTest::newRow("left") << 0 << 10 << 10 << 14 << 40 << 60;
    QTest::newRow("right") << 2 << 90 << 30 << 55 << 84 << 90;
    QTest::newRow("centre") << 6 << 50 << 20 << 35 << 65 << 80;
}

// Text drawn from its reference point to the right, to the left of it, or
// around it, as SETTEXTALIGN says.
void tst_Metafile::playerAlignsText()
{
    QFETCH(int, align);
    QFETCH(int, x);
    QFETCH(int, leftFrom);
    QFETCH(int, leftTo);
    QFETCH(int, rightFrom);
    QFETCH(int, rightTo);
    useBuiltHelper();
    // A font 20 units high (the em), face "Arial", then "HHH" at x, 40.
    QByteArray font = le16(-20) + QByteArray(16, '\0') + QByteArray("Arial").leftJustified(32, '\0');
    const QByteArray records = recordBytes(0x02FB, font) + selectObject(0) + record(0x012E, {align})
        + record(0x0521, {3, 'H' | ('H' << 8), 'H', 40, x});
    const QImage image = playOnly(writeFile(QStringLiteral("text.wmf"), placeable100(records)));
    const auto [left, right] = InkedColumns(image);
    QVERIFY2(left >= leftFrom && left <= leftTo, qPrintable(QString::number(left)));
    QVERIFY2(right >= rightFrom && right <= rightTo, qPrintable(QString::number(right)));
}

void tst_Metafile::playerSurvivesDamagedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("cut"); // bytes kept; 0: all
    QTest::addColumn<int>("stride"); // every stride-th byte turned to 0xFF past the headers; 0: none
    for (const char *file : {"wmf/wmf2svg-fulltest.wmf", "wmf/libuemf-test_libuemf_ref.wmf",
                             "emf/libuemf-test_libuemf_p_ref.emf", "emf/lo-TestDrawStringAlign.emf",
                             "emf/lo-TestFillRegion.emf"}) {
        const QString path = CorpusPath(QLatin1String(file));
        if (path.isEmpty()) {
            QTest::newRow("corpus missing") << QString() << 0 << 0;
            return;
        }
        for (int cut : {100, 1000, 5000})
            QTest::newRow(qPrintable(QStringLiteral("%1 cut at %2").arg(QLatin1String(file)).arg(cut))) << path << cut << 0;
        for (int stride : {7, 61, 509})
            QTest::newRow(qPrintable(QStringLiteral("%1 every %2th byte").arg(QLatin1String(file)).arg(stride)))
                << path << 0 << stride;
    }
}

// The WMF player (alone) and the EMF+ and region player on files cut short
// or overwritten: the helper ends by itself in its time, with a picture or
// a refusal, never a crash. (An EMF cut short is refused by its header.)
void tst_Metafile::playerSurvivesDamagedFiles()
{
    QFETCH(QString, path);
    QFETCH(int, cut);
    QFETCH(int, stride);
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    QByteArray bytes = ReadFile(path);
    if (cut > 0)
        bytes.truncate(cut);
    for (int i = 256; stride > 0 && i < bytes.size(); i += stride)
        bytes[i] = '\xFF';
    const QString damaged = writeFile(QStringLiteral("damaged.") + path.right(3), bytes);
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORO_WMF_RENDERER"), QStringLiteral("player"));
    helper.setProcessEnvironment(environment);
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.start(QString::fromLocal8Bit(qgetenv("VELMORO_METAFILE_HELPER_BUILT")), {damaged});
    QVERIFY(helper.waitForFinished(MetafileRenderer::kTimeoutMs));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 0 || helper.exitCode() == 2, qPrintable(QString::number(helper.exitCode())));
}

void tst_Metafile::headers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");

    const QByteArray line = record(0x0213, {10, 10}); // LINETO
    QTest::newRow("placeable, 1440 an inch") << placeable(0, 0, 1440, 720, 1440) + wmf(line) << int(MetafileHeader::Wmf)
                                             << QSize(96, 48);
    QTest::newRow("placeable, negative corner") << placeable(-100, -50, 100, 50, 100) + wmf(line)
                                                << int(MetafileHeader::Wmf) << QSize(192, 96);
    // 75 units at 50 an inch are 144 px; 25 units are 48 px.
    QTest::newRow("placeable, odd inch") << placeable(0, 0, 75, 25, 50) + wmf(line) << int(MetafileHeader::Wmf)
                                         << QSize(144, 48);
    // 10 units at 1000 an inch: 0.96 px, at least one pixel.
    QTest::newRow("placeable, tiny") << placeable(0, 0, 10, 10, 1000) + wmf(line) << int(MetafileHeader::Wmf)
                                     << QSize(1, 1);
    // Half a pixel goes to the even neighbour: 5 units at 192 an inch are 2.5 px; 7 are 3.5.
    QTest::newRow("placeable, halves") << placeable(0, 0, 5, 7, 192) + wmf(line) << int(MetafileHeader::Wmf)
                                       << QSize(2, 4);
    QTest::newRow("placeable, zero inch") << placeable(0, 0, 100, 100, 0) + wmf(line) << int(MetafileHeader::Broken)
                                          << QSize();
    QTest::newRow("placeable, empty box") << placeable(50, 0, 50, 100, 96) + wmf(line) << int(MetafileHeader::Broken)
                                          << QSize();
    QTest::newRow("placeable, upside-down box") << placeable(0, 100, 100, 0, 96) + wmf(line)
                                                << int(MetafileHeader::Broken) << QSize();
    QTest::newRow("placeable, nothing after") << placeable(0, 0, 100, 100, 96) << int(MetafileHeader::Broken) << QSize();

    QTest::newRow("plain, window extent in pixels") << wmf(setWindowExt(300, 200) + line) << int(MetafileHeader::Wmf)
                                                    << QSize(300, 200);
    QTest::newRow("plain, extent flips an axis") << wmf(setWindowExt(300, -200) + line) << int(MetafileHeader::Wmf)
                                                 << QSize(300, 200);
    QTest::newRow("plain, anisotropic") << wmf(setMapMode(8) + setWindowExt(640, 480)) << int(MetafileHeader::Wmf)
                                        << QSize(640, 480);
    // 0.1 mm: 254 units an inch; 0.01 mm: 2540; 0.01 inch: 100; 0.001 inch: 1000; twips: 1440.
    QTest::newRow("plain, low metric") << wmf(setMapMode(2) + setWindowExt(508, 254)) << int(MetafileHeader::Wmf)
                                       << QSize(192, 96);
    QTest::newRow("plain, high metric") << wmf(setMapMode(3) + setWindowExt(5080, 2540)) << int(MetafileHeader::Wmf)
                                        << QSize(192, 96);
    QTest::newRow("plain, low English") << wmf(setMapMode(4) + setWindowExt(200, 100)) << int(MetafileHeader::Wmf)
                                        << QSize(192, 96);
    QTest::newRow("plain, high English") << wmf(setMapMode(5) + setWindowExt(2000, 1000)) << int(MetafileHeader::Wmf)
                                         << QSize(192, 96);
    QTest::newRow("plain, twips") << wmf(setMapMode(6) + setWindowExt(2880, 1440)) << int(MetafileHeader::Wmf)
                                  << QSize(192, 96);
    QTest::newRow("plain, first extent counts") << wmf(setWindowExt(300, 200) + line + setWindowExt(10, 10))
                                                << int(MetafileHeader::Wmf) << QSize(300, 200);
    QTest::newRow("plain, no extent: measured") << wmf(line) << int(MetafileHeader::Wmf) << QSize();
    QTest::newRow("plain, extent after the end") << wmf(QByteArray()) + setWindowExt(300, 200) << int(MetafileHeader::Wmf)
                                                 << QSize();
    QTest::newRow("plain, empty extent") << wmf(setWindowExt(0, 200)) << int(MetafileHeader::Broken) << QSize();
    QTest::newRow("plain, disk type") << QByteArray(wmf(line)).replace(0, 2, le16(2)) << int(MetafileHeader::Wmf)
                                        << QSize();
    QTest::newRow("plain, unknown version") << QByteArray(wmf(line)).replace(4, 2, le16(0x0200))
                                            << int(MetafileHeader::NotMetafile) << QSize();

    // 2540 hundredths of a millimetre are 96 px.
    QTest::newRow("EMF frame") << emf(edges(0, 0, 2540, 1270), edges(0, 0, 95, 47)) << int(MetafileHeader::Emf)
                               << QSize(96, 48);
    QTest::newRow("EMF frame off the origin") << emf(edges(-2540, 1000, 2540, 3540), edges(0, 0, 9, 9))
                                              << int(MetafileHeader::Emf) << QSize(192, 96);
    // No frame: bounds of 960 x 540 device pixels (edges included) on a
    // device of 1920 px over 508 mm and 1080 px over 286 mm: 254 mm = 960 px
    // at 96 dots an inch; 143 mm = 540.47 px.
    QTest::newRow("EMF bounds when no frame") << emf(edges(0, 0, 0, 0), edges(0, 0, 959, 539))
                                              << int(MetafileHeader::Emf) << QSize(960, 540);
    // Without a frame, a reference device without pixels or millimetres
    // (at offsets 72, 76, 80 and 84) gives no size either.
    for (int at : {72, 76, 80, 84})
        QTest::newRow(qPrintable(QStringLiteral("EMF no frame, device field at %1 zero").arg(at)))
            << QByteArray(emf(edges(0, 0, 0, 0), edges(0, 0, 959, 539))).replace(at, 4, le32(0))
            << int(MetafileHeader::Broken) << QSize();
    // Bounds edges included: right one less than left (or bottom one less
    // than top) is a rectangle of no pixels.
    QTest::newRow("EMF no frame, bounds of no width") << emf(edges(0, 0, 0, 0), edges(10, 0, 9, 539))
                                                      << int(MetafileHeader::Broken) << QSize();
    QTest::newRow("EMF no frame, bounds of no height") << emf(edges(0, 0, 0, 0), edges(0, 10, 959, 9))
                                                       << int(MetafileHeader::Broken) << QSize();
    QTest::newRow("EMF neither") << emf(edges(0, 0, 0, 0), edges(10, 10, 5, 5)) << int(MetafileHeader::Broken)
                                 << QSize();
    QTest::newRow("EMF cut short") << emf(edges(0, 0, 2540, 2540), edges(0, 0, 95, 95), 4096)
                                   << int(MetafileHeader::Broken) << QSize();
    QTest::newRow("EMF header too small") << QByteArray(emf(edges(0, 0, 2540, 2540), edges(0, 0, 95, 95)))
                                                 .replace(4, 4, le32(80))
                                          << int(MetafileHeader::Broken) << QSize();
    QTest::newRow("EMF header beyond the file") << QByteArray(emf(edges(0, 0, 2540, 2540), edges(0, 0, 95, 95)))
                                                       .replace(4, 4, le32(200))
                                                << int(MetafileHeader::Broken) << QSize();
    QTest::newRow("EMF header of 60 bytes") << emf(edges(0, 0, 2540, 2540), edges(0, 0, 95, 95)).left(60)
                                            << int(MetafileHeader::Broken) << QSize();
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, '\0') << int(MetafileHeader::NotMetafile)
                         << QSize();
    QTest::newRow("empty") << QByteArray() << int(MetafileHeader::NotMetafile) << QSize();
}

// The natural size from headers made here, through a file as every caller
// reads it.
void tst_Metafile::headers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QSize, size);
    const MetafileHeader header = MetafileHeader::read(writeFile(QStringLiteral("made"), bytes));
    QCOMPARE(int(header.kind()), kind);
    QCOMPARE(header.size(), size);
    QCOMPARE(header.isMetafile(), kind == MetafileHeader::Wmf || kind == MetafileHeader::Emf);
    if (kind == MetafileHeader::Broken) {
        QVERIFY(!header.problem().isEmpty());
        const QString path = m_dir->filePath(QStringLiteral("made"));
        QVERIFY_THROWS_EXCEPTION(AppError, PictureLoader::naturalSize(path));
        QCOMPARE(PictureLoader::format(path), QByteArray());
    }
}

void tst_Metafile::helperFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("cause"); // what the error names after the path; empty: nothing
    const QString tooSlow = QStringLiteral("took longer than 5 s to draw");
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << QString();
    QTest::newRow("is killed") << QByteArray("kill -KILL $$") << QString();
    QTest::newRow("hangs") << QByteArray("exec sleep 60") << tooSlow;
    QTest::newRow("hangs with its output closed") << QByteArray("exec >&- ; exec sleep 60") << tooSlow;
    QTest::newRow("loops") << QByteArray("while :; do :; done") << tooSlow;
    QTest::newRow("runs out of processor time") << QByteArray("kill -XCPU $$") << tooSlow;
    QTest::newRow("fails") << QByteArray("echo no >&2; exit 3") << QString();
    QTest::newRow("says nothing") << QByteArray("exit 0") << QString();
    QTest::newRow("says something else") << QByteArray("printf 'P6 1 1 255 abc'") << QString();
    // "VMF1", 2 x 1, and only one of its two pixels.
    QTest::newRow("answer cut short") << QByteArray("printf 'VMF1\\002\\0\\0\\0\\001\\0\\0\\0abcd'") << QString();
    // "VMF1", 1 x 1, one pixel too many.
    QTest::newRow("answer too long") << QByteArray("printf 'VMF1\\001\\0\\0\\0\\001\\0\\0\\0abcdefgh'") << QString();
    // "VMF1", 0 x 1.
    QTest::newRow("empty picture") << QByteArray("printf 'VMF1\\0\\0\\0\\0\\001\\0\\0\\0'") << QString();
    // "VMF1", 4294967295 x 4294967295: sides whose product overflows.
    QTest::newRow("enormous size") << QByteArray("printf 'VMF1\\377\\377\\377\\377\\377\\377\\377\\377abcd'") << QString();
    // A size other than the one asked (the caller asks for 318 x 116).
    QTest::newRow("wrong size") << QByteArray("printf 'VMF1\\001\\0\\0\\0\\001\\0\\0\\0abcd'") << QString();
    QTest::newRow("floods") << QByteArray("exec cat /dev/zero") << QString();
    QTest::newRow("missing") << QByteArray() << QString();
}

// A helper that crashes, hangs, floods or lies gives error 999 with the
// path, and the caller goes on: a metafile then still loads with the real
// helper.
void tst_Metafile::helperFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, cause);
    const QString path = CorpusPath(QStringLiteral("wmf/libwmf-2doorvan.wmf"));
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    const QString helper = body.isEmpty() ? m_dir->filePath(QStringLiteral("no-such-helper"))
                                          : script(QStringLiteral("helper.sh"), body);
    qputenv("VELMORO_METAFILE_HELPER", helper.toLocal8Bit());
    QCOMPARE(MetafileRenderer::helperPath(), helper);
    // The three ways in wait for their helpers at once, so that a helper that
    // hangs costs the row one time-out, not three.
    auto thumbnailRefused = std::async(std::launch::async, [&path] {
        int width = 100;
        int height = 100;
        try {
            (void)LoadThumbnail(path, width, height, 0xFFFFFF, true);
            return false;
        } catch (const AppError &) {
            return true;
        }
    });
    std::future<ImportOutcome> imported;
    if (!cause.isEmpty()) {
        const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
        MakeCatalog(catalog);
        const QString source = writeFile(QStringLiteral("slow.wmf"), ReadFile(path));
        ImportOptions options;
        options.category = QStringLiteral("drawings");
        imported = std::async(std::launch::async, [catalog, source, options] { return ImportFile(catalog, source, options); });
    }
    try {
        PictureLoader::load(path);
        QFAIL("a picture came back");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), 999);
        QCOMPARE(error.source(), QStringLiteral("GDI+ Module"));
        QCOMPARE(error.description(),
                 QStringLiteral("Error loading picture ") + path + (cause.isEmpty() ? QString() : QStringLiteral(": ") + cause));
        QCOMPARE(PictureLoader::failureCause(error, path), cause);
    }
    QVERIFY(thumbnailRefused.get());
    if (imported.valid()) {
        // Import names the cause, not "not a picture".
        const ImportOutcome outcome = imported.get();
        QCOMPARE(outcome.kind, ImportOutcome::Skipped);
        QCOMPARE(outcome.reason, QStringLiteral("not decoded: the file took longer than 5 s to draw"));
    }
    useBuiltHelper();
    QCOMPARE(PictureLoader::load(path).size(), QSize(318, 116));
}

// Without the environment variable the helper is the one beside the
// running program, or the installed one.
void tst_Metafile::helperFoundBesideOrByEnvironment()
{
    qunsetenv("VELMORO_METAFILE_HELPER");
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/velmoro-metafile");
    if (QFileInfo(beside).isExecutable())
        QCOMPARE(MetafileRenderer::helperPath(), beside);
    else
        QVERIFY(MetafileRenderer::helperPath().endsWith(QLatin1String("/velmoro-metafile")));
    qputenv("VELMORO_METAFILE_HELPER", "/opt/elsewhere/draw-metafile");
    QCOMPARE(MetafileRenderer::helperPath(), QStringLiteral("/opt/elsewhere/draw-metafile"));
    qputenv("VELMORO_METAFILE_HELPER", "");
    QVERIFY(MetafileRenderer::helperPath().endsWith(QLatin1String("/velmoro-metafile")));
}

void tst_Metafile::fuzzedFilesUnderSanitizer_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size"); // empty: the natural size
    const QString folder = CorpusPath(QStringLiteral("fuzz"));
    if (folder.isEmpty()) {
        QTest::newRow("corpus missing") << QString() << QSize();
        return;
    }
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.emf"), QStringLiteral("*.wmf")}, QDir::Files);
    QCOMPARE(names.size(), 6);
    // At the natural size, as a preview draws, and at the thumbnails' sizes.
    for (const QString &name : names) {
        for (const QSize size : {QSize(), QSize(100, 100), QSize(30, 20), QSize(500, 500)}) {
            const QString sizeName = size.isEmpty() ? QStringLiteral("natural")
                                                    : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable(name + QLatin1Char(' ') + sizeName)) << QDir(folder).filePath(name) << size;
        }
    }
}

// The crafted metafiles found by fuzzing, drawn by the helper built with
// AddressSanitizer: each ends by itself with a picture of the size asked or
// a clean refusal, and the sanitizer reports nothing (a read past a buffer
// in the players, or one its checks of memcpy and its kin catch inside the
// libraries, ends the helper with a report on standard error).
void tst_Metafile::fuzzedFilesUnderSanitizer()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    if (path.isEmpty())
        QSKIP("the shared picture corpus is not here");
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Leaks in the libraries are not what this looks for.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
    helper.setProcessEnvironment(environment);
    QStringList arguments{path};
    if (!size.isEmpty())
        arguments << QString::number(size.width()) << QString::number(size.height());
    helper.start(QStringLiteral(VELMORO_METAFILE_HELPER_ASAN), arguments);
    QVERIFY(helper.waitForFinished(60000));
    const QByteArray out = helper.readAllStandardOutput();
    const QByteArray err = helper.readAllStandardError();
    QVERIFY2(!err.contains("AddressSanitizer"), err.constData());
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 0 || helper.exitCode() == 2, err.constData());
    if (helper.exitCode() == 2) {
        QVERIFY(out.isEmpty());
        QVERIFY2(err.contains("velmoro-metafile: "), err.constData());
        return;
    }
    QVERIFY(out.startsWith("VMF1"));
    const quint32 width = qFromLittleEndian<quint32>(out.constData() + 4);
    const quint32 height = qFromLittleEndian<quint32>(out.constData() + 8);
    if (!size.isEmpty())
        QCOMPARE(QSize(int(width), int(height)), size);
    QCOMPARE(out.size(), 12 + qint64(width) * height * 4);
}

void tst_Metafile::helperAloneRefusesEnormousPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("size"); // the size asked; empty: natural
    // 38 bytes: a window of 32767 x 32767 units, one a pixel (4 GiB of
    // pixels), and one line.
    const QByteArray huge = wmf(setWindowExt(32767, 32767) + record(0x0213, {100, 100}));
    QTest::newRow("natural size of 32767 x 32767") << huge << QStringList();
    QTest::newRow("asked 40000 x 40000") << wmf(setWindowExt(100, 100) + record(0x0213, {100, 100}))
                                         << QStringList{QStringLiteral("40000"), QStringLiteral("40000")};
    // An EMF frame of 10 x 10 metres: 37795 pixels a side.
    QTest::newRow("EMF frame of 10 m") << emf(edges(0, 0, 1000000, 1000000), edges(0, 0, 99, 99)) << QStringList();
}

// The helper run alone, as a user may run it, with no bounds from a caller:
// a picture larger than any it draws (128 Mi pixels) is refused at once,
// before any memory is taken for it.
void tst_Metafile::helperAloneRefusesEnormousPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, size);
    const QString path = writeFile(QStringLiteral("enormous.mf"), bytes);
    QProcess helper;
    helper.start(QString::fromLocal8Bit(qgetenv("VELMORO_METAFILE_HELPER_BUILT")), QStringList{path} + size);
    QVERIFY(helper.waitForFinished(MetafileRenderer::kTimeoutMs));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 2);
    QCOMPARE(helper.readAllStandardOutput(), QByteArray());
    const QByteArray err = helper.readAllStandardError();
    QVERIFY2(err.contains("velmoro-metafile: the picture would be larger than any drawn here"), err.constData());
}

// The helper confines itself: asked to try, under its confinement, what a
// crafted file that took it over might try, it reports every attempt
// refused; seen from outside, the folder it tried to write holds only the
// file that was there, unchanged. Its own limits are in force although
// nothing started it with any.
void tst_Metafile::helperIsConfined()
{
    const QString folder = m_dir->filePath(QStringLiteral("watched"));
    QVERIFY(QDir().mkpath(folder));
    const QString kept = folder + QStringLiteral("/kept.txt");
    WriteFile(kept, "the only file here\n");
    QProcess helper;
    helper.start(QString::fromLocal8Bit(qgetenv("VELMORO_METAFILE_HELPER_BUILT")),
                 {QStringLiteral("--probe-confinement"), folder, kept});
    QVERIFY(helper.waitForFinished(MetafileRenderer::kTimeoutMs));
    const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 0, qPrintable(out + QString::fromLocal8Bit(helper.readAllStandardError())));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char *attempt : {"create", "open-for-writing", "open-for-reading-and-writing", "open-to-append",
                                "truncate", "remove", "rename", "make-folder", "link", "internet-socket",
                                "internet6-socket", "local-socket", "socket-pair", "run-program"})
        QVERIFY2(lines.contains(QStringLiteral("refused ") + QLatin1String(attempt)), attempt);
    QVERIFY(!out.contains(QLatin1String("allowed")) || lines.contains(QStringLiteral("landlock no")));
    if (lines.contains(QStringLiteral("landlock yes")))
        QVERIFY(lines.contains(QStringLiteral("refused read-other-file")));
    // 5 s of processor time, 1.5 GiB of address space.
    QVERIFY(lines.contains(QStringLiteral("limit processor-seconds 5")));
    QVERIFY(lines.contains(QStringLiteral("limit address-space 1610612736")));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("kept.txt")});
    QCOMPARE(ReadFile(kept), QByteArray("the only file here\n"));
}

// Started with a processor limit lower than its own (2 s, the hard limit at
// 10 s, as a caller or a shell may set), the helper keeps that one.
void tst_Metafile::helperKeepsLowerLimitsOfItsCaller()
{
    QProcess helper;
    helper.setChildProcessModifier([] {
        const rlimit cpu{2, 10};
        setrlimit(RLIMIT_CPU, &cpu);
    });
    helper.start(QString::fromLocal8Bit(qgetenv("VELMORO_METAFILE_HELPER_BUILT")),
                 {QStringLiteral("--probe-confinement"), m_dir->path(), writeFile(QStringLiteral("kept"), "kept")});
    QVERIFY(helper.waitForFinished(MetafileRenderer::kTimeoutMs));
    const QStringList lines = QString::fromLocal8Bit(helper.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("limit processor-seconds 2")), qPrintable(lines.join(QLatin1Char('|'))));
}

void tst_Metafile::pensKeepTheirWidth_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("suffix");
    // A black line 2 units wide across the middle of a picture of 100 x 100
    // units (one a pixel): CREATEPENINDIRECT (solid, width 2, black),
    // SELECTOBJECT, MOVETO (10, 50), LINETO (90, 50).
    QTest::newRow("WMF player") << placeable100(record(0x02FA, {0, 2, 0, 0, 0}) + selectObject(0)
                                                + record(0x0214, {50, 10}) + record(0x0213, {50, 90}))
                                << QStringLiteral("wmf");
    // The same in EMF+ on a picture of 96 x 96.
    QTest::newRow("EMF+ player") << emfPlusOnly(plusPen(2) + plusLine(QPointF(10, 48), QPointF(86, 48)))
                                 << QStringLiteral("emf");
}

// The bounds on pen widths leave ordinary pens as they are: the line is
// drawn, and 30 pixels above and below it the picture stays white.
void tst_Metafile::pensKeepTheirWidth()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, suffix);
    useBuiltHelper();
    const QImage image = playOnly(writeFile(QStringLiteral("pen.") + suffix, bytes));
    const int middle = image.height() / 2;
    QVERIFY2(qGray(image.pixel(50, middle)) < 64, qPrintable(QString::number(image.pixel(50, middle), 16)));
    QCOMPARE(renderedPixel(image, QPoint(50, middle - 30)), 0xFFFFFFu);
    QCOMPARE(renderedPixel(image, QPoint(50, middle + 30)), 0xFFFFFFu);
}

void tst_Metafile::emfPlusBitmaps_data()
{
    QTest::addColumn<QSize>("bitmap");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("8 x 8") << QSize(8, 8) << true;
    // 4096 x 4096 is the most pixels a bitmap may have (16 Mi).
    QTest::newRow("4096 x 4096") << QSize(4096, 4096) << true;
    QTest::newRow("4097 x 4096") << QSize(4097, 4096) << false;
}

// A compressed (PNG) bitmap of an EMF+ image object, red, drawn over the
// rectangle 20, 20, 40 x 40: drawn up to the bitmap size the player takes;
// a larger one is not decoded, and with nothing else drawn the file is
// refused.
void tst_Metafile::emfPlusBitmaps()
{
    QFETCH(QSize, bitmap);
    QFETCH(bool, drawn);
    QImage red(bitmap, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    const QString path = writeFile(QStringLiteral("bitmap.emf"),
                                   emfPlusOnly(plusPngImage(red) + plusDrawImage(QRectF(20, 20, 40, 40))));
    useBuiltHelper();
    if (!drawn) {
        QVERIFY_THROWS_EXCEPTION(AppError, MetafileRenderer::render(path, QSize(), qint64(1) << 29));
        return;
    }
    const QImage image = MetafileRenderer::render(path, QSize(), qint64(1) << 29);
    QCOMPARE(image.size(), QSize(96, 96));
    QCOMPARE(renderedPixel(image, QPoint(40, 40)), 0xFF0000u);
    QCOMPARE(renderedPixel(image, QPoint(10, 10)), 0xFFFFFFu);
}

void tst_Metafile::emfPlusPathsKeepTheirPointKinds_data()
{
    QTest::addColumn<QByteArray>("records"); // after the pen, 4 units wide
    QTest::addColumn<QList<QPoint>>("ink");
    QTest::addColumn<QList<QPoint>>("blank");

    // Two strokes, 10,20 to 40,20 and 60,70 to 90,70: the start of the
    // second moves the pen; a line from 40,20 to 60,70 would pass 50,45.
    const QList<QPointF> twoStrokes{{10, 20}, {40, 20}, {60, 70}, {90, 70}};
    QTest::newRow("a start point begins a subpath, unjoined")
        << plusPath(twoStrokes, kinds({kStart, kLine, kStart, kLine})) + plusDrawPath()
        << QList<QPoint>{{25, 20}, {75, 70}} << QList<QPoint>{{50, 45}};
    // The same kinds as runs: 1 start, 1 line, 1 start, 1 line.
    QTest::newRow("run-length coded kinds")
        << plusPath(twoStrokes, kinds({1, kStart, 1, kLine, 1, kStart, 1, kLine}), 0x1000) + plusDrawPath()
        << QList<QPoint>{{25, 20}, {75, 70}} << QList<QPoint>{{50, 45}};
    // A path whose first point is marked a line starts there all the same:
    // nothing from the origin (the line 0,0 to 40,50 passes 20,25).
    QTest::newRow("the first point starts the path whatever its kind")
        << plusPath({{40, 50}, {80, 50}}, kinds({kLine, kLine})) + plusDrawPath() << QList<QPoint>{{60, 50}}
        << QList<QPoint>{{20, 25}, {2, 2}};
    // A triangle 10,10, 80,10, 10,80 closed by its last point's mark: the
    // edge back to 10,10 runs down x = 10.
    QTest::newRow("a closing mark ends the subpath at its start")
        << plusPath({{10, 10}, {80, 10}, {10, 80}}, kinds({kStart, kLine, char(kLine | kCloses)})) + plusDrawPath()
        << QList<QPoint>{{45, 10}, {45, 45}, {10, 45}} << QList<QPoint>{{70, 70}, {30, 30}};
    // A cubic Bezier from 10,80 with handles 10,10 and 80,10 ends on its
    // third point, 80,80; a line from there to 45,90 follows. The curve
    // peaks at 45,27.5 (t = 0.5), crosses y = 46 at x = 17 and 73, comes
    // down to its end along x = 80 (79.8 at y = 75). Had it ended on 10,10
    // or 80,10, the last line would cross 27.5,50 or 62.5,50; drawn as
    // straight lines through its handles, it would run down x = 10.
    QTest::newRow("a Bezier ends on its third point")
        << plusPath({{10, 80}, {10, 10}, {80, 10}, {80, 80}, {45, 90}},
                    kinds({kStart, kBezier, kBezier, kBezier, kLine}))
            + plusDrawPath()
        << QList<QPoint>{{45, 27}, {79, 75}, {62, 85}} << QList<QPoint>{{62, 50}, {27, 50}, {10, 46}, {45, 60}};
    // Bezier points without two more after them are lines: 10,10 to 80,10
    // to 80,80.
    QTest::newRow("Bezier points short of a curve are lines")
        << plusPath({{10, 10}, {80, 10}, {80, 80}}, kinds({kStart, kBezier, kBezier})) + plusDrawPath()
        << QList<QPoint>{{45, 10}, {80, 45}} << QList<QPoint>{{45, 45}};
    // A path without points, filled and drawn: nothing of it, and the line
    // after it is drawn.
    QTest::newRow("a path without points draws nothing, the rest is drawn")
        << plusPath({}, QByteArray()) + plusFillPath(0xFFFF0000u) + plusDrawPath() + plusLine({10, 48}, {86, 48})
        << QList<QPoint>{{50, 48}} << QList<QPoint>{{2, 2}, {48, 20}, {48, 80}, {93, 93}};
    // A cardinal spline of tension 1 through 10,80, 45,20 and 80,80: its
    // first curve has the handles 21.7,60 and 21.7,20 (a third of the way
    // to the neighbours' difference), its middle at 23.1,42.5; it passes
    // 45,20 level and ends on 80,80, coming from 68.3,60 (78.3 at y = 76.9).
    // Straight lines between the points would cross 32,42 and 62,50.
    QTest::newRow("curve: through each point, ending on the last")
        << plusCurve(1, {{10, 80}, {45, 20}, {80, 80}}) << QList<QPoint>{{22, 42}, {45, 20}, {78, 76}, {10, 79}}
        << QList<QPoint>{{32, 42}, {62, 50}, {45, 60}};
    // Of tension 0 a closed curve is the triangle 20,20, 76,20, 48,76, its
    // last side back to the first point (34,48 its middle).
    QTest::newRow("closed curve: back to its first point")
        << plusClosedCurve(0, {{20, 20}, {76, 20}, {48, 76}}) << QList<QPoint>{{48, 20}, {62, 48}, {34, 48}}
        << QList<QPoint>{{48, 38}, {10, 10}, {85, 85}};
    // The two strokes' path with its last kind cut off (47 bytes of data in
    // a record padded to 60): the path is refused whole, the line after it
    // drawn.
    const QByteArray cutKinds = le32(0xDBC01002u) + le32(4) + le32(0) + plusPoints(twoStrokes) + kinds({kStart, kLine, kStart});
    QTest::newRow("a path cut short in its kinds is left out, the rest is drawn")
        << le16(0x4008) + le16(2 | (3 << 8)) + le32(60) + le32(cutKinds.size()) + cutKinds + QByteArray(1, '\0')
            + plusDrawPath() + plusLine({10, 88}, {86, 88})
        << QList<QPoint>{{50, 88}} << QList<QPoint>{{25, 20}, {75, 70}, {50, 45}};
    // DrawBeziers: an arch from 10,80 over 10,20 and 40,20 down to 40,80
    // (its top at 25,35), then a straight curve on to 85,80.
    const QList<QPointF> arches{{10, 80}, {10, 20}, {40, 20}, {40, 80}, {55, 80}, {70, 80}, {85, 80}};
    QTest::newRow("Beziers record: each curve from the last one's end")
        << plusBeziers(arches) << QList<QPoint>{{25, 35}, {75, 80}, {40, 70}} << QList<QPoint>{{25, 60}, {60, 50}};
    // Six points: one curve and two left over, which draw nothing.
    QTest::newRow("Beziers record: points short of a curve are left")
        << plusBeziers(arches.first(4) + QList<QPointF>{{60, 20}, {85, 20}}) << QList<QPoint>{{25, 35}, {40, 70}}
        << QList<QPoint>{{70, 20}, {50, 50}, {60, 60}};
}

// EMF+ paths and Bezier records made here, stroked with a black pen 4 units
// wide (a unit a pixel of the 96 x 96 picture), drawn where their points
// and their kinds say, and nowhere else; the helper built with
// AddressSanitizer reads none of them past their points.
void tst_Metafile::emfPlusPathsKeepTheirPointKinds()
{
    QFETCH(QByteArray, records);
    QFETCH(QList<QPoint>, ink);
    QFETCH(QList<QPoint>, blank);
    const QString path = writeFile(QStringLiteral("path.emf"), emfPlusOnly(plusPen(4) + records));
    useBuiltHelper();
    QString refusal;
    const QImage image = renderMade(path, &refusal);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(image.size(), QSize(96, 96));
    for (const QPoint &at : ink)
        QVERIFY2(inked(image, at), qPrintable(QStringLiteral("no ink at %1,%2").arg(at.x()).arg(at.y())));
    for (const QPoint &at : blank)
        QVERIFY2(renderedPixel(image, at) == 0xFFFFFFu,
                 qPrintable(QStringLiteral("not white at %1,%2").arg(at.x()).arg(at.y())));
    const QString complaint = sanitizerComplaint(path);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
}

void tst_Metafile::emfPlusImageTakesThreePoints_data()
{
    QTest::addColumn<QList<QPointF>>("target");
    QTest::addColumn<QList<QPoint>>("red");
    QTest::addColumn<QList<QPoint>>("white");
    QTest::newRow("three points: a square")
        << QList<QPointF>{{20, 20}, {60, 20}, {20, 60}} << QList<QPoint>{{40, 40}, {25, 55}}
        << QList<QPoint>{{10, 10}, {70, 40}, {40, 70}};
    // Upper left 20,20, upper right 60,20, lower left 40,60: each image
    // pixel 5 across, and 2.5 across and 5 down for each down, so 70,55 is
    // inside (image pixel 6.5, 7.1) and 25,50 is not (-2, 6).
    QTest::newRow("three points: a slanted parallelogram")
        << QList<QPointF>{{20, 20}, {60, 20}, {40, 60}} << QList<QPoint>{{60, 45}, {70, 55}}
        << QList<QPoint>{{25, 50}, {10, 10}};
    QTest::newRow("no points") << QList<QPointF>{} << QList<QPoint>{} << QList<QPoint>{{40, 40}, {25, 25}};
    QTest::newRow("two points") << QList<QPointF>{{20, 20}, {60, 20}} << QList<QPoint>{}
                                << QList<QPoint>{{40, 40}, {25, 25}, {40, 21}};
    QTest::newRow("four points") << QList<QPointF>{{20, 20}, {60, 20}, {20, 60}, {60, 60}} << QList<QPoint>{}
                                 << QList<QPoint>{{40, 40}, {25, 25}, {55, 55}};
}

// A red bitmap of 8 x 8 drawn with DrawImagePoints onto the parallelogram
// of three points (upper left, upper right, lower left); a record with any
// other number of points is stepped over and the line after it (10,88 to
// 86,88) is drawn all the same.
void tst_Metafile::emfPlusImageTakesThreePoints()
{
    QFETCH(QList<QPointF>, target);
    QFETCH(QList<QPoint>, red);
    QFETCH(QList<QPoint>, white);
    QImage bitmap(8, 8, QImage::Format_RGB32);
    bitmap.fill(qRgb(255, 0, 0));
    const QString path = writeFile(
        QStringLiteral("image.emf"),
        emfPlusOnly(plusPen(4) + plusPngImage(bitmap) + plusDrawImagePoints(target) + plusLine({10, 88}, {86, 88})));
    useBuiltHelper();
    QString refusal;
    const QImage image = renderMade(path, &refusal);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(image.size(), QSize(96, 96));
    QVERIFY(inked(image, QPoint(50, 88)));
    for (const QPoint &at : red)
        QVERIFY2(renderedPixel(image, at) == 0xFF0000u,
                 qPrintable(QStringLiteral("not red at %1,%2").arg(at.x()).arg(at.y())));
    for (const QPoint &at : white)
        QVERIFY2(renderedPixel(image, at) == 0xFFFFFFu,
                 qPrintable(QStringLiteral("not white at %1,%2").arg(at.x()).arg(at.y())));
    const QString complaint = sanitizerComplaint(path);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
}

void tst_Metafile::emfPlusRecordsDraw_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QList<QRgb>>("colours"); // at each point, each channel within 24

    const QRgb red = 0xFFFF0000u;
    const QRgb blue = 0xFF0000FFu;
    // A page scale of 2: a unit two pixels; of 0 (no picture could be
    // drawn with it): the record is not taken, a unit stays a pixel.
    QTest::newRow("page scale of 2")
        << emfPlusOnly(plusPageTransform(2, 2) + plusFillRect(QRectF(0, 0, 24, 48), red))
        << QList<QPoint>{{40, 80}, {60, 48}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    // EMF+ records are read from comments only: a record of another type
    // (here EMR_SETBKMODE, 18) whose bytes after its first three fields
    // read "EMF+" is no comment, and the blue it seems to hold is not drawn.
    {
        const QByteArray plus = plusFillRect(QRectF(48, 0, 48, 96), blue);
        const QByteArray notComment = le32(18) + le32(16 + plus.size()) + le32(4 + plus.size()) + QByteArray("EMF+") + plus;
        QByteArray file = emfPlusOnly(plusFillRect(QRectF(0, 0, 48, 96), red));
        file.insert(108, notComment);
        file.replace(48, 4, le32(file.size()));
        file.replace(52, 4, le32(4));
        QTest::newRow("EMF+ bytes outside a comment are not played")
            << file << QList<QPoint>{{24, 48}, {72, 48}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    }
    QTest::newRow("page scale of 0 is not taken")
        << emfPlusOnly(plusPageTransform(2, 0) + plusFillRect(QRectF(0, 0, 48, 96), red))
        << QList<QPoint>{{24, 48}, {72, 48}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    // Inches at the EMF+ header's resolution, here a unit of 1/96 inch: two
    // pixels at 192 dots an inch; at 0 or 100000 either way (no device has that) the
    // header's figure is not taken and an inch stays 96 pixels.
    const QByteArray inchSquare = plusPageTransform(4, 1.0f / 96) + plusFillRect(QRectF(0, 0, 24, 24), red);
    QTest::newRow("resolution of 192") << emfPlusOnly(inchSquare, 192, 192) << QList<QPoint>{{40, 40}, {60, 60}}
                                       << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    QTest::newRow("resolution of 100000 across not taken")
        << emfPlusOnly(inchSquare, 100000, 192) << QList<QPoint>{{12, 12}, {40, 40}}
        << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    QTest::newRow("resolution of 100000 down not taken")
        << emfPlusOnly(inchSquare, 192, 100000) << QList<QPoint>{{12, 12}, {40, 40}}
        << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    QTest::newRow("resolution of 0 across not taken")
        << emfPlusOnly(inchSquare, 0, 192) << QList<QPoint>{{12, 12}, {40, 40}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    QTest::newRow("resolution of 0 down not taken")
        << emfPlusOnly(inchSquare, 192, 0) << QList<QPoint>{{12, 12}, {40, 40}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    // A world transform set replaces the one before: the square 0,0 to
    // 48,48 moved right by 48, not also down.
    QTest::newRow("world transform set")
        << emfPlusOnly(plusTranslate(0, 48) + plusSetWorldTranslation(48, 0) + plusFillRect(QRectF(0, 0, 48, 48), red))
        << QList<QPoint>{{72, 24}, {72, 72}, {24, 24}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu, 0xFFFFFFu};
    // Scaled by 2, then moved by 24 before the scale (48 pixels) or after it
    // (24 pixels): the square 0,0 to 12,12 at 48,0 to 72,24 or 24,0 to 48,24.
    QTest::newRow("translation before the world transform")
        << emfPlusOnly(plusScale(2, 2) + plusTranslate(24, 0) + plusFillRect(QRectF(0, 0, 12, 12), red))
        << QList<QPoint>{{60, 12}, {36, 12}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    QTest::newRow("translation after the world transform")
        << emfPlusOnly(plusScale(2, 2) + plusTranslate(24, 0, true) + plusFillRect(QRectF(0, 0, 12, 12), red))
        << QList<QPoint>{{36, 12}, {60, 12}} << QList<QRgb>{0xFF0000u, 0xFFFFFFu};
    // Red over all clipped to the left half; the clip reset, blue over the
    // lower half.
    QTest::newRow("clip, then reset")
        << emfPlusOnly(plusClipRect(QRectF(0, 0, 48, 96)) + plusFillRect(QRectF(0, 0, 96, 96), red) + plusResetClip()
                       + plusFillRect(QRectF(0, 48, 96, 48), blue))
        << QList<QPoint>{{24, 24}, {72, 24}, {24, 72}, {72, 72}}
        << QList<QRgb>{0xFF0000u, 0xFFFFFFu, 0x0000FFu, 0x0000FFu};
    // Angles clockwise from the x axis (y down): 0 to 90 degrees is the
    // lower right quarter.
    QTest::newRow("fill pie") << emfPlusOnly(plusFillPie(red, 0, 90, QRectF(0, 0, 96, 96)))
                              << QList<QPoint>{{72, 72}, {24, 24}, {72, 24}, {24, 72}}
                              << QList<QRgb>{0xFF0000u, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu};
    // An arc and a pie of radius 40 about 48,48 with a pen 8 wide: the arc
    // passes 76.3,76.3 (45 degrees); only the pie has its sides from the
    // centre, along y = 48 and x = 48.
    QTest::newRow("draw arc") << emfPlusOnly(plusPen(8) + plusDrawArc(0, 90, QRectF(8, 8, 80, 80)))
                              << QList<QPoint>{{76, 76}, {68, 48}, {48, 68}, {48, 8}}
                              << QList<QRgb>{0x000000u, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu};
    QTest::newRow("draw pie") << emfPlusOnly(plusPen(8) + plusDrawPie(0, 90, QRectF(8, 8, 80, 80)))
                              << QList<QPoint>{{76, 76}, {68, 48}, {48, 68}, {48, 8}}
                              << QList<QRgb>{0x000000u, 0x000000u, 0x000000u, 0xFFFFFFu};
    // A path gradient from red at 48,48 to blue at its boundary, the square
    // of the picture: drawn from the centre out over half the square's side.
    QTest::newRow("path gradient")
        << emfPlusOnly(plusPathGradient(red, QPointF(48, 48), blue, {{0, 0}, {96, 0}, {96, 96}, {0, 96}})
                       + plusFillRectWith(3, QRectF(0, 0, 96, 96)))
        << QList<QPoint>{{48, 48}, {1, 48}, {48, 94}} << QList<QRgb>{0xFF0000u, 0x0000FFu, 0x0000FFu};
    // Bitmaps of 2 x 2 pixels, red and green over blue and white, drawn over
    // 16,16 to 80,80: a quarter each (rows padded to four bytes).
    const QList<QPoint> quarters{{24, 24}, {72, 24}, {24, 72}, {72, 72}};
    const QList<QRgb> four{0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu};
    const QList<QRgb> palette{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const QByteArray over = plusDrawImage(QRectF(16, 16, 64, 64));
    auto bytes = [](std::initializer_list<int> values) {
        QByteArray b;
        for (int v : values)
            b.append(char(v));
        return b;
    };
    QTest::newRow("bitmap 8 bits indexed")
        << emfPlusOnly(plusBitmap(0x00030803, 4, palette, bytes({0, 1, 0, 0, 2, 3, 0, 0})) + over) << quarters << four;
    QTest::newRow("bitmap 8 bits indexed, rows bottom up")
        << emfPlusOnly(plusBitmap(0x00030803, -4, palette, bytes({2, 3, 0, 0, 0, 1, 0, 0})) + over) << quarters << four;
    QTest::newRow("bitmap 4 bits indexed")
        << emfPlusOnly(plusBitmap(0x00030402, 4, palette, bytes({0x01, 0, 0, 0, 0x23, 0, 0, 0})) + over) << quarters
        << four;
    // One bit: red and blue over blue and red.
    QTest::newRow("bitmap 1 bit indexed")
        << emfPlusOnly(plusBitmap(0x00030101, 4, {0xFFFF0000u, 0xFF0000FFu}, bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0})) + over)
        << quarters << QList<QRgb>{0xFF0000u, 0x0000FFu, 0x0000FFu, 0xFF0000u};
    QTest::newRow("bitmap 24 bits")
        << emfPlusOnly(plusBitmap(0x00021808, 8, {},
                                  bytes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}))
                       + over)
        << quarters << four;
}

// EMF+ records made here, played by the EMF+ player (through the build's
// helper) on a picture of 96 x 96, a unit a pixel: the colours worked out
// from them.
void tst_Metafile::emfPlusRecordsDraw()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QPoint>, points);
    QFETCH(QList<QRgb>, colours);
    const QString path = writeFile(QStringLiteral("records.emf"), bytes);
    useBuiltHelper();
    QString refusal;
    const QImage image = renderMade(path, &refusal);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(image.size(), QSize(96, 96));
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QRgb colour = renderedPixel(image, points[i]);
        const bool near = qAbs(qRed(colour) - qRed(colours[i])) <= 24 && qAbs(qGreen(colour) - qGreen(colours[i])) <= 24
            && qAbs(qBlue(colour) - qBlue(colours[i])) <= 24;
        QVERIFY2(near, qPrintable(QStringLiteral("at %1,%2: %3, not %4")
                                      .arg(points[i].x())
                                      .arg(points[i].y())
                                      .arg(colour, 6, 16, QLatin1Char('0'))
                                      .arg(colours[i], 6, 16, QLatin1Char('0'))));
    }
}

void tst_Metafile::emfPlusStringHangsFromItsPoint_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("leftFrom"); // the first inked column lies in leftFrom..leftTo
    QTest::addColumn<int>("leftTo");
    QTest::addColumn<int>("rightFrom"); // the last in rightFrom..rightTo
    QTest::addColumn<int>("rightTo");
    // "HHH" with an em of 20 pixels is about 43 pixels wide in Liberation Sans.
    QTest::newRow("near") << 0 << 10 << 10 << 14 << 40 << 60;
    QTest::newRow("centre") << 1 << 48 << 20 << 32 << 64 << 76;
    QTest::newRow("far") << 2 << 86 << 26 << 51 << 80 << 86;
}

// A string without a layout rectangle hangs from its point: to the right
// of it, around it or to the left of it, as its format's alignment says.
void tst_Metafile::emfPlusStringHangsFromItsPoint()
{
    QFETCH(int, align);
    QFETCH(int, x);
    QFETCH(int, leftFrom);
    QFETCH(int, leftTo);
    QFETCH(int, rightFrom);
    QFETCH(int, rightTo);
    const QString path = writeFile(QStringLiteral("string.emf"),
                                   emfPlusOnly(plusFont(20, QStringLiteral("Arial")) + plusStringFormat(align, 0)
                                               + plusStringAt(QStringLiteral("HHH"), QPointF(x, 30))));
    useBuiltHelper();
    QString refusal;
    const QImage image = renderMade(path, &refusal);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    const auto [left, right] = InkedColumns(image);
    QVERIFY2(left >= leftFrom && left <= leftTo, qPrintable(QString::number(left)));
    QVERIFY2(right >= rightFrom && right <= rightTo, qPrintable(QString::number(right)));
}

void tst_Metafile::emfPlusNeedsItsReferenceDevice_data()
{
    QTest::addColumn<int>("field"); // the header's field set to 0; -1: none
    // The EMF header's reference device: pixels across and down (bytes 72
    // and 76), millimetres across and down (80 and 84).
    QTest::newRow("whole device") << -1;
    QTest::newRow("no pixels across") << 72;
    QTest::newRow("no pixels down") << 76;
    QTest::newRow("no millimetres across") << 80;
    QTest::newRow("no millimetres down") << 84;
}

// EMF+ coordinates are the reference device's pixels: without a device
// the EMF+ player cannot place them, and the file is refused.
void tst_Metafile::emfPlusNeedsItsReferenceDevice()
{
    QFETCH(int, field);
    QByteArray bytes = emfPlusOnly(plusFillRect(QRectF(0, 0, 96, 96), 0xFFFF0000u));
    if (field >= 0)
        bytes.replace(field, 4, le32(0));
    const QString path = writeFile(QStringLiteral("device.emf"), bytes);
    useBuiltHelper();
    if (field >= 0) {
        QVERIFY_THROWS_EXCEPTION(AppError, MetafileRenderer::render(path, QSize(), qint64(1) << 29));
        return;
    }
    const QImage image = MetafileRenderer::render(path, QSize(), qint64(1) << 29);
    QCOMPARE(renderedPixel(image, QPoint(48, 48)), 0xFF0000u);
}

QTEST_GUILESS_MAIN(tst_Metafile)
#include "tst_metafile.moc"
