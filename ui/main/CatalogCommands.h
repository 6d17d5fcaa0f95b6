#pragma once

#include <QObject>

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
    // missing, and says so in a message ("Choose Options ...") when the
    // catalog in use is missing or unusable. Answers whether it is usable.
    bool ensureCatalog();

    // Refills the category list from the catalog in use: "All images" and
    // then the categories in ascending order, nothing for an empty or
    // unusable catalog. Selects nothing and lists nothing.
    void loadcat();

    // The category list's entry that lists the record with key id (its
    // category, however the list spells it); null when no record has the key
    // or the catalog cannot be read.
    QListWidgetItem *entryListing(qint64 id) const;

    // Each asks for a file, checks it, and on success makes it the catalog
    // in use: AppSettings changes, the category list is refilled and the
    // item list emptied. They answer whether the catalog changed.
    bool CreateNewDatabase();
    bool SelectDatabase();

    // Compacts the catalog in use, with its progress in panel 1; a failure
    // is told in a message, and so is a compaction whose folder could not be
    // flushed (the compacted catalog is in place, but a power cut soon after
    // may bring back the old one). Answers whether it was compacted.
    bool Compact();
    // Compacts and reports the sizes before and after (or what failed).
    void CompactDatabaseReport();

signals:
    // The catalog in use changed to path (create or select).
    void catalogChanged(const QString &path);

private:
    void useCatalog(const QString &path);

    Parts m_;
};
