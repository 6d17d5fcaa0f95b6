#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "cli/CommandLine.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The catalog the window would open: the one its Config.ini names, both
    // found by the window's rule (beside us, or in the user's data folder).
    const AppPaths paths = AppPaths::forExecutable();
    const AppSettings settings = AppSettings::load(paths);
    // Said on every run: a script's log shows why the default catalog is
    // used. The command line never writes Config.ini.
    if (!settings.configProblem.isEmpty())
        std::fprintf(stderr, "velmoro: %s\n", settings.configProblem.toLocal8Bit().constData());
    CommandLine cli(settings.Database, stdout, stderr, {paths.shellTemplate(), paths.configFile()}, paths.shellTemplate());
    cli.setThumbnailCache(settings.CacheThumbnails, settings.ThumbnailCacheMB);
    return cli.run(QCoreApplication::arguments().mid(1));
}
