#include "TestSupport.h"

#include "catalog/Database.h"
#include "catalog/Recordset.h"

#include <QFile>
#include <QTest>

void MakeCatalog(const QString &path)
{
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(VELMORO_SHELL_TEMPLATE), path))
        qFatal("cannot copy the template to %s", qPrintable(path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

qint64 AddRecord(const QString &catalog, const QString &title, const QString &category, const QByteArray &bytes,
                 const QString &crc)
{
    auto db = Database::OpenDatabase(catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * FROM images WHERE crc = ?;"), {crc});
    rs.AddNew();
    rs.SetField(QStringLiteral("title"), title);
    rs.SetField(QStringLiteral("crc"), crc);
    rs.SetField(QStringLiteral("size"), int(bytes.size()));
    rs.SetField(QStringLiteral("width"), 640.0f);
    rs.SetField(QStringLiteral("height"), 480.0f);
    rs.SetField(QStringLiteral("type"), QStringLiteral("jpg"));
    rs.SetField(QStringLiteral("category"), category);
    const qint64 rest = bytes.size() % 32768;
    rs.AppendChunk(QStringLiteral("BinData"), bytes.left(rest));
    for (qint64 at = rest; at < bytes.size(); at += 32768)
        rs.AppendChunk(QStringLiteral("BinData"), bytes.mid(at, 32768));
    rs.Update();
    return rs.lastAddedId();
}

QStringList CatalogTitles(const QString &catalog)
{
    auto db = Database::OpenDatabase(catalog);
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT * from images;"));
    QStringList titles;
    for (; !rs.Eof(); rs.MoveNext())
        titles << rs.Fields(QStringLiteral("title")).toString();
    return titles;
}

QByteArray PatternBytes(qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

void InstallTemplate(const QString &folder)
{
    const QString target = folder + QStringLiteral("/shell");
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(VELMORO_SHELL_TEMPLATE), target))
        qFatal("cannot install the template in %s", qPrintable(folder));
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
