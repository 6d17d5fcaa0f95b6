#include "ui/dialogs/frmOptions.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/modINIFileFunc.h"
#include "catalog/CatalogEngine.h"
#include "platform/Prompts.h"
#include "ui/dialogs/frmServerCatalog.h"
#include "ui/dialogs/WrappingButton.h"
#include "ui/dialogs/DialogPreamble.h"

#include <QCheckBox>
#include <QDir>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace {

constexpr int kLeast = kLeastThumbSize; // the scroll bars' range
constexpr int kMost = kMostThumbSize;

const QColor kDarkRed(0xC0, 0x00, 0x00);    // &H000000C0&

// A size box's value: its leading number, digits read from the left with
// blanks between them skipped ("2 00" is 200); no leading digit gives 0.
// Digits beyond what any size needs only keep the value above the most.
int LeadingNumber(const QString &text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char(' '))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = std::min<qint64>(value * 10 + (c.unicode() - '0'), qint64(kMost) + 1);
    }
    return int(value);
}

// Whether a size box's text is a number: digits, with blanks only around
// them. Only then is it copied into the other box.
bool IsNumber(const QString &text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
}

// Whether a size box holds what the leave rules leave in it: a plain
// decimal size within the scroll bars' range.
bool IsPlainSize(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && text == QString::number(value) && value >= kLeast && value <= kMost;
}

// A check box whose caption needs more room than its designed width in the
// font at hand grows to hold it, away from its box (to the left when the box
// is on the right) and no further than its frame.
void FitCaption(QWidget *control)
{
    const int need = control->sizeHint().width();
    const QRect designed = control->geometry();
    if (need <= designed.width())
        return;
    const int margin = 2;
    QRect fitted = designed;
    if (control->layoutDirection() == Qt::RightToLeft)
        fitted.setLeft(std::max(margin, designed.right() + 1 - need));
    else
        fitted.setWidth(std::min(need, control->parentWidget()->width() - margin - designed.left()));
    control->setGeometry(fitted.united(designed));
}

} // namespace

