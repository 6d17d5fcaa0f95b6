#include "app/modFileFunc.h"

#include <QFileInfo>
#include <QDir>
#include <QLocale>

#include <charconv>
#include <cmath>

QString GetFileName(const QString &path)
{
    const qsizetype separator = path.lastIndexOf(QDir::separator());
    return separator < 0 ? QString() : path.mid(separator + 1);
}

QString GetFileExtension(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("Unknown");
    const qsizetype n = path.size();
    for (qsizetype from = 2; from <= 5; ++from) {
        const QChar tested = n >= from ? path[n - from] : path[0];
        if (tested == QLatin1Char('.'))
            return path.right(from - 1);
    }
    return QStringLiteral("Unknown");
}

namespace {

// What a file name cannot hold on Linux or Windows: a separator of either,
// the characters Windows reserves, and the control characters (C0, DEL and
// C1), which Windows refuses and which no listing of files shows.
QString FileNameCharacters(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*')
            || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('|') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return out;
}

// Whether Windows takes the name (before its first dot) for a device: a file
// "con.jpg" cannot be made there.
bool IsWindowsDeviceName(const QString &name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL")};
    if (devices.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem[3] >= QLatin1Char('1') && stem[3] <= QLatin1Char('9');
}

} // namespace

QString PictureFileName(const QString &title, const QString &type)
{
    QString name = FileNameCharacters(title);
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("picture");
    // As the export's save dialog gives a name typed without an extension
    // the picture's type.
    const QString extension = FileNameCharacters(type);
    if (!name.contains(QLatin1Char('.')) && !extension.isEmpty())
        name += QLatin1Char('.') + extension;
    if (IsWindowsDeviceName(name))
        name.prepend(QLatin1Char('_'));
    // 255 bytes is the longest name Linux takes (Windows counts 255 UTF-16
    // units, never more than the UTF-8 bytes). The part before the last dot
    // gives way, a whole character at a time.
    constexpr qsizetype kLongestName = 255;
    if (name.toUtf8().size() > kLongestName) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString tail = dot > 0 ? name.mid(dot) : QString();
        const QString stem = dot > 0 ? name.left(dot) : name;
        const qsizetype room = kLongestName - tail.toUtf8().size();
        qsizetype bytes = 0;
        qsizetype kept = 0; // UTF-16 units of the stem that fit
        while (kept < stem.size()) {
            const bool pair = stem[kept].isHighSurrogate() && kept + 1 < stem.size();
            const char32_t code = pair ? QChar::surrogateToUcs4(stem[kept], stem[kept + 1]) : stem[kept].unicode();
            const int length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
            if (bytes + length > room)
                break;
            bytes += length;
            kept += pair ? 2 : 1;
        }
        name = stem.left(kept) + tail;
    }
    return name;
}

QString FormatFileSize(std::optional<double> bytes)
{
    return FormatFileSize(bytes, QLocale().decimalPoint());
}

namespace {

// Appends the decimal digits of value (a minus sign first when negative).
void appendNumber(QString &text, qint64 value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(QLatin1StringView(digits, result.ptr - digits));
}

// Appends value in its shortest decimal form; nothing for no value.
void appendShortest(QString &text, std::optional<float> value)
{
    if (!value)
        return;
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, *value);
    text.append(QLatin1StringView(digits, result.ptr - digits));
}

} // namespace

// A listing formats this for every row: the text is put together in one
// string reserved at its full length, where numbers, arg() and joined
// pieces cost five allocations per row.
QString FormatFileSize(std::optional<double> bytes, const QString &decimalPoint)
{
    if (!bytes)
        return QString();
    const double n = *bytes;
    struct Unit { double size; const char *name; };
    static const Unit units[] = {{1073741824.0, " GB"}, {1048576.0, " MB"}, {1024.0, " KB"}};
    QString text;
    text.reserve(32);
    for (const Unit &unit : units) {
        if (n >= unit.size) {
            // n / size in hundredths is exact in binary for any file size, so
            // std::round meets true halves and takes them away from zero.
            const auto hundredths = qint64(std::round(n / unit.size * 100.0));
            appendNumber(text, hundredths / 100);
            text.append(decimalPoint);
            const int cents = int(hundredths % 100);
            text.append(QChar(u'0' + cents / 10));
            text.append(QChar(u'0' + cents % 10));
            text.append(QLatin1StringView(unit.name));
            return text;
        }
    }
    appendNumber(text, qint64(std::trunc(n)));
    text.append(QLatin1StringView(" Bytes"));
    return text;
}

QString DimensionsText(std::optional<float> width, std::optional<float> height)
{
    // One string for the whole text: this is formatted for every listed row.
    QString text;
    text.reserve(32);
    appendShortest(text, width);
    text.append(QLatin1StringView(" x "));
    appendShortest(text, height);
    return text;
}

QString FileLengthText(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return QStringLiteral("0B");
    return FileLengthText(info.size());
}

QString FileLengthText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1Char('B');

    // bytes / 1024 in ten-thousandths is bytes * 625 / 64: exact in integers,
    // so the half-to-even rounding never meets a binary fraction.
    const qint64 scaled = bytes * 625;
    qint64 q = scaled / 64;
    const qint64 r = scaled % 64;
    if (r > 32 || (r == 32 && (q % 2) != 0))
        ++q;

    QString text = QString::number(q / 10000);
    QString decimals = QStringLiteral("%1").arg(q % 10000, 4, 10, QLatin1Char('0'));
    while (decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    if (!decimals.isEmpty())
        text += QLocale().decimalPoint() + decimals;
    return text + QStringLiteral("KB");
}
