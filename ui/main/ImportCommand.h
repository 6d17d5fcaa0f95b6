#pragma once

#include "ui/main/ScreenThumbnails.h"

#include <QObject>
#include <QSize>
#include <QStringList>

class AppPaths;
class CategoryList;
class ImageList;
class ItemListView;
class Prompts;
class StatusPanels;
struct AppSettings;
struct ImportOptions;
struct ImportOutcome;

// The Import command: the file dialog, then each chosen file into the chosen
// category with a row for each picture stored. The lists, the panels and the
// settings are the window's and must outlive this.
class ImportCommand : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        CategoryList &categories;   // List1: the chosen category receives the pictures
        ItemListView &items;        // ListView1: a row for each picture stored
        ImageList &thumbnails;      // ImageList1
        StatusPanels &status;
        const AppSettings &settings;
        const AppPaths &paths;
        Prompts &prompts;
        ScreenThumbnails screen;
    };
    explicit ImportCommand(Parts parts, QObject *parent = nullptr);

    // Asks for the files ("Add Multiple files...", starting in ImportDir),
    // imports those whose names fit the dialog's buffer, remembers the
    // folder in ImportDir and says how many names did not fit.
    void mnuImport_Click();

    // Imports the files as mnuImport_Click does after its dialog. Panel 1
    // then tells how many were stored, refused as duplicates, skipped as
    // unreadable and (with DelImport) kept on disk. With keepSources no file
    // is deleted, whatever DelImport says. Lets window events run during
    // each file; stop() there ends the batch once the file being stored is
    // committed or rolled back. Emits finished() at the end.
    void ImportFiles(const QStringList &paths, bool keepSources = false);

    // Imports files opened with the program as ImportFiles does with
    // keepSources, but a file already in the catalog is no duplicate to warn
    // of: it is what the user wants to see. Answers the keys of the opened
    // pictures, stored now or before, in the order of paths.
    QList<qint64> ImportOpened(const QStringList &paths);

    bool busy() const { return m_importing; }
    // Stops the batch under way before its next file.
    void stop() { m_stop = true; }

signals:
    // An import batch has ended (done or stopped).
    void finished();

private:
    // Shows a file the batch has done: a row (and thumbnail, when it was
    // imported with one) for a picture stored, the panels' counts.
    void shown(const ImportOutcome &outcome, const ImportOptions &used);
    // The thumbnail size of the present view in pixels; empty outside
    // Thumbnails view.
    QSize thumbnailSize() const;

    Parts m_;
    bool m_importing = false;        // a batch is under way (suspended in an event point)
    bool m_stop = false;             // stop the batch before its next file
    bool m_duplicateWarnings = true; // off for the rest of the run after the answer No
    QList<qint64> *m_openedKeys = nullptr; // while ImportOpened runs: the keys it answers
};
