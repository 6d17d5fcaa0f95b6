#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QQueue>

#include <functional>

class QWidget;

// Prompts for tests: records every call and answers from queues the test
// fills beforehand. A prompt with nothing queued is answered as a user who
// dismisses it would: OK for a box with one button, Cancel or No otherwise,
// a cancelled input box, choice or file dialog.
class ScriptedPrompts : public Prompts
{
public:
    enum class Kind { Message, Input, Open, Save, Password, Choice };

    struct Call
    {
        Kind kind;
        QString text;       // message text or input prompt
        QString title;
        Buttons buttons = Buttons::OK;
        Icon icon = Icon::None;
        QString defaultText;
        FileDialogRequest request;
        QString currentFolder; // the process's current folder when the prompt opened
        std::optional<Answer> defaultAnswer; // the button Enter presses; none: the first
        QWidget *owner = nullptr;            // the window a message belongs to; none: the prompts' own
        QStringList choices;                 // a choice's entries; defaultText: the one shown chosen
    };

    QQueue<Answer> messageAnswers;
    QQueue<std::optional<QString>> inputAnswers;
    QQueue<std::optional<QString>> passwordAnswers;
    QQueue<QStringList> openAnswers;
    QQueue<QString> saveAnswers;
    QQueue<std::optional<int>> choiceAnswers; // an entry's index; nothing: cancelled

    QList<Call> calls;

    // Run while a message box is open, before it is answered: lets a test
    // look at the windows as the user sees them behind the box.
    std::function<void()> whileMessageOpen;

    // The calls of one kind, in order.
    QList<Call> callsOf(Kind kind) const;

protected:
    Answer askMessage(const QString &text, Buttons buttons, Icon icon, const QString &title,
                      std::optional<Answer> defaultAnswer, QWidget *owner) override;
    std::optional<QString> askText(const QString &prompt, const QString &title, const QString &defaultText) override;
    std::optional<QString> askPassword(const QString &prompt, const QString &title) override;
    std::optional<int> askChoice(const QString &prompt, const QString &title, const QStringList &choices,
                                 int current) override;
    QStringList askOpen(const FileDialogRequest &request) override;
    QString askSave(const FileDialogRequest &request) override;
};
