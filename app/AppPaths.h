#pragma once

#include <QString>

// Where the program's own files lie: all of them beside the executable.
// The folder is given, not looked up, so tests can run a program "installed"
// in a temporary folder.
class AppPaths
{
public:
    explicit AppPaths(QString appFolder);

    // The folder of the running executable.
    static AppPaths forExecutable();

    const QString &appFolder() const { return m_appFolder; }
    QString configFile() const;      // <folder>/Config.ini
    QString defaultCatalog() const;  // <folder>/images.mdb
    QString shellTemplate() const;   // <folder>/shell, the empty catalog new catalogs are copied from

private:
    QString m_appFolder;
};
