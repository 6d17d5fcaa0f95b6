#include "ui/main/ImportCommand.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/FileDialogBuffer.h"
#include "app/modFileFunc.h"
#include "app/modINIFileFunc.h"
#include "catalog/DecodeAhead.h"
#include "catalog/ImportFile.h"
#include "catalog/modDatabaseFunc.h"
#include "catalog/ItemRowTexts.h"
#include "imaging/modGDIPlusResize.h"
#include "platform/Prompts.h"
#include "ui/main/CategoryList.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/StatusPanels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryFile>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Whether a file can be made beside the catalog, as the engine must make its
// journal there to store anything. Tried for real, with a file made and
// removed at once: the system's access check answers for the superuser's
// permitted rights, not for what this thread may do.
bool FolderTakesFiles(const QString &catalog)
{
    QTemporaryFile probe(QFileInfo(catalog).absolutePath() + QStringLiteral("/.velmoro-probe-XXXXXX"));
    return probe.open();
}

// Why the catalog can store no picture (it is missing, no catalog, or its
// folder takes no file); empty when it can. Asked after a file was skipped:
// the engine's words for a missing or unusable catalog blame each file.
QString CatalogProblem(const QString &catalog)
{
    const CatalogCheck check = CheckCatalogFile(catalog);
    if (!check)
        return check.reason;
    if (!FolderTakesFiles(catalog))
        return QStringLiteral("The folder '%1' of the catalog cannot be written.")
            .arg(QDir::toNativeSeparators(QFileInfo(catalog).absolutePath()));
    return QString();
}

} // namespace

ImportCommand::ImportCommand(Parts parts, QObject *parent) : QObject(parent), m_(parts) {}

