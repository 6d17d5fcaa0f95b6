#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "platform/QtPrompts.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "ui/viewers/frmPreview.h"
#include "ItemListDriver.h"
#include "DialogChecks.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Kind = ScriptedPrompts::Kind;

namespace {

// Answers the next real prompt with Esc, as a user does, once it is open and
// has the keyboard, and notes what it was and whose.
struct EscapeNextPrompt
{
    QTimer timer;
    bool seen = false;
    QString dialogClass; // "QMessageBox", "QFileDialog"
    QString text;        // a message's text
    QWidget *parent = nullptr;

    EscapeNextPrompt()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            QWidget *focus = QApplication::focusWidget();
            if (!modal || !focus || focus->window() != modal || QApplication::activeWindow() != modal)
                return;
            timer.stop();
            seen = true;
            dialogClass = QString::fromLatin1(modal->metaObject()->className());
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                text = box->text();
            parent = modal->parentWidget();
            QTest::keyClick(focus, Qt::Key_Escape);
        });
        timer.start();
    }
};

} // namespace

// The options dialog on a real main window in a program folder of its own:
// its catalog buttons run the window's own commands, its settings are the
// window's, and Config.ini is read back as bytes.
class tst_Options : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); m_startFolder = QDir::currentPath(); }
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void dialogLook();
    void loads_data();
    void loads();
    void leavingSizeBox_data();
    void leavingSizeBox();
    void emptyBoxTakesSizeInUse();
    void focusAwayIsNoLeaving();
    void keysTyped_data();
    void keysTyped();
    void pasteRefused();
    void symmetricMirrors();
    void scrollBarsLeastAtTop();
    void check5NeverTicked();
    void applyThenCancel();
    void okSurvivesRestart();
    void selectDatabaseThenCancel();
    void selectDatabaseCancelled();
    void createNewDatabase();
    void compactionReport();
    void compactionWarnsOfAnUnflushedFolder();
    void refusedWriteSaidOnce_data();
    void refusedWriteSaidOnce();
    void appliedSettingsTakeEffect();
    void settingActsAndSurvivesRestart_data();
    void settingActsAndSurvivesRestart();
    void startupMessageLeadsToOptions_data();
    void startupMessageLeadsToOptions();
    void dialogsOpenOnce();
    void catalogChangeStopsListing_data();
    void catalogChangeStopsListing();
    void compactDuringListing();
    void accessibleNames_data();
    void accessibleNames();
    void captionsWhole();
    void escCloses_data();
    void escCloses();
    void promptGivesFocusBack_data();
    void promptGivesFocusBack();
    void startupMessageBeforeAnyWindow();

private:
    frmMain &mainWindow();
    frmOptions *showOptions();
    template <typename T> T *child(const char *name) const
    {
        T *found = m_options ? m_options->findChild<T *>(QLatin1String(name)) : nullptr;
        if (!found)
            qWarning("no control %s", name);
        return found;
    }
    QLineEdit *box(const char *name) const { return child<QLineEdit>(name); }
    void click(const char *name) { QTest::mouseClick(child<QWidget>(name), Qt::LeftButton); }
    // Clicks into the box, deletes its text with backspaces and types text.
    void typeInto(const char *name, const QString &text);
    // Leaves the box with Tab.
    void leave(const char *name) { QTest::keyClick(box(name), Qt::Key_Tab); }
    void clickArrow(const char *bar, QStyle::SubControl arrow);
    QString ini() const { return m_dir->filePath(QStringLiteral("Config.ini")); }
    QString setting(const char *key) const
    {
        return ReadIniValue(ini(), QStringLiteral("Settings"), QLatin1String(key), QStringLiteral("<none>"));
    }
    void setSetting(const char *key, const QString &value) const
    {
        QVERIFY(WriteIniValue(ini(), QStringLiteral("Settings"), QLatin1String(key), value));
    }
    QStringList list1Texts();
    // The main window on the program folder, shown and active.
    [[nodiscard]] bool startWindow();
    // Closes the main window (its closing steps run) and starts a new one on
    // the same program folder, as the next start of the program.
    [[nodiscard]] bool restart();
    // The options dialogs on the screen.
    static QList<frmOptions *> shownOptions();
    // The one options dialog the window shows becomes the one the test
    // drives, active. False when there is not exactly one.
    [[nodiscard]] bool takeShownOptions();
    // A click on the category's entry in the category list.
    void chooseCategory(const QString &category);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<QtPrompts> m_realPrompts; // when set, the main window asks through the real dialogs
    std::unique_ptr<frmMain> m_main;
    QPointer<frmOptions> m_options;
    QString m_startFolder;
};

void tst_Options::init()
{
    m_dir.reset(new QTemporaryDir);
    InstallTemplate(m_dir->path());
    m_prompts.reset(new ScriptedPrompts);
    QDir::setCurrent(m_dir->path());
}

void tst_Options::cleanup()
{
    delete m_options.data();
    m_main.reset();
    m_realPrompts.reset();
    QDir::setCurrent(m_startFolder);
}

frmMain &tst_Options::mainWindow()
{
    if (!m_main) {
        Prompts &prompts = m_realPrompts ? static_cast<Prompts &>(*m_realPrompts) : *m_prompts;
        m_main = std::make_unique<frmMain>(AppPaths(m_dir->path()), prompts);
        m_main->setProcessEnder([] {});
        if (m_realPrompts)
            m_realPrompts->setParent(m_main.get()); // as the program's start does
    }
    return *m_main;
}

frmOptions *tst_Options::showOptions()
{
    // As the user opens it: File > Options in the main window's menu bar.
    frmMain &w = mainWindow();
    if (!w.isVisible()) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return nullptr;
    }
    if (!ChooseFromMenuBar(w, "mnuFile", "mnuOptions"))
        return nullptr;
    if (!QTest::qWaitFor([] { return !shownOptions().isEmpty(); }))
        return nullptr;
    m_options = shownOptions().first();
    m_options->activateWindow();
    // Active in fact, not only as a dialog of the active main window.
    if (!QTest::qWaitFor([this] { return m_options && QApplication::activeWindow() == m_options; }))
        return nullptr;
    return m_options;
}

void tst_Options::typeInto(const char *name, const QString &text)
{
    QLineEdit *edit = box(name);
    QTest::mouseClick(edit, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_End);
    for (qsizetype i = edit->text().size(); i > 0; --i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void tst_Options::clickArrow(const char *name, QStyle::SubControl arrow)
{
    auto *bar = child<QScrollBar>(name);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const QRect rect = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar);
    QVERIFY(!rect.isEmpty());
    QCOMPARE(bar->style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, rect.center(), bar), arrow);
    QTest::mouseClick(bar, Qt::LeftButton, {}, rect.center());
}

