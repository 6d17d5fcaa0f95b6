/*
 * Runs one velmoro command: run() splits the arguments into global options, command name and the
 * command's own arguments, then calls the handler that the table in commands() holds for that
 * name. Arguments are checked before the catalog is, and the catalog before the handler runs.
 * Handlers send results to m_out and problems to m_err and return the exit status; an AppError
 * they let through is reported by run(). Handlers that take a title or --id share recordNamed(),
 * which settles on one key before anything is changed or written.
 */
#include "cli/CommandLine.h"

#include "app/AppError.h"
#include "app/Version.h"
#include "app/modFileFunc.h"
#include "catalog/BulkExport.h"
#include "catalog/CatalogCopy.h"
#include "catalog/CatalogQuery.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportBatch.h"
#include "catalog/ImportFile.h"
#include "catalog/IntegrityCheck.h"
#include "catalog/ItemEdits.h"
#include "catalog/ItemRowTexts.h"
#include "catalog/KeptThumbnails.h"
#include "catalog/PictureExtraction.h"
#include "catalog/clsCRC.h"
#include "catalog/modDatabaseFunc.h"
#include "imaging/modGDIPlusResize.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>
#include <vector>


// One row of the table in commands(). run() uses it to parse and dispatch, help() and usage() to
// describe the command, so a new command needs a row here and a handler, nothing in run().
struct CommandLine::Command
{
    QString name;
    // Each form's arguments after "velmoro NAME", as the usage shows them
    // (none: the command takes no arguments).
    QStringList forms;
    // What --help says under the forms, each line indented by two spaces.
    QString help;
    // When true, run() checks the catalog with requireCatalog() before it calls the handler and
    // ends with UsageError if it cannot be used. The commands with false either use no catalog or
    // take its name from their own arguments.
    bool needsCatalog;
    // A pointer to a member function of CommandLine; run() calls it with the positional arguments
    // (the command's name not among them) and the parser that holds the command's options.
    Handler handler;
    // The command's own options; --catalog and --help come with every one.
    QList<QCommandLineOption> options;
};

namespace {

// A non-empty valueName is what makes the option take a value, for QCommandLineParser as well as
// for CheckOptions and RepeatedOption, which both test valueName().
QCommandLineOption valueOption(const char *name, const char *valueName)
{
    return QCommandLineOption(QLatin1String(name), QString(), QLatin1String(valueName));
}

QCommandLineOption flagOption(const char *name)
{
    return QCommandLineOption(QLatin1String(name));
}

// Given to both parsers in run(), which then adds up the values each of them found.
const QCommandLineOption &catalogOption()
{
    static const QCommandLineOption option = valueOption("catalog", "PATH");
    return option;
}

// Both names belong to one option, so CheckOptions finds it under either; the one-letter name is
// the one a single dash may carry.
const QCommandLineOption &helpOption()
{
    static const QCommandLineOption option(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    return option;
}

// Known to the global parser alone: after a command's name, --version is an unknown option.
const QCommandLineOption &versionOption()
{
    static const QCommandLineOption option = flagOption("version");
    return option;
}

// What CheckOptions found: whether help was asked for, and the first
// problem (empty when there is none).
struct OptionCheck
{
    // Set even when there is a problem too, so that a caller can answer a request for help before
    // it complains about the rest of the line.
    bool help = false;
    QString problem;
};

// Walks args as QCommandLineParser will (set to long options after one
// dash), up to "--" (and with untilName, up to the first name that is no
// option's value), and says what the parser would take wrongly or word
// badly. The parser takes the next argument as a value whatever it is: it
// filed "import --category -- x.gif" under the category "--". Here a value
// that begins with "-" must follow "=", so every argument before "--" that
// begins with "-" is an option. A single dash names the one-letter options
// only (-h), so "-x.gif" is an unknown option, not the long option "x.gif".
OptionCheck CheckOptions(const QStringList &args, const QList<QCommandLineOption> &options, bool untilName)
{
    OptionCheck check;
    auto problem = [&](const QString &text) {
        // Keeps the first problem: later ones are often a result of it, and the user is shown one
        // at a time.
        if (check.problem.isEmpty())
            check.problem = text;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--"))
            break;
        // A lone "-" is a name here, not an option. With untilName the walk ends at the first
        // name, since in "velmoro --catalog a list --ids" the option --ids is for the command's
        // own check.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            if (untilName)
                break;
            continue;
        }
        const bool longForm = arg.startsWith(QLatin1String("--"));
        const qsizetype assign = arg.indexOf(QLatin1Char('='));
        // For "--catalog=x" the "=" is at 9, so 9 - 2 = 7 characters from position 2 give
        // "catalog". Without "=" the length -1 takes all that is left: "-h" gives "h".
        const QString name = arg.mid(longForm ? 2 : 1, assign < 0 ? -1 : assign - (longForm ? 2 : 1));
        const QCommandLineOption *option = nullptr;
        for (const QCommandLineOption &candidate : options) {
            // The size test is what keeps a long name from matching after a single dash: "-help"
            // stays unknown although "help" is one of the names.
            if (candidate.names().contains(name) && (longForm || name.size() == 1))
                option = &candidate;
        }
        if (option == nullptr) {
            // The hint about "--" is left out for the global options, where a name that begins
            // with "-" has no place yet.
            problem(QStringLiteral("unknown option '%1'").arg(arg)
                    + (untilName ? QString() : QStringLiteral(" (names that begin with '-' go after --)")));
            continue;
        }
        // Goes by the option's names, not by what was typed, so -h counts as well.
        if (option->names().contains(QLatin1String("help")))
            check.help = true;
        if (option->valueName().isEmpty()) {
            if (assign >= 0)
                problem(QStringLiteral("--%1 takes no value").arg(name));
            continue;
        }
        if (assign >= 0)
            continue;
        // Another option, "--" and a lone "-" all count as a missing value. "--category -- x.gif"
        // is thus a problem, and "--category=-x" is the way to give a value that begins with "-".
        if (i + 1 == args.size() || args[i + 1].startsWith(QLatin1Char('-'))) {
            problem(QStringLiteral("--%1 needs a value (--%1 %2, or --%1=%2 when it begins with '-')")
                        .arg(name, option->valueName()));
            continue;
        }
        // Steps over the value, which would otherwise be taken for a name and, with untilName, end
        // the walk too early.
        ++i; // the value
    }
    return check;
}

// The first of the options with a value that parser holds more than once,
// worded as a problem; empty when there is none. "--catalog a list --catalog
// b" names two catalogs: the program does not guess which one to change.
QString RepeatedOption(const QCommandLineParser &parser, const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options) {
        // The message uses the last of the option's names. Flags are skipped: giving one twice
        // changes nothing.
        if (!option.valueName().isEmpty() && parser.values(option).size() > 1)
            return QStringLiteral("--%1 is given more than once").arg(option.names().constLast());
    }
    return QString();
}

} // namespace

