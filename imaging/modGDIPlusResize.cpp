#include "imaging/modGDIPlusResize.h"

#include "imaging/PictureLoader.h"
#include "imaging/ThumbnailGeometry.h"

#include <QPainter>

namespace {

uint32_t g_lastToken = 0;

QColor fromBgr(uint32_t color)
{
    return QColor(int(color & 0xFFu), int((color >> 8) & 0xFFu), int((color >> 16) & 0xFFu));
}

} // namespace

uint32_t StartGdiPlus()
{
    return ++g_lastToken;
}

void StopGdiPlus(uint32_t &token)
{
    token = 0;
}

QImage LoadThumbnail(const QString &fileName, int &width, int &height, uint32_t backColor, bool keepProportions)
{
    // The header gives the natural size; the canvas follows from it before
    // anything is decoded. Decode at no less than twice the drawn size (cheap
    // for JPEG), then resample to the drawn size with area averaging: as
    // sharp as a full decode for a fraction of its cost.
    QSize canvasSize;
    bool sized = false;
    auto fit = [&](QSize size) {
        sized = true;
        if (width == -1 || height == -1) {
            width = size.width();
            height = size.height();
        }
        canvasSize = QSize(width, height);
        // The canvas obeys the same limit as a decoded picture.
        if (qint64(width) * height * 4 > qint64(PictureLoader::kAllocationLimitMB) * 1024 * 1024)
            PictureLoader::throwLoadError(fileName);
        // An empty canvas still needs the file checked: decode it small.
        return canvasSize.isEmpty() ? QSize(1, 1) : ThumbnailDecodeSize(size, canvasSize, keepProportions);
    };
    QSize natural;
    const QImage picture = PictureLoader::loadAtLeast(fileName, fit, &natural);
    if (!sized) // a format whose header gave no size: the decoded picture does
        fit(natural);
    if (canvasSize.isEmpty())
        return QImage();
    return DrawThumbnail(picture, natural, canvasSize, backColor, keepProportions);
}

QSize ThumbnailDecodeSize(QSize natural, QSize canvas, bool keepProportions)
{
    return ThumbnailGeometry(natural, canvas, keepProportions).size() * 2;
}

QImage DrawThumbnail(const QImage &picture, QSize natural, QSize canvasSize, uint32_t backColor, bool keepProportions)
{
    if (canvasSize.isEmpty())
        return QImage();
    const QRect target = ThumbnailGeometry(natural, canvasSize, keepProportions);
    QImage canvas(canvasSize, QImage::Format_RGB32);
    canvas.fill(fromBgr(backColor));
    if (target.isEmpty() || picture.isNull())
        return canvas;
    const QImage drawn = picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    painter.drawImage(target.topLeft(), drawn);
    painter.end();
    return canvas;
}