QStringList tst_Options::list1Texts()
{
    auto *list = mainWindow().findChild<QListWidget *>(QStringLiteral("List1"));
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

void tst_Options::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    const struct { const char *name, *caption; int left, top, width, height; } controls[] = {
        {"Frame3", "Database ", 120, 120, 5535, 1815},
        {"lblDatabase", nullptr, 120, 275, 5295, 495},
        {"Command4", "Create New Database", 480, 840, 1335, 495},
        {"Command5", "Select Database", 1920, 840, 1215, 495},
        {"Command6", "Compact Database", 3480, 840, 1215, 495},
        {"Check6", "Auto compact on exit", 3360, 1400, 1935, 255},
        {"Frame2", "Options", 120, 2040, 3015, 1935},
        {"Check1", "Delete Images after exporting", 240, 360, 2415, 255},
        {"Check2", "Delete Images after importing", 240, 720, 2415, 255},
        {"Check4", "Show multiple previews", 240, 1080, 2415, 255},
        {"Check5", "Cache thumbnails", 240, 1440, 1815, 255},
        {"Frame1", "Thumbnail Size", 3240, 2040, 2415, 1935},
        {"Label3", "Width:", 480, 480, 615, 255},
        {"Text3", nullptr, 1080, 480, 735, 285},
        {"VScroll1", nullptr, 1800, 480, 185, 285},
        {"Label4", "Height:", 480, 900, 615, 255},
        {"Text4", nullptr, 1080, 900, 735, 285},
        {"VScroll2", nullptr, 1800, 900, 185, 285},
        {"Check3", "Symmetric", 1080, 1440, 1095, 255},
        {"Command1", "Apply", 840, 4440, 1455, 375},
        {"Command2", "&OK", 2520, 4440, 1215, 375},
        {"Command3", "Cancel", 4080, 4440, 1455, 375},
    };
    for (const auto &c : controls)
        QTest::newRow(c.name) << QString::fromLatin1(c.name) << (c.caption ? QString::fromLatin1(c.caption) : QString())
                              << QRect(c.left, c.top, c.width, c.height);
}

void tst_Options::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QVERIFY(showOptions());
    QCOMPARE(m_options->windowTitle(), QStringLiteral(" Options"));
    QCOMPARE(m_options->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
    auto *control = m_options->findChild<QWidget *>(name);
    QVERIFY(control);
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), caption);
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        QCOMPARE(frame->title(), caption);
    else if (!caption.isEmpty())
        QCOMPARE(qobject_cast<QLabel *>(control)->text(), caption);
    if (m_options->logicalDpiX() != 96 || m_options->logicalDpiY() != 96)
        QSKIP("The pixel sizes are worked out for 96 dots per inch");
    QCOMPARE(m_options->size(), QSize(383, 338)); // 5745 x 5070 twips
    const QRect pixels(qRound(twips.left() / 15.0), qRound(twips.top() / 15.0), qRound(twips.width() / 15.0),
                       qRound(twips.height() / 15.0));
    if (qobject_cast<QCheckBox *>(control)) {
        // A check box may grow past its designed width to show its whole
        // caption, within its frame.
        QVERIFY(control->geometry().contains(pixels));
        QVERIFY(control->parentWidget()->rect().contains(control->geometry()));
        QCOMPARE(control->geometry().top(), pixels.top());
        QCOMPARE(control->geometry().height(), pixels.height());
    } else {
        QCOMPARE(control->geometry(), pixels);
    }
}

// The dialog's border and place, the catalog path's colour, and the two
// check boxes with their box right of the text.
void tst_Options::dialogLook()
{
    QVERIFY(showOptions());
    const Qt::WindowFlags flags = m_options->windowFlags();
    QVERIFY(flags.testFlag(Qt::Dialog)); // a dialog of the main window: no button in the task bar
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(m_options->minimumSize(), m_options->maximumSize());
    QVERIFY(!m_options->isModal());
    // Centred by its outer frame.
    const QRect screen = m_options->screen()->geometry();
    const QRect frame = m_options->frameGeometry();
    QVERIFY(qAbs(frame.left() - screen.left() - (screen.right() - frame.right())) <= 1);
    QVERIFY(qAbs(frame.top() - screen.top() - (screen.bottom() - frame.bottom())) <= 1);
    QCOMPARE(child<QLabel>("lblDatabase")->palette().color(QPalette::WindowText), QColor(0xC0, 0x00, 0x00));
    for (const char *name : {"Check1", "Check2", "Check4", "Check5"})
        QCOMPARE(child<QCheckBox>(name)->layoutDirection(), Qt::LeftToRight);
    for (const char *name : {"Check3", "Check6"})
        QCOMPARE(child<QCheckBox>(name)->layoutDirection(), Qt::RightToLeft);
}

void tst_Options::loads_data()
{
    QTest::addColumn<QString>("width");     // ThumbWidth stored
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("symmetric"); // "-": no key
    QTest::addColumn<QString>("text3");
    QTest::addColumn<QString>("text4");
    QTest::addColumn<bool>("ticked");

    QTest::newRow("sizes as stored") << "120" << "80" << "-" << "120" << "80" << false;
    QTest::newRow("Symmetric 0") << "120" << "80" << "0" << "120" << "80" << false;
    QTest::newRow("Symmetric 1 gives the height the width") << "120" << "80" << "1" << "120" << "120" << true;
    QTest::newRow("Symmetric of another value reads as 0") << "120" << "80" << "True" << "120" << "80" << false;
    QTest::newRow("Symmetric 2 reads as 0") << "120" << "80" << "2" << "120" << "80" << false;
    QTest::newRow("sizes below 20 shown as 20") << "10" << "0" << "-" << "20" << "20" << false;
    QTest::newRow("sizes above 500 shown as 500") << "900" << "501" << "-" << "500" << "500" << false;
    QTest::newRow("sizes at the ends") << "20" << "500" << "-" << "20" << "500" << false;
}

void tst_Options::loads()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, symmetric);
    QFETCH(QString, text3);
    QFETCH(QString, text4);
    QFETCH(bool, ticked);
    setSetting("ThumbWidth", width);
    setSetting("ThumbHeight", height);
    setSetting("DelExport", QStringLiteral("True"));
    setSetting("DelImport", QStringLiteral("False"));
    setSetting("MultiPreview", QStringLiteral("True"));
    setSetting("AutoCompact", QStringLiteral("False"));
    if (symmetric != QLatin1String("-"))
        setSetting("Symmetric", symmetric);
    QVERIFY(showOptions());
    QCOMPARE(child<QLabel>("lblDatabase")->text(), m_dir->filePath(QStringLiteral("images.mdb")));
    QCOMPARE(box("Text3")->text(), text3);
    QCOMPARE(box("Text4")->text(), text4);
    QCOMPARE(child<QScrollBar>("VScroll1")->value(), text3.toInt());
    QCOMPARE(child<QScrollBar>("VScroll2")->value(), text4.toInt());
    QCOMPARE(child<QCheckBox>("Check3")->isChecked(), ticked);
    QCOMPARE(child<QCheckBox>("Check1")->isChecked(), true);
    QCOMPARE(child<QCheckBox>("Check2")->isChecked(), false);
    QCOMPARE(child<QCheckBox>("Check4")->isChecked(), true);
    QCOMPARE(child<QCheckBox>("Check6")->isChecked(), false);
    QCOMPARE(child<QCheckBox>("Check5")->isChecked(), false);
}

