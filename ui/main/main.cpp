#include "app/AppPaths.h"
#include "platform/QtPrompts.h"
#include "ui/main/frmMain.h"

#include <QApplication>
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
    // For the install test: start up, then close the window as a user
    // would, closing steps included.
    if (QCoreApplication::arguments().contains(QStringLiteral("--quit-after-start")))
        QTimer::singleShot(0, &window, &QWidget::close);
    return app.exec();
}
