#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QRandomGenerator>
#include <QString>

// The thumbnails ThumbnailCacheWriter keeps, known to the test as well: a
// 32 x 32 picture of random pixels seeded by the writer's name and the
// number, and a content key of its own for each.
inline QImage NoiseThumbnail(const QString &name, int i)
{
    QRandomGenerator random(quint32(qHash(name)) * 7919u + quint32(i));
    QImage image(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    return image;
}

inline QByteArray NoiseContent(const QString &name, int i)
{
    return QCryptographicHash::hash((name + QLatin1Char('/') + QString::number(i)).toUtf8(), QCryptographicHash::Sha256);
}
