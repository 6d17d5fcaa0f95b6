#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// The command-line companion: the same catalog, import, extraction,
// thumbnail and compaction routines as the window, for scripts. run() takes
// the arguments after the program's name and answers the exit status:
// 0 success, 1 some item failed, 2 a usage error or an unusable catalog,
// 3 an export wrote a picture whose stored bytes are damaged.
class CommandLine
{
public:
    enum Status { Success = 0, ItemFailed = 1, UsageError = 2, Damaged = 3 };

    // defaultCatalog: the catalog used without --catalog. programFiles: the
    // program's own files beside it (the template "shell", the Config.ini in
    // use), which, like the catalogs, no export or thumbnail may overwrite.
    CommandLine(QString defaultCatalog, FILE *out, FILE *err, QStringList programFiles = {});

    int run(QStringList arguments);

private:
    int categories(const QStringList &args);
    int list(QStringList args);
    int importFiles(QStringList args);
    int exportPicture(QStringList args);
    // export --category NAME FOLDER, export --all FOLDER (BulkExport).
    int exportMany(QStringList args);
    int deleteRecord(QStringList args);
    int renameRecord(QStringList args);
    int thumbnail(const QStringList &args);
    int crc(const QStringList &args);
    int compact(const QStringList &args);
    int check(const QStringList &args);

    int usage(const QString &problem, const QString &command = QString());
    // Finds the one record a command names: "--id KEY" (taken from args) or
    // a title that exactly one record bears, regardless of case. Answers the key, or -1 after
    // printing why there is none (status receives the exit status).
    qint64 recordNamed(QStringList &args, const QString &command, int *status);
    QStringList protectedFiles() const;
    bool requireCatalog();
    void print(const QString &line);
    void error(const QString &line);
    static QString help(const QString &command);

    QString m_catalog;
    QString m_defaultCatalog;
    QStringList m_programFiles;
    FILE *m_out;
    FILE *m_err;
};
