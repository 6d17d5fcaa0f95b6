#include "app/AppPaths.h"

#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef VELMORO_INSTALLED_DATA_RELATIVE
// Set by the build from the install layout (GNUInstallDirs): the data folder
// as seen from the bin folder.
#define VELMORO_INSTALLED_DATA_RELATIVE "../share/velmoro-view"
#endif

namespace {

const QString kTemplateName = QStringLiteral("shell");

QString InFolder(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

} // namespace

AppPaths::AppPaths(QString appFolder)
    : m_appFolder(appFolder), m_dataFolder(appFolder), m_shellTemplate(InFolder(appFolder, kTemplateName))
{
}

AppPaths::AppPaths(QString appFolder, QString dataFolder, QString shellTemplate)
    : m_appFolder(std::move(appFolder)), m_dataFolder(std::move(dataFolder)),
      m_shellTemplate(QDir::toNativeSeparators(shellTemplate))
{
}

AppPaths AppPaths::locate(const QString &programFolder)
{
    const QString beside = InFolder(programFolder, kTemplateName);
    const bool templateBeside = QFileInfo(beside).isFile();
    // The template beside the executables marks a build folder or a portable
    // copy; an install puts it under share/, so a writable bin folder (a
    // user's ~/.local/bin, /usr/bin run by the superuser) never receives
    // Config.ini and a catalog.
    if (templateBeside && isWritableFolder(programFolder))
        return AppPaths(programFolder);
    const QString shellTemplate =
        templateBeside ? beside : InFolder(installedDataFolder(programFolder), kTemplateName);
    return AppPaths(programFolder, QDir::toNativeSeparators(userDataFolder()), shellTemplate);
}

AppPaths AppPaths::forExecutable()
{
    return locate(QCoreApplication::applicationDirPath());
}

QString AppPaths::userDataFolder()
{
    // AppDataLocation would follow the application name each executable sets
    // ("Velmoro View" for the window, "velmoro" for the command line); both
    // must find the one folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velmoro-view");
}

QString AppPaths::installedDataFolder(const QString &programFolder)
{
    return QDir::cleanPath(programFolder + QLatin1Char('/') + QStringLiteral(VELMORO_INSTALLED_DATA_RELATIVE));
}

bool AppPaths::isWritableFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable())
        return false;
    // The superuser passes every access check; the mode still says whether
    // the folder is meant to be written.
    return ModeAllowsWriting(folder);
}

QString AppPaths::configFile() const
{
    return InFolder(m_dataFolder, QStringLiteral("Config.ini"));
}

QString AppPaths::defaultCatalog() const
{
    return InFolder(m_dataFolder, QStringLiteral("images.mdb"));
}

QString AppPaths::shellTemplate() const
{
    return m_shellTemplate;
}

bool AppPaths::makeDataFolder() const
{
    return QDir().mkpath(m_dataFolder);
}
