/*
 * Picks a substitute font family by comparing the trimmed, lower-case face name, the first
 * matching test deciding.
 */
#include "imaging/metafile/MetafileFonts.h"

QString MetafileFontFamily(const QString &face)
{
    const QString f = face.trimmed().toLower();
    // An empty name counts as sans serif. Prefix tests take in variants, so "Arial Narrow"
    // matches, while "Tahoma Bold" fails the exact test and falls through.
    if (f.isEmpty() || f.startsWith(QLatin1String("arial")) || f.startsWith(QLatin1String("helvetica"))
        || f == QLatin1String("ms sans serif") || f == QLatin1String("microsoft sans serif")
        || f == QLatin1String("tahoma") || f == QLatin1String("verdana") || f == QLatin1String("segoe ui"))
        return QStringLiteral("Liberation Sans");
    if (f.startsWith(QLatin1String("times")) || f == QLatin1String("ms serif") || f == QLatin1String("garamond")
        || f == QLatin1String("georgia"))
        return QStringLiteral("Liberation Serif");
    if (f.startsWith(QLatin1String("courier")) || f == QLatin1String("consolas") || f == QLatin1String("lucida console"))
        return QStringLiteral("Liberation Mono");
    if (f == QLatin1String("symbol"))
        return QStringLiteral("DejaVu Sans");
    // Returned as given, with its own case and spaces.
    return face;
}
