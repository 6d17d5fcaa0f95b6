#pragma once

#include <QDialog>

#include <functional>

class AppPaths;
class Prompts;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
struct AppSettings;

// The catalog commands the options dialog offers, carried out by the main
// window: createNew and select (a file), selectServer and createServer (a
// catalog on a server, by its name) answer whether the catalog in use
// changed (they then have changed the catalog in the dialog's AppSettings);
// compact compacts it and reports the sizes.
struct CatalogButtons
{
    std::function<bool()> createNew;
    std::function<bool()> select;
    std::function<void()> compact;
    std::function<bool(const QString &catalog)> selectServer;
    std::function<bool(const QString &catalog)> createServer;
};

// The options dialog: which catalog is in use, the flags for deleting
// pictures after export and import, several previews, compaction on exit,
// and the thumbnail size. Not modal; created afresh for each showing and
// deleted when closed. Apply and OK write the settings to Config.ini and
// then into the AppSettings given; Cancel and closing the window keep
// neither, except what the catalog buttons have already done; Esc closes it
// as Cancel does. Enter presses no button.
class frmOptions : public QDialog
{
    Q_OBJECT
public:
    // settings: the program's settings in use, read now and changed at Apply
    // and OK; the catalog buttons' routines must change the same object.
    // settings and prompts are not owned and must outlive the dialog.
    frmOptions(AppSettings &settings, const AppPaths &paths, Prompts &prompts, CatalogButtons buttons,
               QWidget *parent = nullptr);
    ~frmOptions() override;

    // Writes the eight keys to section "Settings" of Config.ini (Database,
    // DelExport, DelImport, MultiPreview, AutoCompact, Symmetric,
    // ThumbWidth, ThumbHeight, in this order), then sets AppSettings from
    // the dialog and emits optionsApplied. A size box that does not hold a
    // size of 20 to 500 is first put right as when it loses the focus. When
    // the file refuses a key, says so once; AppSettings is set all the same.
    void SaveOptions();

signals:
    // Apply or OK has changed AppSettings.
    void optionsApplied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void leaveSizeBox(QLineEdit *box);
    void mirrorText(QLineEdit *from, QLineEdit *to);
    void scrollChanged(QLineEdit *box, QLineEdit *other, int value);
    void symmetricClicked(bool ticked);
    void runCatalogCommand(const std::function<bool()> &command);
    void showCatalogInUse();
    void openServerCatalog();

    AppSettings &m_settings;
    const QString m_configFile;
    Prompts &m_prompts;
    CatalogButtons m_buttons;
    QString m_catalog; // the catalog lblDatabase shows, as Config.ini stores it

    QGroupBox *Frame3;        // "Database "
    QLabel *lblDatabase;      // the catalog path
    QPushButton *Command4;    // "Create New Database"
    QPushButton *Command5;    // "Select Database"
    QPushButton *Command6;    // "Compact Database"
    QCheckBox *Check6;        // "Auto compact on exit"
    QPushButton *cmdServer;   // "Server Catalog...": a catalog on a PostgreSQL server
    QGroupBox *Frame2;        // "Options"
    QCheckBox *Check1;        // "Delete Images after exporting"
    QCheckBox *Check2;        // "Delete Images after importing"
    QCheckBox *Check4;        // "Show multiple previews"
    QCheckBox *Check5;        // "Cache thumbnails", always disabled
    QGroupBox *Frame1;        // "Thumbnail Size"
    QLabel *Label3;           // "Width:"
    QLineEdit *Text3;         // thumbnail width
    QScrollBar *VScroll1;     // thumbnail width, 20 to 500
    QLabel *Label4;           // "Height:"
    QLineEdit *Text4;         // thumbnail height
    QScrollBar *VScroll2;     // thumbnail height, 20 to 500
    QCheckBox *Check3;        // "Symmetric": width and height tied
    QPushButton *Command1;    // "Apply"
    QPushButton *Command2;    // "&OK"
    QPushButton *Command3;    // "Cancel"
};
