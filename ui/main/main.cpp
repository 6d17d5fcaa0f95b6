#include "app/AppPaths.h"
#include "platform/QtPrompts.h"
#include "ui/main/frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmoro View"));
    QtPrompts prompts;
    frmMain window(AppPaths::forExecutable(), prompts);
    prompts.setParent(&window);
    window.show();
    return app.exec();
}
