#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// The command-line companion: the same catalog, import, extraction,
// thumbnail and compaction routines as the window, for scripts. run() takes
// the arguments after the program's name and answers the exit status:
// 0 success, 1 some item failed, 2 a usage error or an unusable catalog.
class CommandLine
{
public:
    enum Status { Success = 0, ItemFailed = 1, UsageError = 2 };

    // defaultCatalog: the catalog used without --catalog.
    CommandLine(QString defaultCatalog, FILE *out, FILE *err);

    int run(QStringList arguments);

private:
    int categories(const QStringList &args);
    int list(const QStringList &args);
    int importFiles(QStringList args);
    int exportPicture(const QStringList &args);
    int deleteRecord(const QStringList &args);
    int renameRecord(const QStringList &args);
    int thumbnail(const QStringList &args);
    int crc(const QStringList &args);
    int compact(const QStringList &args);
    int check(const QStringList &args);

    int usage(const QString &problem, const QString &command = QString());
    bool requireCatalog();
    void print(const QString &line);
    void error(const QString &line);
    static QString help(const QString &command);

    QString m_catalog;
    FILE *m_out;
    FILE *m_err;
};