void tst_Options::leavingSizeBox_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("750 cut to 500") << "Text3" << "750" << "500";
    QTest::newRow("501 cut to 500") << "Text3" << "501" << "500";
    QTest::newRow("500 kept") << "Text3" << "500" << "500";
    QTest::newRow("20 kept") << "Text3" << "20" << "20";
    QTest::newRow("19 raised to 20") << "Text3" << "19" << "20";
    QTest::newRow("0 raised to 20") << "Text3" << "0" << "20";
    QTest::newRow("only blanks raised to 20") << "Text3" << "   " << "20";
    QTest::newRow("blanks between digits skipped") << "Text3" << "2 00" << "200";
    QTest::newRow("leading blanks and zeros") << "Text3" << " 0150" << "150";
    QTest::newRow("many digits cut to 500") << "Text3" << "99999999999999999999" << "500";
    QTest::newRow("empty takes the width in use") << "Text3" << "" << "120";
    QTest::newRow("height 750 cut to 500") << "Text4" << "750" << "500";
    QTest::newRow("height empty takes the height in use") << "Text4" << "" << "80";
    QTest::newRow("height 5 raised to 20") << "Text4" << "5" << "20";
}

void tst_Options::leavingSizeBox()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    setSetting("ThumbWidth", QStringLiteral("120"));
    setSetting("ThumbHeight", QStringLiteral("80"));
    QVERIFY(showOptions());
    const bool width = name == QLatin1String("Text3");
    const QByteArray boxName = name.toLatin1();
    typeInto(boxName, typed);
    QCOMPARE(box(boxName)->text(), typed);
    leave(boxName);
    QVERIFY(QApplication::focusWidget() != box(boxName));
    QCOMPARE(box(boxName)->text(), shown);
    QCOMPARE(child<QScrollBar>(width ? "VScroll1" : "VScroll2")->value(), shown.toInt());
    // Symmetric is cleared: the other size stays.
    QCOMPARE(box(width ? "Text4" : "Text3")->text(), width ? QStringLiteral("80") : QStringLiteral("120"));
    QCOMPARE(child<QScrollBar>(width ? "VScroll2" : "VScroll1")->value(), width ? 80 : 120);
}

// The size in use is the one last applied, not the one last typed.
void tst_Options::emptyBoxTakesSizeInUse()
{
    setSetting("ThumbWidth", QStringLiteral("120"));
    QVERIFY(showOptions());
    typeInto("Text3", QStringLiteral("300"));
    leave("Text3");
    QCOMPARE(box("Text3")->text(), QStringLiteral("300"));
    typeInto("Text3", QString());
    leave("Text3");
    QCOMPARE(box("Text3")->text(), QStringLiteral("120"));
    QCOMPARE(child<QScrollBar>("VScroll1")->value(), 120);
    // After Apply the size in use is the applied one.
    typeInto("Text3", QStringLiteral("300"));
    click("Command1");
    typeInto("Text3", QString());
    leave("Text3");
    QCOMPARE(box("Text3")->text(), QStringLiteral("300"));
}

// Another window taking the focus does not leave the box:
// the typed text stays until the user moves on inside the dialog, and Apply
// puts it right before it stores it.
void tst_Options::focusAwayIsNoLeaving()
{
    setSetting("ThumbWidth", QStringLiteral("120"));
    frmMain &w = mainWindow();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(showOptions());
    typeInto("Text3", QStringLiteral("750"));
    w.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &w);
    QCOMPARE(box("Text3")->text(), QStringLiteral("750"));
    QCOMPARE(child<QScrollBar>("VScroll1")->value(), 120);

    // SaveOptions reached while the box still holds the focus.
    m_options->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_options.data());
    QCOMPARE(QApplication::focusWidget(), box("Text3"));
    m_options->SaveOptions();
    QCOMPARE(box("Text3")->text(), QStringLiteral("500"));
    QCOMPARE(setting("ThumbWidth"), QStringLiteral("500"));
    QCOMPARE(w.appSettings().ThumbWidth, 500);
}

void tst_Options::keysTyped_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("digits") << "0123456789" << "0123456789";
    QTest::newRow("letters dropped") << "1a2B3z" << "123";
    QTest::newRow("only letters") << "abc" << "";
    QTest::newRow("blanks kept") << "1 2 " << "1 2 ";
    QTest::newRow("signs and points dropped") << "-4.5+6,7e8" << "45678";
    QTest::newRow("backspace deletes") << "123\b\b4" << "14";
}

void tst_Options::keysTyped()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QVERIFY(showOptions());
    typeInto("Text3", QString());
    for (const QChar c : keys) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(box("Text3"), Qt::Key_Backspace);
        else
            QTest::keyClicks(box("Text3"), QString(c));
    }
    QCOMPARE(box("Text3")->text(), text);
}

void tst_Options::pasteRefused()
{
    QVERIFY(showOptions());
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    typeInto("Text3", QStringLiteral("12"));
    QTest::keyClick(box("Text3"), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box("Text3")->text(), QStringLiteral("12"));
    // Keys that type nothing still move and delete.
    QTest::keyClick(box("Text3"), Qt::Key_Home);
    QTest::keyClick(box("Text3"), Qt::Key_Delete);
    QCOMPARE(box("Text3")->text(), QStringLiteral("2"));
}