// The table is built at the first call and lives as long as the program, so the pointers that
// command() returns into it stay valid.
const std::vector<CommandLine::Command> &CommandLine::commands()
{
    // In the order the overall help shows them.
    static const std::vector<Command> table = {
        {QStringLiteral("categories"), {}, QStringLiteral("  The category list as the window shows it: \"All images\" first when the catalog\n  holds pictures, then the categories, one per line: each once regardless of\n  case, spelled as its first picture spells it, in the order of the locale."),
         true, &CommandLine::categories, {}},
        {QStringLiteral("list"), {QStringLiteral("[--ids] [CATEGORY]")}, QStringLiteral("  One line per picture, in the catalog's order, of the category regardless of\n  case (all pictures without one, or for \"All images\"): title, size,\n  dimensions and type, separated by tabs, as the item list's columns show them.\n  --ids puts each record's key first: titles need not be unique, keys are."),
         true, &CommandLine::list, {flagOption("ids")}},
        {QStringLiteral("import"), {QStringLiteral("[--category NAME] [--delete-source] FILE...")}, QStringLiteral("  Imports each file as the window's Import does, into NAME (\"unsorted\" without\n  one). One line per file: stored, duplicate (with the stored title holding the\n  same bytes) or skipped (with the reason: not a regular file, unreadable, too\n  large, not a picture, damaged, changing, no title). --delete-source deletes\n  each file once its bytes are safe in the catalog; one it cannot delete, or\n  one written to after it was read, is reported as \"stored, source kept:\n  REASON\". Exit status 1 when a file was skipped or kept; stderr then ends with\n  the account the window shows (\"Import done: 1 stored, ...\"). A catalog that\n  cannot store pictures ends the import: each file left is skipped with its\n  reason."),
         true, &CommandLine::importFiles, {valueOption("category", "NAME"), flagOption("delete-source")}},
        {QStringLiteral("export"), {QStringLiteral("(TITLE | --id KEY) PATH"), QStringLiteral("(--category NAME | --all) FOLDER")},
         QStringLiteral("  Writes the picture of the record titled TITLE, regardless of case (or with\n"
                        "  the key KEY, see list --ids) to PATH, whole or not at all. A title several\n"
                        "  records bear is refused: name the record by its key. Never writes over the\n"
                        "  catalog, the template shell or the Config.ini in use.\n"
                        "  With --category or --all, writes every picture of the category NAME,\n"
                        "  regardless of case (or of the whole catalog) into FOLDER, which must exist,\n"
                        "  each file named by its record's title. A name already taken, in the folder\n"
                        "  or by an earlier picture, gets \" (2)\", \" (3)\" before the extension; no\n"
                        "  file is ever replaced. A title that is no plain file name (empty, \".\",\n"
                        "  \"..\" or holding \"/\" or \"\\\") is refused with its key and the others are\n"
                        "  still written. The files get their names once all their bytes are on disk.\n"
                        "  Temporary files that an export which did not finish left in FOLDER are\n"
                        "  removed, unless a running export holds them.\n"
                        "  The bytes are checked against the checksum recorded when each picture was\n"
                        "  stored. A picture whose stored bytes are damaged is written all the same,\n"
                        "  under its name, with a warning: it may be the only copy there is.\n"
                        "  Exit status 1 when any picture was not written or no picture bears the\n"
                        "  category; else exit status 3 when a picture written is damaged."),
         true, &CommandLine::exportPicture, {valueOption("id", "KEY"), valueOption("category", "NAME"), flagOption("all")}},
        {QStringLiteral("delete"), {QStringLiteral("(TITLE | --id KEY)")}, QStringLiteral("  Deletes the record titled TITLE (or with the key KEY) and its picture. A\n  title several records bear is refused."),
         true, &CommandLine::deleteRecord, {valueOption("id", "KEY")}},
        {QStringLiteral("rename"), {QStringLiteral("(TITLE | --id KEY) NEWTITLE")}, QStringLiteral("  Gives the record titled TITLE (or with the key KEY) the title NEWTITLE. A\n  title several records bear is refused."),
         true, &CommandLine::renameRecord, {valueOption("id", "KEY")}},
        {QStringLiteral("thumbnail"), {QStringLiteral("FILE OUT [WIDTH HEIGHT]")}, QStringLiteral("  Writes the thumbnail of the picture FILE as PNG to OUT, fitted and centred on\n  white in WIDTH x HEIGHT pixels (100 x 100 without them). Never writes over\n  the catalog, the template shell or the Config.ini in use."),
         false, &CommandLine::thumbnail, {}},
        {QStringLiteral("crc"), {QStringLiteral("FILE")}, QStringLiteral("  The checksum text import stores for FILE (CRC-32, upper-case hexadecimal)."),
         false, &CommandLine::crc, {}},
        {QStringLiteral("compact"), {}, QStringLiteral("  Compacts the catalog (through temp_0000.mdb in the current folder, replacing\n  the catalog in one step) and prints its size before and after."),
         true, &CommandLine::compact, {}},
        {QStringLiteral("check"), {}, QStringLiteral("  Runs the engine's integrity check and checks every record's stored bytes\n  against its checksum and size; one line per damaged record. Exit status 1\n  when anything is damaged."),
         true, &CommandLine::check, {}},
        {QStringLiteral("create"), {QStringLiteral("CATALOG")},
         QStringLiteral("  Makes a new, empty catalog: for a file name, a copy of the template shell,\n"
                        "  refusing a file that exists; for a server address (postgresql://...), the\n"
                        "  catalog's tables in an empty database, refusing one that holds any table."),
         false, &CommandLine::create, {}},
        {QStringLiteral("copy-catalog"), {QStringLiteral("FROM TO")},
         QStringLiteral("  Copies every record of the catalog FROM into the catalog TO, each a file or a\n"
                        "  server address, keeping every record's key and fields; TO is made when it is\n"
                        "  a missing file or an empty database. Each picture is streamed, and its bytes\n"
                        "  are read back from TO and checked against those read from FROM. Records go\n"
                        "  in key order, in batches of 200 (or 64 MB) committed whole, so a copy that\n"
                        "  was interrupted is finished by running it again: records TO holds already,\n"
                        "  with the same key and fields, are not copied twice. A TO that holds a\n"
                        "  record FROM lacks, or one of its keys with other fields, is refused before\n"
                        "  anything is written. A picture whose bytes in FROM differ from its checksum\n"
                        "  or size is copied as it is, with a warning naming it. Ends with one line:\n"
                        "  the records copied, those there already and the damaged ones. Exit status\n"
                        "  3 when a damaged picture was copied."),
         false, &CommandLine::copyCatalog, {}},
    };
    return table;
}

