#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// Everything that asks the user something: message boxes, input boxes and
// the open and save file dialogs. Windows take a Prompts and never open such
// a dialog themselves, so that a test can script the user's answers.
class Prompts
{
public:
    enum class Buttons { OK, OKCancel, YesNo, YesNoCancel };
    enum class Icon { None, Critical, Question, Exclamation, Information };
    enum class Answer { OK, Cancel, Yes, No };

    // Flags of a file dialog, with the values of the Windows common dialog.
    enum FileDialogFlag : int {
        OverwritePrompt = 0x2,        // a save dialog asks before replacing a file
        HideReadOnly = 0x4,
        AllowMultiSelect = 0x200,
        Explorer = 0x80000,
    };

    struct FileDialogRequest
    {
        QString title;
        QString filter;      // "Description|*.a;*.b", pairs separated by '|'
        int flags = 0;
        QString initialDir;  // empty: the current folder
        QString fileName;    // proposed name
        QString defaultExt;  // ".jpg": given to a name typed without an extension
    };

    virtual ~Prompts() = default;

    // defaultAnswer is the button Enter presses; without it the first one.
    // A question whose Yes destroys something passes Answer::No. owner is the
    // window the message belongs to, which it stays over and which has the
    // keys again once it is answered; null: the prompts' own window. Not
    // owned; it must outlive the call.
    Answer MsgBox(const QString &text, Buttons buttons, Icon icon, const QString &title,
                  std::optional<Answer> defaultAnswer = std::nullopt, QWidget *owner = nullptr);

    // The text typed, or nothing when the user cancelled.
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &defaultText);

    // A password typed into a box that hides its text, or nothing when the
    // user cancelled. The answer is the caller's to keep in memory only.
    std::optional<QString> PasswordBox(const QString &prompt, const QString &title);

    // A choice from a list of entries (a box with a drop-down list, OK and
    // Cancel): the index of the entry chosen, or nothing when the user
    // cancelled. prompt may hold several lines ("\r\n"); current is the
    // entry shown chosen when the box opens.
    std::optional<int> Choose(const QString &prompt, const QString &title, const QStringList &choices,
                              int current);

    // The chosen files' full paths (several only with AllowMultiSelect);
    // empty when cancelled. After a choice the process's current folder is
    // the chosen files' folder, as the Windows common dialog leaves it.
    QStringList ShowOpen(const FileDialogRequest &request);

    // The chosen path, or empty when cancelled; the current folder moves as
    // for ShowOpen.
    QString ShowSave(const FileDialogRequest &request);

    // "Image Database|*.mdb" as a Qt name filter: "Image Database (*.mdb)".
    static QString toQtFilter(const QString &filter);

protected:
    virtual Answer askMessage(const QString &text, Buttons buttons, Icon icon, const QString &title,
                              std::optional<Answer> defaultAnswer, QWidget *owner) = 0;
    virtual std::optional<QString> askText(const QString &prompt, const QString &title, const QString &defaultText) = 0;
    virtual std::optional<QString> askPassword(const QString &prompt, const QString &title) = 0;
    virtual std::optional<int> askChoice(const QString &prompt, const QString &title, const QStringList &choices,
                                         int current) = 0;
    virtual QStringList askOpen(const FileDialogRequest &request) = 0;
    virtual QString askSave(const FileDialogRequest &request) = 0;
};
