#pragma once

#include <QFont>
#include <QString>

// The font the dialogs' designed sizes hold their captions in: 8 points of
// Liberation Sans, which the package depends on (Debian's fonts-liberation).
// It has Arial's metrics, the font the sizes were laid out for; the
// system's default sans serif (DejaVu Sans on Debian) is wider and would cut
// captions. Where it is missing the nearest sans serif stands in.
inline QFont DialogFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}
