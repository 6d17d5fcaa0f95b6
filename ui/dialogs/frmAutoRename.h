#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class ItemListView;
class Prompts;
struct AppSettings;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The automatic renaming dialog: gives the item list's rows (all, or the
// selected ones) the titles base name + running number + extension in one
// step. The main window shows it not modal (it stays usable meanwhile) and
// lets it delete itself when closed; Start and Cancel close it.
class frmAutoRename : public QDialog
{
    Q_OBJECT
public:
    // list: the item list whose rows are renamed; not owned, read again when
    // Start is pressed. category: the category list's chosen entry ("All
    // images" included; empty when none is chosen), the proposed base name
    // before its "_". settings: the program's settings, whose catalog path
    // names the catalog in use when Start is pressed (the list's rows belong
    // to it). prompts: every message goes through it. Neither is owned; both
    // must outlive the dialog.
    frmAutoRename(ItemListView &list, const QString &category, const AppSettings &settings, Prompts &prompts,
                  QWidget *parent = nullptr);

    // The sample title for the beginning number: Text1, Text2 in the format
    // "0000", then ".jpg" unless "Remove file extension " is ticked.
    QString PreviewName() const;

    // Renames every row, or the selected rows, as one transaction, then sets
    // the renamed rows' texts. A row whose record has gone is reported with
    // "Could not find to rename" (renaming every row only). A refusal or a
    // failure is reported in a message and changes no record and no row.
    void RenameAll();
    void RenameSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void rename(bool selectedOnly);
    void Text2_Change();
    void Command1_Click();

    QPointer<ItemListView> m_list;
    const AppSettings &m_settings;
    Prompts &m_prompts;

    QGroupBox *Frame2;       // "What images"
    QRadioButton *Option1;   // "All Images"
    QRadioButton *Option2;   // "Selected Images"
    QGroupBox *Frame1;       // "Rename to Match Pattern"
    QLabel *Label1;          // "Base Name"
    QLineEdit *Text1;        // the base name
    QLabel *Label2;          // "Beginning Number"
    QLineEdit *Text2;        // the beginning number: digits only
    QCheckBox *Check1;       // "Remove file extension "
    QGroupBox *Frame3;       // "Preview"
    QLabel *Label4;          // the sample title
    QPushButton *Command1;   // "Start"
    QPushButton *Command2;   // "Cancel"
};
