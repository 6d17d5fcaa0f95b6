#include "app/AppPaths.h"
#include "app/modINIFileFunc.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "ui/viewers/frmPreview.h"
#include "ItemListDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

using Kind = ScriptedPrompts::Kind;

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
    void refusedWriteSaidOnce();
    void appliedSettingsTakeEffect();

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
        WriteIniValue(ini(), QStringLiteral("Settings"), QLatin1String(key), value);
    }
    QStringList list1Texts();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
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
    QDir::setCurrent(m_startFolder);
}

frmMain &tst_Options::mainWindow()
{
    if (!m_main) {
        m_main = std::make_unique<frmMain>(AppPaths(m_dir->path()), *m_prompts);
        m_main->setProcessEnder([] {});
    }
    return *m_main;
}

frmOptions *tst_Options::showOptions()
{
    frmMain &w = mainWindow();
    CatalogButtons buttons{[&w] { return w.CreateNewDatabase(); }, [&w] { return w.SelectDatabase(); },
                           [&w] { w.CompactDatabaseReport(); }};
    m_options = new frmOptions(w.appSettings(), w.paths(), *m_prompts, buttons, &w);
    m_options->show();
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
    QCOMPARE(QFileInfo(catalog).size(), qint64(98304)); // the template: six pages of 16384 bytes: 96KB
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
                                                    "      Filesize before :  96KB\r\n"
                                                    "      Filesize after :  96KB\r\n"
                                                    "\r\n"));
    QVERIFY(m_options);
}

// A settings file that cannot be written: the user is told once, and the
// options apply for the rest of the run.
void tst_Options::refusedWriteSaidOnce()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Config.ini")));
    QVERIFY(showOptions());
    typeInto("Text3", QStringLiteral("64"));
    click("Command1");
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.contains(QDir::toNativeSeparators(ini())));
    QCOMPARE(messages[0].title, QStringLiteral(" Options"));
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

QTEST_MAIN(tst_Options)
#include "tst_options.moc"
