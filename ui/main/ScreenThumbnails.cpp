/*
 * Scales the configured thumbnail size by the window's current pixel ratio and marks images with
 * that ratio.
 */
#include "ui/main/ScreenThumbnails.h"

#include "app/AppSettings.h"

#include <QWidget>

QSize ScreenThumbnails::pixels() const
{
    const qreal ratio = m_window.devicePixelRatioF();
    // A width of 125 at ratio 1.5 gives 187.5, rounded to 188.
    return QSize(qRound(m_settings.ThumbWidth * ratio), qRound(m_settings.ThumbHeight * ratio));
}

QImage ScreenThumbnails::atScreenDensity(QImage thumbnail) const
{
    thumbnail.setDevicePixelRatio(m_window.devicePixelRatioF());
    return thumbnail;
}

qreal ScreenThumbnails::ratio() const
{
    return m_window.devicePixelRatioF();
}
