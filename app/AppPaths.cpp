#include "app/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

AppPaths::AppPaths(QString appFolder) : m_appFolder(std::move(appFolder)) {}

AppPaths AppPaths::forExecutable()
{
    return AppPaths(QCoreApplication::applicationDirPath());
}

QString AppPaths::configFile() const
{
    return QDir::toNativeSeparators(m_appFolder + QStringLiteral("/Config.ini"));
}

QString AppPaths::defaultCatalog() const
{
    return QDir::toNativeSeparators(m_appFolder + QStringLiteral("/images.mdb"));
}

QString AppPaths::shellTemplate() const
{
    return QDir::toNativeSeparators(m_appFolder + QStringLiteral("/shell"));
}
