#include "ui/main/CatalogCommands.h"

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/modFileFunc.h"
#include "catalog/CaselessText.h"
#include "catalog/CatalogEngine.h"
#include "catalog/DefaultCatalog.h"
#include "catalog/KeptThumbnails.h"
#include "catalog/modDatabaseFunc.h"
#include "platform/Prompts.h"
#include "ui/main/CategoryList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/PictureProblems.h"
#include "ui/main/StatusPanels.h"

#include <QFileInfo>
#include <QSignalBlocker>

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

// What is wrong with a catalog, in the words of its check's problem,
// followed by the engine's own reason.
QString ProblemText(const QString &catalog, const CatalogCheck &check)
{
    const QString shown = CatalogEngine::displayName(catalog);
    QString text;
    switch (check.problem) {
    case CatalogCheck::Problem::Missing:
        return QStringLiteral("The catalog %1 does not exist.").arg(shown);
    case CatalogCheck::Problem::NotACatalog:
    case CatalogCheck::Problem::JetCatalog:
        text = QStringLiteral("The catalog %1 is not a picture catalog or cannot be opened.").arg(shown);
        break;
    case CatalogCheck::Problem::Unreachable:
        // The backend's reason names the catalog and says it cannot be
        // reached, with libpq's words: a heading would say it twice.
        if (!check.reason.isEmpty())
            return check.reason;
        return QStringLiteral("The server of the catalog %1 cannot be reached.").arg(shown);
    case CatalogCheck::Problem::NeedsPassword:
        text = QStringLiteral("The catalog %1 is not used: its server asks for a password, and none was given.")
                   .arg(shown);
        break;
    case CatalogCheck::Problem::Refused:
    case CatalogCheck::Problem::None:
        text = QStringLiteral("The catalog %1 cannot be used.").arg(shown);
        break;
    }
    return check.reason.isEmpty() ? text : text + kCrLf + kCrLf + check.reason;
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
        m_.prompts.MsgBox(QStringLiteral("The catalog %1 could not be created.").arg(CatalogEngine::displayName(path))
                              + kCrLf + kCrLf + error.description(),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return false;
    }
    const CatalogCheck check = checkAskingPassword(path);
    if (check) {
        warnOfUse(path);
        emit catalogTakenIntoUse(path);
        return true;
    }
    m_.prompts.MsgBox(ProblemText(path, check) + kCrLf + kCrLf
                          + QStringLiteral("Choose Options to create a new catalog or to select another one."),
                      Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
    return false;
}

bool CatalogCommands::askPassword(const QString &catalog)
{
    return AskCatalogPassword(m_.prompts, catalog,
                              QStringLiteral("Password (kept until the program ends, never saved):"));
}

CatalogCheck CatalogCommands::checkAskingPassword(const QString &catalog)
{
    CatalogCheck check = CatalogEngine::check(catalog);
    // A wrong password is the server's refusal, not a second request: the
    // loop ends when the user cancels or the server stops asking.
    while (check.problem == CatalogCheck::Problem::NeedsPassword && askPassword(catalog))
        check = CatalogEngine::check(catalog);
    return check;
}

void CatalogCommands::warnOfUse(const QString &catalog)
{
    if (m_warned.contains(catalog))
        return;
    const QString warning = CatalogEngine::useWarning(catalog);
    if (warning.isEmpty())
        return;
    m_warned.insert(catalog);
    m_.prompts.MsgBox(warning, Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
}

void CatalogCommands::loadcat()
{
    QStringList categories;
    try {
        categories = CatalogCategories(m_.settings.Database);
    } catch (const AppError &) {
        categories.clear(); // an unusable catalog lists no category; start-up has said why
    }
    fillCategories(categories);
}

void CatalogCommands::fillCategories(const QStringList &categories)
{
    m_.categories.clear();
    m_loaded.clear();
    if (categories.isEmpty())
        return;
    m_.categories.addItem(kAllImages);
    m_.categories.addItems(categories);
    for (const QString &category : categories)
        m_loaded << CaselessText::key(category);
}

QString CatalogCommands::changedText()
{
    return QStringLiteral("The catalog was changed by another program.");
}

void CatalogCommands::refreshAfterChange()
{
    // Read before anything is cleared: a refill from a catalog that does not
    // answer would leave only the typed entries, as if the catalog had lost
    // its categories.
    QStringList categories;
    try {
        categories = CatalogCategories(m_.settings.Database);
    } catch (const AppError &) {
        m_.status.setText(1, changedText());
        return;
    }
    // What the user has in the list: the chosen entry, and the categories
    // typed in (New Category) that no record bears yet.
    const QList<QListWidgetItem *> chosen = m_.categories.selectedItems();
    const bool allChosen = !chosen.isEmpty() && m_.categories.row(chosen.first()) == 0
        && chosen.first()->text() == kAllImages;
    const QString chosenKey = chosen.isEmpty() ? QString() : CaselessText::key(chosen.first()->text());
    QStringList typed;
    for (int row = 0; row < m_.categories.count(); ++row) {
        const QString text = m_.categories.item(row)->text();
        if ((row == 0 && text == kAllImages) || m_loaded.contains(CaselessText::key(text)))
            continue;
        typed << text;
    }
    {
        // A refill is no choice of the user's: nothing is listed.
        const QSignalBlocker quiet(&m_.categories);
        fillCategories(categories);
        // Typed entries stay typed (m_loaded keeps only what the catalog
        // holds); one a record now bears is the catalog's own entry.
        for (const QString &text : typed) {
            if (!m_loaded.contains(CaselessText::key(text)))
                m_.categories.addItem(text);
        }
        for (int row = 0; !chosen.isEmpty() && row < m_.categories.count(); ++row) {
            QListWidgetItem *entry = m_.categories.item(row);
            const bool isAll = row == 0 && entry->text() == kAllImages;
            if (allChosen ? isAll : (!isAll && CaselessText::key(entry->text()) == chosenKey)) {
                m_.categories.setCurrentItem(entry);
                break;
            }
        }
    }
    m_.categories.viewport()->update();
    m_.status.setText(1, changedText());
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
    warnOfUse(path);
    emit catalogTakenIntoUse(path);
}

bool CatalogCommands::SelectServerCatalog(const QString &catalog)
{
    const CatalogCheck check = checkAskingPassword(catalog);
    if (!check) {
        m_.prompts.MsgBox(ProblemText(catalog, check), Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return false;
    }
    useCatalog(catalog);
    return true;
}

bool CatalogCommands::CreateServerCatalog(const QString &catalog)
{
    const CatalogCheck accepted = CatalogEngine::acceptName(catalog);
    if (!accepted) {
        m_.prompts.MsgBox(ProblemText(catalog, accepted), Prompts::Buttons::OK, Prompts::Icon::Exclamation,
                          kAppTitle);
        return false;
    }
    for (;;) {
        try {
            CatalogEngine::create(catalog, m_.paths.shellTemplate(), false);
            break;
        } catch (const AppError &error) {
            if (error.number() == AppError::NeedsPassword && askPassword(catalog))
                continue;
            m_.prompts.MsgBox(QStringLiteral("The catalog %1 was not created.").arg(CatalogEngine::displayName(catalog))
                                  + kCrLf + kCrLf + error.description(),
                              Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Create New Database"));
            return false;
        }
    }
    return SelectServerCatalog(catalog);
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
    return compactReporting(false).has_value();
}

std::optional<CatalogEngine::Compaction> CatalogCommands::compactReporting(bool atClose)
{
    const QString catalog = m_.settings.Database;
    const QString shown = CatalogEngine::displayName(catalog);
    // No events run during compaction: each text is painted at once.
    const StatusSink status = [this](const QString &text) { m_.status.setTextNow(1, text); };
    CatalogEngine::Compaction done;
    try {
        if (atClose)
            done = CatalogEngine::compactAtClose(catalog, status);
        else
            done = CatalogEngine::compact(catalog, status);
    } catch (const AppError &error) {
        m_.prompts.MsgBox(QStringLiteral("The catalog %1 was not compacted.").arg(shown) + kCrLf + kCrLf
                              + error.description(),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral(" Compact Database"));
        return std::nullopt;
    }
    // The thumbnails of records the catalog no longer holds (deleted by
    // another program) go out of the cache: a read of the catalog's keys.
    if (const auto kept = KeptThumbnails::open(m_.settings.CacheThumbnails, m_.settings.ThumbnailCacheMB, catalog))
        kept->prune();
    // The compacted catalog is whole and in place; only its rename is not
    // yet on disk. The user may want to wait a moment before switching off
    // (at close this is the last thing the window says).
    if (!done.folderFlushed)
        m_.prompts.MsgBox(QStringLiteral("The catalog %1 was compacted, but its folder could not be flushed to disk.")
                                  .arg(shown)
                              + kCrLf + kCrLf
                              + QStringLiteral("A power cut in the next moments may bring back the catalog as it was "
                                               "before the compaction (whole, with every picture)."),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral(" Compact Database"));
    return done;
}

void CatalogCommands::CompactAtClose()
{
    (void)compactReporting(true);
}

void CatalogCommands::CompactDatabaseReport()
{
    const std::optional<CatalogEngine::Compaction> done = compactReporting(false);
    if (!done)
        return;
    m_.prompts.MsgBox(CompactionReportText(CatalogEngine::displayName(m_.settings.Database),
                                           FileLengthText(done->before), FileLengthText(done->after)),
                      Prompts::Buttons::OK, Prompts::Icon::None, QStringLiteral(" Compact Database"));
}
