/*
 * Opens the about box through the main window's Help menu and checks its texts, geometry, keys,
 * system information button and accessibility. openFromMenu() builds a program folder and a main
 * window and answers whatever about box became active; showAbout() adds the type check and keeps
 * the box in m_about, which turns null once the box is destroyed. Prompts and registry are made
 * afresh by init() and handed to the main window, so a test fills the registry before it opens the
 * box and reads the recorded prompts afterwards.
 */
#include "app/AppPaths.h"
#include "app/Version.h"
#include "DialogChecks.h"
#include "ItemListDriver.h"
#include "platform/MemoryRegistry.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/main/frmMain.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using Kind = ScriptedPrompts::Kind;

// The about box under the offscreen platform, with a registry held in memory
// and real programs in a temporary folder as the system information tool.
class tst_About : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void texts();
    void layout();
    void etchedSeparator();
    void keysClose_data();
    void keysClose();
    void okButtonCloses();
    void sysInfo_data();
    void sysInfo();
    void accessibleNames_data();
    void accessibleNames();
    void captionsWhole();

private:
    frmAbout *showAbout();
    // Help > About on a main window of its own: the about box it shows.
    QWidget *openFromMenu();
    // A shell script at path that writes its own path into the file marker.
    void writeTool(const QString &path, const QString &marker);

    // Holds the scripts and the marker file of sysInfo(); the program folder is a separate one,
    // m_folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<MemoryRegistry> m_registry;
    // Set by showAbout() alone; tests that call openFromMenu() directly keep a guarded pointer of
    // their own.
    QPointer<frmAbout> m_about;
    std::unique_ptr<ProgramFolder> m_folder;
    // Declared after the folder, prompts and registry it uses, so it is also destroyed before
    // them.
    std::unique_ptr<frmMain> m_main;
};

namespace {

// The value PATH under this key names the tool itself, while MSINFO under kLocation names only the
// folder that holds it.
const QString kMsInfo = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kLocation = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
constexpr quint32 kLocalMachine = 0x80000002u;

// Searches at any depth below window; null when no descendant has both this object name and the
// type T.
template <typename T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

} // namespace

void tst_About::init()
{
    // Replacing the old objects is possible here because cleanup() has already removed the main
    // window that was given references to them.
    m_dir.reset(new QTemporaryDir);
    m_prompts.reset(new ScriptedPrompts);
    m_registry.reset(new MemoryRegistry);
}

void tst_About::cleanup()
{
    // The box goes before the main window it was opened from. When a test has already closed it,
    // the pointer is null and the delete does nothing.
    delete m_about.data();
    m_main.reset();
    m_folder.reset();
}

// Answers null when any step fails instead of using QVERIFY, which would leave only this helper;
// each caller therefore verifies the pointer before using it.
frmAbout *tst_About::showAbout()
{
    // As the user opens it: Help > About in the main window's menu bar, the
    // window reading the test's registry.
    if (!openFromMenu())
        return nullptr;
    // openFromMenu() went by the object name; the cast also makes sure of the type, and gives null
    // for another class.
    m_about = qobject_cast<frmAbout *>(QApplication::activeWindow());
    if (!m_about)
        return nullptr;
    if (!QTest::qWaitForWindowActive(m_about))
        return nullptr;
    return m_about;
}

// The shell puts the path a script was started by into $0, so the marker's content tells which of
// several tools ran.
void tst_About::writeTool(const QString &path, const QString &marker)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho \"$0\" > '" + QFile::encodeName(marker) + "'\n");
    // Closing writes out the buffered text, so the script is complete before anything starts it.
    file.close();
    // A newly written file has no execute permission, and without it the script could not be
    // started as a program.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_About::texts()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    QCOMPARE(about->windowTitle(), QStringLiteral("About Velmoro View"));
    QCOMPARE(child<QLabel>(about, "lblTitle")->text(), QStringLiteral("Velmoro View"));
    // The version line carries the major and minor number of the build's version.
    QCOMPARE(child<QLabel>(about, "lblVersion")->text(),
             QStringLiteral("Version %1.%2").arg(AppVersion::Major).arg(AppVersion::Minor));
    // The legal notice is the one of the version information.
    QCOMPARE(child<QLabel>(about, "lblDescription")->text(), QString::fromUtf8(AppVersion::LegalNotice));
    // The comparison above would also hold if both texts were empty.
    QVERIFY(!child<QLabel>(about, "lblDescription")->text().isEmpty());
    QVERIFY(!child<QLabel>(about, "picIcon")->pixmap().isNull());
    QCOMPARE(child<QPushButton>(about, "cmdOK")->text(), QStringLiteral("OK"));
    QCOMPARE(child<QPushButton>(about, "cmdSysInfo")->text(), QStringLiteral("&System Info..."));
    QVERIFY(child<QPushButton>(about, "cmdOK")->isDefault());
    QCOMPARE(about->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
}

