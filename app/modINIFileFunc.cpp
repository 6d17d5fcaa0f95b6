#include "app/modINIFileFunc.h"

#include "platform/FileSystem.h"

#include <QSaveFile>
#include <QStringList>

namespace {

constexpr int kMaxValueLength = 511; // a 512-character buffer, less its terminator

// The file's lines, without their line ends; an empty list when it is not
// read, and then problem (when given) says why, empty when the file was
// simply not there. The text is in the system's 8-bit code page (UTF-8 on
// Linux).
QStringList readLines(const QString &filePath, QString *lineEnd = nullptr, QString *problem = nullptr)
{
    const SmallFileRead file = ReadSmallRegularFile(filePath, kMaxIniFileBytes);
    QString why;
    switch (file.result) {
    case SmallFileRead::Read:
    case SmallFileRead::Missing:
        break;
    case SmallFileRead::NotRegular:
        why = QStringLiteral("is %1, not a regular file").arg(file.detail);
        break;
    case SmallFileRead::TooLarge:
        why = QStringLiteral("is larger than 1 MiB");
        break;
    case SmallFileRead::Unreadable:
        why = QStringLiteral("cannot be read (%1)").arg(file.detail);
        break;
    }
    if (problem)
        *problem = why;
    if (file.result != SmallFileRead::Read)
        return {};
    const QString text = QString::fromLocal8Bit(file.bytes);
    if (lineEnd)
        *lineEnd = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line end of the last line
    return lines;
}

// "[name]" gives name (trimmed); anything else gives a null text.
QString sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return {};
    return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';'));
}

// For a "key=value" line, the key (trimmed) and the position of '='.
bool splitKey(const QString &line, QString *key, qsizetype *equals)
{
    if (isComment(line))
        return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    *equals = eq;
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

QString IniFileProblem(const QString &filePath)
{
    QString problem;
    readLines(filePath, nullptr, &problem);
    return problem;
}

QString ReadIniValue(const QString &filePath, const QString &section, const QString &key,
                     const QString &defaultValue)
{
    const QStringList lines = readLines(filePath);
    bool inSection = false;
    for (const QString &line : lines) {
        const QString name = sectionName(line);
        if (!name.isNull()) {
            inSection = sameName(name, section);
            continue;
        }
        QString lineKey;
        qsizetype eq = 0;
        if (inSection && splitKey(line, &lineKey, &eq) && sameName(lineKey, key)) {
            QString value = line.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value.left(kMaxValueLength);
        }
    }
    return defaultValue.left(kMaxValueLength);
}

bool WriteIniValue(const QString &filePath, const QString &section, const QString &key,
                   const QString &value, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    QString lineEnd = NativeLineEnd();
    // The file is rewritten whole from what was read: a file that is there
    // but is not read would come back holding this key alone, every other
    // setting (the catalog named under "Database" among them) lost. It is
    // left alone instead.
    QString problem;
    QStringList lines = readLines(filePath, &lineEnd, &problem);
    if (!problem.isEmpty())
        return refuse(QStringLiteral("the file %1").arg(problem));
    // The new file is renamed over the old one, which needs the folder's
    // rights only: the superuser (and anyone who may write the folder) would
    // replace a file its user made read-only to keep it as it is.
    const FileState state = StateOf(filePath);
    if (state.exists && !UserMayChange(filePath, state))
        return refuse(QStringLiteral("the file is read-only"));
    const QString newLine = key.trimmed() + QLatin1Char('=') + value;

    qsizetype sectionStart = -1; // index of the header line of the section
    qsizetype lastInSection = -1; // last non-blank line of the section
    bool replaced = false;
    for (qsizetype i = 0; i < lines.size() && !replaced; ++i) {
        const QString name = sectionName(lines[i]);
        if (!name.isNull()) {
            if (sectionStart >= 0)
                break; // the next section begins
            if (sameName(name, section)) {
                sectionStart = i;
                lastInSection = i;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (!lines[i].trimmed().isEmpty())
            lastInSection = i;
        QString lineKey;
        qsizetype eq = 0;
        if (splitKey(lines[i], &lineKey, &eq) && sameName(lineKey, key)) {
            lines[i] = newLine;
            replaced = true;
        }
    }
    if (!replaced) {
        if (sectionStart >= 0) {
            lines.insert(lastInSection + 1, newLine);
        } else {
            lines << QLatin1Char('[') + section.trimmed() + QLatin1Char(']') << newLine;
        }
    }

    // QSaveFile writes a sibling temporary file and renames it over the
    // original on commit, so a crash mid-write never leaves half a file.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return refuse(file.errorString());
    const QByteArray bytes = (lines.join(lineEnd) + lineEnd).toLocal8Bit();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting(); // the old file stays as it was
        return refuse(why);
    }
    if (!file.commit())
        return refuse(file.errorString());
    return true;
}
