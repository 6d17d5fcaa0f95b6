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
    CommandLine cli(AppSettings::load(paths).Database, stdout, stderr, {paths.shellTemplate(), paths.configFile()});
    return cli.run(QCoreApplication::arguments().mid(1));
}
