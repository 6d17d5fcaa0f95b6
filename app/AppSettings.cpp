#include "app/AppSettings.h"

#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"

const QString kSettingsSection = QStringLiteral("Settings");

int SettingToInt(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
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
    s.Database = read("Database", paths.defaultCatalog());
    s.ThumbWidth = SettingToInt(read("ThumbWidth", QStringLiteral("100")), 100);
    s.ThumbHeight = SettingToInt(read("ThumbHeight", QStringLiteral("100")), 100);
    s.DelImport = SettingToBool(read("DelImport", QStringLiteral("False")), false);
    s.DelExport = SettingToBool(read("DelExport", QStringLiteral("False")), false);
    s.MultiPreview = SettingToBool(read("MultiPreview", QStringLiteral("False")), false);
    s.AutoCompact = SettingToBool(read("AutoCompact", QStringLiteral("True")), true);
    return s;
}

int LoadListViewSetting(const AppPaths &paths)
{
    const int mode = SettingToInt(
        ReadIniValue(paths.configFile(), kSettingsSection, QStringLiteral("ListView"), QStringLiteral("0")), 0);
    return (mode >= 0 && mode <= 3) ? mode : 0;
}
