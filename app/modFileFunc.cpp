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

QString FormatFileSize(std::optional<double> bytes)
{
    if (!bytes)
        return QString();
    const double n = *bytes;
    struct Unit { double size; const char *name; };
    static const Unit units[] = {{1073741824.0, " GB"}, {1048576.0, " MB"}, {1024.0, " KB"}};
    for (const Unit &unit : units) {
        if (n >= unit.size) {
            // n / size in hundredths is exact in binary for any file size, so
            // std::round meets true halves and takes them away from zero.
            const auto hundredths = qint64(std::round(n / unit.size * 100.0));
            return QString::number(hundredths / 100) + QLocale().decimalPoint()
                + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0')) + QLatin1String(unit.name);
        }
    }
    return QString::number(qint64(std::trunc(n))) + QStringLiteral(" Bytes");
}

namespace {

QString shortest(std::optional<float> value)
{
    if (!value)
        return QString();
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, *value);
    return QString::fromLatin1(text, result.ptr - text);
}

} // namespace

QString DimensionsText(std::optional<float> width, std::optional<float> height)
{
    return shortest(width) + QStringLiteral(" x ") + shortest(height);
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
