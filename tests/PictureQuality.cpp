/*
 * Scores one picture against another by squared channel differences, and builds the smoothly
 * scaled reference that such a score can be taken against.
 */
#include "PictureQuality.h"

#include "imaging/ThumbnailGeometry.h"

#include <QPainter>

#include <cmath>

double PicturePsnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double squared = 0;
    // Rows and columns are counted from a alone, so a smaller b would be read past its end.
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            for (int d : {qRed(p[col]) - qRed(q[col]), qGreen(p[col]) - qGreen(q[col]), qBlue(p[col]) - qBlue(q[col])})
                squared += double(d) * d;
        }
    }
    const double mse = squared / (double(x.width()) * x.height() * 3.0);
    // Equal pictures would divide by zero here, hence the fixed value. A mean squared error of
    // 65.025 gives 10 * log10(1000) = 30 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

QImage CarefulThumbnail(const QImage &full, QSize canvas)
{
    const QRect drawn = ThumbnailGeometry(full.size(), canvas, true);
    QImage reference(canvas, QImage::Format_RGB32);
    reference.fill(Qt::white);
    QPainter painter(&reference);
    painter.drawImage(drawn.topLeft(), full.scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();
    return reference;
}
