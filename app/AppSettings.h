#pragma once

#include <QString>

class AppPaths;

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

    // Reads the keys in a fixed order. A missing key gives its default;
    // so does a number or Boolean that cannot be read (an empty Database key,
    // though, gives an empty path: the text is used as it stands).
    static AppSettings load(const AppPaths &paths);
};

// The item list's view mode stored under "ListView": 0 Thumbnails, 1 Icons,
// 2 List, 3 Details. Missing, unreadable or outside 0 to 3 gives 0.
int LoadListViewSetting(const AppPaths &paths);

// Setting conversions: decimal whole numbers with blanks around them allowed;
// Booleans from "True"/"False" in any case or from a number (0 is false).
// Each gives fallback when the text is neither.
int SettingToInt(const QString &text, int fallback);
bool SettingToBool(const QString &text, bool fallback);
QString BoolToSetting(bool value); // "True" or "False"

extern const QString kSettingsSection; // "Settings"
