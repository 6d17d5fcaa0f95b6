/*
 * Passes each question to a protected virtual that a subclass implements, so callers see one
 * interface whatever answers them. The two file dialogs add a step of their own: a choice also
 * moves the process's current folder, on which later relative paths depend.
 */
#include "platform/Prompts.h"

#include <QDir>
#include <QFileInfo>

namespace {

void moveCurrentFolderTo(const QString &chosenFile)
{
    QDir::setCurrent(QFileInfo(chosenFile).absolutePath());
}

} // namespace

Prompts::Answer Prompts::MsgBox(const QString &text, Buttons buttons, Icon icon, const QString &title,
                                std::optional<Answer> defaultAnswer, QWidget *owner)
{
    return askMessage(text, buttons, icon, title, defaultAnswer, owner);
}

std::optional<QString> Prompts::InputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    return askText(prompt, title, defaultText);
}

std::optional<QString> Prompts::PasswordBox(const QString &prompt, const QString &title)
{
    return askPassword(prompt, title);
}

std::optional<int> Prompts::Choose(const QString &prompt, const QString &title, const QStringList &choices,
                                   int current)
{
    return askChoice(prompt, title, choices, current);
}

QStringList Prompts::ShowOpen(const FileDialogRequest &request)
{
    const QStringList chosen = askOpen(request);
    // Cancelling leaves the current folder alone; with several files the first decides.
    if (!chosen.isEmpty())
        moveCurrentFolderTo(chosen.first());
    return chosen;
}

QString Prompts::ShowSave(const FileDialogRequest &request)
{
    const QString chosen = askSave(request);
    if (!chosen.isEmpty())
        moveCurrentFolderTo(chosen);
    return chosen;
}

QString Prompts::toQtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Takes description and patterns in pairs: "Images|*.a;*.b" becomes "Images (*.a *.b)". A last
    // part without a partner is dropped, so an empty filter gives an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // One arg call fills both places at once, so a "%2" inside a description stays as text.
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters.join(QStringLiteral(";;"));
}
