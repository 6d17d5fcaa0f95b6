#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "cli/CommandLine.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The catalog the window would open: the one Config.ini beside us names.
    const AppPaths paths = AppPaths::forExecutable();
    CommandLine cli(AppSettings::load(paths).Database, stdout, stderr, {paths.shellTemplate(), paths.configFile()});
    return cli.run(QCoreApplication::arguments().mid(1));
}