void tst_About::layout()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    // Centred on the screen by its outer frame, with a border of fixed size.
    const QRect screen = about->screen()->geometry();
    const QRect frame = about->frameGeometry();
    // The left margin may differ from the right by one pixel, for an odd remainder: on a screen
    // 1920 wide, a frame 387 wide at x = 766 ends at 1152, leaving 766 on the left and 1919 - 1152
    // = 767 on the right.
    QVERIFY(qAbs(frame.left() - screen.left() - (screen.right() - frame.right())) <= 1);
    QVERIFY(qAbs(frame.top() - screen.top() - (screen.bottom() - frame.bottom())) <= 1);
    // Equal minimum and maximum sizes leave the user nothing to resize.
    QCOMPARE(about->minimumSize(), about->maximumSize());
    QVERIFY(!about->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!about->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Comes after the checks that hold at any resolution, so those still run where the pixel sizes
    // do not apply.
    if (about->logicalDpiX() != 96 || about->logicalDpiY() != 96)
        QSKIP("The pixel sizes below are worked out for 96 dots per inch");
    // 5730 x 4110 twips at 15 twips a pixel.
    QCOMPARE(about->size(), QSize(382, 274));
    QCOMPARE(child<QWidget>(about, "cmdOK")->geometry(), QRect(288, 216, 84, 23));
    QCOMPARE(child<QWidget>(about, "cmdSysInfo")->geometry(), QRect(288, 248, 83, 23));
    QCOMPARE(child<QWidget>(about, "lblTitle")->geometry(), QRect(64, 136, 171, 16));
    QCOMPARE(child<QWidget>(about, "lblVersion")->geometry(), QRect(64, 160, 259, 15));
    QCOMPARE(child<QWidget>(about, "lblDescription")->geometry(), QRect(64, 184, 259, 22));
    // Only the position is compared. The negative x puts the picture's first 64 columns outside
    // the window's left edge.
    QCOMPARE(child<QWidget>(about, "picIcon")->pos(), QPoint(-64, 8));
}