// Null when no command has exactly this name; the comparison heeds case. The pointer is into the
// static table and must not be deleted.
const CommandLine::Command *CommandLine::command(const QString &name)
{
    for (const Command &c : commands()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// The default is kept twice: run() may replace m_catalog by what --catalog names, while
// m_defaultCatalog stays for protectedFiles(). Members are initialized in the order the class
// declares them, so the copy into m_catalog has to come before the move.
CommandLine::CommandLine(QString defaultCatalog, FILE *out, FILE *err, QStringList programFiles, QString templatePath)
    : m_catalog(defaultCatalog), m_defaultCatalog(std::move(defaultCatalog)), m_programFiles(std::move(programFiles)),
      m_template(std::move(templatePath)), m_out(out), m_err(err)
{
}

QStringList CommandLine::protectedFiles() const
{
    // A server catalog is no file: its name must not be taken for a path
    // (a folder "postgresql:" in the working folder is nobody's catalog).
    QStringList files;
    // With --catalog other.mdb both that file and the configured catalog are protected from being
    // written over. Without it the two names are equal and the same file is listed twice.
    for (const QString &catalog : {m_catalog, m_defaultCatalog}) {
        const QString file = CatalogEngine::fileOf(catalog);
        if (!file.isEmpty())
            files << file;
    }
    return files + m_programFiles;
}

QString CommandLine::shown() const
{
    return CatalogEngine::displayName(m_catalog);
}

// Settles which record a command means and returns its key. On failure it has already reported the
// problem, sets *status to the exit status and returns -1; on success *status is untouched. A
// title is taken out of args, so a caller removes or remembers its other arguments first, as
// rename does with the new title.
qint64 CommandLine::recordNamed(QStringList &args, const QCommandLineParser &options, const QString &command, int *status)
{
    if (options.isSet(QStringLiteral("id"))) {
        bool ok = false;
        const qint64 id = options.value(QStringLiteral("id")).toLongLong(&ok);
        // Negative keys are refused also because -1 is this method's answer for failure; callers
        // test id < 0.
        if (!ok || id < 0) {
            *status = usage(QStringLiteral("the key must be a whole number (the first field of velmoro list --ids)"),
                            command);
            return -1;
        }
        // Looked up here so that an unknown key is reported before the command starts. The engine
        // and the record set are temporaries that live to the end of this expression, long enough
        // for count().
        if (CatalogEngine::open(m_catalog)->byKey(id)->count() == 0) {
            error(QStringLiteral("no picture with the key %1 in %2").arg(id).arg(shown()));
            *status = ItemFailed;
            return -1;
        }
        return id;
    }
    if (args.isEmpty()) {
        *status = usage(QStringLiteral("%1 needs a title or --id KEY").arg(command), command);
        return -1;
    }
    const QString title = args.takeFirst();
    // Declared before found, and so destroyed after it: the record set must not outlive the engine
    // it reads from.
    auto db = CatalogEngine::open(m_catalog);
    const auto found = db->titled(title);
    const int count = found->count();
    if (count == 0) {
        error(QStringLiteral("no picture titled '%1' in %2").arg(title, shown()));
        *status = ItemFailed;
        return -1;
    }
    // Titles need not be unique, and delete or rename on a guess would hit the wrong picture, so
    // the user has to choose a key.
    if (count > 1) {
        error(QStringLiteral("%1 records are titled '%2'; name one with --id KEY (velmoro list --ids shows the keys)")
                  .arg(count)
                  .arg(title));
        *status = ItemFailed;
        return -1;
    }
    return found->record().id;
}

void CommandLine::print(const QString &line)
{
    // The line is an argument, not the format itself: a title such as "100%s" would otherwise be
    // read as a conversion. toLocal8Bit() gives the bytes of the user's locale.
    std::fprintf(m_out, "%s\n", line.toLocal8Bit().constData());
}

void CommandLine::error(const QString &line)
{
    std::fprintf(m_err, "velmoro: %s\n", line.toLocal8Bit().constData());
}

// With an empty name, the text for the whole program; with a known one, its forms and description;
// with an unknown one, an empty string, which is why run() checks the name first.
QString CommandLine::help(const QString &command)
{
    auto text = [](const Command &c) {
        QStringList lines;
        // Each form becomes a line of its own, such as "velmoro crc FILE". usage() relies on these
        // lines coming first and on the description being indented.
        for (const QString &form : c.forms)
            lines << QStringLiteral("velmoro %1 %2").arg(c.name, form);
        if (c.forms.isEmpty())
            lines << QStringLiteral("velmoro ") + c.name;
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + c.help;
    };
    if (!command.isEmpty()) {
        // Qualified because the parameter named command hides the method here.
        const Command *c = CommandLine::command(command);
        return c ? text(*c) : QString();
    }
    QString all = QStringLiteral(
        "usage: velmoro [--catalog PATH] COMMAND [ARGUMENTS]\n"
        "       velmoro --help | --version\n\n"
        "Works on a Velmoro View picture catalog: without --catalog, the one Config.ini\n"
        "names (images.mdb by default). Both lie beside the program when its folder\n"
        "holds the template shell and can be written (a build or portable copy), else\n"
        "in the user's data folder, ~/.local/share/velmoro-view. Exit status: 0\n"
        "success, 1 some item failed, 2 a usage error or an unusable catalog, 3 an\n"
        "export or a copy wrote a picture whose stored bytes are damaged.\n\n"
        "A catalog may also lie on a PostgreSQL server: PATH is then the database's\n"
        "libpq address, postgresql://[USER@]HOST[:PORT]/DATABASE[?PARAM=VALUE...]. Its\n"
        "password never goes into the address (one that holds one is refused): libpq\n"
        "reads it from ~/.pgpass or the file PGPASSFILE names; velmoro never asks.\n\n"
        "An option's value is the next argument or follows \"=\" (--catalog=PATH); a\n"
        "value that begins with \"-\" needs the \"=\". --catalog may also follow the\n"
        "command. \"--\" ends the options: what follows it are names and values, also\n"
        "those that begin with \"-\" (velmoro import -- -x.gif).\n\n"
        "The window keeps the thumbnails it draws in $XDG_CACHE_HOME/velmoro-view\n"
        "(~/.cache/velmoro-view), at most ThumbnailCacheMB megabytes (1536 by default,\n"
        "oldest first out); delete and compact take the thumbnails of the pictures gone\n"
        "out of it. CacheThumbnails=False in Config.ini turns the cache off: every run\n"
        "then deletes it, and nothing of the pictures is written outside the catalog.\n"
        "Deleting the folder loses nothing.\n\n"
        "Commands:\n");
    for (const Command &c : commands())
        all += QStringLiteral("\n") + text(c) + QStringLiteral("\n");
    all += QStringLiteral("\nvelmoro COMMAND --help describes one command.");
    return all;
}

// Reports the problem with a short synopsis on m_err and returns UsageError, so that a caller can
// write "return usage(...)". An empty command takes the synopsis from the overall help.
int CommandLine::usage(const QString &problem, const QString &command)
{
    error(problem);
    // The synopsis: the lines before the description (export has two forms).
    const QStringList lines = help(command.isEmpty() ? QString() : command).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // For export this prints the two lines that begin with "velmoro export" and stops at "
        // Writes the picture", the first indented line of its description.
        if (line.startsWith(QLatin1String("  ")) || line.isEmpty())
            break;
        std::fprintf(m_err, "%s\n", line.toLocal8Bit().constData());
    }
    if (!command.isEmpty())
        std::fprintf(m_err, "See: velmoro %s --help\n", command.toLocal8Bit().constData());
    return UsageError;
}

namespace {

// What a user does about a server that asks for a password: the command
// line never asks for one (a script has nobody to answer).
QString PasswordHint(const QString &shown)
{
    return QStringLiteral("the server of the catalog %1 asks for a password, and velmoro never asks for one: put it "
                          "in ~/.pgpass, or in the file the environment variable PGPASSFILE names")
        .arg(shown);
}

} // namespace

// Says in words why a catalog cannot be used; an empty string means it can. It prints nothing, so
// copyCatalog can ask about its source just as requireCatalog() asks about m_catalog.
QString CommandLine::catalogProblem(const QString &catalog)
{
    const QString shown = CatalogEngine::displayName(catalog);
    const CatalogCheck check = CatalogEngine::check(catalog);
    if (check)
        return QString();
    switch (check.problem) {
    case CatalogCheck::Problem::Missing:
        return QStringLiteral("the catalog %1 does not exist").arg(shown);
    case CatalogCheck::Problem::NeedsPassword:
        return PasswordHint(shown);
    case CatalogCheck::Problem::Refused:
        return check.reason;
    case CatalogCheck::Problem::Unreachable:
        return check.reason; // names the catalog: "The server catalog ... cannot be reached: ..."
    default:
        // The remaining problems share this wording, with the reason the check gave at the end.
        return QStringLiteral("%1 is not a picture catalog, or it cannot be opened: %2").arg(shown, check.reason);
    }
}

// Reports the problem itself, so a caller that gets false has only to choose the exit status.
bool CommandLine::requireCatalog()
{
    const QString problem = catalogProblem(m_catalog);
    if (!problem.isEmpty())
        error(problem);
    return problem.isEmpty();
}

// Answers help and version first, then finds the command, checks its options, settles the catalog
// and calls the handler. Everything up to the handler ends with UsageError when it fails, so a
// mistyped line does not reach the command's work.
int CommandLine::run(QStringList args)
{
    // The global options first: up to the command's name, which with all
    // after it is left to the command's own parser.
    const QList<QCommandLineOption> globalOptions{catalogOption(), helpOption(), versionOption()};
    QCommandLineParser global;
    global.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt then stops looking for options at the first name. "velmoro list --ids" leaves "list" and
    // "--ids" in positionalArguments(), where the second parser picks them up.
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    global.addOptions(globalOptions);
    const OptionCheck globalCheck = CheckOptions(args, globalOptions, true);
    // A request for help wins over a problem elsewhere on the line, here and in the parse below.
    if (!globalCheck.problem.isEmpty() && !globalCheck.help)
        return usage(globalCheck.problem);
    if (!global.parse(QStringList{QStringLiteral("velmoro")} + args) && !globalCheck.help)
        return usage(global.errorText());
    const QStringList rest = global.positionalArguments();
    // "velmoro --help [COMMAND]" and "velmoro help [COMMAND]".
    const bool helpCommand = rest.value(0) == QLatin1String("help");
    if (globalCheck.help || helpCommand) {
        // "velmoro help import" takes its topic from rest[1], "velmoro --help import" from
        // rest[0]. value() gives an empty string past the end, so "velmoro help" shows everything.
        // After a problem the positional arguments are not relied on, and the overall help is
        // shown.
        const QString topic = globalCheck.problem.isEmpty() ? rest.value(helpCommand ? 1 : 0) : QString();
        if (!topic.isEmpty() && !command(topic))
            return usage(QStringLiteral("unknown command '%1'").arg(topic));
        print(help(topic));
        return Success;
    }
    // Answered before the command is looked at, so --version needs neither a command nor a
    // catalog.
    if (global.isSet(versionOption())) {
        print(QStringLiteral("velmoro (Velmoro View) %1").arg(QLatin1String(AppVersion::Text)));
        return Success;
    }
    if (const QString repeated = RepeatedOption(global, globalOptions); !repeated.isEmpty())
        return usage(repeated);
    if (rest.isEmpty())
        return usage(QStringLiteral("no command given"));
    const Command *c = command(rest[0]);
    if (!c)
        return usage(QStringLiteral("unknown command '%1'").arg(rest[0]));

    // The command's own options, and --catalog again: a user adds it where
    // the line ends as often as before the command.
    const QList<QCommandLineOption> options = c->options + QList<QCommandLineOption>{catalogOption(), helpOption()};
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options);
    // The name in rest[0] is left out of the check. Options may stand after names here, as in
    // "velmoro import x.gif --delete-source", so the walk goes on to the end or to "--".
    const OptionCheck check = CheckOptions(rest.mid(1), options, false);
    // Comes before the problem, so "velmoro list --bogus --help" still prints the help for list.
    if (check.help) {
        print(help(c->name));
        return Success;
    }
    if (!check.problem.isEmpty())
        return usage(check.problem, c->name);
    if (!parser.parse(rest)) // rest[0], the command's name, stands where the parser expects the program's name
        return usage(parser.errorText(), c->name);
    // The two parsers each see one --catalog in "velmoro --catalog a list --catalog b", so neither
    // would notice the repetition; together the values are a and b, and the line is refused.
    const QStringList catalogs = global.values(catalogOption()) + parser.values(catalogOption());
    if (catalogs.size() > 1)
        return usage(QStringLiteral("--catalog is given more than once"), c->name);
    // Tests the command's own options only, because --catalog has just been counted over both
    // parsers.
    if (const QString repeated = RepeatedOption(parser, c->options); !repeated.isEmpty())
        return usage(repeated, c->name);
    if (!catalogs.isEmpty()) {
        // Has to be settled before requireCatalog() and the handler, which both read m_catalog.
        m_catalog = catalogs.first();
        // Refused before anything connects: a password on the command line
        // is seen by every user of the machine (the process list).
        if (const CatalogCheck accepted = CatalogEngine::acceptName(m_catalog); !accepted) {
            error(accepted.reason);
            return UsageError;
        }
    }

    // Off: nothing of the pictures stays in the cache folder.
    if (!m_cacheThumbnails)
        KeptThumbnails::removeCache();
    // Comes after all checks of the options, so a mistake in those is reported even when the
    // catalog is missing as well.
    if (c->needsCatalog && !requireCatalog())
        return UsageError;
    try {
        // The parser holds the options and outlives the call. Handlers check the number of their
        // arguments themselves, as it differs from one to the next and may depend on the options.
        return (this->*c->handler)(parser.positionalArguments(), parser);
    } catch (const AppError &e) {
        // A server may ask for a password although the check before the handler passed, or in a
        // command that has no such check. The user then gets the hint what to do, with the
        // original text in parentheses.
        error(e.number() == AppError::NeedsPassword ? PasswordHint(shown()) + QStringLiteral(" (") + e.description()
                      + QLatin1Char(')')
                                                    : e.description());
        return ItemFailed;
    }
}

