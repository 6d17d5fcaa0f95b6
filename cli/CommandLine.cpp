#include "cli/CommandLine.h"

#include "app/AppError.h"
#include "app/Version.h"
#include "app/modFileFunc.h"
#include "catalog/BulkExport.h"
#include "catalog/CatalogQuery.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportFile.h"
#include "catalog/IntegrityCheck.h"
#include "catalog/ItemEdits.h"
#include "catalog/ItemRowTexts.h"
#include "catalog/PictureExtraction.h"
#include "catalog/clsCRC.h"
#include "catalog/modDatabaseFunc.h"
#include "imaging/modGDIPlusResize.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>
#include <vector>


namespace {

const QStringList kCommands = {QStringLiteral("categories"), QStringLiteral("list"),   QStringLiteral("import"),
                               QStringLiteral("export"),     QStringLiteral("delete"), QStringLiteral("rename"),
                               QStringLiteral("thumbnail"),  QStringLiteral("crc"),    QStringLiteral("compact"),
                               QStringLiteral("check")};

} // namespace

CommandLine::CommandLine(QString defaultCatalog, FILE *out, FILE *err, QStringList programFiles)
    : m_catalog(defaultCatalog), m_defaultCatalog(std::move(defaultCatalog)), m_programFiles(std::move(programFiles)),
      m_out(out), m_err(err)
{
}

QStringList CommandLine::protectedFiles() const
{
    return QStringList{m_catalog, m_defaultCatalog} + m_programFiles;
}

qint64 CommandLine::recordNamed(QStringList &args, const QString &command, int *status)
{
    if (!args.isEmpty() && args[0] == QLatin1String("--id")) {
        args.removeFirst();
        bool ok = false;
        const qint64 id = args.isEmpty() ? -1 : args.takeFirst().toLongLong(&ok);
        if (!ok || id < 0) {
            *status = usage(QStringLiteral("the key must be a whole number (the first field of velmoro list --ids)"),
                            command);
            return -1;
        }
        if (CatalogEngine::open(m_catalog)->byKey(id)->count() == 0) {
            error(QStringLiteral("no picture with the key %1 in %2").arg(id).arg(m_catalog));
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
    auto db = CatalogEngine::open(m_catalog);
    const auto found = db->titled(title);
    const int count = found->count();
    if (count == 0) {
        error(QStringLiteral("no picture titled '%1' in %2").arg(title, m_catalog));
        *status = ItemFailed;
        return -1;
    }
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
    std::fprintf(m_out, "%s\n", line.toLocal8Bit().constData());
}

void CommandLine::error(const QString &line)
{
    std::fprintf(m_err, "velmoro: %s\n", line.toLocal8Bit().constData());
}

QString CommandLine::help(const QString &command)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("categories"), QStringLiteral("velmoro categories\n  The category list as the window shows it: \"All images\" first when the catalog\n  holds pictures, then the categories, one per line: each once regardless of\n  case, spelled as its first picture spells it, in the order of the locale.")},
        {QStringLiteral("list"), QStringLiteral("velmoro list [--ids] [CATEGORY]\n  One line per picture, in the catalog's order, of the category regardless of\n  case (all pictures without one, or for \"All images\"): title, size,\n  dimensions and type, separated by tabs, as the item list's columns show them.\n  --ids puts each record's key first: titles need not be unique, keys are.")},
        {QStringLiteral("import"), QStringLiteral("velmoro import [--category NAME] [--delete-source] FILE...\n  Imports each file as the window's Import does, into NAME (\"unsorted\" without\n  one). One line per file: stored, duplicate (with the stored title holding the\n  same bytes) or skipped (with the reason: not a regular file, unreadable, too\n  large, not a picture, damaged, changing, no title). --delete-source deletes\n  each file once its bytes are safe in the catalog; one it cannot delete, or\n  one written to after it was read, is reported as \"stored, source kept:\n  REASON\". Exit status 1 when a file was skipped or kept.")},
        {QStringLiteral("export"), QStringLiteral("velmoro export (TITLE | --id KEY) PATH\n"
                                                  "velmoro export (--category NAME | --all) FOLDER\n"
                                                  "  Writes the picture of the record titled TITLE, regardless of case (or with\n"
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
                                                  "  category; else exit status 3 when a picture written is damaged.")},
        {QStringLiteral("delete"), QStringLiteral("velmoro delete (TITLE | --id KEY)\n  Deletes the record titled TITLE (or with the key KEY) and its picture. A\n  title several records bear is refused.")},
        {QStringLiteral("rename"), QStringLiteral("velmoro rename (TITLE | --id KEY) NEWTITLE\n  Gives the record titled TITLE (or with the key KEY) the title NEWTITLE. A\n  title several records bear is refused.")},
        {QStringLiteral("thumbnail"), QStringLiteral("velmoro thumbnail FILE OUT [WIDTH HEIGHT]\n  Writes the thumbnail of the picture FILE as PNG to OUT, fitted and centred on\n  white in WIDTH x HEIGHT pixels (100 x 100 without them). Never writes over\n  the catalog, the template shell or the Config.ini in use.")},
        {QStringLiteral("crc"), QStringLiteral("velmoro crc FILE\n  The checksum text import stores for FILE (CRC-32, upper-case hexadecimal).")},
        {QStringLiteral("compact"), QStringLiteral("velmoro compact\n  Compacts the catalog (through temp_0000.mdb in the current folder, replacing\n  the catalog in one step) and prints its size before and after.")},
        {QStringLiteral("check"), QStringLiteral("velmoro check\n  Runs the engine's integrity check and checks every record's stored bytes\n  against its checksum and size; one line per damaged record. Exit status 1\n  when anything is damaged.")},
    };
    if (!command.isEmpty())
        return texts.value(command);
    QString all = QStringLiteral(
        "usage: velmoro [--catalog PATH] COMMAND [ARGUMENTS]\n"
        "       velmoro --help | --version\n\n"
        "Works on a Velmoro View picture catalog: without --catalog, the one Config.ini\n"
        "names (images.mdb by default). Both lie beside the program when its folder\n"
        "holds the template shell and can be written (a build or portable copy), else\n"
        "in the user's data folder, ~/.local/share/velmoro-view. Exit status: 0\n"
        "success, 1 some item failed, 2 a usage error or an unusable catalog, 3 an\n"
        "export wrote a picture whose stored bytes are damaged.\n\n"
        "Commands:\n");
    for (const QString &c : kCommands)
        all += QStringLiteral("\n") + texts.value(c) + QStringLiteral("\n");
    all += QStringLiteral("\nvelmoro COMMAND --help describes one command.");
    return all;
}