void tst_Options::symmetricMirrors()
{
    setSetting("ThumbWidth", QStringLiteral("120"));
    setSetting("ThumbHeight", QStringLiteral("80"));
    QVERIFY(showOptions());
    // Ticking copies the width into the height at once.
    click("Check3");
    QVERIFY(child<QCheckBox>("Check3")->isChecked());
    QCOMPARE(box("Text4")->text(), QStringLiteral("120"));
    // Typing into either box copies each number into the other.
    typeInto("Text3", QStringLiteral("15"));
    QCOMPARE(box("Text4")->text(), QStringLiteral("15"));
    QTest::keyClicks(box("Text3"), QStringLiteral("0"));
    QCOMPARE(box("Text4")->text(), QStringLiteral("150"));
    typeInto("Text4", QStringLiteral("64"));
    QCOMPARE(box("Text3")->text(), QStringLiteral("64"));
    // Leaving one sets both scroll bars.
    leave("Text4");
    QCOMPARE(child<QScrollBar>("VScroll1")->value(), 64);
    QCOMPARE(child<QScrollBar>("VScroll2")->value(), 64);
    // Moving either scroll bar sets both boxes.
    clickArrow("VScroll1", QStyle::SC_ScrollBarAddLine);
    QCOMPARE(box("Text3")->text(), QStringLiteral("65"));
    QCOMPARE(box("Text4")->text(), QStringLiteral("65"));
    clickArrow("VScroll2", QStyle::SC_ScrollBarSubLine);
    clickArrow("VScroll2", QStyle::SC_ScrollBarSubLine);
    QCOMPARE(box("Text3")->text(), QStringLiteral("63"));
    QCOMPARE(box("Text4")->text(), QStringLiteral("63"));
    // Leaving a box with a size out of range sets both.
    typeInto("Text3", QStringLiteral("750"));
    leave("Text3");
    QCOMPARE(box("Text4")->text(), QStringLiteral("500"));
    QCOMPARE(child<QScrollBar>("VScroll2")->value(), 500);
    // Clearing it changes nothing, and the boxes go their own ways.
    click("Check3");
    QVERIFY(!child<QCheckBox>("Check3")->isChecked());
    QCOMPARE(box("Text3")->text(), QStringLiteral("500"));
    QCOMPARE(box("Text4")->text(), QStringLiteral("500"));
    typeInto("Text3", QStringLiteral("90"));
    leave("Text3");
    QCOMPARE(box("Text4")->text(), QStringLiteral("500"));
    clickArrow("VScroll1", QStyle::SC_ScrollBarAddLine);
    QCOMPARE(box("Text3")->text(), QStringLiteral("91"));
    QCOMPARE(box("Text4")->text(), QStringLiteral("500"));
}

void tst_Options::scrollBarsLeastAtTop()
{
    setSetting("ThumbWidth", QStringLiteral("100"));
    QVERIFY(showOptions());
    auto *bar = child<QScrollBar>("VScroll1");
    QCOMPARE(bar->minimum(), 20);
    QCOMPARE(bar->maximum(), 500);
    // The lower arrow raises the value, the upper one lowers it.
    clickArrow("VScroll1", QStyle::SC_ScrollBarAddLine);
    QCOMPARE(box("Text3")->text(), QStringLiteral("101"));
    clickArrow("VScroll1", QStyle::SC_ScrollBarSubLine);
    clickArrow("VScroll1", QStyle::SC_ScrollBarSubLine);
    QCOMPARE(box("Text3")->text(), QStringLiteral("99"));
    QCOMPARE(bar->value(), 99);
    // The arrow keys on the focused scroll bar step it alike.
    QTest::keyClick(bar, Qt::Key_Down);
    QCOMPARE(box("Text3")->text(), QStringLiteral("100"));
    QTest::keyClick(bar, Qt::Key_PageDown);
    QCOMPARE(box("Text3")->text(), QStringLiteral("110"));
}

void tst_Options::check5NeverTicked()
{
    QVERIFY(showOptions());
    auto *check5 = child<QCheckBox>("Check5");
    QVERIFY(!check5->isEnabled());
    click("Check5");
    QVERIFY(!check5->isChecked());
    click("Command1");
    QCOMPARE(setting("CacheThumbnails"), QStringLiteral("<none>"));
}

void tst_Options::applyThenCancel()
{
    frmMain &w = mainWindow();
    QVERIFY(!QFile::exists(ini()));
    QVERIFY(showOptions());
    QSignalSpy applied(m_options.data(), &frmOptions::optionsApplied);
    click("Check1");
    click("Check4");
    click("Check6");
    click("Check3");
    typeInto("Text3", QStringLiteral("200"));
    click("Command1");
    QCOMPARE(applied.count(), 1);
    QVERIFY(m_options);
    // The eight keys, in their order.
    const QList<QByteArray> lines = ReadFile(ini()).split('\n');
    QStringList keys;
    for (const QByteArray &line : lines) {
        if (line.contains('='))
            keys << QString::fromLatin1(line.left(line.indexOf('='))).trimmed();
    }
    QCOMPARE(keys, (QStringList{"Database", "DelExport", "DelImport", "MultiPreview", "AutoCompact", "Symmetric",
                                "ThumbWidth", "ThumbHeight"}));
    QCOMPARE(setting("Database"), m_dir->filePath(QStringLiteral("images.mdb")));
    QCOMPARE(setting("DelExport"), QStringLiteral("True"));
    QCOMPARE(setting("DelImport"), QStringLiteral("False"));
    QCOMPARE(setting("MultiPreview"), QStringLiteral("True"));
    QCOMPARE(setting("AutoCompact"), QStringLiteral("False"));
    QCOMPARE(setting("Symmetric"), QStringLiteral("1"));
    QCOMPARE(setting("ThumbWidth"), QStringLiteral("200"));
    QCOMPARE(setting("ThumbHeight"), QStringLiteral("200"));
    QCOMPARE(w.appSettings().ThumbWidth, 200);
    QCOMPARE(w.appSettings().ThumbHeight, 200);
    QCOMPARE(w.appSettings().DelExport, true);
    QCOMPARE(w.appSettings().MultiPreview, true);
    QCOMPARE(w.appSettings().AutoCompact, false);
    const QByteArray applyBytes = ReadFile(ini());

    // Changes after Apply are dropped by Cancel.
    click("Check2");
    click("Check1");
    typeInto("Text3", QStringLiteral("300"));
    click("Command3");
    QTRY_VERIFY(m_options.isNull());
    QCOMPARE(ReadFile(ini()), applyBytes);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(w.appSettings().ThumbWidth, 200);
    QCOMPARE(w.appSettings().DelImport, false);
    QCOMPARE(w.appSettings().DelExport, true);
    // The dialog starts afresh from what was applied.
    QVERIFY(showOptions());
    QCOMPARE(box("Text3")->text(), QStringLiteral("200"));
    QVERIFY(child<QCheckBox>("Check1")->isChecked());
    QVERIFY(!child<QCheckBox>("Check2")->isChecked());
    QVERIFY(child<QCheckBox>("Check3")->isChecked());
}

// OK saves and closes, and the next start runs with what was saved.
void tst_Options::okSurvivesRestart()
{
    QVERIFY(showOptions());
    click("Check1");
    click("Check2");
    click("Check4");
    click("Check6");
    typeInto("Text3", QStringLiteral("64"));
    typeInto("Text4", QStringLiteral("48"));
    click("Command2");
    QTRY_VERIFY(m_options.isNull());
    m_main.reset();

    const AppSettings restarted = AppSettings::load(AppPaths(m_dir->path()));
    QCOMPARE(restarted.Database, m_dir->filePath(QStringLiteral("images.mdb")));
    QCOMPARE(restarted.ThumbWidth, 64);
    QCOMPARE(restarted.ThumbHeight, 48);
    QCOMPARE(restarted.DelExport, true);
    QCOMPARE(restarted.DelImport, true);
    QCOMPARE(restarted.MultiPreview, true);
    QCOMPARE(restarted.AutoCompact, false);
    QCOMPARE(mainWindow().appSettings().ThumbWidth, 64);
    QVERIFY(showOptions());
    QCOMPARE(box("Text3")->text(), QStringLiteral("64"));
    QCOMPARE(box("Text4")->text(), QStringLiteral("48"));
    QVERIFY(child<QCheckBox>("Check2")->isChecked());
    QVERIFY(!child<QCheckBox>("Check6")->isChecked());
}

