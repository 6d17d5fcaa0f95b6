#pragma once

#include "catalog/CatalogEngine.h"
#include "ui/main/JetCatalogOffer.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>


class AppPaths;
class CategoryList;
class ItemListView;
class Prompts;
class QListWidgetItem;
class StatusPanels;
struct AppSettings;

// The catalog in use: its first-start creation and check, the category
// list's contents, and the catalog commands of the options dialog (create,
// select, compact). The lists, the panels and the settings are the window's
// and must outlive this; AppSettings.Database changes when another catalog
// comes into use.
class CatalogCommands : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        CategoryList &categories;   // List1
        ItemListView &items;        // ListView1
        StatusPanels &status;
        AppSettings &settings;
        const AppPaths &paths;
        Prompts &prompts;
    };
    explicit CatalogCommands(Parts parts, QObject *parent = nullptr);

    // Start-up: makes the default catalog from the template when it is
    // missing, asks for the server's password when it wants one, and says so
    // in a message ("Choose Options ...") when the catalog in use is missing
    // or unusable (a server down, too old, a database not in UTF8, a name
    // carrying a password): the window starts all the same. A catalog of the
    // Windows program is offered for conversion (JetCatalogOffer); the new
    // catalog is then the one in use and Config.ini's Database names it at
    // once, so that the next start opens it. Shows the catalog's use warning
    // (a file on a network folder). Answers whether it is usable.
    bool ensureCatalog();

    // The catalog's check (CatalogEngine::check); when its server asks for a
    // password, asks the user for it (the box hides it), keeps it in this
    // process's memory only (CatalogEngine::rememberPassword) and checks
    // again. A password box the user cancels leaves the NeedsPassword check.
    CatalogCheck checkAskingPassword(const QString &catalog);

    // Refreshes the category list after another program changed the
    // catalog: the selected entry stays selected (when its category is still
    // there) and the categories typed in since the last refill (New
    // Category) stay at the end; nothing is listed. Panel 1 says the catalog
    // was changed. A catalog that cannot be read now (a server gone down)
    // leaves the list as it was, without a message: no command of the
    // user's met the failure.
    void refreshAfterChange();

    // Refills the category list from the catalog in use: "All images" and
    // then the categories in ascending order, nothing for an empty or
    // unusable catalog. Selects nothing and lists nothing.
    void loadcat();
    // The same with categories already read from the catalog.
    void fillCategories(const QStringList &categories);

    // The category list's entry that lists the record with key id (its
    // category, however the list spells it); null when no record has the key
    // or the catalog cannot be read.
    QListWidgetItem *entryListing(qint64 id) const;

    // Each asks for a file, checks it, and on success makes it the catalog
    // in use: AppSettings changes, the category list is refilled and the
    // item list emptied. A catalog of the Windows program chosen in Select
    // is offered for conversion, and the new catalog taken into use. They
    // answer whether the catalog changed.
    bool CreateNewDatabase();
    bool SelectDatabase();

    // The server dialog's commands, on a catalog named by a server URI:
    // select checks it (asking for a password when the server wants one)
    // and takes it into use; create makes the schema in its empty database
    // (refused, with the reason in a message, when it holds tables) and
    // takes it into use. A failure is told in a message naming the catalog.
    // They answer whether the catalog changed.
    bool SelectServerCatalog(const QString &catalog);
    bool CreateServerCatalog(const QString &catalog);

    // Compacts the catalog in use, with its progress in panel 1; a failure
    // is told in a message, and so is a compaction whose folder could not be
    // flushed (the compacted catalog is in place, but a power cut soon after
    // may bring back the old one). Answers whether it was compacted.
    bool Compact();
    // Compacts and reports the sizes before and after (or what failed).
    void CompactDatabaseReport();
    // The compaction of closing the window with AutoCompact: never stops
    // another program using a server catalog; a failure is told.
    void CompactAtClose();

    // The text panel 1 shows after another program changed the catalog.
    static QString changedText();

signals:
    // The catalog in use changed to path (create or select).
    void catalogChanged(const QString &path);
    // A catalog was taken into use (at start-up, create or select).
    void catalogTakenIntoUse(const QString &catalog);

private:
    void useCatalog(const QString &path);
    bool askPassword(const QString &catalog);
    // Compacts (at close: CatalogEngine::compactAtClose), telling a failure
    // and an unflushed folder; nothing when it was not compacted.
    std::optional<CatalogEngine::Compaction> compactReporting(bool atClose);
    void warnOfUse(const QString &catalog);
    // Writes Database to Config.ini (unless Config.ini was not read at the
    // start); a refused write is told.
    void storeDatabaseSetting(const QString &catalog);

    Parts m_;
    JetCatalogOffer m_jet;
    QStringList m_loaded;      // the caseless keys of the categories the last refill found
    QSet<QString> m_warned;    // the catalogs whose use warning was shown in this run
};
