#pragma once

#include "app/AppSettings.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

class QCommandLineParser;

// The command-line companion: the same catalog, import, extraction,
// thumbnail and compaction routines as the window, for scripts. run() takes
// the arguments after the program's name and answers the exit status:
// 0 success, 1 some item failed, 2 a usage error or an unusable catalog,
// 3 an export or a copy wrote a picture whose stored bytes are damaged.
class CommandLine
{
public:
    enum Status { Success = 0, ItemFailed = 1, UsageError = 2, Damaged = 3 };

    // defaultCatalog: the catalog used without --catalog. programFiles: the
    // program's own files beside it (the template "shell", the Config.ini in
    // use), which, like the catalogs, no export or thumbnail may overwrite.
    // templatePath: the template "shell" that create and copy-catalog make
    // a catalog file from.
    CommandLine(QString defaultCatalog, FILE *out, FILE *err, QStringList programFiles = {},
                QString templatePath = QString());

    // Global options (--catalog, --help, --version) are taken up to the
    // command's name, then the command's own options, where --catalog may
    // come too, anywhere before "--". A value is the next argument or follows
    // "=" (the "=" form for a value that begins with "-"). Anything else is a
    // usage error: the problem and the usage on err, UsageError.
    int run(QStringList arguments);

    // Config.ini's CacheThumbnails and ThumbnailCacheMB: whether a deletion
    // and a compaction take thumbnails out of the user's thumbnail cache
    // (on, by default) or every run deletes the cache (off).
    void setThumbnailCache(bool enabled, qint64 limitMB)
    {
        m_cacheThumbnails = enabled;
        m_thumbnailCacheMB = limitMB;
    }

private:
    // One command: what its help, its usage lines, its parser and run() know
    // of it. The table of them (CommandLine.cpp) is the only list of commands.
    struct Command;
    // Every handler gets the names and values left once the options are
    // taken out (in the order given) and the parser holding the options.
    using Handler = int (CommandLine::*)(QStringList args, const QCommandLineParser &options);
    static const std::vector<Command> &commands();
    // The command of that name, or null.
    static const Command *command(const QString &name);

    int categories(QStringList args, const QCommandLineParser &options);
    int list(QStringList args, const QCommandLineParser &options);
    int importFiles(QStringList args, const QCommandLineParser &options);
    int exportPicture(QStringList args, const QCommandLineParser &options);
    // export --category NAME FOLDER, export --all FOLDER (BulkExport).
    int exportMany(QStringList args, const QCommandLineParser &options);
    int deleteRecord(QStringList args, const QCommandLineParser &options);
    int renameRecord(QStringList args, const QCommandLineParser &options);
    int thumbnail(QStringList args, const QCommandLineParser &options);
    int crc(QStringList args, const QCommandLineParser &options);
    int compact(QStringList args, const QCommandLineParser &options);
    int check(QStringList args, const QCommandLineParser &options);
    int create(QStringList args, const QCommandLineParser &options);
    int copyCatalog(QStringList args, const QCommandLineParser &options);

    int usage(const QString &problem, const QString &command = QString());
    // Finds the one record a command names: "--id KEY" (from options) or
    // a title that exactly one record bears, regardless of case (taken from
    // the front of args). Answers the key, or -1 after printing why there is
    // none (status receives the exit status).
    qint64 recordNamed(QStringList &args, const QCommandLineParser &options, const QString &command, int *status);
    QStringList protectedFiles() const;
    bool requireCatalog();
    // Why the catalog cannot be used, worded for the user; empty when it can.
    static QString catalogProblem(const QString &catalog);
    // The catalog in use as messages name it (CatalogEngine::displayName).
    QString shown() const;
    void print(const QString &line);
    void error(const QString &line);
    static QString help(const QString &command);

    QString m_catalog;
    QString m_defaultCatalog;
    QStringList m_programFiles;
    QString m_template;
    FILE *m_out;
    FILE *m_err;
    bool m_cacheThumbnails = true;
    qint64 m_thumbnailCacheMB = kDefaultThumbnailCacheMB;
};