int CommandLine::usage(const QString &problem, const QString &command)
{
    error(problem);
    // The synopsis: the lines before the description (export has two forms).
    const QStringList lines = help(command.isEmpty() ? QString() : command).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("  ")) || line.isEmpty())
            break;
        std::fprintf(m_err, "%s\n", line.toLocal8Bit().constData());
    }
    if (!command.isEmpty())
        std::fprintf(m_err, "See: velmoro %s --help\n", command.toLocal8Bit().constData());
    return UsageError;
}

bool CommandLine::requireCatalog()
{
    if (!QFileInfo::exists(m_catalog)) {
        error(QStringLiteral("the catalog %1 does not exist").arg(m_catalog));
        return false;
    }
    const CatalogCheck check = CheckCatalogFile(m_catalog);
    if (!check) {
        error(QStringLiteral("%1 is not a picture catalog, or it cannot be opened: %2").arg(m_catalog, check.reason));
        return false;
    }
    return true;
}

int CommandLine::run(QStringList args)
{
    if (args.size() >= 2 && args[0] == QLatin1String("--catalog")) {
        m_catalog = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));
    if (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h") || args[0] == QLatin1String("help")) {
        print(help(QString()));
        return Success;
    }
    if (args[0] == QLatin1String("--version")) {
        print(QStringLiteral("velmoro (Velmoro View) %1").arg(QLatin1String(AppVersion::Text)));
        return Success;
    }
    const QString command = args.takeFirst();
    if (!kCommands.contains(command))
        return usage(QStringLiteral("unknown command '%1'").arg(command));
    if (args.contains(QLatin1String("--help"))) {
        print(help(command));
        return Success;
    }
    const bool needsCatalog = command != QLatin1String("thumbnail") && command != QLatin1String("crc");
    if (needsCatalog && !requireCatalog())
        return UsageError;
    try {
        if (command == QLatin1String("categories"))
            return categories(args);
        if (command == QLatin1String("list"))
            return list(args);
        if (command == QLatin1String("import"))
            return importFiles(args);
        if (command == QLatin1String("export"))
            return exportPicture(args);
        if (command == QLatin1String("delete"))
            return deleteRecord(args);
        if (command == QLatin1String("rename"))
            return renameRecord(args);
        if (command == QLatin1String("thumbnail"))
            return thumbnail(args);
        if (command == QLatin1String("crc"))
            return crc(args);
        if (command == QLatin1String("compact"))
            return compact(args);
        return check(args);
    } catch (const AppError &e) {
        error(e.description());
        return ItemFailed;
    }
}