frmOptions::frmOptions(AppSettings &settings, const AppPaths &paths, Prompts &prompts, CatalogButtons buttons,
                       QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_settings(settings), m_configFile(paths.configFile()), m_prompts(prompts), m_buttons(std::move(buttons))
{
    setObjectName(QStringLiteral("frmOptions"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(" Options"));
    SetUpDialog(*this, 5745, 5070);

    auto place = [this](QWidget *control, const char *name, int left, int top, int width, int height) {
        return PlaceInTwips(*this, control, name, left, top, width, height);
    };
    auto checkBox = [&](QWidget *in, const char *name, const QString &caption, int left, int top, int width,
                        Qt::LayoutDirection direction = Qt::LeftToRight) {
        auto *box = new QCheckBox(caption, in);
        box->setLayoutDirection(direction); // right to left: the box right of the text
        place(box, name, left, top, width, 255);
        FitCaption(box);
        return box;
    };

    // Frames first: the catalog buttons lie over Frame3 as the dialog's own.
    Frame3 = new QGroupBox(QStringLiteral("Database "), this);
    place(Frame3, "Frame3", 120, 120, 5535, 1815);
    lblDatabase = new QLabel(Frame3);
    place(lblDatabase, "lblDatabase", 120, 275, 5295, 495);
    lblDatabase->setTextFormat(Qt::PlainText); // a path is never markup
    lblDatabase->setWordWrap(true);
    lblDatabase->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette red = lblDatabase->palette();
    red.setColor(QPalette::WindowText, kDarkRed);
    lblDatabase->setPalette(red);
    Command4 = new WrappingButton(QStringLiteral("Create New Database"), this);
    place(Command4, "Command4", 480, 840, 1335, 495);
    Command5 = new WrappingButton(QStringLiteral("Select Database"), this);
    place(Command5, "Command5", 1920, 840, 1215, 495);
    Command6 = new WrappingButton(QStringLiteral("Compact Database"), this);
    place(Command6, "Command6", 3480, 840, 1215, 495);
    Check6 = checkBox(Frame3, "Check6", QStringLiteral("Auto compact on exit"), 3360, 1400, 1935, Qt::RightToLeft);
    // The server catalog's button, over Frame3 as the three catalog buttons
    // are, in the frame's free lower left: below Command4 and Command5, left
    // of Check6, above the frame's bottom edge.
    cmdServer = new WrappingButton(QStringLiteral("Server Catalog..."), this);
    place(cmdServer, "cmdServer", 480, 1440, 1815, 375);

    Frame2 = new QGroupBox(QStringLiteral("Options"), this);
    place(Frame2, "Frame2", 120, 2040, 3015, 1935);
    Check1 = checkBox(Frame2, "Check1", QStringLiteral("Delete Images after exporting"), 240, 360, 2415);
    Check2 = checkBox(Frame2, "Check2", QStringLiteral("Delete Images after importing"), 240, 720, 2415);
    Check4 = checkBox(Frame2, "Check4", QStringLiteral("Show multiple previews"), 240, 1080, 2415);
    Check5 = checkBox(Frame2, "Check5", QStringLiteral("Cache thumbnails"), 240, 1440, 1815);
    Check5->setEnabled(false); // there is no thumbnail cache

    Frame1 = new QGroupBox(QStringLiteral("Thumbnail Size"), this);
    place(Frame1, "Frame1", 3240, 2040, 2415, 1935);
    Label3 = new QLabel(QStringLiteral("Width:"), Frame1);
    place(Label3, "Label3", 480, 480, 615, 255);
    Text3 = new QLineEdit(Frame1);
    place(Text3, "Text3", 1080, 480, 735, 285);
    VScroll1 = new QScrollBar(Qt::Vertical, Frame1);
    place(VScroll1, "VScroll1", 1800, 480, 185, 285);
    Label4 = new QLabel(QStringLiteral("Height:"), Frame1);
    place(Label4, "Label4", 480, 900, 615, 255);
    Text4 = new QLineEdit(Frame1);
    place(Text4, "Text4", 1080, 900, 735, 285);
    VScroll2 = new QScrollBar(Qt::Vertical, Frame1);
    place(VScroll2, "VScroll2", 1800, 900, 185, 285);
    Check3 = checkBox(Frame1, "Check3", QStringLiteral("Symmetric"), 1080, 1440, 1095, Qt::RightToLeft);
    // Each box and scroll bar named by the size it holds: without, the
    // accessibility tree gives all four the frame's title.
    Label3->setBuddy(Text3);
    Label4->setBuddy(Text4);
    Text3->setAccessibleName(QStringLiteral("Thumbnail width"));
    VScroll1->setAccessibleName(QStringLiteral("Thumbnail width"));
    Text4->setAccessibleName(QStringLiteral("Thumbnail height"));
    VScroll2->setAccessibleName(QStringLiteral("Thumbnail height"));
    // The least value at the top: the lower arrow raises the value.
    for (QScrollBar *bar : {VScroll1, VScroll2}) {
        bar->setRange(kLeast, kMost);
        bar->setPageStep(10);
        bar->setSingleStep(1);
        bar->setInvertedAppearance(false);
        bar->setFocusPolicy(Qt::StrongFocus);
    }

    Command1 = new QPushButton(QStringLiteral("Apply"), this);
    place(Command1, "Command1", 840, 4440, 1455, 375);
    Command2 = new QPushButton(QStringLiteral("&OK"), this);
    place(Command2, "Command2", 2520, 4440, 1215, 375);
    Command3 = new QPushButton(QStringLiteral("Cancel"), this);
    place(Command3, "Command3", 4080, 4440, 1455, 375);
    // A dialog presses its first button on Enter; this one never did: Enter
    // in a size box applies nothing.
    for (QPushButton *button : {Command1, Command2, Command3, Command4, Command5, Command6, cmdServer})
        button->setAutoDefault(false);

    for (QLineEdit *box : {Text3, Text4})
        box->installEventFilter(this);
    connect(Text3, &QLineEdit::textChanged, this, [this] { mirrorText(Text3, Text4); });
    connect(Text4, &QLineEdit::textChanged, this, [this] { mirrorText(Text4, Text3); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this](int v) { scrollChanged(Text3, Text4, v); });
    connect(VScroll2, &QScrollBar::valueChanged, this, [this](int v) { scrollChanged(Text4, Text3, v); });
    connect(Check3, &QCheckBox::toggled, this, &frmOptions::symmetricClicked);
    connect(Command1, &QPushButton::clicked, this, &frmOptions::SaveOptions);
    connect(Command2, &QPushButton::clicked, this, [this] {
        SaveOptions();
        close();
    });
    connect(Command3, &QPushButton::clicked, this, &QWidget::close);
    connect(Command4, &QPushButton::clicked, this, [this] { runCatalogCommand(m_buttons.createNew); });
    connect(Command5, &QPushButton::clicked, this, [this] { runCatalogCommand(m_buttons.select); });
    connect(Command6, &QPushButton::clicked, this, [this] {
        if (m_buttons.compact)
            m_buttons.compact();
    });
    connect(cmdServer, &QPushButton::clicked, this, &frmOptions::openServerCatalog);

    // Load. A stored size the scroll bars cannot show is shown as the
    // nearest they can; Apply would store that.
    showCatalogInUse();
    const int width = std::clamp(m_settings.ThumbWidth, kLeast, kMost);
    const int height = std::clamp(m_settings.ThumbHeight, kLeast, kMost);
    Text3->setText(QString::number(width));
    Text4->setText(QString::number(height));
    VScroll1->setValue(width);
    VScroll2->setValue(height);
    Check1->setChecked(m_settings.DelExport);
    Check2->setChecked(m_settings.DelImport);
    Check4->setChecked(m_settings.MultiPreview);
    Check6->setChecked(m_settings.AutoCompact);
    // Only "1" ticks Symmetric; ticking it here ties the height to the width.
    Check3->setChecked(ReadIniValue(m_configFile, kSettingsSection, QStringLiteral("Symmetric"), QStringLiteral("0"))
                       == QLatin1String("1"));

    // Centred now, and again by its frame once the frame is known.
    CentreDialogByFrame(*this);
}

frmOptions::~frmOptions()
{
    // The boxes lose the focus while the dialog's children are destroyed:
    // the leave rules must not run on a dialog half gone.
    Text3->removeEventFilter(this);
    Text4->removeEventFilter(this);
}

bool frmOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != Text3 && watched != Text4)
        return QDialog::eventFilter(watched, event);
    auto *box = static_cast<QLineEdit *>(watched);
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Pasting is a typed character (Ctrl+V) too, and is dropped with
        // the other characters that are no digit.
        if (key->matches(QKeySequence::Paste))
            return true;
        const QString text = key->text();
        // Keys that type no character (arrows, Home, Delete) move and delete
        // as usual; Esc closes the dialog from here too.
        if (text.isEmpty() || text.at(0).unicode() == 127 || key->key() == Qt::Key_Escape)
            return false;
        const char16_t c = text.at(0).unicode();
        const bool allowed = (c >= '0' && c <= '9') || c == 8 || c == 9 || c == 32;
        return !allowed;
    }
    if (event->type() == QEvent::FocusOut) {
        // A context menu or another window taking the focus is no leaving
        // of the box: the user comes back to it.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            leaveSizeBox(box);
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptions::leaveSizeBox(QLineEdit *box)
{
    const bool width = box == Text3;
    QScrollBar *bar = width ? VScroll1 : VScroll2;
    QLineEdit *other = width ? Text4 : Text3;
    QScrollBar *otherBar = width ? VScroll2 : VScroll1;
    // An empty box takes the size in use, the one last applied.
    if (box->text().isEmpty())
        box->setText(QString::number(width ? m_settings.ThumbWidth : m_settings.ThumbHeight));
    // Above the most is cut to it; below the least (0, only blanks, a size
    // the scroll bar cannot show) is raised to it.
    const int size = std::clamp(LeadingNumber(box->text()), kLeast, kMost);
    bar->setValue(size);
    // The scroll bar writes the number into the box only when it moved.
    box->setText(QString::number(size));
    if (Check3->isChecked()) {
        otherBar->setValue(size);
        other->setText(QString::number(size));
    }
}

void frmOptions::mirrorText(QLineEdit *from, QLineEdit *to)
{
    if (Check3->isChecked() && IsNumber(from->text()) && to->text() != from->text())
        to->setText(from->text());
}

void frmOptions::scrollChanged(QLineEdit *box, QLineEdit *other, int value)
{
    box->setText(QString::number(value));
    if (Check3->isChecked()) {
        other->setText(QString::number(value));
        // The other scroll bar keeps step with its box.
        (other == Text4 ? VScroll2 : VScroll1)->setValue(value);
    }
}

void frmOptions::symmetricClicked(bool ticked)
{
    // Clearing it changes nothing; ticking it gives the height the width.
    if (!ticked)
        return;
    Text4->setText(Text3->text());
    if (IsNumber(Text3->text()))
        VScroll2->setValue(std::clamp(LeadingNumber(Text3->text()), kLeast, kMost));
}

void frmOptions::runCatalogCommand(const std::function<bool()> &command)
{
    if (!command || !command())
        return;
    showCatalogInUse();
}

void frmOptions::showCatalogInUse()
{
    // The label shows the name as messages do (a server's address without
    // any password); Config.ini gets the name itself.
    m_catalog = m_settings.Database;
    const QString shown = CatalogEngine::displayName(m_catalog);
    lblDatabase->setText(shown);
    lblDatabase->setToolTip(shown);
}

void frmOptions::openServerCatalog()
{
    // One at a time, over this dialog; the boxes start from the catalog in
    // use.
    if (auto *open = findChild<frmServerCatalog *>(); open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return;
    }
    const auto acting = [this](const std::function<bool(const QString &)> &command) {
        return [this, command](const QString &catalog) {
            bool changed = false;
            runCatalogCommand([&] { return changed = command && command(catalog); });
            return changed;
        };
    };
    auto *dialog = new frmServerCatalog(m_settings.Database,
                                        {acting(m_buttons.selectServer), acting(m_buttons.createServer)}, m_prompts,
                                        this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void frmOptions::SaveOptions()
{
    // The boxes hold plain sizes once they have lost the focus; a box that
    // was never left (Apply reached without the focus moving) is put right
    // the same way first, so no unreadable size is stored.
    for (QLineEdit *box : {Text3, Text4}) {
        if (!IsPlainSize(box->text()))
            leaveSizeBox(box);
    }
    const QString database = m_catalog;
    const std::pair<const char *, QString> keys[] = {
        {"Database", database},
        {"DelExport", BoolToSetting(Check1->isChecked())},
        {"DelImport", BoolToSetting(Check2->isChecked())},
        {"MultiPreview", BoolToSetting(Check4->isChecked())},
        {"AutoCompact", BoolToSetting(Check6->isChecked())},
        {"Symmetric", Check3->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {"ThumbWidth", Text3->text()},
        {"ThumbHeight", Text4->text()},
    };
    bool stored = true;
    for (const auto &[key, value] : keys)
        stored = WriteIniValue(m_configFile, kSettingsSection, QLatin1String(key), value) && stored;

    m_settings.Database = database;
    m_settings.ThumbWidth = Text3->text().toInt();
    m_settings.ThumbHeight = Text4->text().toInt();
    m_settings.DelExport = Check1->isChecked();
    m_settings.DelImport = Check2->isChecked();
    m_settings.MultiPreview = Check4->isChecked();
    m_settings.AutoCompact = Check6->isChecked();

    // A refused write would otherwise be lost silently at the next start;
    // a Config.ini that was not read was said to be left alone at the start.
    if (!stored && m_settings.configProblem.isEmpty())
        m_prompts.MsgBox(QStringLiteral("The options could not be saved in %1. They apply until the program ends.")
                             .arg(QDir::toNativeSeparators(m_configFile)),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral(" Options"));
    emit optionsApplied();
}
