#include "app/AppPaths.h"
#include "platform/QtPrompts.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmoro View"));
    // The installed desktop entry and icon, so the desktop shows the window
    // under the program's own icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmoro.VelmoroView"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("velmoro-view")));
    // Config.ini and the default catalog: beside us in a build folder or a
    // portable copy, else in the user's data folder, made on the first start.
    const AppPaths paths = AppPaths::forExecutable();
    if (!paths.makeDataFolder())
        std::fprintf(stderr, "velmoro-view: cannot create the data folder %s\n",
                     paths.dataFolder().toLocal8Bit().constData());
    QtPrompts prompts;
    frmMain window(paths, prompts);
    prompts.setParent(&window);
    window.show();
    // Files given on the command line ("Open with" in a file manager) are
    // imported as the Import command imports them, into "unsorted" (no
    // category is chosen yet), and never deleted: the user opened them.
    QStringList opened;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1String("--")))
            opened << QFileInfo(arguments[i]).absoluteFilePath();
    }
    // For the install test: start up (the import of opened files included),
    // then close the window as a user would, closing steps included.
    const bool quitAfterStart = arguments.contains(QStringLiteral("--quit-after-start"));
    QTimer::singleShot(0, &window, [&window, opened, quitAfterStart] {
        if (!opened.isEmpty())
            window.OpenFiles(opened);
        if (quitAfterStart)
            window.close();
    });
    return app.exec();
}