// The etched separator: a grey line one pixel high with a white line two
// pixels high just below it, across the window above the buttons.
void tst_About::etchedSeparator()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    QWidget *grey = child<QWidget>(about, "Line1_1");
    QWidget *white = child<QWidget>(about, "Line1_0");
    QVERIFY(grey && white);
    QCOMPARE(grey->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    QCOMPARE(white->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(grey->height(), 1);
    QCOMPARE(white->height(), 2);
    // With the grey line one pixel high, this leaves neither a gap nor an overlap.
    QCOMPARE(white->y(), grey->y() + 1);
    QCOMPARE(white->x(), grey->x());
    QCOMPARE(white->width(), grey->width());
    // In whole numbers: for a window 382 wide, 382 * 9 / 10 is 343, so the line needs at least 344
    // pixels.
    QVERIFY(grey->width() > about->width() * 9 / 10);
    // bottom() is the last row inside the rectangle: a label at y = 184 and 22 high ends at 205,
    // so the line may start at 206.
    QVERIFY(grey->y() > child<QWidget>(about, "lblDescription")->geometry().bottom());
    QVERIFY(white->geometry().bottom() < child<QWidget>(about, "cmdOK")->y());
}

// Qt has separate codes for the main Enter key and the keypad's, hence a row for each.
void tst_About::keysClose_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void tst_About::keysClose()
{
    QFETCH(int, key);
    frmAbout *about = showAbout();
    QVERIFY(about);
    // The key is sent to the widget that has the focus, as a keyboard would, so the focus must be
    // on OK from the start.
    QWidget *focus = QApplication::focusWidget();
    QCOMPARE(focus, child<QWidget>(about, "cmdOK"));
    QTest::keyClick(focus, Qt::Key(key));
    // Passes only when the box is destroyed, not merely hidden; the wait lets the event loop carry
    // out a deletion that was put off.
    QTRY_VERIFY(m_about.isNull());
    QVERIFY(m_prompts->calls.isEmpty());
}

void tst_About::okButtonCloses()
{
    frmAbout *about = showAbout();
    QVERIFY(about);
    QTest::mouseClick(child<QWidget>(about, "cmdOK"), Qt::LeftButton);
    QTRY_VERIFY(m_about.isNull());
}

// The rows hold placeholders because QtTest calls this function before init() has made the
// temporary folder; sysInfo() puts in the real paths.
void tst_About::sysInfo_data()
{
    QTest::addColumn<QString>("first");   // the first key's "PATH": "<tool>" a tool here, "-" absent
    QTest::addColumn<QString>("second");  // the second key's "MSINFO": "<folder>" the folder with MSINFO32.EXE
    QTest::addColumn<QString>("started"); // the tool that ran, empty: the failure message

    QTest::newRow("first key names the tool") << "<tool>" << "-" << "<tool>";
    QTest::newRow("second key names a folder with the tool") << "-" << "<folder>" << "<folder>/MSINFO32.EXE";
    QTest::newRow("second key names a folder without it") << "-" << "<empty>" << "";
    QTest::newRow("neither key") << "-" << "-" << "";
    // The second key would lead to a working tool, yet the message is expected: a first key that
    // is present decides alone.
    QTest::newRow("first key names a missing file") << "<missing>" << "<folder>" << "";
}

// Both scripts write to the same marker, each its own path, so one file shows whether a tool ran
// and which.
void tst_About::sysInfo()
{
#ifdef Q_OS_WIN
    QSKIP("The tools here are shell scripts");
#else
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, started);
    const QString marker = m_dir->filePath(QStringLiteral("started.txt"));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("folder")) && QDir(m_dir->path()).mkpath(QStringLiteral("empty")));
    writeTool(m_dir->filePath(QStringLiteral("tool.sh")), marker);
    writeTool(m_dir->filePath(QStringLiteral("folder/MSINFO32.EXE")), marker);
    // Turns "<folder>/MSINFO32.EXE" into the real path of the script in that folder; text without
    // a placeholder comes back unchanged.
    auto expand = [&](QString text) {
        text.replace(QLatin1String("<tool>"), m_dir->filePath(QStringLiteral("tool.sh")));
        text.replace(QLatin1String("<missing>"), m_dir->filePath(QStringLiteral("missing.exe")));
        text.replace(QLatin1String("<folder>"), m_dir->filePath(QStringLiteral("folder")));
        text.replace(QLatin1String("<empty>"), m_dir->filePath(QStringLiteral("empty")));
        return text;
    };
    // "-" leaves the value out of the registry altogether, which is a different case from a value
    // naming a missing file.
    if (first != QLatin1String("-"))
        m_registry->setString(kLocalMachine, kMsInfo, QStringLiteral("PATH"), expand(first));
    if (second != QLatin1String("-"))
        m_registry->setString(kLocalMachine, kLocation, QStringLiteral("MSINFO"), expand(second));

    frmAbout *about = showAbout();
    QVERIFY(about);
    QTest::mouseClick(child<QWidget>(about, "cmdSysInfo"), Qt::LeftButton);
    if (started.isEmpty()) {
        const auto messages = m_prompts->callsOf(Kind::Message);
        // Leaves the test on any other count, so messages[0] below exists.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("System Information Is Unavailable At This Time"));
        QCOMPARE(messages[0].title, QStringLiteral("Velmoro View"));
        QCOMPARE(messages[0].buttons, Prompts::Buttons::OK);
        // A failure must leave the box open for the user.
        QVERIFY(!m_about.isNull() && about->isVisible());
        QVERIFY(!QFile::exists(marker));
    } else {
        // Empty while the marker is missing or still unwritten; trimmed() takes off the line end
        // that echo adds.
        auto ran = [&] {
            QFile file(marker);
            return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
        };
        // The shell creates the marker before echo fills it, so the wait is for content, not for
        // the file's existence.
        QTRY_VERIFY(!ran().isEmpty());
        QCOMPARE(ran(), expand(started));
        QVERIFY(m_prompts->calls.isEmpty());
    }
    // Holds after success and failure alike: every registry key that was opened has been closed
    // again.
    QCOMPARE(m_registry->openKeys(), 0);
