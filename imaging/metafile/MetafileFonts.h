#pragma once

#include <QString>

// The installed face that stands in for a face a metafile names: the usual
// Windows faces get their twins of the same metrics (Liberation Sans for
// Arial, Liberation Serif for Times New Roman, Liberation Mono for Courier
// New), Symbol gets DejaVu Sans (most of its Greek and signs); any other
// name is returned as it is, for the font database's own substitution.
QString MetafileFontFamily(const QString &face);
