#pragma once

#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ui/main/frmMain.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class QAction;

// Keys of section "Settings" of Config.ini and their values.
using WindowSettings = QList<std::pair<const char *, QString>>;

// The main window of a window test, in a program folder of its own
// (ProgramFolder: the template, an empty catalog, a temporary folder of its
// own) with scripted prompts. A test class derives from it, calls
// startWindowFixture() from init() and endWindowFixture() from cleanup(),
// and opens the window with openWindow() once it has filled the catalog.
class WindowFixture
{
protected:
    // A fresh program folder and fresh prompts; the process-end count at 0.
    void startWindowFixture();
    // Closes the preview windows and the main window, then removes the folder.
    void endWindowFixture();

    // Writes "AutoCompact" = "False" and then settings (which may set it
    // again), and opens the main window on the program folder. The window's
    // "process end" counts in m_processEnded and runs m_onProcessEnd. With a
    // size the window takes it; with show it is shown, and with waitExposed
    // this waits until it is on the screen. False when it did not get there.
    [[nodiscard]] bool openWindow(const WindowSettings &settings, QSize size = QSize(), bool show = true,
                                  bool waitExposed = false);

    QAction *action(const char *name) const;
    QString catalog() const { return m_dir->catalog(); }

    std::unique_ptr<ProgramFolder> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<frmMain> m_window;
    int m_processEnded = 0;
    std::function<void()> m_onProcessEnd;
};