int CommandLine::categories(const QStringList &args)
{
    if (!args.isEmpty())
        return usage(QStringLiteral("categories takes no arguments"), QStringLiteral("categories"));
    const QStringList categories = CatalogCategories(m_catalog);
    if (!categories.isEmpty())
        print(QStringLiteral("All images"));
    for (const QString &category : categories)
        print(category);
    return Success;
}

int CommandLine::list(QStringList args)
{
    const bool ids = args.removeAll(QStringLiteral("--ids")) > 0;
    if (args.size() > 1)
        return usage(QStringLiteral("list takes at most one category"), QStringLiteral("list"));
    auto db = CatalogEngine::open(m_catalog);
    std::optional<QString> category;
    if (!args.isEmpty() && !IsAllImages(args[0]))
        category = args[0];
    const auto rs = db->listing(category);
    for (; !rs->atEnd(); rs->next()) {
        const CatalogRecord record = rs->record();
        const QString row = ItemRowTexts(record).join(QLatin1Char('\t'));
        print(ids ? QString::number(record.id) + QLatin1Char('\t') + row : row);
    }
    return Success;
}

int CommandLine::importFiles(QStringList args)
{
    ImportOptions options;
    QString category;
    while (!args.isEmpty() && args[0].startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--category") && !args.isEmpty())
            category = args.takeFirst();
        else if (option == QLatin1String("--delete-source"))
            options.deleteSource = true;
        else if (option == QLatin1String("--"))
            break;
        else
            return usage(QStringLiteral("unknown option '%1'").arg(option), QStringLiteral("import"));
    }
    if (args.isEmpty())
        return usage(QStringLiteral("import needs at least one file"), QStringLiteral("import"));
    options.category = ImportCategory(category);
    const bool progress = IsTerminal(m_err);
    int status = Success;
    for (int i = 0; i < args.size(); ++i) {
        if (progress) {
            std::fprintf(m_err, "\r[%d/%lld] %s\033[K", i + 1, qint64(args.size()), QFileInfo(args[i]).fileName().toLocal8Bit().constData());
            std::fflush(m_err);
        }
        // The title is the file's name: a bare name ("photo.jpg") has no
        // folder part to find it after, so every path is made absolute first.
        const ImportOutcome outcome = ImportFile(m_catalog, QFileInfo(args[i]).absoluteFilePath(), options);
        switch (outcome.kind) {
        case ImportOutcome::Stored:
            if (outcome.sourceDeleteFailed) {
                print(QStringLiteral("stored, source kept: %1\t%2\t%3").arg(outcome.sourceDeleteError, args[i], outcome.title));
                status = ItemFailed;
            } else {
                print(QStringLiteral("stored\t%1\t%2").arg(args[i], outcome.title));
            }
            break;
        case ImportOutcome::Duplicate:
            if (outcome.sourceDeleteFailed) {
                print(QStringLiteral("duplicate, source kept: %1\t%2\t%3").arg(outcome.sourceDeleteError, args[i], outcome.duplicateOf));
                status = ItemFailed;
            } else {
                print(QStringLiteral("duplicate\t%1\t%2").arg(args[i], outcome.duplicateOf));
            }
            break;
        case ImportOutcome::Skipped:
            print(QStringLiteral("skipped\t%1\t%2").arg(args[i], outcome.reason));
            status = ItemFailed;
            break;
        }
        // Each file's line goes out before the next file is read: on a pipe
        // the output is otherwise held in blocks of several kilobytes, and a
        // script that loses this process would not learn of sources already
        // deleted. Cost: one write per file.
        std::fflush(m_out);
    }
    if (progress)
        std::fprintf(m_err, "\r\033[K");
    return status;
}

