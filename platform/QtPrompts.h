#pragma once

#include "platform/Prompts.h"

class QWidget;

// The real dialogs: QMessageBox, QInputDialog and QFileDialog, modal over
// the window the user is working in when the prompt opens (the active
// window: the options dialog, the about box, the main window), or over the
// given parent window (which may be null) when no window is active. When
// the prompt is answered that window is made active again, so the focus and
// the keys go back to where the user was.
// A message that names its owner opens over that window instead.
class QtPrompts : public Prompts
{
public:
    explicit QtPrompts(QWidget *parent = nullptr) : m_parent(parent) {}
    // The window prompts belong to while none is active; not owned.
    void setParent(QWidget *parent) { m_parent = parent; }

protected:
    Answer askMessage(const QString &text, Buttons buttons, Icon icon, const QString &title,
                      std::optional<Answer> defaultAnswer, QWidget *owner) override;
    std::optional<QString> askText(const QString &prompt, const QString &title, const QString &defaultText) override;
    std::optional<QString> askPassword(const QString &prompt, const QString &title) override;
    std::optional<int> askChoice(const QString &prompt, const QString &title, const QStringList &choices,
                                 int current) override;
    QStringList askOpen(const FileDialogRequest &request) override;
    QString askSave(const FileDialogRequest &request) override;

private:
    QWidget *m_parent;
};
