/*
 * Gives each test its own main window: folder and prompts come first, the settings are written
 * before the window is built, and the teardown closes the windows before the folder goes.
 */
#include "WindowFixture.h"

#include "ItemListDriver.h"
#include "app/AppPaths.h"
#include "ui/viewers/frmPreview.h"

#include <QAction>
#include <QTest>

void WindowFixture::startWindowFixture()
{
    m_dir = std::make_unique<ProgramFolder>();
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_processEnded = 0;
    m_onProcessEnd = {};
}

void WindowFixture::endWindowFixture()
{
    for (frmPreview *p : OpenPreviews())
        p->close();
    // The window goes while its folder still exists; the prompts stay until the next start
    // replaces them.
    m_window.reset();
    m_dir.reset();
}

bool WindowFixture::openWindow(const WindowSettings &settings, QSize size, bool show, bool waitExposed)
{
    m_dir->setSetting("AutoCompact", QStringLiteral("False"));
    for (const auto &[key, value] : settings)
        m_dir->setSetting(key, value);
    m_window = std::make_unique<frmMain>(AppPaths(m_dir->path()), *m_prompts);
    m_window->setProcessEnder([this] {
        ++m_processEnded;
        if (m_onProcessEnd)
            m_onProcessEnd();
    });
    // A default QSize() is -1 x -1, which is invalid, and leaves the window its own size.
    if (size.isValid())
        m_window->resize(size);
    if (!show)
        return true;
    m_window->show();
    return !waitExposed || QTest::qWaitForWindowExposed(m_window.get());
}

QAction *WindowFixture::action(const char *name) const
{
    return m_window->findChild<QAction *>(QLatin1String(name));
}
