#pragma once

#include "platform/Prompts.h"

class QWidget;

// The real dialogs: QMessageBox, QInputDialog and QFileDialog, modal over
// the given parent window (which may be null), a message over its owner
// when it names one.
class QtPrompts : public Prompts
{
public:
    explicit QtPrompts(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

protected:
    Answer askMessage(const QString &text, Buttons buttons, Icon icon, const QString &title,
                      std::optional<Answer> defaultAnswer, QWidget *owner) override;
    std::optional<QString> askText(const QString &prompt, const QString &title, const QString &defaultText) override;
    QStringList askOpen(const FileDialogRequest &request) override;
    QString askSave(const FileDialogRequest &request) override;

private:
    QWidget *m_parent;
};
