#pragma once

#include "catalog/StoredPicture.h"
#include "ui/main/ScreenThumbnails.h"

#include <QObject>

#include <optional>

class AppPaths;
class CategoryList;
class CatalogEngine;
class ImageList;
class ItemListView;
class Prompts;
class QMenu;
class StatusPanels;
struct AppSettings;

// The item list's contents: listing the chosen category's pictures (or every
// picture) with their thumbnails, and sorting by a column. The lists, the
// panels and the settings are the window's and must outlive this.
class ItemListing : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        CategoryList &categories;   // List1
        ItemListView &items;        // ListView1
        ImageList &thumbnails;      // ImageList1
        StatusPanels &status;
        QMenu &tools;               // the Tools menu, shown once a listing finds pictures
        const AppSettings &settings;
        const AppPaths &paths;
        Prompts &prompts;
        ScreenThumbnails screen;
        bool &cancel;               // the window's bCancel: true stops a listing before its next row
    };
    explicit ItemListing(Parts parts, QObject *parent = nullptr);

    // Empties the item list and fills it again from the catalog: the chosen
    // category, or every picture when "All images" or nothing is chosen
    // (then "All images" becomes the chosen entry). Lets window events run
    // once per row; stops before a row when cancel is set, and as soon as a
    // newer listing has started from such an event. Reports an unusable
    // catalog in a message. Records another program deletes while it runs
    // are left out, and pictures whose bytes are damaged keep their rows;
    // either is told once, at the end, in panel 1 (ListingNoteText), never
    // in a message per row.
    void loadtitles();

    // What a listing met besides its rows.
    struct Notes
    {
        int vanished = 0; // records deleted by another program meanwhile, left out
        int damaged = 0;  // pictures read whose bytes are not those stored
    };
    // Panel 1's text after a listing: empty when it met nothing of the sort.
    static QString noteText(const Notes &notes);

    // Stops the listing under way, if any, where it waits for window events:
    // it adds no further row, as when a newer listing has started.
    void abandon() { ++m_generation; }

    // Listings under way (a newer one may run inside an older one's events).
    int depth() const { return m_depth; }
    // True while the listing itself chooses "All images" in the category
    // list: that is no choice of the user's.
    bool selectingInProgram() const { return m_selectingInProgram; }

    // A click on column's header (0 Title to 3 Type): ascending, or the
    // other way round when it is the column clicked last.
    void ColumnClick(int column);

signals:
    // A listing is about to let window events run before adding row (from 1).
    void rowEventPoint(int row);

private:
    // The thumbnail decoder at the screen's size in pixels.
    PictureDecoder thumbnailDecoder() const;
    // The row's thumbnail at the screen's density, after telling the user
    // of a problem other than an undecodable picture; an empty one then.
    QImage listingThumbnail(const StoredPicture &thumbnail, const QString &title, Notes &notes);
    void listRows(CatalogEngine &db, const std::optional<QString> &category, int generation, Notes &notes);

    Parts m_;
    int m_generation = 0;            // counts listings started; a newer one stops an older
    int m_depth = 0;
    bool m_selectingInProgram = false;
    int m_lastClickedColumn = 0;     // the column of the previous header click
    bool m_sortDescending = false;
};