#endif
}

// The settings are written before the window is built, and the registry is set before the menu is
// used. m_about stays untouched here.
QWidget *tst_About::openFromMenu()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->setSetting("AutoCompact", QStringLiteral("False"));
    m_main = std::make_unique<frmMain>(AppPaths(m_folder->path()), *m_prompts);
    // An end of the process asked for by the window then does nothing to the test program.
    m_main->setProcessEnder([] {});
    m_main->setRegistry(*m_registry);
    m_main->show();
    if (!QTest::qWaitForWindowActive(m_main.get()) || !ChooseFromMenuBar(*m_main, "mnuHelp", "mnuAbout"))
        return nullptr;
    // There may be no active window for a moment while the focus changes, so null is checked
    // before the name; after the default time limit the answer is null.
    if (!QTest::qWaitFor([] { return QApplication::activeWindow() && QApplication::activeWindow()->objectName() == QLatin1String("frmAbout"); }))
        return nullptr;
    return QApplication::activeWindow();
}

// The accessibility tree of the about box opened from the menu: a dialog,
// its banner a picture named by what it shows.
void tst_About::accessibleNames_data()
{
    QTest::addColumn<QByteArray>("control"); // empty: the window itself
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");

    QTest::newRow("the window") << QByteArray() << int(QAccessible::Dialog) << "About Velmoro View";
    QTest::newRow("banner") << QByteArray("picIcon") << int(QAccessible::Graphic) << "Velmoro View";
    QTest::newRow("title") << QByteArray("lblTitle") << int(QAccessible::StaticText) << "Velmoro View";
    // The button's text is "&System Info..."; the accessible name must come without the mnemonic's
    // ampersand.
    QTest::newRow("System Info") << QByteArray("cmdSysInfo") << int(QAccessible::PushButton) << "System Info...";
}

void tst_About::accessibleNames()
{
    QFETCH(QByteArray, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QPointer<QWidget> about = openFromMenu();
    QVERIFY(about);
    QWidget *widget = control.isEmpty() ? about.data() : about->findChild<QWidget *>(QLatin1String(control));
    QVERIFY(widget);
    // Qt keeps the interface in a cache of its own, so the test must not delete it.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(node);
    QCOMPARE(int(node->role()), role);
    QCOMPARE(node->text(QAccessible::Name), name);
    // Covers the whole window in every row, not just the control the row names.
    const QStringList problems = AccessibilityProblems(*about);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

// Every caption of the about box opened from the menu is whole, in the font
// of 8 points the package brings, with the window at its designed size.
void tst_About::captionsWhole()
{
    QPointer<QWidget> about = openFromMenu();
    QVERIFY(about);
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QCOMPARE(about->devicePixelRatio(), 2.0);
    for (QWidget *widget : about->findChildren<QWidget *>()) {
        // QFontInfo tells the font really in use, so a substitute for a missing family shows up
        // here; font() would repeat only what was asked for.
        QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(widget->font().pointSizeF(), 8.0);
    }
    // Collects all cut captions before failing, so one run names them all.
    const QStringList cut = CutCaptions(*about);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    // Sizes count device-independent pixels, so the same numbers hold at a scale factor of 2,
    // where the window covers 764 x 548 device pixels.
    if (about->logicalDpiX() == 96 && about->logicalDpiY() == 96)
        QCOMPARE(about->size(), QSize(382, 274)); // 5730 x 4110 twips
}

// Makes a QApplication, which widgets need. The moc output is included below because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(tst_About)
#include "tst_about.moc"