int CommandLine::categories(QStringList args, const QCommandLineParser &)
{
    if (!args.isEmpty())
        return usage(QStringLiteral("categories takes no arguments"), QStringLiteral("categories"));
    // Handlers open the catalog by its name, whether directly or through functions such as this
    // one; no connection is kept in CommandLine.
    const QStringList categories = CatalogCategories(m_catalog);
    // A catalog without categories prints nothing at all, not even this line, and still ends with
    // Success.
    if (!categories.isEmpty())
        print(QStringLiteral("All images"));
    for (const QString &category : categories)
        print(category);
    return Success;
}

int CommandLine::list(QStringList args, const QCommandLineParser &options)
{
    const bool ids = options.isSet(QStringLiteral("ids"));
    if (args.size() > 1)
        return usage(QStringLiteral("list takes at most one category"), QStringLiteral("list"));
    auto db = CatalogEngine::open(m_catalog);
    // Left without a value it stands for the whole catalog, which is what no argument and "All
    // images" both lead to. An empty argument is a value: it asks for the category with the empty
    // name.
    std::optional<QString> category;
    if (!args.isEmpty() && !IsAllImages(args[0]))
        category = args[0];
    const auto rs = db->listing(category);
    // Records are printed one at a time as the set moves on, so no list of all rows is built up
    // first.
    for (; !rs->atEnd(); rs->next()) {
        const CatalogRecord record = rs->record();
        const QString row = ItemRowTexts(record).join(QLatin1Char('\t'));
        // With --ids a row begins with the key and a tab, so a script can cut the first field and
        // pass it to --id.
        print(ids ? QString::number(record.id) + QLatin1Char('\t') + row : row);
    }
    return Success;
}