int CommandLine::exportPicture(QStringList args)
{
    if (args.value(0) == QLatin1String("--category") || args.value(0) == QLatin1String("--all"))
        return exportMany(args);
    if (args.size() != (args.value(0) == QLatin1String("--id") ? 3 : 2))
        return usage(QStringLiteral("export needs a title and a path (or --id KEY and a path)"), QStringLiteral("export"));
    const QString path = args.last();
    const QString refusal = ProtectedTargetReason(path, protectedFiles());
    if (!refusal.isEmpty()) {
        error(refusal);
        return ItemFailed;
    }
    int status = Success;
    const qint64 id = recordNamed(args, QStringLiteral("export"), &status);
    if (id < 0)
        return status;
    const ExtractResult result = ExtractPictureById(m_catalog, id, path, path);
    if (result.status == ExtractResult::NotFound) {
        error(QStringLiteral("no picture with the key %1 in %2").arg(id).arg(m_catalog));
        return ItemFailed;
    }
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
        g_stopRequested = 0;
        m_interrupt = std::signal(SIGINT, requestStop);
        m_terminate = std::signal(SIGTERM, requestStop);
    }
    ~StopOnSignal()
    {
        std::signal(SIGINT, m_interrupt == SIG_ERR ? SIG_DFL : m_interrupt);
        std::signal(SIGTERM, m_terminate == SIG_ERR ? SIG_DFL : m_terminate);
    }
    StopOnSignal(const StopOnSignal &) = delete;
    StopOnSignal &operator=(const StopOnSignal &) = delete;

private:
    void (*m_interrupt)(int);
    void (*m_terminate)(int);
};

} // namespace