void tst_Options::selectDatabaseThenCancel()
{
    const QString other = m_dir->filePath(QStringLiteral("other.mdb"));
    MakeCatalog(other);
    AddRecord(other, QStringLiteral("a.jpg"), QStringLiteral("beach"));
    frmMain &w = mainWindow();
    QCOMPARE(list1Texts(), QStringList());
    QVERIFY(showOptions());
    click("Command1"); // Config.ini names the first catalog
    const QByteArray before = ReadFile(ini());
    QVERIFY(before.contains("images.mdb"));

    m_prompts->openAnswers.enqueue({other});
    click("Command5");
    QCOMPARE(m_prompts->callsOf(Kind::Open).size(), 1);
    QCOMPARE(child<QLabel>("lblDatabase")->text(), other);
    QCOMPARE(w.appSettings().Database, other);
    QCOMPARE(list1Texts(), (QStringList{"All images", "beach"}));
    click("Command3");
    QTRY_VERIFY(m_options.isNull());

    // The window goes on with the new catalog; the file still names the old.
    QCOMPARE(w.appSettings().Database, other);
    QCOMPARE(ReadFile(ini()), before);
    m_main.reset();
    QCOMPARE(mainWindow().appSettings().Database, m_dir->filePath(QStringLiteral("images.mdb")));
    QCOMPARE(list1Texts(), QStringList());
}

void tst_Options::selectDatabaseCancelled()
{
    QVERIFY(showOptions());
    click("Command5"); // the file dialog is cancelled
    QCOMPARE(m_prompts->callsOf(Kind::Open).size(), 1);
    QCOMPARE(child<QLabel>("lblDatabase")->text(), m_dir->filePath(QStringLiteral("images.mdb")));
    QCOMPARE(mainWindow().appSettings().Database, m_dir->filePath(QStringLiteral("images.mdb")));
    QVERIFY(!QFile::exists(ini()));
}

void tst_Options::createNewDatabase()
{
    const QString created = m_dir->filePath(QStringLiteral("new.mdb"));
    QVERIFY(showOptions());
    m_prompts->saveAnswers.enqueue(created);
    click("Command4");
    QVERIFY(QFile::exists(created));
    QCOMPARE(child<QLabel>("lblDatabase")->text(), created);
    QCOMPARE(mainWindow().appSettings().Database, created);
    QVERIFY(!QFile::exists(ini()));
    click("Command2");
    QTRY_VERIFY(m_options.isNull());
    QCOMPARE(setting("Database"), created);
}

void tst_Options::compactionReport()
{
    const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    QVERIFY(showOptions());
    // The template: seven pages of 16384 bytes (the schema, the two tables, the
    // three indexes, the keys table): 112KB. The compaction sets it to give
    // free pages back in place, which takes one pointer-map page more: 128KB.
    QCOMPARE(QFileInfo(catalog).size(), qint64(114688));
    QCOMPARE(AutoVacuumSetting(catalog), 0);
    click("Command6");
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].title, QStringLiteral(" Compact Database"));
    QCOMPARE(messages[0].buttons, Prompts::Buttons::OK);
    QCOMPARE(messages[0].icon, Prompts::Icon::None);
    QCOMPARE(messages[0].text, QStringLiteral("Database was successfully compacted.                               \r\n"
                                              "\r\n"
                                              "Database filename: ")
                                   + catalog
                                   + QStringLiteral("\r\n"
                                                    "\r\n"
                                                    "      Filesize before :  112KB\r\n"
                                                    "      Filesize after :  128KB\r\n"
                                                    "\r\n"));
    QCOMPARE(AutoVacuumSetting(catalog), 2);
    QVERIFY(m_options);
}

// The catalog's folder cannot be flushed after the compaction's rename (its
// folder may be written and searched, not opened): the user is warned that
// the old catalog may come back, and the report follows.
void tst_Options::compactionWarnsOfAnUnflushedFolder()
{
    const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    QVERIFY(showOptions());
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    {
        FileOverrideDropped dropped; // root would open any folder whatever its mode
        QVERIFY(dropped.isValid());
        click("Command6");
    }
    QVERIFY(QFile::setPermissions(m_dir->path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].title, QStringLiteral(" Compact Database"));
    QCOMPARE(messages[0].buttons, Prompts::Buttons::OK);
    QCOMPARE(messages[0].icon, Prompts::Icon::Exclamation);
    QCOMPARE(messages[0].text, QStringLiteral("The catalog ") + catalog
                                   + QStringLiteral(" was compacted, but its folder could not be flushed to disk.\r\n"
                                                    "\r\n"
                                                    "A power cut in the next moments may bring back the catalog as it "
                                                    "was before the compaction (whole, with every picture)."));
    QVERIFY2(messages[1].text.startsWith(QStringLiteral("Database was successfully compacted.")),
             qPrintable(messages[1].text));
    QCOMPARE(messages[1].icon, Prompts::Icon::None);
    QVERIFY(m_options);
}

// A settings file that cannot be written: the user is told once, and the
// options apply for the rest of the run.
void tst_Options::refusedWriteSaidOnce_data()
{
    QTest::addColumn<bool>("folder");
    // The start says it of a Config.ini it did not read; Apply then says
    // nothing more.
    QTest::newRow("a folder: said at the start") << true;
    QTest::newRow("made read-only after the start: said by Apply") << false;
}

