#pragma once

#include <QString>
#include <QtGlobal>

class AppPaths;

// The thumbnails' sizes the options dialog offers, in pixels on the screen.
// A size read from Config.ini is held to them too: a larger one made
// thumbnails of gigabytes.
inline constexpr int kLeastThumbSize = 20;
inline constexpr int kMostThumbSize = 500;

// The thumbnail cache's default size limit in megabytes (about 11 KB per
// 100 x 100 thumbnail: room for 100,000 pictures and more).
inline constexpr qint64 kDefaultThumbnailCacheMB = 1536;

// The settings held in memory for the run, read once at start-up from the
// "Settings" section of Config.ini. Changed afterwards only by the options
// dialog (the catalog path also by the create and select catalog commands).
struct AppSettings
{
    QString Database;   // path of the catalog file in use
    int ThumbWidth = 100;
    int ThumbHeight = 100;
    bool DelImport = false;
    bool DelExport = false;
    bool MultiPreview = false;
    bool AutoCompact = true;
    // Read, never written (the options dialog has no say in them): whether
    // thumbnails are kept between listings in the user's cache folder
    // (CacheThumbnails, "False" turns it off), and how many megabytes of
    // them at most (ThumbnailCacheMB, a whole number of at least 1).
    bool CacheThumbnails = true;
    qint64 ThumbnailCacheMB = kDefaultThumbnailCacheMB;

    // Why Config.ini was not read, set by load() for a file that is there
    // but not read (see IniFileProblem): "The settings file PATH is a named
    // pipe, not a regular file. It was not read: the default settings
    // apply." Empty when it was read or is missing. Such a file is never
    // written either.
    QString configProblem;

    // Reads the keys in a fixed order. A missing key gives its default;
    // so does a number or Boolean that cannot be read (an empty Database key,
    // though, gives an empty path: the text is used as it stands). The
    // thumbnail sizes are held to kLeastThumbSize to kMostThumbSize.
    static AppSettings load(const AppPaths &paths);
};

// The item list's view mode stored under "ListView": 0 Thumbnails, 1 Icons,
// 2 List, 3 Details. Missing, unreadable or outside 0 to 3 gives 0.
int LoadListViewSetting(const AppPaths &paths);

// Setting conversions: decimal whole numbers with blanks around them allowed;
// Booleans from "True"/"False" in any case or from a number (0 is false).
// Each gives fallback when the text is neither.
int SettingToInt(const QString &text, int fallback);
// A thumbnail size: a decimal whole number (up to 64 bits) held to
// kLeastThumbSize to kMostThumbSize, or fallback when the text is none.
int SettingToThumbSize(const QString &text, int fallback);
bool SettingToBool(const QString &text, bool fallback);
QString BoolToSetting(bool value); // "True" or "False"

extern const QString kSettingsSection; // "Settings"
