/*
 * Stands in for real prompts by recording first and answering second: each ask function appends a
 * Call, then takes the front entry of the queue for its kind. Since the record comes first, a
 * prompt nobody scripted still shows up in calls. The queues are separate, so the order of answers
 * matters only within one kind.
 */
#include "ScriptedPrompts.h"

#include <QDir>

QList<ScriptedPrompts::Call> ScriptedPrompts::callsOf(Kind kind) const
{
    QList<Call> result;
    for (const Call &call : calls) {
        if (call.kind == kind)
            result << call;
    }
    return result;
}

Prompts::Answer ScriptedPrompts::askMessage(const QString &text, Buttons buttons, Icon icon, const QString &title,
                                            std::optional<Answer> defaultAnswer, QWidget *owner)
{
    // The values follow the member order of Call, so a member added in the middle of the struct
    // shifts them in all these functions.
    calls << Call{Kind::Message, text, title, buttons, icon, {}, {}, QDir::currentPath(), defaultAnswer, owner, {}};
    // Runs before the queue is read, so the hook may still queue the answer to this very box.
    if (whileMessageOpen)
        whileMessageOpen();
    if (!messageAnswers.isEmpty())
        return messageAnswers.dequeue();
    // defaultAnswer is only recorded; it does not sway the answer.
    switch (buttons) {
    case Buttons::OK:
        return Answer::OK;
    case Buttons::YesNo:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> ScriptedPrompts::askText(const QString &prompt, const QString &title, const QString &defaultText)
{
    calls << Call{Kind::Input, prompt, title, Buttons::OKCancel, Icon::None, defaultText, {}, QDir::currentPath(), {}, nullptr, {}};
    if (!inputAnswers.isEmpty())
        return inputAnswers.dequeue();
    return std::nullopt;
}

std::optional<QString> ScriptedPrompts::askPassword(const QString &prompt, const QString &title)
{
    calls << Call{Kind::Password, prompt, title, Buttons::OKCancel, Icon::None, {}, {}, QDir::currentPath(), {}, nullptr, {}};
    if (!passwordAnswers.isEmpty())
        return passwordAnswers.dequeue();
    return std::nullopt;
}

std::optional<int> ScriptedPrompts::askChoice(const QString &prompt, const QString &title,
                                              const QStringList &choices, int current)
{
    // value() gives an empty text for an index outside the list, such as -1.
    calls << Call{Kind::Choice, prompt, title, Buttons::OKCancel, Icon::None, choices.value(current), {},
                  QDir::currentPath(), {}, nullptr, choices};
    if (!choiceAnswers.isEmpty())
        return choiceAnswers.dequeue();
    return std::nullopt;
}

QStringList ScriptedPrompts::askOpen(const FileDialogRequest &request)
{
    calls << Call{Kind::Open, {}, request.title, Buttons::OKCancel, Icon::None, {}, request, QDir::currentPath(), {}, nullptr, {}};
    return openAnswers.isEmpty() ? QStringList() : openAnswers.dequeue();
}

QString ScriptedPrompts::askSave(const FileDialogRequest &request)
{
    calls << Call{Kind::Save, {}, request.title, Buttons::OKCancel, Icon::None, {}, request, QDir::currentPath(), {}, nullptr, {}};
    return saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
}
