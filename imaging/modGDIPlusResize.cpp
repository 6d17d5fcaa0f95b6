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
    QSize natural = PictureLoader::naturalSize(fileName);
    if (width == -1 || height == -1) {
        width = natural.width();
        height = natural.height();
    }
    const QSize canvasSize(width, height);
    // The canvas obeys the same limit as a decoded picture.
    if (qint64(width) * height * 4 > qint64(PictureLoader::kAllocationLimitMB) * 1024 * 1024)
        PictureLoader::throwLoadError(fileName);
    if (canvasSize.isEmpty()) {
        PictureLoader::load(fileName); // still fails for a file that does not decode
        return QImage();
    }
    // Decode at no less than twice the drawn size (cheap for JPEG), then
    // resample to the drawn size with area averaging: as sharp as a full
    // decode for a fraction of its cost.
    const QImage picture = PictureLoader::loadAtLeast(
        fileName, ThumbnailDecodeSize(natural, canvasSize, keepProportions), &natural);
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
