#include "app/modFileFunc.h"

#include <QFileInfo>
#include <QLocale>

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