void tst_Options::refusedWriteSaidOnce()
{
    QFETCH(bool, folder);
    if (folder)
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Config.ini")));
    else
        setSetting("ThumbWidth", QStringLiteral("100"));
    QVERIFY(showOptions());
    if (!folder)
        QVERIFY(QFile::setPermissions(ini(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    typeInto("Text3", QStringLiteral("64"));
    click("Command1");
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.contains(QDir::toNativeSeparators(ini())));
    QCOMPARE(messages[0].title, folder ? QStringLiteral("Velmoro View") : QStringLiteral(" Options"));
    QCOMPARE(mainWindow().appSettings().ThumbWidth, 64);
    QVERIFY(m_options);
}

// What Apply sets is what the window does next: the next listing makes
// thumbnails of the new size, and a second preview opens its own window.
void tst_Options::appliedSettingsTakeEffect()
{
    const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(catalog);
    const QString picture = m_dir->filePath(QStringLiteral("p.png"));
    const QByteArray bytes = MakePicture(picture, QSize(200, 100), 1, "PNG");
    AddRecord(catalog, QStringLiteral("p.png"), QStringLiteral("c"), bytes);
    frmMain &w = mainWindow();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(showOptions());
    typeInto("Text3", QStringLiteral("60"));
    typeInto("Text4", QStringLiteral("40"));
    click("Check4");
    click("Command2");
    QTRY_VERIFY(m_options.isNull());

    auto *list1 = w.findChild<QListWidget *>(QStringLiteral("List1"));
    const auto entries = list1->findItems(QStringLiteral("c"), Qt::MatchExactly);
    QCOMPARE(entries.size(), 1);
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualItemRect(entries.first()).center());
    auto *items = w.findChild<ItemListView *>(QStringLiteral("ListView1"));
    QTRY_COMPARE(RowTitles(*items), QStringList{QStringLiteral("p.png")});
    QCOMPARE(items->listView()->iconSize(), QSize(60, 40));
    DoubleClickRow(*items, 0);
    DoubleClickRow(*items, 0);
    QTRY_COMPARE(OpenPreviews().size(), 2);
    for (frmPreview *preview : OpenPreviews())
        delete preview;
}

bool tst_Options::startWindow()
{
    frmMain &w = mainWindow();
    w.show();
    return QTest::qWaitForWindowActive(&w);
}

bool tst_Options::restart()
{
    if (m_main)
        m_main->close();
    m_main.reset();
    return startWindow();
}

QList<frmOptions *> tst_Options::shownOptions()
{
    QList<frmOptions *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *options = qobject_cast<frmOptions *>(window); options && options->isVisible())
            shown << options;
    }
    return shown;
}

bool tst_Options::takeShownOptions()
{
    if (!QTest::qWaitFor([] { return !shownOptions().isEmpty(); }) || shownOptions().size() != 1)
        return false;
    m_options = shownOptions().first();
    m_options->activateWindow();
    return QTest::qWaitFor([this] { return m_options && QApplication::activeWindow() == m_options; });
}

void tst_Options::chooseCategory(const QString &category)
{
    auto *list1 = mainWindow().findChild<QListWidget *>(QStringLiteral("List1"));
    const auto entries = list1->findItems(category, Qt::MatchExactly);
    QCOMPARE(entries.size(), 1);
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualItemRect(entries.first()).center());
}

// Each setting of the dialog, changed with the mouse and the keyboard and
// saved with OK: the window acts on it at the next point that reads it, and
// again after the program is started anew on the same folder.
void tst_Options::settingActsAndSurvivesRestart_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("thumbnail size") << "size";
    QTest::newRow("several previews") << "MultiPreview";
    QTest::newRow("delete after import") << "DelImport";
    QTest::newRow("no compaction on exit") << "AutoCompact";
    QTest::newRow("another catalog") << "Database";
    QTest::newRow("Symmetric") << "Symmetric";
    QTest::newRow("delete after export") << "DelExport";
}

void tst_Options::settingActsAndSurvivesRestart()
{
    QFETCH(QString, setting);
    const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(catalog);
    AddRecord(catalog, QStringLiteral("p.png"), QStringLiteral("c"),
              MakePicture(QString(), QSize(200, 100), 1, "PNG"));
    const QString other = m_dir->filePath(QStringLiteral("other.mdb"));
    MakeCatalog(other);
    AddRecord(other, QStringLiteral("q.png"), QStringLiteral("d"), MakePicture(QString(), QSize(50, 50), 2, "PNG"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("incoming")));

    QVERIFY(startWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
    QVERIFY(takeShownOptions());
    if (setting == QLatin1String("size")) {
        typeInto("Text3", QStringLiteral("60"));
        typeInto("Text4", QStringLiteral("40"));
    } else if (setting == QLatin1String("Database")) {
        m_prompts->openAnswers.enqueue({other});
        click("Command5");
    } else {
        const char *check = setting == QLatin1String("MultiPreview") ? "Check4"
            : setting == QLatin1String("DelImport")                  ? "Check2"
            : setting == QLatin1String("AutoCompact")                ? "Check6"
            : setting == QLatin1String("Symmetric")                  ? "Check3"
                                                                     : "Check1";
        // AutoCompact is on until the user clears it; the others are off.
        QCOMPARE(child<QCheckBox>(check)->isChecked(), setting == QLatin1String("AutoCompact"));
        click(check);
    }
    click("Command2");
    QTRY_VERIFY(m_options.isNull());

    for (int run = 1; run <= 2; ++run) {
        const QByteArray runName = run == 1 ? "at the next point" : "after a restart";
        if (run == 2)
            QVERIFY(restart());
        frmMain &w = mainWindow();
        if (setting == QLatin1String("size")) {
            chooseCategory(QStringLiteral("c"));
            auto *items = w.findChild<ItemListView *>(QStringLiteral("ListView1"));
            QTRY_COMPARE(RowTitles(*items), QStringList{QStringLiteral("p.png")});
            QVERIFY2(items->listView()->iconSize() == QSize(60, 40), runName);
        } else if (setting == QLatin1String("MultiPreview")) {
            chooseCategory(QStringLiteral("c"));
            auto *items = w.findChild<ItemListView *>(QStringLiteral("ListView1"));
            QTRY_COMPARE(RowTitles(*items), QStringList{QStringLiteral("p.png")});
            DoubleClickRow(*items, 0);
            DoubleClickRow(*items, 0);
            QTRY_COMPARE(OpenPreviews().size(), 2);
            for (frmPreview *preview : OpenPreviews())
                delete preview;
        } else if (setting == QLatin1String("DelImport")) {
            const QString source = m_dir->filePath(QStringLiteral("incoming/n%1.png").arg(run));
            MakePicture(source, QSize(30, 20), 10 + run, "PNG");
            m_prompts->openAnswers.enqueue({source});
            QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuImport"));
            QTRY_VERIFY2(!QFile::exists(source), runName);
            QVERIFY(CatalogTitles(catalog).contains(QStringLiteral("n%1.png").arg(run)));
        } else if (setting == QLatin1String("AutoCompact")) {
            // A compaction puts a new file in the catalog's place.
            const QString identity = FileIdentity(catalog);
            QVERIFY(!identity.isEmpty());
            QVERIFY(w.close());
            QVERIFY2(FileIdentity(catalog) == identity, runName);
        } else if (setting == QLatin1String("Database")) {
            QCOMPARE(w.appSettings().Database, other);
            QVERIFY2(list1Texts() == (QStringList{QStringLiteral("All images"), QStringLiteral("d")}), runName);
            chooseCategory(QStringLiteral("d"));
            auto *items = w.findChild<ItemListView *>(QStringLiteral("ListView1"));
            QTRY_COMPARE(RowTitles(*items), QStringList{QStringLiteral("q.png")});
        } else {
            // Symmetric and DelExport act in the dialog itself: it opens with
            // the box ticked (and Symmetric ties the sizes at once).
            QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
            QVERIFY(takeShownOptions());
            if (setting == QLatin1String("Symmetric")) {
                QVERIFY2(child<QCheckBox>("Check3")->isChecked(), runName);
                typeInto("Text3", QStringLiteral("77"));
                QCOMPARE(box("Text4")->text(), QStringLiteral("77"));
            } else {
                QVERIFY2(child<QCheckBox>("Check1")->isChecked(), runName);
                QVERIFY(w.appSettings().DelExport);
            }
            click("Command3");
            QTRY_VERIFY(m_options.isNull());
        }
    }
}

// The message at the start about a catalog that is missing or is no
// catalog is followed by the options dialog; a catalog created or selected
// there is the one in use, and the next start opens it without a word.
void tst_Options::startupMessageLeadsToOptions_data()
{
    QTest::addColumn<bool>("fileThere");     // the named file exists but is no catalog
    QTest::addColumn<QString>("command");     // Command4 creates, Command5 selects
    QTest::addColumn<QStringList>("categories");
    const QStringList beach{QStringLiteral("All images"), QStringLiteral("beach")};
    QTest::newRow("missing catalog, a new one created") << false << "Command4" << QStringList();
    QTest::newRow("missing catalog, another selected") << false << "Command5" << beach;
    QTest::newRow("no catalog, a new one created") << true << "Command4" << QStringList();
    QTest::newRow("no catalog, another selected") << true << "Command5" << beach;
}

void tst_Options::startupMessageLeadsToOptions()
{
    QFETCH(bool, fileThere);
    QFETCH(QString, command);
    QFETCH(QStringList, categories);
    const QString named = m_dir->filePath(QStringLiteral("photos.mdb"));
    if (fileThere)
        WriteFile(named, "not a catalog");
    setSetting("Database", named);
    const QString other = m_dir->filePath(QStringLiteral("other.mdb"));
    MakeCatalog(other);
    AddRecord(other, QStringLiteral("a.jpg"), QStringLiteral("beach"));
    const QString created = m_dir->filePath(QStringLiteral("new.mdb"));
    const QString chosen = command == QLatin1String("Command4") ? created : other;

    QVERIFY(startWindow());
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.contains(named));
    QVERIFY(messages[0].text.endsWith(QStringLiteral("Choose Options to create a new catalog or to select another one.")));
    QVERIFY(takeShownOptions());
    QCOMPARE(child<QLabel>("lblDatabase")->text(), named);
    if (command == QLatin1String("Command4"))
        m_prompts->saveAnswers.enqueue(created);
    else
        m_prompts->openAnswers.enqueue({other});
    click(command.toLatin1().constData());
    QCOMPARE(child<QLabel>("lblDatabase")->text(), chosen);
    QCOMPARE(mainWindow().appSettings().Database, chosen);
    QCOMPARE(list1Texts(), categories);
    click("Command2");
    QTRY_VERIFY(m_options.isNull());
    QCOMPARE(setting("Database"), chosen);

    QVERIFY(restart());
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 1);
    QCOMPARE(mainWindow().appSettings().Database, chosen);
    QCOMPARE(list1Texts(), categories);
    QVERIFY(shownOptions().isEmpty());
}

