#include "imaging/metafile/MetafileRendering.h"

#include "imaging/metafile/EmfPlayer.h"
#include "imaging/metafile/MetafileCanvas.h"
#include "imaging/metafile/MetafileProtocol.h"
#include "imaging/metafile/WmfPlayer.h"
#include "imaging/metafile/WmfRecords.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <optional>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

namespace {

// libwmf names its fonts after the standard PostScript faces; each is given
// the installed face of the same metrics (Liberation is metric-compatible
// with Times New Roman, Arial and Courier New, the faces Windows metafiles
// ask for), so text keeps its width and line breaks. Symbol has no such
// twin: DejaVu Sans holds most of its Greek and mathematical signs.
#define VELMORO_FONT_DIR "/usr/share/fonts/truetype/liberation/"
wmfMapping g_psFonts[] = {
    {const_cast<char *>("Times-Roman"), const_cast<char *>(VELMORO_FONT_DIR "LiberationSerif-Regular.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Times-Italic"), const_cast<char *>(VELMORO_FONT_DIR "LiberationSerif-Italic.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Times-Bold"), const_cast<char *>(VELMORO_FONT_DIR "LiberationSerif-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Times-BoldItalic"), const_cast<char *>(VELMORO_FONT_DIR "LiberationSerif-BoldItalic.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Helvetica"), const_cast<char *>(VELMORO_FONT_DIR "LiberationSans-Regular.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Helvetica-Oblique"), const_cast<char *>(VELMORO_FONT_DIR "LiberationSans-Italic.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Helvetica-Bold"), const_cast<char *>(VELMORO_FONT_DIR "LiberationSans-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Helvetica-BoldOblique"), const_cast<char *>(VELMORO_FONT_DIR "LiberationSans-BoldItalic.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Courier"), const_cast<char *>(VELMORO_FONT_DIR "LiberationMono-Regular.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Courier-Oblique"), const_cast<char *>(VELMORO_FONT_DIR "LiberationMono-Italic.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Courier-Bold"), const_cast<char *>(VELMORO_FONT_DIR "LiberationMono-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Courier-BoldOblique"), const_cast<char *>(VELMORO_FONT_DIR "LiberationMono-BoldItalic.ttf"), FT_ENCODING_NONE},
    {const_cast<char *>("Symbol"), const_cast<char *>("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), FT_ENCODING_NONE},
    {nullptr, nullptr, FT_ENCODING_NONE},
};

struct WmfApiDeleter
{
    void operator()(wmfAPI *api) const { wmf_api_destroy(api); }
};

// Qt draws text through its font database, which needs an application
// object; the helper shows nothing, so the offscreen platform serves. Made
// only where text may be drawn: starting it costs about 10 ms.
std::unique_ptr<QGuiApplication> makeGuiApplication()
{
    if (QGuiApplication::instance())
        return {};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "velmoro-metafile";
    static char *argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// libwmf's picture; *drewNothing set when libwmf found nothing it draws,
// *drawing to where the records draw (in their own units) when it measured
// that.
QImage RenderWmfWithLibrary(const QByteArray &bytes, QSize natural, QSize size, QString *problem, bool *drewNothing,
                            QRectF *drawing);

// Whether the records hold what libwmf draws wrong: a rounded rectangle
// (drawn with square corners) or a colour named by its index in a palette
// (pens drawn black, brushes not at all). Reads the records' functions and
// colour references only, each within its record and the file.
bool LibwmfDrawsWrong(const QByteArray &bytes)
{
    const qint64 end = bytes.size();
    const uchar *data = reinterpret_cast<const uchar *>(bytes.constData());
    qint64 at = end >= kWmfPlaceableBytes && qFromLittleEndian<quint32>(data) == kWmfPlaceableKey ? kWmfPlaceableBytes : 0;
    at += kWmfHeaderBytes;
    while (at + 6 <= end) {
        const quint32 words = qFromLittleEndian<quint32>(data + at);
        const quint16 function = qFromLittleEndian<quint16>(data + at + 4);
        if (function == MetaEof || words < 3 || qint64(words) > (end - at) / 2)
            return false;
        if (function == MetaRoundRect)
            return true;
        // Where each record keeps its colour reference, in bytes after the
        // function: CREATEPENINDIRECT after style and width, CREATEBRUSHINDIRECT
        // after its style, SETTEXTCOLOR and SETBKCOLOR first.
        qint64 colour = -1;
        switch (function) {
        case MetaCreatePenIndirect: colour = 6; break;
        case MetaCreateBrushIndirect: colour = 2; break;
        case MetaSetTextColor:
        case MetaSetBkColor: colour = 0; break;
        default: break;
        }
        if (colour >= 0 && colour + 4 <= qint64(words) * 2 - 6 && data[at + 6 + colour + 3] == 1)
            return true;
        at += qint64(words) * 2;
    }
    return false;
}

} // namespace

QImage RenderWmf(const QByteArray &bytes, QSize natural, QSize size, QString *problem)
{
    // libwmf draws most files well and measures the drawing of a file that
    // gives no size, which the player cannot; the player serves the files
    // libwmf refuses (records it thinks too short), finds nothing to draw
    // in (bitmaps copied with BitBlt and StretchBlt) or draws wrong (rounded
    // rectangles, palette colours), the last at the size libwmf measured
    // when the file gives none. When neither draws anything, libwmf's blank
    // picture of a sound file stands; a file libwmf refuses and whose
    // records the player cannot draw either is refused (crafted files end
    // so). A file libwmf draws wrong costs a drawing by both.
    // VELMORO_WMF_RENDERER=player or =libwmf picks one alone (for comparing
    // them).
    const QByteArray only = qgetenv("VELMORO_WMF_RENDERER");
    const bool playerFirst = only != "libwmf" && LibwmfDrawsWrong(bytes);
    QString libraryProblem;
    QImage image;
    bool drewNothing = false;
    QRectF drawing;
    if (only != "player") {
        image = RenderWmfWithLibrary(bytes, natural, size, &libraryProblem, &drewNothing, &drawing);
        if (only == "libwmf" || (!playerFirst && !image.isNull() && !drewNothing)) {
            *problem = libraryProblem;
            return image;
        }
    }
    if (size.isEmpty())
        size = natural;
    if (size.isEmpty() && !drawing.isEmpty())
        size = image.size(); // the size libwmf measured
    const auto app = makeGuiApplication();
    QString playerProblem;
    const QImage played =
        WmfPlayer::render(bytes, size, &playerProblem, drawing.isEmpty() ? std::nullopt : std::optional<QRectF>(drawing));
    if (!played.isNull())
        return played;
    if (image.isNull())
        *problem = libraryProblem.isEmpty() ? playerProblem : libraryProblem + QStringLiteral("; ") + playerProblem;
    return image;
}

namespace {

QImage RenderWmfWithLibrary(const QByteArray &bytes, QSize natural, QSize size, QString *problem, bool *drewNothing,
                            QRectF *drawing)
{
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    options.font.ps = g_psFonts;
    wmfAPI *raw = nullptr;
    // Faults the library can step over (an unknown record) are stepped over,
    // as a Windows player does; its messages go to standard error.
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_FONTMAP | WMF_OPT_IGNORE_NONFATAL;
    if (wmf_api_create(&raw, flags, &options) != wmf_E_None || !raw) {
        if (raw)
            wmf_api_destroy(raw);
        *problem = QStringLiteral("libwmf does not start");
        return {};
    }
    std::unique_ptr<wmfAPI, WmfApiDeleter> api(raw);
    QByteArray data = bytes; // libwmf reads from memory it may not change, but asks for it unconst
    if (wmf_mem_open(api.get(), reinterpret_cast<unsigned char *>(data.data()), long(data.size())) != wmf_E_None) {
        *problem = QStringLiteral("libwmf does not read the header");
        return {};
    }
    wmfD_Rect bbox{};
    if (wmf_scan(api.get(), 0, &bbox) != wmf_E_None) {
        *problem = QStringLiteral("libwmf rejects the records");
        return {};
    }
    const double bboxWidth = double(bbox.BR.x) - bbox.TL.x;
    const double bboxHeight = double(bbox.BR.y) - bbox.TL.y;
    const bool drawsNothing = !(bboxWidth > 0) || !(bboxHeight > 0);
    if (!drawsNothing)
        *drawing = QRectF(QPointF(bbox.TL.x, bbox.TL.y), QPointF(bbox.BR.x, bbox.BR.y));
    if (drawsNothing && !natural.isValid()) {
        *problem = QStringLiteral("nothing to draw and no size");
        return {};
    }
    if (size.isEmpty()) {
        // A drawing measured in its own units, one a pixel: up to 65,535 a
        // side, more than any picture drawn here.
        const double width = qMax(1.0, std::round(bboxWidth));
        const double height = qMax(1.0, std::round(bboxHeight));
        if (natural.isValid())
            size = natural;
        else if (width * height <= double(kMetafileMostPixels))
            size = QSize(int(width), int(height));
        else {
            *problem = QStringLiteral("the drawing measures more than any picture drawn here");
            return {};
        }
    }
    if (drawsNothing) {
        // Records libwmf accepts but does not draw (bitmaps copied with
        // BitBlt or StretchBlt) leave it nothing to measure: the picture is
        // sound, so it is the background at its size, as any picture whose
        // drawing fails.
        QImage blank = MetafileCanvas::white(size, problem);
        if (blank.isNull())
            return {};
        *drewNothing = true;
        return blank;
    }
    wmf_gd_t *gd = WMF_GD_GetData(api.get());
    gd->type = wmf_gd_image;
    gd->bbox = bbox;
    gd->width = unsigned(size.width());
    gd->height = unsigned(size.height());
    if (wmf_play(api.get(), 0, &bbox) != wmf_E_None || !gd->gd_image) {
        *problem = QStringLiteral("libwmf does not draw the records");
        return {};
    }
    const int *pixels = wmf_gd_image_pixels(gd->gd_image);
    if (!pixels) {
        *problem = QStringLiteral("libwmf gives no picture");
        return {};
    }
    // gd's true-colour pixels: 7 bits of transparency (0 opaque, 127 clear)
    // above 8 bits each of red, green and blue; composed here on white.
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        *problem = QStringLiteral("no memory for the picture");
        return {};
    }
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int *source = pixels + qsizetype(y) * size.width();
        for (int x = 0; x < size.width(); ++x) {
            const unsigned p = unsigned(source[x]);
            const int clear = int((p >> 24) & 0x7F);
            auto over = [clear](int c) { return (c * (127 - clear) + 255 * clear) / 127; };
            line[x] = qRgb(over(int((p >> 16) & 0xFF)), over(int((p >> 8) & 0xFF)), over(int(p & 0xFF)));
        }
    }
    return image;
}

} // namespace

QImage RenderEmf(const QByteArray &bytes, QSize natural, QSize size, QString *problem)
{
    if (size.isEmpty())
        size = natural;
    if (size.isEmpty()) {
        *problem = QStringLiteral("no size");
        return {};
    }
    // libemf2svg draws nothing of EMF+ records (GDI+ drawing kept in
    // comments) and no region fills: a file drawn with EMF+ records alone
    // is played by our EMF+ player, and region fills are drawn over
    // libemf2svg's picture.
    const EmfPlayer::Need need = EmfPlayer::need(bytes);
    if (need == EmfPlayer::EmfPlusOnly) {
        const auto app = makeGuiApplication();
        return EmfPlayer::renderEmfPlus(bytes, size, problem);
    }
    // libemf2svg is handed the file without its EMF+ records, and told not to
    // read any: its reading of them (libuemf's) reads past the end of its
    // buffers on crafted records, and it draws nothing of them anyway.
    generatorOptions options{};
    options.nameSpace = const_cast<char *>("");
    options.verbose = false;
    options.emfplus = false;
    options.svgDelimiter = true;
    options.imgWidth = size.width();
    options.imgHeight = size.height();
    QByteArray data = EmfPlayer::withoutEmfPlus(bytes);
    char *svg = nullptr;
    size_t svgLength = 0;
    const int ok = emf2svg(data.data(), size_t(data.size()), &svg, &svgLength, &options);
    const QByteArray document = (ok && svg) ? QByteArray(svg, qsizetype(svgLength)) : QByteArray();
    std::free(svg);
    if (document.isEmpty()) {
        *problem = QStringLiteral("libemf2svg rejects the records");
        return {};
    }
    const auto app = makeGuiApplication();
    QSvgRenderer renderer(document);
    if (!renderer.isValid()) {
        *problem = QStringLiteral("libemf2svg gives no drawable SVG");
        return {};
    }
    QImage image = MetafileCanvas::white(size, problem);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    if (need == EmfPlayer::RegionFills)
        EmfPlayer::drawRegionFills(bytes, &image);
    return image;
}