void ImportCommand::mnuImport_Click()
{
    uint32_t token = StartGdiPlus();
    Prompts::FileDialogRequest request;
    request.title = QStringLiteral("Add Multiple files...");
    // Every kind import takes (see DecodeForImport). The dialog shows only
    // the files its filter lists, and of several names typed together it
    // passes on only those it shows: a kind missing here is one the user
    // neither sees nor can import with others.
    request.filter = QStringLiteral("All Image Files|*.jpg;*.jpeg;*.jpe;*.gif;*.bmp;*.ico;*.png;*.wmf;*.emf");
    request.flags = Prompts::Explorer | Prompts::AllowMultiSelect | Prompts::HideReadOnly;
    request.initialDir = ReadIniValue(m_.paths.configFile(), kSettingsSection, QStringLiteral("ImportDir"),
                                      QDir::toNativeSeparators(QDir::currentPath()));
    // Names past the dialog's buffer are left out; the user hears how many.
    const FileDialogFit chosen = FitFileDialogBuffer(m_.prompts.ShowOpen(request));
    ImportFiles(chosen.fitting);
    StopGdiPlus(token);
    // Only the folder the next dialog opens in: a settings file that cannot
    // be written costs the user that convenience, nothing of the import.
    (void)WriteIniValue(m_.paths.configFile(), kSettingsSection, QStringLiteral("ImportDir"),
                        QDir::toNativeSeparators(QDir::currentPath()));
    if (chosen.leftOut > 0)
        m_.prompts.MsgBox(QStringLiteral("%1 of the chosen files were not imported: their names did not fit into the "
                                         "file dialog's buffer. Import them in a second step.")
                              .arg(chosen.leftOut),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Velmoro View"));
}

QList<qint64> ImportCommand::ImportOpened(const QStringList &paths)
{
    QList<qint64> keys;
    m_openedKeys = &keys;
    ImportFiles(paths, true);
    m_openedKeys = nullptr;
    return keys;
}

void ImportCommand::ImportFiles(const QStringList &paths, bool keepSources)
{
    if (paths.isEmpty())
        return;
    m_importing = true;
    m_stop = false;
    const bool deleteSources = m_.settings.DelImport && !keepSources;
    int stored = 0;
    int duplicates = 0;
    int skipped = 0;
    int kept = 0;
    QProgressBar &progress = *m_.status.progressBar();
    // One file moves no progress bar.
    const bool many = paths.size() > 1;
    if (many)
        progress.setMaximum(int(paths.size()));
    // The next files are decoded ahead on worker threads while this one is
    // checksummed and stored; a change of view mid-way (another thumbnail
    // size) starts the decoding ahead afresh from the file in hand.
    using Decodes = DecodeAhead<QString, ImportDecode>;
    const int workers = Decodes::defaultWorkers();
    std::unique_ptr<Decodes> ahead;
    QSize aheadSize;         // the thumbnail size the decodes ahead are made for
    qsizetype nextAhead = 0; // the next file to ask the workers for
    bool catalogChecked = false;
    bool catalogRefused = false;
    for (int i = 1; i <= paths.size() && !m_stop && !catalogRefused; ++i) {
        if (many)
            progress.setValue(i);
        const QString &path = paths[i - 1];
        if (!ahead || aheadSize != thumbnailSize()) {
            ahead.reset(); // drops the decodes not started, waits for those under way
            aheadSize = thumbnailSize();
            ahead = std::make_unique<Decodes>(workers);
            nextAhead = i - 1;
        }
        ahead->keepAhead(
            2 * workers,
            [&](int) { return nextAhead < paths.size() ? std::optional<QString>(paths[nextAhead++]) : std::nullopt; },
            [&](const QString &file) { return ImportDecodeWork(file, aheadSize); });
        const ImportOutcome outcome = importOne(path, deleteSources, *ahead, aheadSize);
        ahead->skipFor(path); // refused before its decode was needed
        switch (outcome.kind) {
        case ImportOutcome::Stored:
            ++stored;
            if (m_openedKeys)
                *m_openedKeys << outcome.id;
            break;
        case ImportOutcome::Duplicate:
            ++duplicates;
            if (m_openedKeys)
                *m_openedKeys << outcome.duplicateId;
            break;
        case ImportOutcome::Skipped:
            ++skipped;
            // The engine's own words blamed the file ("attempt to write a
            // readonly database", "unable to open database file") and the
            // summary counts the file as unreadable: a catalog that is
            // missing, is no catalog or whose folder cannot be written stores
            // nothing, which is said once, and no further file is tried.
            if (!catalogChecked) {
                catalogChecked = true;
                const QString problem = CatalogProblem(m_.settings.Database);
                catalogRefused = !problem.isEmpty();
                if (catalogRefused) {
                    --skipped; // the catalog's fault, not the file's
                    m_.prompts.MsgBox(QStringLiteral("The pictures were not imported into %1.").arg(m_.settings.Database)
                                          + kCrLf + kCrLf + problem,
                                      Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Velmoro View"));
                }
            }
            break;
        }
        if (deleteSources && outcome.kind != ImportOutcome::Skipped && !outcome.sourceDeleted)
            ++kept;
    }
    if (many)
        progress.setValue(0);
    // The whole account of the import: beside the one message for a catalog
    // that cannot be written, it shows none of its own.
    QString summary = QStringLiteral("%1: %2 stored, %3 refused as duplicates, %4 skipped as unreadable")
                          .arg(m_stop || catalogRefused ? QStringLiteral("Import stopped") : QStringLiteral("Import done"))
                          .arg(stored)
                          .arg(duplicates)
                          .arg(skipped);
    if (deleteSources)
        summary += QStringLiteral(", %1 sources kept").arg(kept);
    m_.status.setText(1, summary);
    m_importing = false;
    m_stop = false;
    emit finished();
}

QSize ImportCommand::thumbnailSize() const
{
    return m_.items.viewMode() == ItemListView::Thumbnails ? m_.screen.pixels() : QSize();
}

ImportOutcome ImportCommand::importOne(const QString &path, bool deleteSource, DecodeAhead<QString, ImportDecode> &ahead,
                                       QSize aheadSize)
{
    const QList<QListWidgetItem *> selected = m_.categories.selectedItems();
    ImportOptions options;
    options.category = ImportCategory(selected.isEmpty() ? QString() : selected.first()->text());
    options.deleteSource = deleteSource;
    const bool thumbnails = m_.items.viewMode() == ItemListView::Thumbnails;
    options.thumbnailSize = thumbnailSize();
    if (aheadSize == options.thumbnailSize) {
        if (std::optional<ImportDecode> decode = ahead.takeFor(path))
            options.decoded = DecodedAhead(std::move(*decode));
    }
    ImportHooks hooks;
    hooks.status = [this](const QString &text) { m_.status.setText(1, text); };
    hooks.pumpEvents = [] { QCoreApplication::processEvents(); };

    const ImportOutcome outcome = ImportFile(m_.settings.Database, path, options, hooks);
    if (outcome.kind == ImportOutcome::Skipped)
        return outcome; // passed over without a message box: the summary counts it

    if (outcome.kind == ImportOutcome::Duplicate) {
        if (m_duplicateWarnings && !m_openedKeys) {
            const QString text = QStringLiteral("This image was already found in database.") + kCrLf + kCrLf
                + QStringLiteral("Source: ") + outcome.title + kCrLf + QStringLiteral("Found: ") + outcome.duplicateOf
                + kCrLf + kCrLf + QStringLiteral("Would you like to continue to receive duplicate warnings?");
            if (m_.prompts.MsgBox(text, Prompts::Buttons::YesNo, Prompts::Icon::Information,
                                  QStringLiteral("Duplicate"))
                == Prompts::Answer::No)
                m_duplicateWarnings = false;
        }
    } else {
        int icon = 0;
        if (thumbnails) {
            icon = m_.thumbnails.add(m_.screen.atScreenDensity(outcome.thumbnail));
            m_.items.setLargeIconList(&m_.thumbnails);
        }
        m_.items.addRow(ItemRowTexts(outcome), icon, outcome.id, RecordStamp{outcome.crc, outcome.size});
    }
    m_.status.setText(2, QString());
    m_.status.setText(3, QString::number(m_.items.rowCount()) + QStringLiteral(" images"));
    return outcome;
}
