#pragma once

#include <QString>

// The length of a file as the compaction report shows it: below 1024 bytes
// the byte count and "B" (1000B); otherwise the length in KB rounded to four
// decimals, a half to the even neighbour, with only the decimals it needs and
// the locale's decimal separator (1.5KB, 1.0312KB, 3072KB). A file whose
// length cannot be read gives "0B".
QString FileLengthText(const QString &path);

// The same text for a byte count.
QString FileLengthText(qint64 bytes);
