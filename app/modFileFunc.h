#pragma once

#include <QString>

#include <optional>

// The file name of a path: the text after its last path separator (the
// backslash on Windows, '/' elsewhere, where a backslash is an ordinary
// character of a name); empty when the path ends in a separator or has none.
QString GetFileName(const QString &path);

// A file name for a picture titled title and stored as type (an extension
// such as "jpg"), that Linux and Windows both take: each character a name
// cannot hold there (/ \ : * ? " < > | and the control characters) becomes
// '_'; blanks and dots at the end go (Windows drops them); a name the
// Windows devices own (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with
// any extension) gets a leading '_'; nothing left gives "picture". As the
// save dialog of an export does, a name without a dot gets a dot and type.
// A name longer than 255 bytes in UTF-8 is cut before its last dot.
QString PictureFileName(const QString &title, const QString &type);

// The extension of a path, without its dot, found by fixed positions from the
// end: if the second-to-last character is a dot, the last character; else if
// the third-to-last is, the last two; then three; then four; else "Unknown".
// A path shorter than the position tested is looked at whole (its first
// character stands in the tested position). Folders are not considered: a dot
// within the last five characters counts even when a separator follows it.
QString GetFileExtension(const QString &path);

// The size text of the item list: "1023 Bytes", "1.13 KB", "1.00 MB",
// "2.00 GB" (binary units, two decimals rounded half away from zero, the
// locale's decimal separator, no thousands separator); empty for no value.
QString FormatFileSize(std::optional<double> bytes);
// The same with decimalPoint for the locale's separator, for a caller that
// formats many sizes and reads QLocale().decimalPoint() once.
QString FormatFileSize(std::optional<double> bytes, const QString &decimalPoint);

// The item list's dimensions text: width, " x ", height, each number in its
// shortest decimal form (644 x 484, 644.5 x 484); a missing number gives no
// digits.
QString DimensionsText(std::optional<float> width, std::optional<float> height);

// The length of a file as the compaction report shows it: below 1024 bytes
// the byte count and "B" (1000B); otherwise the length in KB rounded to four
// decimals, a half to the even neighbour, with only the decimals it needs and
// the locale's decimal separator (1.5KB, 1.0312KB, 3072KB). A file whose
// length cannot be read gives "0B".
QString FileLengthText(const QString &path);

// The same text for a byte count.
QString FileLengthText(qint64 bytes);