// Options and About chosen again while open bring the open window forward:
// a second options dialog would still show the catalog of its own opening,
// and its OK would put that catalog back in Config.ini and in use.
void tst_Options::dialogsOpenOnce()
{
    const QString other = m_dir->filePath(QStringLiteral("other.mdb"));
    MakeCatalog(other);
    QVERIFY(startWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
    QVERIFY(takeShownOptions());
    m_prompts->openAnswers.enqueue({other});
    click("Command5");
    QCOMPARE(child<QLabel>("lblDatabase")->text(), other);

    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
    QVERIFY(takeShownOptions());
    QCOMPARE(child<QLabel>("lblDatabase")->text(), other);
    click("Command2");
    QTRY_VERIFY(m_options.isNull());
    QCOMPARE(setting("Database"), other);
    QCOMPARE(mainWindow().appSettings().Database, other);

    auto shownAbout = [] {
        int shown = 0;
        for (QWidget *window : QApplication::topLevelWidgets())
            shown += window->objectName() == QLatin1String("frmAbout") && window->isVisible();
        return shown;
    };
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuHelp", "mnuAbout"));
    QTRY_COMPARE(shownAbout(), 1);
    mainWindow().activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &mainWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuHelp", "mnuAbout"));
    QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow()->objectName() == QLatin1String("frmAbout"));
    QCOMPARE(shownAbout(), 1);
}

// Another catalog coming into use while a listing waits in an event point
// stops the listing: the item list stays empty, with no row of the catalog
// that has gone out of use.
void tst_Options::catalogChangeStopsListing_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Create New Database") << "Command4";
    QTest::newRow("Select Database") << "Command5";
}