// Hands all files to one ImportBatch and prints a line per file from its callbacks. The exit
// status is gathered on the way: it starts as Success, and a skipped file or a source that was
// kept turns it into ItemFailed for good.
int CommandLine::importFiles(QStringList args, const QCommandLineParser &given)
{
    if (args.isEmpty())
        return usage(QStringLiteral("import needs at least one file"), QStringLiteral("import"));
    // Without --category this is an empty string, and it is passed on to the batch as such.
    const QString category = given.value(QStringLiteral("category"));
    ImportBatch::Options options;
    // The batch takes the category as a function, not as a text; here the answer is the same
    // whenever it asks.
    options.category = [category] { return category; };
    options.deleteSources = given.isSet(QStringLiteral("delete-source"));
    const bool progress = IsTerminal(m_err);
    int status = Success;
    ImportBatch::Callbacks callbacks;
    callbacks.starting = [&](int index, const QString &) {
        if (progress) {
            // "\r" goes back to the start of the line and "\033[K" erases what a longer name left
            // behind. The index counts from 0, so the first of three files shows as [1/3].
            std::fprintf(m_err, "\r[%d/%lld] %s\033[K", index + 1, qint64(args.size()),
                         QFileInfo(args[index]).fileName().toLocal8Bit().constData());
            // The text has no line end, so it is pushed out here to be seen before the file is
            // worked on.
            std::fflush(m_err);
        }
    };
    // The index belongs to paths, which is built from args one to one and in the same order. The
    // lines can therefore show each name as the user typed it, not the absolute path.
    callbacks.done = [&](int index, const ImportOutcome &outcome, const ImportOptions &) {
        const QString &named = args[index];
        switch (outcome.kind) {
        case ImportOutcome::Stored:
            // The picture is in the catalog, but --delete-source was not fulfilled, so the line
            // says why and the run no longer counts as a full success.
            if (outcome.sourceDeleteFailed) {
                // All three texts are put in by one arg() call. Chained calls would search the
                // first text again, and a file named "a%2.gif" would have its "%2" replaced.
                print(QStringLiteral("stored, source kept: %1\t%2\t%3").arg(outcome.sourceDeleteError, named, outcome.title));
                status = ItemFailed;
            } else {
                print(QStringLiteral("stored\t%1\t%2").arg(named, outcome.title));
            }
            break;
        // The last field is the title of the record that holds the same bytes, not the title this
        // file would have had. A duplicate by itself leaves the exit status alone.
        case ImportOutcome::Duplicate:
            if (outcome.sourceDeleteFailed) {
                print(QStringLiteral("duplicate, source kept: %1\t%2\t%3").arg(outcome.sourceDeleteError, named, outcome.duplicateOf));
                status = ItemFailed;
            } else {
                print(QStringLiteral("duplicate\t%1\t%2").arg(named, outcome.duplicateOf));
            }
            break;
        case ImportOutcome::Skipped:
            print(QStringLiteral("skipped\t%1\t%2").arg(named, outcome.reason));
            status = ItemFailed;
            break;
        }
        // Each file's line goes out before the next file is read: on a pipe
        // the output is otherwise held in blocks of several kilobytes, and a
        // script that loses this process would not learn of sources already
        // deleted. Cost: one write per file.
        std::fflush(m_out);
    };
    // The title is the file's name: a bare name ("photo.jpg") has no folder
    // part to find it after, so every path is made absolute first.
    QStringList paths;
    for (const QString &arg : args)
        paths << QFileInfo(arg).absoluteFilePath();
    // The callbacks refer to local variables such as status and args, which is fine because run()
    // returns its summary before they go out of scope.
    const ImportSummary summary = ImportBatch(m_catalog, options, callbacks).run(paths);
    // A catalog that refuses the pictures ends the batch at the file that
    // showed it; each file after it has its line as every file had when each
    // was tried in turn, with the catalog's reason.
    const qsizetype untried = summary.catalogProblem.isEmpty() ? paths.size() : paths.size() - summary.notImported.size() + 1;
    for (qsizetype i = untried; i < paths.size(); ++i) {
        print(QStringLiteral("skipped\t%1\t%2").arg(args[i], summary.catalogProblem));
        status = ItemFailed;
    }
    // Erases the last progress text, so that the account or the shell's prompt starts on an empty
    // line.
    if (progress)
        std::fprintf(m_err, "\r\033[K");
    // The account the window shows, for a run that did not do all it was
    // asked: stdout holds only the files' lines, which scripts read.
    if (status != Success)
        std::fprintf(m_err, "%s\n", summary.text().toLocal8Bit().constData());
    return status;
}

