/*
 * Turns the text of the ini file's settings section into typed values. load() fetches each key
 * through ReadIniValue, passes the text to the converter for its type and fills one AppSettings.
 * ReadIniValue reads the file anew on each call, so nothing is cached here and a change on disk
 * between two keys can be seen.
 */
#include "app/AppSettings.h"

#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"

#include <algorithm>

const QString kSettingsSection = QStringLiteral("Settings");

int SettingToInt(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

int SettingToThumbSize(const QString &text, int fallback)
{
    // 64 bits, so that "99999999999" is a size above the most rather than no
    // number; longer digit strings give fallback, a size in range too.
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    // The clamp runs in 64 bits before the cast to int, so 99999999999 gives 500 and -5 gives 20.
    return ok ? int(std::clamp<qlonglong>(value, kLeastThumbSize, kMostThumbSize)) : fallback;
}

bool SettingToBool(const QString &text, bool fallback)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = t.toDouble(&ok);
    // "-1" and "0.5" are true; "yes" or an empty text gives fallback.
    return ok ? number != 0.0 : fallback;
}

QString BoolToSetting(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

AppSettings AppSettings::load(const AppPaths &paths)
{
    const QString ini = paths.configFile();
    auto read = [&](const char *key, const QString &def) {
        return ReadIniValue(ini, kSettingsSection, QLatin1String(key), def);
    };
    AppSettings s;
    // Loading goes on after a problem: ReadIniValue then finds no lines and answers each key's
    // default.
    const QString problem = IniFileProblem(ini);
    if (!problem.isEmpty())
        s.configProblem =
            QStringLiteral("The settings file %1 %2. It was not read: the default settings apply.").arg(ini, problem);
    s.Database = read("Database", paths.defaultCatalog());
    s.ThumbWidth = SettingToThumbSize(read("ThumbWidth", QStringLiteral("100")), 100);
    s.ThumbHeight = SettingToThumbSize(read("ThumbHeight", QStringLiteral("100")), 100);
    s.DelImport = SettingToBool(read("DelImport", QStringLiteral("False")), false);
    s.DelExport = SettingToBool(read("DelExport", QStringLiteral("False")), false);
    s.MultiPreview = SettingToBool(read("MultiPreview", QStringLiteral("False")), false);
    s.AutoCompact = SettingToBool(read("AutoCompact", QStringLiteral("True")), true);
    s.CacheThumbnails = SettingToBool(read("CacheThumbnails", QStringLiteral("True")), true);
    // A limit that is no whole number of at least 1 MB gives the default.
    bool limitRead = false;
    // A missing key reads as empty text, which fails to convert and so selects the default.
    const qint64 limit = read("ThumbnailCacheMB", QString()).trimmed().toLongLong(&limitRead, 10);
    s.ThumbnailCacheMB = limitRead && limit >= 1 && limit <= (qint64(1) << 40) ? limit : kDefaultThumbnailCacheMB;
    return s;
}

int LoadListViewSetting(const AppPaths &paths)
{
    const int mode = SettingToInt(
        ReadIniValue(paths.configFile(), kSettingsSection, QStringLiteral("ListView"), QStringLiteral("0")), 0);
    // Not clamped as the sizes are: 7 gives 0, not 3.
    return (mode >= 0 && mode <= 3) ? mode : 0;
}