int CommandLine::exportMany(QStringList args)
{
    const bool all = args.value(0) == QLatin1String("--all");
    if (args.size() != (all ? 2 : 3) || args.last().isEmpty())
        return usage(QStringLiteral("export needs --category NAME and a folder, or --all and a folder"), QStringLiteral("export"));
    const QString folder = args.last();
    const QString category = all ? QString() : args[1];
    auto db = CatalogEngine::open(m_catalog);
    BulkExport exporter(*db, folder);

    // The progress line is for a person watching: on a terminal only,
    // rewritten in place at most ten times a second.
    const bool terminal = IsTerminal(m_err);
    bool lineShown = false;
    QElapsedTimer sinceShown;
    auto clearLine = [&] {
        if (lineShown) {
            std::fprintf(m_err, "\r\033[K");
            lineShown = false;
        }
    };
    exporter.setProgressHandler([&](int done, int total) {
        if (terminal && (!sinceShown.isValid() || sinceShown.elapsed() >= 100 || done == total)) {
            std::fprintf(m_err, "\rExported %d of %d\033[K", done, total);
            std::fflush(m_err);
            lineShown = true;
            sinceShown.start();
        }
        return g_stopRequested == 0;
    });
    exporter.setItemHandler([&](const BulkExportItem &item) {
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

    StopOnSignal stopOnSignal;
    const bool everything = all || IsAllImages(category);
    const BulkExportResult result = everything ? exporter.exportAll() : exporter.exportCategory(category);
    clearLine();
    switch (result.status) {
    case BulkExportResult::NoSuchCategory:
        error(QStringLiteral("no picture in %1 bears the category '%2'; nothing was written").arg(m_catalog, category));
        return ItemFailed;
    case BulkExportResult::FolderUnusable:
        error(result.message + QStringLiteral("; nothing was written"));
        return ItemFailed;
    default:
        break;
    }
    QString summary = QStringLiteral("Exported %1 of %2 pictures to %3.").arg(result.written).arg(result.total).arg(QDir::toNativeSeparators(folder));
    if (result.failed > 0)
        summary += QStringLiteral(" %1 could not be exported (see above).").arg(result.failed);
    if (result.damaged > 0)
        summary += QStringLiteral(" %1 of them were damaged in the catalog and are written as they are (see above).")
                       .arg(result.damaged);
    if (result.status == BulkExportResult::Stopped)
        summary = QStringLiteral("Stopped. ") + summary;
    print(summary);
    if (result.leftoversRemoved == 1)
        print(QStringLiteral("Removed 1 temporary file that an unfinished export left in %1.").arg(QDir::toNativeSeparators(folder)));
    else if (result.leftoversRemoved > 1)
        print(QStringLiteral("Removed %1 temporary files that unfinished exports left in %2.")
                  .arg(result.leftoversRemoved)
                  .arg(QDir::toNativeSeparators(folder)));
    if (result.status == BulkExportResult::NotSafe)
        error(result.message);
    if (result.ok())
        return Success;
    // A picture not written weighs more than one written damaged.
    if (result.status == BulkExportResult::Done && result.failed == 0)
        return Damaged;
    return ItemFailed;
}

int CommandLine::deleteRecord(QStringList args)
{
    if (args.size() != (args.value(0) == QLatin1String("--id") ? 2 : 1))
        return usage(QStringLiteral("delete needs one title (or --id KEY)"), QStringLiteral("delete"));
    int status = Success;
    const qint64 id = recordNamed(args, QStringLiteral("delete"), &status);
    if (id < 0)
        return status;
    if (!DeleteRecordById(m_catalog, id)) {
        error(QStringLiteral("no picture with the key %1 in %2").arg(id).arg(m_catalog));
        return ItemFailed;
    }
    return Success;
}

int CommandLine::renameRecord(QStringList args)
{
    if (args.size() != (args.value(0) == QLatin1String("--id") ? 3 : 2) || args.last().isEmpty())
        return usage(QStringLiteral("rename needs a title (or --id KEY) and a new title"), QStringLiteral("rename"));
    const QString newTitle = args.takeLast();
    int status = Success;
    const qint64 id = recordNamed(args, QStringLiteral("rename"), &status);
    if (id < 0)
        return status;
    if (!RenameRecordById(m_catalog, id, newTitle)) {
        error(QStringLiteral("no picture with the key %1 in %2").arg(id).arg(m_catalog));
        return ItemFailed;
    }
    return Success;
}

int CommandLine::thumbnail(const QStringList &args)
{
    if (args.size() != 2 && args.size() != 4)
        return usage(QStringLiteral("thumbnail needs a picture, an output path and perhaps a size"), QStringLiteral("thumbnail"));
    int width = 100;
    int height = 100;
    if (args.size() == 4) {
        bool okW = false;
        bool okH = false;
        width = args[2].toInt(&okW);
        height = args[3].toInt(&okH);
        if (!okW || !okH || width < 1 || height < 1 || width > 10000 || height > 10000)
            return usage(QStringLiteral("the size must be two whole numbers from 1 to 10000"), QStringLiteral("thumbnail"));
    }
    const QString refusal = ProtectedTargetReason(args[1], protectedFiles());
    if (!refusal.isEmpty()) {
        error(refusal);
        return ItemFailed;
    }
    uint32_t token = StartGdiPlus();
    QImage image;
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
        for (qint64 done = 0; done < png.size() && reason.isEmpty();) {
            const qint64 n = out.write(png.constData() + done, png.size() - done);
            if (n <= 0)
                reason = out.errorString();
            else
                done += n;
        }
        if (reason.isEmpty() && !out.flush())
            reason = out.errorString();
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

int CommandLine::crc(const QStringList &args)
{
    if (args.size() != 1)
        return usage(QStringLiteral("crc needs one file"), QStringLiteral("crc"));
    clsCRC checksum;
    const std::optional<int32_t> value = checksum.CalculateFile(args[0]);
    if (!value) {
        error(QStringLiteral("%1 is empty: it has no checksum").arg(args[0]));
        return ItemFailed;
    }
    print(ChecksumText(*value));
    return Success;
}

int CommandLine::compact(const QStringList &args)
{
    if (!args.isEmpty())
        return usage(QStringLiteral("compact takes no arguments"), QStringLiteral("compact"));
    const QString before = FileLengthText(m_catalog);
    const CompactionOutcome outcome = CompactCatalog(m_catalog, {});
    std::fputs(CompactionReportText(m_catalog, before, FileLengthText(m_catalog), QStringLiteral("\n")).toLocal8Bit().constData(),
               m_out);
    if (!outcome.folderFlushed)
        error(QStringLiteral("note: the catalog's folder could not be flushed to disk; the compacted catalog is in "
                             "place, but a power cut in the next moments may bring back the old one (whole)."));
    return Success;
}

int CommandLine::check(const QStringList &args)
{
    if (!args.isEmpty())
        return usage(QStringLiteral("check takes no arguments"), QStringLiteral("check"));
    const IntegrityReport report = CheckIntegrity(m_catalog);
    for (const IntegrityReport::Finding &finding : report.findings)
        print(finding.kind == IntegrityReport::Finding::Engine
                  ? QStringLiteral("engine\t") + finding.what
                  : QStringLiteral("damaged\t%1\t%2").arg(finding.title, finding.what));
    const int records = report.records;
    const int damaged = int(report.findings.size());
    std::fprintf(m_err, "%d records checked, %d problems found\n", records, damaged);
    return damaged == 0 ? Success : ItemFailed;
}
