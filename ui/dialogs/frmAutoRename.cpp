#include "ui/dialogs/frmAutoRename.h"

#include "app/AppSettings.h"
#include "catalog/BatchRename.h"
#include "platform/Prompts.h"
#include "ui/dialogs/DialogPreamble.h"
#include "ui/main/ItemListView.h"
#include "ui/main/modListview.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QRadioButton>
#include <QAbstractItemModel>

#include <algorithm>
#include <vector>

namespace {

const QString kAppTitle = QStringLiteral("Velmoro View");

bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Digits in the format "0000", however many there are (the box has no
// length limit, so the preview may show a number no integer holds).
QString digitsAsRunningNumber(const QString &digits)
{
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits[first] == QLatin1Char('0'))
        ++first;
    return digits.mid(first).rightJustified(4, QLatin1Char('0'));
}

// A label whose caption needs more room than its designed width in the
// dialog's font grows to the right into the free space before the box it
// names, and no further; one whose caption fits keeps its designed size.
void FitCaption(QLabel *label, const QWidget *box)
{
    const int need = label->sizeHint().width();
    const int room = box->geometry().left() - label->geometry().left();
    if (need > label->width())
        label->resize(std::min(need, room), label->height());
}

} // namespace

frmAutoRename::frmAutoRename(ItemListView &list, const QString &category, const AppSettings &settings,
                             Prompts &prompts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_list(&list), m_settings(settings), m_prompts(prompts)
{
    setObjectName(QStringLiteral("frmAutoRename"));
    // The caption's leading blank is the dialog's own; intended, keep it.
    setWindowTitle(QStringLiteral(" Auto Renaming Utility"));
    createControls();

    // Load: the choice follows the selection, the base name the category.
    if (SelectedCount(list) < 2)
        Option1->setChecked(true);
    else
        Option2->setChecked(true);
    Text1->setText(category + QLatin1Char('_'));
    Text2->setText(QStringLiteral("1"));
    Check1->setChecked(false);
    Label4->setText(PreviewName());
}

void frmAutoRename::createControls()
{
    // The designed 4605 x 4635 twips are the client area; the controls are
    // placed in twips as designed, inside their frames.
    SetUpDialog(*this, 4605, 4635);

    auto place = [this](QWidget *widget, const char *name, int left, int top, int width, int height) {
        return PlaceInTwips(*this, widget, name, left, top, width, height);
    };

    Frame2 = new QGroupBox(QStringLiteral("What images"), this);
    place(Frame2, "Frame2", 120, 120, 4335, 855);
    Option1 = new QRadioButton(QStringLiteral("All Images"), Frame2);
    place(Option1, "Option1", 480, 360, 1575, 255);
    Option2 = new QRadioButton(QStringLiteral("Selected Images"), Frame2);
    place(Option2, "Option2", 2400, 360, 1575, 255);

    Frame1 = new QGroupBox(QStringLiteral("Rename to Match Pattern"), this);
    place(Frame1, "Frame1", 120, 1080, 4335, 1455);
    Label1 = new QLabel(QStringLiteral("Base Name"), Frame1);
    place(Label1, "Label1", 240, 360, 975, 255);
    Text1 = new QLineEdit(Frame1);
    place(Text1, "Text1", 1200, 360, 2895, 285);
    Label2 = new QLabel(QStringLiteral("Beginning Number"), Frame1);
    place(Label2, "Label2", 240, 720, 1335, 255);
    Text2 = new QLineEdit(Frame1);
    place(Text2, "Text2", 1680, 720, 615, 285);
    // A label names its box for the accessibility tree (which otherwise
    // gives both boxes the frame's title).
    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);
    // "Remove file extension " ends in a blank: the check box's own caption.
    Check1 = new QCheckBox(QStringLiteral("Remove file extension "), Frame1);
    place(Check1, "Check1", 240, 1080, 1935, 255);

    FitCaption(Label1, Text1);
    FitCaption(Label2, Text2);

    Frame3 = new QGroupBox(QStringLiteral("Preview"), this);
    place(Frame3, "Frame3", 120, 2760, 4335, 855);
    Label4 = new QLabel(QStringLiteral("0001.jpg"), Frame3);
    place(Label4, "Label4", 120, 360, 4095, 255);

    Command1 = new QPushButton(QStringLiteral("Start"), this);
    place(Command1, "Command1", 1200, 3840, 1215, 495);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    place(Command2, "Command2", 2760, 3840, 1215, 495);
    // Neither button is the default: Enter in a box starts nothing.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);

    Text1->installEventFilter(this);
    Text2->installEventFilter(this);
    connect(Text2, &QLineEdit::textChanged, this, &frmAutoRename::Text2_Change);
    connect(Check1, &QCheckBox::clicked, this, [this] { Label4->setText(PreviewName()); });
    connect(Command1, &QPushButton::clicked, this, &frmAutoRename::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    // Centred now, and again by its frame once the frame is known.
    CentreDialogByFrame(*this);
}

bool frmAutoRename::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text2 && event->type() == QEvent::KeyPress) {
        // Typed characters other than the digits and backspace are dropped
        // (Ctrl+V's character among them); keys that type nothing (arrows,
        // Delete, Home) and those that move the focus or close the dialog
        // work as usual.
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        const bool typesNothing = text.isEmpty();
        const bool passes = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape
                            || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                            || key->key() == Qt::Key_Backspace;
        const bool digit = text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
        if (!typesNothing && !passes && !digit)
            return true;
    }
    if ((watched == Text1 || watched == Text2) && event->type() == QEvent::KeyRelease) {
        // The preview follows a key's release, not each change of the text.
        const bool handled = QDialog::eventFilter(watched, event);
        Label4->setText(PreviewName());
        return handled;
    }
    return QDialog::eventFilter(watched, event);
}