// Writes one picture; --category or --all hands the whole call to exportMany(). The target is
// checked before the catalog is searched, and the record is fixed as a key before anything is
// written.
int CommandLine::exportPicture(QStringList args, const QCommandLineParser &options)
{
    if (options.isSet(QStringLiteral("category")) || options.isSet(QStringLiteral("all")))
        return exportMany(args, options);
    // --id takes the place of the title, so only the path is left as an argument then.
    if (args.size() != (options.isSet(QStringLiteral("id")) ? 1 : 2))
        return usage(QStringLiteral("export needs a title and a path (or --id KEY and a path)"), QStringLiteral("export"));
    const QString path = args.last();
    const QString refusal = ProtectedTargetReason(path, protectedFiles());
    if (!refusal.isEmpty()) {
        error(refusal);
        return ItemFailed;
    }
    int status = Success;
    const qint64 id = recordNamed(args, options, QStringLiteral("export"), &status);
    if (id < 0)
        return status;
    const ExtractResult result = ExtractPictureById(m_catalog, id, path, path);
    // recordNamed() found the record a moment ago, but another program may have deleted it since,
    // so a missing record is still an ordinary answer here.
    if (result.status == ExtractResult::NotFound) {
        error(QStringLiteral("no picture with the key %1 in %2").arg(id).arg(shown()));
        return ItemFailed;
    }
    // The file has been written, so this is a warning with an exit status of its own, by which a
    // script can tell it from a picture that was not written.
    if (result.status == ExtractResult::Damaged) {
        error(QStringLiteral("warning: ") + result.message);
        return Damaged;
    }
    if (!result.ok()) {
        error(result.message);
        return ItemFailed;
    }
    return Success;
}

namespace {

// Set by Ctrl+C (or a termination request) during a bulk export: the export
// stops after the current picture and keeps the files finished so far.
volatile std::sig_atomic_t g_stopRequested = 0;

// Does no more than set the flag: a signal handler may run in the middle of any other code, where
// printing or allocating memory is not allowed. The progress handler of the export reads the flag
// later.
extern "C" void requestStop(int)
{
    g_stopRequested = 1;
}

// Installs requestStop for SIGINT and SIGTERM while it lives.
class StopOnSignal
{
public:
    StopOnSignal()
    {
        // Cleared before the handlers are installed; the other way round, a signal arriving in
        // between would be forgotten.
        g_stopRequested = 0;
        m_interrupt = std::signal(SIGINT, requestStop);
        m_terminate = std::signal(SIGTERM, requestStop);
    }
    ~StopOnSignal()
    {
        // std::signal() answers SIG_ERR when it failed, and that is no handler that could be put
        // back, so the default action is restored in its place.
        std::signal(SIGINT, m_interrupt == SIG_ERR ? SIG_DFL : m_interrupt);
        std::signal(SIGTERM, m_terminate == SIG_ERR ? SIG_DFL : m_terminate);
    }
    // A copy would put the old handlers back when it goes, while the other object still counts on
    // requestStop.
    StopOnSignal(const StopOnSignal &) = delete;
    StopOnSignal &operator=(const StopOnSignal &) = delete;

private:
    // The handlers found at construction, put back by the destructor.
    void (*m_interrupt)(int);
    void (*m_terminate)(int);
};

} // namespace

// Exports a category or the whole catalog through BulkExport and words its result. Damaged and
// failed pictures are named on m_err as they come up, the summary goes to m_out at the end, and
// the exit status tells a complete export, one with damaged pictures and an incomplete one apart.
int CommandLine::exportMany(QStringList args, const QCommandLineParser &options)
{
    const bool all = options.isSet(QStringLiteral("all"));
    // exportPicture() calls this when --category or --all is set, so what is left to refuse is
    // both at once, an --id beside them, and anything but one folder that is not empty.
    if (args.size() != 1 || args.last().isEmpty() || (all && options.isSet(QStringLiteral("category")))
        || options.isSet(QStringLiteral("id")))
        return usage(QStringLiteral("export needs --category NAME and a folder, or --all and a folder"), QStringLiteral("export"));
    const QString folder = args.last();
    const QString category = all ? QString() : options.value(QStringLiteral("category"));
    // The exporter works on this engine through a reference, so db is declared first and outlives
    // it.
    auto db = CatalogEngine::open(m_catalog);
    BulkExport exporter(*db, folder);

    // The progress line is for a person watching: on a terminal only,
    // rewritten in place at most ten times a second.
    const bool terminal = IsTerminal(m_err);
    bool lineShown = false;
    // Not valid until its first start(), which lets the first report through without waiting.
    QElapsedTimer sinceShown;
    // Run before other text goes to m_err, which would otherwise be appended to the progress line.
    // Does nothing when no such line is on the screen.
    auto clearLine = [&] {
        if (lineShown) {
            std::fprintf(m_err, "\r\033[K");
            lineShown = false;
        }
    };
    exporter.setProgressHandler([&](int done, int total) {
        // Reports at 0, 40 and 110 ms show the first and the third, since 110 - 0 reaches 100 and
        // 40 does not. The last report is let through at any time, so the line ends at the full
        // count.
        if (terminal && (!sinceShown.isValid() || sinceShown.elapsed() >= 100 || done == total)) {
            std::fprintf(m_err, "\rExported %d of %d\033[K", done, total);
            std::fflush(m_err);
            lineShown = true;
            sinceShown.start();
        }
        // False asks the exporter to stop. The flag is read at every report, also when no line is
        // drawn or m_err is no terminal.
        return g_stopRequested == 0;
    });
    exporter.setItemHandler([&](const BulkExportItem &item) {
        // Pictures written without trouble get no line; they appear as a number in the summary.
        if (item.status == BulkExportItem::Written)
            return;
        clearLine();
        if (item.status == BulkExportItem::Damaged)
            error(QStringLiteral("warning: record %1 \"%2\": written as \"%3\", but its stored bytes are damaged: %4")
                      .arg(item.id)
                      .arg(item.title, item.fileName, item.reason));
        else
            error(QStringLiteral("record %1 \"%2\": %3").arg(item.id).arg(item.title, item.reason));
    });

    // Created just before the export, so that Ctrl+C keeps its usual effect up to here. It lives
    // to the end of the method, so a signal during the summary does not cut it off.
    StopOnSignal stopOnSignal;
    // "--category" with the name of the "All images" entry means the whole catalog, as it does for
    // list.
    const bool everything = all || IsAllImages(category);
    const BulkExportResult result = everything ? exporter.exportAll() : exporter.exportCategory(category);
    clearLine();
    switch (result.status) {
    // For this and the next status the message says that nothing was written, and a summary would
    // add nothing, so both return at once.
    case BulkExportResult::NoSuchCategory:
        error(QStringLiteral("no picture in %1 bears the category '%2'; nothing was written").arg(shown(), category));
        return ItemFailed;
    case BulkExportResult::FolderUnusable:
        error(result.message + QStringLiteral("; nothing was written"));
        return ItemFailed;
    default:
        break;
    }
    // The folder is put in last: a "%1" in its name would be replaced by a later arg().
    QString summary = QStringLiteral("Exported %1 of %2 pictures to %3.").arg(result.written).arg(result.total).arg(QDir::toNativeSeparators(folder));
    if (result.failed > 0)
        summary += QStringLiteral(" %1 could not be exported (see above).").arg(result.failed);
    if (result.damaged > 0)
        summary += QStringLiteral(" %1 of them were damaged in the catalog and are written as they are (see above).")
                       .arg(result.damaged);
    // Put in front, so the counts after it are read as those of a partial export.
    if (result.status == BulkExportResult::Stopped)
        summary = QStringLiteral("Stopped. ") + summary;
    print(summary);
    if (result.leftoversRemoved == 1)
        print(QStringLiteral("Removed 1 temporary file that an unfinished export left in %1.").arg(QDir::toNativeSeparators(folder)));
    else if (result.leftoversRemoved > 1)
        print(QStringLiteral("Removed %1 temporary files that unfinished exports left in %2.")
                  .arg(result.leftoversRemoved)
                  .arg(QDir::toNativeSeparators(folder)));
    // Comes after the summary, which still gives the counts; the message says what is not certain
    // about the files.
    if (result.status == BulkExportResult::NotSafe)
        error(result.message);
    if (result.ok())
        return Success;
    // A picture not written weighs more than one written damaged.
    if (result.status == BulkExportResult::Done && result.failed == 0)
        return Damaged;
    return ItemFailed;
}