void tst_Options::catalogChangeStopsListing()
{
    QFETCH(QString, command);
    const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(catalog);
    for (int i = 1; i <= 6; ++i)
        AddRecord(catalog, QStringLiteral("r%1.jpg").arg(i), QStringLiteral("c"));
    const QString other = m_dir->filePath(QStringLiteral("other.mdb"));
    MakeCatalog(other);
    setSetting("ListView", QStringLiteral("3")); // Details: no thumbnails
    QVERIFY(startWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
    QVERIFY(takeShownOptions());
    if (command == QLatin1String("Command4"))
        m_prompts->saveAnswers.enqueue(m_dir->filePath(QStringLiteral("new.mdb")));
    else
        m_prompts->openAnswers.enqueue({other});

    frmMain &w = mainWindow();
    bool clicked = false;
    connect(&w, &frmMain::rowEventPoint, this, [&](int row) {
        if (row == 3 && !clicked) {
            clicked = true;
            click(command.toLatin1().constData());
        }
    });
    chooseCategory(QStringLiteral("c"));
    QVERIFY(clicked);
    auto *items = w.findChild<ItemListView *>(QStringLiteral("ListView1"));
    QCOMPARE(RowTitles(*items), QStringList());
    QCOMPARE(list1Texts(), QStringList());
    QVERIFY(w.appSettings().Database != catalog);
}

// Compact Database pressed while a listing waits in an event point with the
// catalog open: the compaction ends and reports, the listing goes on to its
// end, and the catalog keeps every record.
void tst_Options::compactDuringListing()
{
    const QString catalog = m_dir->filePath(QStringLiteral("images.mdb"));
    MakeCatalog(catalog);
    QStringList titles;
    for (int i = 1; i <= 6; ++i) {
        titles << QStringLiteral("r%1.jpg").arg(i);
        AddRecord(catalog, titles.last(), QStringLiteral("c"));
    }
    setSetting("ListView", QStringLiteral("3"));
    QVERIFY(startWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
    QVERIFY(takeShownOptions());
    frmMain &w = mainWindow();
    bool clicked = false;
    connect(&w, &frmMain::rowEventPoint, this, [&](int row) {
        if (row == 3 && !clicked) {
            clicked = true;
            click("Command6");
        }
    });
    chooseCategory(QStringLiteral("c"));
    QVERIFY(clicked);
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.startsWith(QStringLiteral("Database was successfully compacted.")));
    auto *items = w.findChild<ItemListView *>(QStringLiteral("ListView1"));
    QCOMPARE(RowTitles(*items), titles);
    QCOMPARE(CatalogTitles(catalog), titles);
}


// The real dialogs of the prompts, opened from the options dialog and the
// about box with a click and answered with Esc as a user does: each belongs
// to the window it was opened from, which afterwards is active again and
// has the keyboard (Esc then closes it), not the main window.
void tst_Options::promptGivesFocusBack_data()
{
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("prompt"); // the class of the prompt's dialog

    QTest::newRow("Options: file dialog of Select Database")
        << QByteArray("mnuFile") << QByteArray("mnuOptions") << "frmOptions" << QByteArray("Command5") << "QFileDialog";
    QTest::newRow("Options: save dialog of Create New Database")
        << QByteArray("mnuFile") << QByteArray("mnuOptions") << "frmOptions" << QByteArray("Command4") << "QFileDialog";
    QTest::newRow("Options: message of Compact Database")
        << QByteArray("mnuFile") << QByteArray("mnuOptions") << "frmOptions" << QByteArray("Command6") << "QMessageBox";
    QTest::newRow("About: message of System Info")
        << QByteArray("mnuHelp") << QByteArray("mnuAbout") << "frmAbout" << QByteArray("cmdSysInfo") << "QMessageBox";
}

void tst_Options::promptGivesFocusBack()
{
    QFETCH(QByteArray, menu);
    QFETCH(QByteArray, entry);
    QFETCH(QString, window);
    QFETCH(QByteArray, button);
    QFETCH(QString, prompt);
    // No system information tool on the search path: System Info says so.
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });
    qputenv("PATH", QFile::encodeName(m_dir->path()));
    m_realPrompts = std::make_unique<QtPrompts>();
    QVERIFY(startWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), menu.constData(), entry.constData()));
    QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow()->objectName() == window);
    QPointer<QWidget> tool = QApplication::activeWindow();
    auto *pushed = tool->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY(pushed);

    EscapeNextPrompt answer;
    QTest::mouseClick(pushed, Qt::LeftButton);
    QVERIFY(answer.seen);
    QCOMPARE(answer.dialogClass, prompt);
    QCOMPARE(answer.parent, tool.data());
    QVERIFY(tool && tool->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), tool.data());
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == tool);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(tool.isNull() || !tool->isVisible());
    QVERIFY(mainWindow().isVisible());
}

// Esc closes the dialog opened from the menu as Cancel does, wherever the
// focus is, and keeps nothing changed in it; Enter presses no button.
void tst_Options::escCloses_data()
{
    QTest::addColumn<QByteArray>("focus"); // the control clicked before the keys

    QTest::newRow("width box") << QByteArray("Text3");
    QTest::newRow("height box") << QByteArray("Text4");
    QTest::newRow("width scroll bar") << QByteArray("VScroll1");
    QTest::newRow("check box") << QByteArray("Check2");
}

void tst_Options::escCloses()
{
    QFETCH(QByteArray, focus);
    setSetting("ThumbWidth", QStringLiteral("120"));
    QVERIFY(startWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
    QVERIFY(takeShownOptions());
    click("Check1"); // changed, never applied
    click(focus.constData());
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(focus.constData()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(m_options && m_options->isVisible());
    QCOMPARE(setting("DelExport"), QStringLiteral("<none>"));
    QCOMPARE(m_prompts->calls.size(), 0); // no catalog button pressed either
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(m_options.isNull());
    QCOMPARE(setting("DelExport"), QStringLiteral("<none>"));
    QCOMPARE(mainWindow().appSettings().DelExport, false);
    QCOMPARE(mainWindow().appSettings().ThumbWidth, 120);
}

// The accessibility tree of the dialog opened from the menu: a dialog, its
// controls each named by what it holds.
void tst_Options::accessibleNames_data()
{
    QTest::addColumn<QByteArray>("control"); // empty: the dialog itself
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");

    QTest::newRow("the dialog") << QByteArray() << int(QAccessible::Dialog) << " Options";
    QTest::newRow("width box") << QByteArray("Text3") << int(QAccessible::EditableText) << "Thumbnail width";
    QTest::newRow("height box") << QByteArray("Text4") << int(QAccessible::EditableText) << "Thumbnail height";
    QTest::newRow("width scroll bar") << QByteArray("VScroll1") << int(QAccessible::ScrollBar) << "Thumbnail width";
    QTest::newRow("height scroll bar") << QByteArray("VScroll2") << int(QAccessible::ScrollBar) << "Thumbnail height";
    QTest::newRow("Symmetric") << QByteArray("Check3") << int(QAccessible::CheckBox) << "Symmetric";
}

void tst_Options::accessibleNames()
{
    QFETCH(QByteArray, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QVERIFY(startWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
    QVERIFY(takeShownOptions());
    QWidget *widget = control.isEmpty() ? m_options.data() : child<QWidget>(control.constData());
    QVERIFY(widget);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(node);
    QCOMPARE(int(node->role()), role);
    QCOMPARE(node->text(QAccessible::Name), name);
    const QStringList problems = AccessibilityProblems(*m_options);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

// Every caption of the dialog opened from the menu is whole, in the font of
// 8 points the package brings, with the dialog at its designed size.
void tst_Options::captionsWhole()
{
    QVERIFY(startWindow());
    QVERIFY(ChooseFromMenuBar(mainWindow(), "mnuFile", "mnuOptions"));
    QVERIFY(takeShownOptions());
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QCOMPARE(m_options->devicePixelRatio(), 2.0);
    for (QWidget *widget : m_options->findChildren<QWidget *>()) {
        QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(widget->font().pointSizeF(), 8.0);
    }
    const QStringList cut = CutCaptions(*m_options);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    if (m_options->logicalDpiX() == 96 && m_options->logicalDpiY() == 96)
        QCOMPARE(m_options->size(), QSize(383, 338)); // 5745 x 5070 twips
}

// The message at the start about a catalog that is missing comes before any
// window is shown or active: it belongs to none, and once answered with Esc
// the options dialog it leads to opens and has the keyboard.
void tst_Options::startupMessageBeforeAnyWindow()
{
    setSetting("Database", m_dir->filePath(QStringLiteral("photos.mdb")));
    m_realPrompts = std::make_unique<QtPrompts>();
    EscapeNextPrompt answer;
    QVERIFY(startWindow());
    QVERIFY(answer.seen);
    QCOMPARE(answer.dialogClass, QStringLiteral("QMessageBox"));
    QVERIFY2(answer.text.endsWith(QStringLiteral("Choose Options to create a new catalog or to select another one.")),
             qPrintable(answer.text));
    QCOMPARE(answer.parent, nullptr);
    QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow()->objectName() == QLatin1String("frmOptions"));
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == QApplication::activeWindow());
}

QTEST_MAIN(tst_Options)
#include "tst_options.moc"
