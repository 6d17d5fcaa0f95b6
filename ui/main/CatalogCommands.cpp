#include "ui/main/CatalogCommands.h"

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/modFileFunc.h"
#include "catalog/CaselessText.h"
#include "catalog/CatalogEngine.h"
#include "catalog/DefaultCatalog.h"
#include "catalog/modDatabaseFunc.h"
#include "platform/Prompts.h"
#include "ui/main/CategoryList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/StatusPanels.h"

#include <QFileInfo>

namespace {

const QString kAppTitle = QStringLiteral("Velmoro View");
const QString kAllImages = QStringLiteral("All images");
const QString kCrLf = QStringLiteral("\r\n");

// The catalog file dialogs of the options dialog: explorer style, no
// read-only check box.
Prompts::FileDialogRequest catalogDialog()
{
    Prompts::FileDialogRequest request;
    request.title = QStringLiteral("Select new database");
    request.filter = QStringLiteral("Image Database|*.mdb");
    request.flags = Prompts::Explorer | Prompts::HideReadOnly;
    return request;
}

} // namespace

CatalogCommands::CatalogCommands(Parts parts, QObject *parent) : QObject(parent), m_(parts) {}

bool CatalogCommands::ensureCatalog()
{
    const QString path = m_.settings.Database;
    try {
        // First start: the default catalog is made from the template. False
        // says only that there was nothing to make (another catalog, or one
        // there already); the check below tells whether it can be used.
        (void)CreateDefaultCatalog(m_.paths, path);
    } catch (const AppError &error) {
        m_.prompts.MsgBox(QStringLiteral("The catalog %1 could not be created.").arg(path) + kCrLf + kCrLf
                              + error.description(),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return false;
    }
    const CatalogCheck check = CheckCatalogFile(path);
    if (check)
        return true;
    // The engine's or the schema check's own words follow: a catalog from
    // elsewhere is told apart from a file that is none by what it names.
    const QString reason = QFileInfo::exists(path)
        ? QStringLiteral("is not a picture catalog or cannot be opened.") + kCrLf + kCrLf + check.reason
        : QStringLiteral("does not exist.");
    m_.prompts.MsgBox(QStringLiteral("The catalog file %1 %2").arg(path, reason) + kCrLf + kCrLf
                          + QStringLiteral("Choose Options to create a new catalog or to select another one."),
                      Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
    return false;
}

void CatalogCommands::loadcat()
{
    m_.categories.clear();
    QStringList categories;
    try {
        categories = CatalogCategories(m_.settings.Database);
    } catch (const AppError &) {
        return; // an unusable catalog lists no category; start-up has said why
    }
    if (categories.isEmpty())
        return;
    m_.categories.addItem(kAllImages);
    m_.categories.addItems(categories);
}

QListWidgetItem *CatalogCommands::entryListing(qint64 id) const
{
    std::optional<QString> category;
    try {
        category = CatalogEngine::open(m_.settings.Database)->categoryOf(id);
    } catch (const AppError &) {
        return nullptr; // whoever used the catalog last has said why
    }
    if (!category)
        return nullptr;
    // The list shows each category once regardless of case, under one
    // spelling, after "All images".
    const QString key = CaselessText::key(*category);
    for (int row = 1; row < m_.categories.count(); ++row) {
        if (CaselessText::key(m_.categories.item(row)->text()) == key)
            return m_.categories.item(row);
    }
    return nullptr;
}

void CatalogCommands::useCatalog(const QString &path)
{
    m_.settings.Database = path;
    loadcat();
    m_.items.clear();
    emit catalogChanged(path);
}

bool CatalogCommands::CreateNewDatabase()
{
    const QString path = m_.prompts.ShowSave(catalogDialog());
    if (path.isEmpty())
        return false;
    if (QFileInfo::exists(path)) {
        // Replacing a file with an empty catalog destroys every picture it holds.
        const auto answer = m_.prompts.MsgBox(
            QStringLiteral("%1 already exists.").arg(path) + kCrLf + kCrLf
                + QStringLiteral("Replace it with a new, empty catalog? Every picture stored in it will be lost."),
            Prompts::Buttons::YesNo, Prompts::Icon::Exclamation, QStringLiteral("Create New Database"),
            Prompts::Answer::No);
        if (answer != Prompts::Answer::Yes)
            return false;
    }
    try {
        CopyCatalogTemplate(m_.paths.shellTemplate(), path);
    } catch (const AppError &error) {
        m_.prompts.MsgBox(error.description(), Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return false;
    }
    if (!IsCatalogFile(path))
        return false;
    useCatalog(path);
    return true;
}

bool CatalogCommands::SelectDatabase()
{
    const QStringList chosen = m_.prompts.ShowOpen(catalogDialog());
    if (chosen.isEmpty() || !IsCatalogFile(chosen.first()))
        return false;
    useCatalog(chosen.first());
    return true;
}

bool CatalogCommands::Compact()
{
    CompactionOutcome outcome;
    try {
        // No events run during compaction: each text is painted at once.
        outcome = CompactCatalog(m_.settings.Database, [this](const QString &text) { m_.status.setTextNow(1, text); });
    } catch (const AppError &error) {
        m_.prompts.MsgBox(QStringLiteral("The catalog %1 was not compacted.").arg(m_.settings.Database) + kCrLf + kCrLf
                              + error.description(),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral(" Compact Database"));
        return false;
    }
    // The compacted catalog is whole and in place; only its rename is not
    // yet on disk. The user may want to wait a moment before switching off
    // (at close this is the last thing the window says).
    if (!outcome.folderFlushed)
        m_.prompts.MsgBox(QStringLiteral("The catalog %1 was compacted, but its folder could not be flushed to disk.")
                                  .arg(m_.settings.Database)
                              + kCrLf + kCrLf
                              + QStringLiteral("A power cut in the next moments may bring back the catalog as it was "
                                               "before the compaction (whole, with every picture)."),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral(" Compact Database"));
    return true;
}

void CatalogCommands::CompactDatabaseReport()
{
    const QString before = FileLengthText(m_.settings.Database);
    if (!Compact())
        return;
    const QString after = FileLengthText(m_.settings.Database);
    m_.prompts.MsgBox(CompactionReportText(m_.settings.Database, before, after), Prompts::Buttons::OK,
                      Prompts::Icon::None, QStringLiteral(" Compact Database"));
}