int CommandLine::deleteRecord(QStringList args, const QCommandLineParser &options)
{
    // The title is the one argument allowed, and --id replaces it: "velmoro delete --id 7 x.gif"
    // is refused, not taken as two ways to name the record.
    if (args.size() != (options.isSet(QStringLiteral("id")) ? 0 : 1))
        return usage(QStringLiteral("delete needs one title (or --id KEY)"), QStringLiteral("delete"));
    int status = Success;
    const qint64 id = recordNamed(args, options, QStringLiteral("delete"), &status);
    if (id < 0)
        return status;
    // The answer is acted on only after the thumbnail cache has been seen to, so a record that was
    // already gone loses its kept thumbnail too.
    const bool deleted = DeleteRecordById(m_catalog, id);
    // Out of the catalog, out of the thumbnail cache (as the window does).
    if (const auto kept = KeptThumbnails::open(m_cacheThumbnails, m_thumbnailCacheMB, m_catalog))
        kept->forget(id);
    if (!deleted) {
        error(QStringLiteral("no picture with the key %1 in %2").arg(id).arg(shown()));
        return ItemFailed;
    }
    return Success;
}

int CommandLine::renameRecord(QStringList args, const QCommandLineParser &options)
{
    // An empty new title is refused here, before the catalog is searched. With --id 7 the new
    // title is the only argument.
    if (args.size() != (options.isSet(QStringLiteral("id")) ? 1 : 2) || args.last().isEmpty())
        return usage(QStringLiteral("rename needs a title (or --id KEY) and a new title"), QStringLiteral("rename"));
    // Taken out first, so that recordNamed() finds nothing but the old title in args, or nothing
    // at all with --id.
    const QString newTitle = args.takeLast();
    int status = Success;
    const qint64 id = recordNamed(args, options, QStringLiteral("rename"), &status);
    if (id < 0)
        return status;
    // False means that no record has the key any more, which can happen when another program
    // deletes it after recordNamed() found it.
    if (!RenameRecordById(m_catalog, id, newTitle)) {
        error(QStringLiteral("no picture with the key %1 in %2").arg(id).arg(shown()));
        return ItemFailed;
    }
    return Success;
}

int CommandLine::thumbnail(QStringList args, const QCommandLineParser &)
{
    // The size comes as a pair: three arguments, a width without a height, are refused.
    if (args.size() != 2 && args.size() != 4)
        return usage(QStringLiteral("thumbnail needs a picture, an output path and perhaps a size"), QStringLiteral("thumbnail"));
    int width = 100;
    int height = 100;
    if (args.size() == 4) {
        bool okW = false;
        bool okH = false;
        width = args[2].toInt(&okW);
        height = args[3].toInt(&okH);
        // toInt() reports failure for text that is no whole number or does not fit an int. The
        // upper bound keeps a typing mistake from asking for a huge image.
        if (!okW || !okH || width < 1 || height < 1 || width > 10000 || height > 10000)
            return usage(QStringLiteral("the size must be two whole numbers from 1 to 10000"), QStringLiteral("thumbnail"));
    }
    // Tested before the picture is read, so that a refused target costs no decoding.
    const QString refusal = ProtectedTargetReason(args[1], protectedFiles());
    if (!refusal.isEmpty()) {
        error(refusal);
        return ItemFailed;
    }
    uint32_t token = StartGdiPlus();
    QImage image;
    // Every start needs its stop, also when loading throws. The exception then goes on to run(),
    // which prints an AppError.
    try {
        image = LoadThumbnail(args[0], width, height, 0xFFFFFF, true);
    } catch (...) {
        StopGdiPlus(token);
        throw;
    }
    StopGdiPlus(token);
    // Encoded in memory first, so that a failure to write is the file's,
    // with the system's reason (the PNG encoder only knows "Write Error").
    QByteArray png;
    // The buffer writes into png and keeps a pointer to it, so png is declared first.
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        error(QStringLiteral("cannot encode the thumbnail of %1 as PNG").arg(args[0]));
        return ItemFailed;
    }
    // Written whole or not at all. A short write is tried again from where
    // it stopped: only a write that stores nothing tells the system's reason
    // (a full disk). That reason is read at once: commit() closes the file
    // first, and closing clears it (it would read "Unknown error").
    QSaveFile out(args[1]);
    QString reason;
    if (!out.open(QIODevice::WriteOnly)) {
        reason = out.errorString();
    } else {
        // If a write takes 600 of 1000 bytes, done becomes 600 and the next write offers the
        // remaining 400 from there. The loop ends when all bytes are taken or a reason is known.
        for (qint64 done = 0; done < png.size() && reason.isEmpty();) {
            const qint64 n = out.write(png.constData() + done, png.size() - done);
            // Zero counts as failure like a negative answer; going on after it could repeat the
            // loop forever.
            if (n <= 0)
                reason = out.errorString();
            else
                done += n;
        }
        // Pushes out what is still buffered, so that an error in those last bytes shows here,
        // while its reason can still be read.
        if (reason.isEmpty() && !out.flush())
            reason = out.errorString();
        // Puts the finished file in the target's place. Skipped after an earlier error, so a file
        // that was there before stays as it was.
        if (reason.isEmpty() && !out.commit())
            reason = out.errorString();
    }
    if (!reason.isEmpty()) {
        out.cancelWriting(); // the unfinished file beside the target goes with out
        error(QStringLiteral("cannot write %1: %2").arg(args[1], reason));
        return ItemFailed;
    }
    return Success;
}