void frmAutoRename::Text2_Change()
{
    // Emptied, or something not a number pasted through the context menu:
    // the beginning number becomes 1 at once.
    if (!isDigits(Text2->text()))
        Text2->setText(QStringLiteral("1"));
}

QString frmAutoRename::PreviewName() const
{
    QString name = Text1->text() + digitsAsRunningNumber(Text2->text());
    if (!Check1->isChecked())
        name += QStringLiteral(".jpg");
    return name;
}

void frmAutoRename::Command1_Click()
{
    hide(); // before the first record is touched
    if (Option1->isChecked())
        RenameAll();
    else
        RenameSelected();
    accept();
}

void frmAutoRename::RenameAll()
{
    rename(false);
}

void frmAutoRename::RenameSelected()
{
    rename(true);
}

void frmAutoRename::rename(bool selectedOnly)
{
    ItemListView *list = m_list.data();
    if (!list)
        return;
    // The rows as they are now, each with its record's key; the rows are
    // followed by persistent indexes, since the messages below run events
    // (a listing still adding rows among them). A renamed row keeps its
    // place, sorted list or not, so the numbers run down the rows as the
    // user sees them; a click on a column header orders them again.
    const std::vector<bool> selected = SelectedRowFlags(*list);
    QList<BatchRenameRow> rows;
    QList<QPersistentModelIndex> places;
    rows.reserve(list->rowCount());
    places.reserve(list->rowCount());
    for (int row = 0; row < list->rowCount(); ++row) {
        rows << BatchRenameRow{list->recordId(row), list->text(row), list->text(row, ItemListView::TypeColumn),
                               selected[size_t(row)]};
        places << QPersistentModelIndex(list->model()->index(row, ItemListView::TitleColumn));
    }
    BatchRenamePattern pattern;
    pattern.base = Text1->text();
    pattern.start = Text2->text();
    pattern.removeExtension = Check1->isChecked();
    pattern.selectedOnly = selectedOnly;

    // The catalog in use now: the dialog is not modal, and another catalog
    // chosen meanwhile has emptied the list and given it rows of its own.
    const BatchRenameResult result = RenameBatch(m_settings.Database, rows, pattern);
    if (result.status != BatchRenameResult::Done) {
        m_prompts.MsgBox(result.message, Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return;
    }
    for (qsizetype p = 0; p < rows.size(); ++p) {
        if (result.outcomes[p] == BatchRenameResult::Renamed && places[p].isValid())
            list->setSubItem(places[p].row(), ItemListView::TitleColumn, result.newTitles[p],
                             ItemListView::Placement::KeepPlace);
        else if (result.outcomes[p] == BatchRenameResult::NotFound && !selectedOnly)
            m_prompts.MsgBox(QStringLiteral("Could not find to rename"), Prompts::Buttons::OK, Prompts::Icon::None,
                             kAppTitle);
    }
}
