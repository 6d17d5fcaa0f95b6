#pragma once

#include <QString>

// Where the program's own files lie. The program folder holds the
// executables; the data folder holds Config.ini and the default catalog
// images.mdb; the template "shell" lies beside the executables or in the
// installed data folder. A build folder or a portable copy keeps everything
// in the program folder; an installed program keeps its data in the user's
// data folder. The folders are given, not looked up, so tests can run a
// program "installed" in a temporary folder.
class AppPaths
{
public:
    // Everything in one folder: program, template and data.
    explicit AppPaths(QString appFolder);
    // The data and the template elsewhere than the program.
    AppPaths(QString appFolder, QString dataFolder, QString shellTemplate);

    // The rule both programs (velmoro-view and velmoro) follow, for the
    // executables in programFolder:
    // - the data stays in programFolder when that folder holds the template
    //   "shell" and can be written (a build folder, a portable copy);
    //   otherwise (an installed program, whose folder either cannot be
    //   written or, like ~/.local/bin or /usr/bin for the superuser, holds
    //   only executables) it is userDataFolder();
    // - the template is programFolder/shell when that file exists, else the
    //   one in installedDataFolder(programFolder), which is named even when
    //   it is missing so that errors say where it was looked for.
    // Looks at the file system only; creates nothing.
    static AppPaths locate(const QString &programFolder);
    // locate() for the folder of the running executable.
    static AppPaths forExecutable();

    // The user's data folder of the program: QStandardPaths'
    // application data folder for the program named velmoro-view
    // (~/.local/share/velmoro-view, or under $XDG_DATA_HOME), the same for
    // both executables whatever application name each sets.
    static QString userDataFolder();
    // share/velmoro-view beside the installed bin folder of programFolder.
    static QString installedDataFolder(const QString &programFolder);
    // True when files can be created in folder. A folder whose mode lets
    // nobody write it counts as read-only even for the superuser.
    static bool isWritableFolder(const QString &folder);

    const QString &appFolder() const { return m_appFolder; } // the program folder
    const QString &dataFolder() const { return m_dataFolder; }
    QString configFile() const;      // <data folder>/Config.ini
    QString defaultCatalog() const;  // <data folder>/images.mdb
    QString shellTemplate() const;   // the empty catalog new catalogs are copied from

    // Creates the data folder (and its parents) when it is missing. True when
    // it exists afterwards; false, with nothing reported, when it cannot be
    // made.
    [[nodiscard]] bool makeDataFolder() const;

private:
    QString m_appFolder;
    QString m_dataFolder;
    QString m_shellTemplate;
};