int CommandLine::crc(QStringList args, const QCommandLineParser &)
{
    if (args.size() != 1)
        return usage(QStringLiteral("crc needs one file"), QStringLiteral("crc"));
    clsCRC checksum;
    const std::optional<int32_t> value = checksum.CalculateFile(args[0]);
    // No value stands for an empty file, which is reported in words and not as a checksum of zero.
    if (!value) {
        error(QStringLiteral("%1 is empty: it has no checksum").arg(args[0]));
        return ItemFailed;
    }
    print(ChecksumText(*value));
    return Success;
}

int CommandLine::compact(QStringList args, const QCommandLineParser &)
{
    if (!args.isEmpty())
        return usage(QStringLiteral("compact takes no arguments"), QStringLiteral("compact"));
    // Handles the catalog by name, with no connection of this command open beside it.
    const CatalogEngine::Compaction done = CatalogEngine::compact(m_catalog, {});
    // Comes after the compaction, so that a run that fails leaves the kept thumbnails alone. kept
    // is empty when there is no cache to work on.
    if (const auto kept = KeptThumbnails::open(m_cacheThumbnails, m_thumbnailCacheMB, m_catalog))
        kept->prune();
    // fputs() adds no line end, unlike print(); the report receives "\n" as its own line
    // separator.
    std::fputs(CompactionReportText(shown(), FileLengthText(done.before), FileLengthText(done.after), QStringLiteral("\n"))
                   .toLocal8Bit()
                   .constData(),
               m_out);
    // The catalog is compacted and in place by now, so this is a note on m_err and the exit status
    // stays Success.
    if (!done.folderFlushed)
        error(QStringLiteral("note: the catalog's folder could not be flushed to disk; the compacted catalog is in "
                             "place, but a power cut in the next moments may bring back the old one (whole)."));
    return Success;
}

int CommandLine::check(QStringList args, const QCommandLineParser &)
{
    if (!args.isEmpty())
        return usage(QStringLiteral("check takes no arguments"), QStringLiteral("check"));
    const IntegrityReport report = CheckIntegrity(m_catalog);
    // The first field tells scripts what kind of finding the line holds. One from the engine
    // concerns no single record and so has no title.
    for (const IntegrityReport::Finding &finding : report.findings)
        print(finding.kind == IntegrityReport::Finding::Engine
                  ? QStringLiteral("engine\t") + finding.what
                  : QStringLiteral("damaged\t%1\t%2").arg(finding.title, finding.what));
    const int records = report.records;
    const int damaged = int(report.findings.size());
    // Goes to m_err, which leaves only findings on m_out: no output there means no problem. The
    // second number counts the engine's findings along with the damaged records.
    std::fprintf(m_err, "%d records checked, %d problems found\n", records, damaged);
    return damaged == 0 ? Success : ItemFailed;
}

int CommandLine::create(QStringList args, const QCommandLineParser &)
{
    if (args.size() != 1 || args[0].isEmpty())
        return usage(QStringLiteral("create needs the name of the catalog to make"), QStringLiteral("create"));
    const QString catalog = args[0];
    // run() tests only a name given by --catalog; this one is an argument, so it gets the same
    // test here before anything connects.
    if (const CatalogCheck accepted = CatalogEngine::acceptName(catalog); !accepted) {
        error(accepted.reason);
        return UsageError;
    }
    // Has no result to test: an AppError thrown from it ends in run(), which prints it and returns
    // ItemFailed.
    CatalogEngine::create(catalog, m_template, false);
    return Success;
}

// Copies between two catalogs named by its arguments; m_catalog plays no part. Both names are
// tested before either catalog is opened, so a bad second name is found before the first one is
// connected to.
int CommandLine::copyCatalog(QStringList args, const QCommandLineParser &)
{
    if (args.size() != 2 || args[0].isEmpty() || args[1].isEmpty())
        return usage(QStringLiteral("copy-catalog needs the catalog to copy and the catalog to copy it to"),
                     QStringLiteral("copy-catalog"));
    const QString &from = args[0];
    const QString &to = args[1];
    for (const QString &name : {from, to}) {
        if (const CatalogCheck accepted = CatalogEngine::acceptName(name); !accepted) {
            error(accepted.reason);
            return UsageError;
        }
    }
    // Only the source has to be usable already. The target may be missing, as the copy can make
    // it, so the same test on it would refuse a valid call.
    if (const QString problem = catalogProblem(from); !problem.isEmpty()) {
        error(problem);
        return UsageError;
    }
    CatalogCopy copy(from, to, m_template);
    // Progress for a person watching: on a terminal only, rewritten in
    // place at most ten times a second.
    const bool terminal = IsTerminal(m_err);
    bool lineShown = false;
    QElapsedTimer sinceShown;
    copy.setProgressHandler([&](qint64 done, qint64 total) {
        // Same pacing as in exportMany(): the first and the last report are shown, those between
        // at least 100 ms apart.
        if (terminal && (!sinceShown.isValid() || sinceShown.elapsed() >= 100 || done == total)) {
            std::fprintf(m_err, "\rCopied %lld of %lld records\033[K", done, total);
            std::fflush(m_err);
            lineShown = true;
            sinceShown.start();
        }
    });
    // Declared outside the try block because it is read after it.
    CatalogCopyResult result;
    try {
        result = copy.run();
    } catch (...) {
        // Clears the progress line before the exception reaches run(), whose message would
        // otherwise continue that line.
        if (lineShown)
            std::fprintf(m_err, "\r\033[K");
        throw;
    }
    if (lineShown)
        std::fprintf(m_err, "\r\033[K");
    const QString fromName = CatalogEngine::displayName(from);
    const QString toName = CatalogEngine::displayName(to);
    QStringList named;
    for (const CatalogCopyResult::Damaged &damaged : result.damaged) {
        error(QStringLiteral("warning: record %1 \"%2\": copied as it is, but its bytes in %3 are damaged: %4")
                  .arg(damaged.id)
                  .arg(damaged.title, fromName, damaged.what));
        // Collected for the summary as well: m_out then names the damaged records even where m_err
        // is not kept.
        named << QStringLiteral("%1 \"%2\"").arg(damaged.id).arg(damaged.title);
    }
    print(QStringLiteral("Copied %1 records from %2 to %3; %4 were there already; %5.")
              .arg(result.copied)
              .arg(fromName, result.created ? QStringLiteral("the new catalog ") + toName : toName)
              .arg(result.alreadyThere)
              .arg(result.damaged.isEmpty()
                       ? QStringLiteral("none is damaged")
                       : QStringLiteral("%1 damaged in %2, copied as they are: %3")
                             .arg(result.damaged.size())
                             .arg(fromName, named.join(QStringLiteral(", ")))));
    // The copy is complete either way; Damaged tells a script that some of the copied bytes were
    // already wrong in the source.
    return result.damaged.isEmpty() ? Success : Damaged;
}
