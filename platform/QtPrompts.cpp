#include "platform/QtPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace {

QMessageBox::Icon toQtIcon(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Critical:
        return QMessageBox::Critical;
    case Prompts::Icon::Question:
        return QMessageBox::Question;
    case Prompts::Icon::Exclamation:
        return QMessageBox::Warning;
    case Prompts::Icon::Information:
        return QMessageBox::Information;
    case Prompts::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

void prepare(QFileDialog &dialog, const Prompts::FileDialogRequest &request)
{
    dialog.setWindowTitle(request.title);
    dialog.setNameFilter(Prompts::toQtFilter(request.filter));
    dialog.setDirectory(request.initialDir.isEmpty() ? QDir::currentPath() : request.initialDir);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (!request.defaultExt.isEmpty())
        dialog.setDefaultSuffix(request.defaultExt.startsWith(QLatin1Char('.')) ? request.defaultExt.mid(1)
                                                                                : request.defaultExt);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & Prompts::OverwritePrompt));
}

// The window a prompt is opened over, for as long as the prompt is open.
// Without it every prompt would belong to the main window: when it closed,
// the window manager would give the focus to the main window (or, with none,
// no window would have it), and the dialog the user was in would lose the
// keys.
class OwnerWindow
{
public:
    // named: the window the caller says the prompt belongs to, if any.
    OwnerWindow(QWidget *named, QWidget *fallback)
    {
        QWidget *active = QApplication::activeWindow();
        m_window = named ? named : active && active->isVisible() ? active : fallback;
    }
    ~OwnerWindow()
    {
        if (m_window && m_window->isVisible())
            m_window->activateWindow();
    }
    OwnerWindow(const OwnerWindow &) = delete;
    OwnerWindow &operator=(const OwnerWindow &) = delete;
    QWidget *get() const { return m_window.data(); }

private:
    QPointer<QWidget> m_window; // the prompt's answer may close the window
};

} // namespace

Prompts::Answer QtPrompts::askMessage(const QString &text, Buttons buttons, Icon icon, const QString &title,
                                      std::optional<Answer> defaultAnswer, QWidget *owner)
{
    // A box over its owner: parented elsewhere, the window manager raises
    // that other window with the box, over the owner (a full-screen show
    // then runs on hidden behind it).
    const OwnerWindow parent(owner, m_parent);
    QMessageBox box(toQtIcon(icon), title, text, QMessageBox::NoButton, parent.get());
    switch (buttons) {
    case Buttons::OK:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OKCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    if (defaultAnswer) {
        const QMessageBox::StandardButton button = *defaultAnswer == Answer::Yes ? QMessageBox::Yes
            : *defaultAnswer == Answer::No                                      ? QMessageBox::No
            : *defaultAnswer == Answer::OK                                      ? QMessageBox::Ok
                                                                                : QMessageBox::Cancel;
        box.setDefaultButton(button);
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::OK;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> QtPrompts::askText(const QString &prompt, const QString &title, const QString &defaultText)
{
    bool ok = false;
    QString text = prompt;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const OwnerWindow owner(nullptr, m_parent);
    const QString answer = QInputDialog::getText(owner.get(), title, text, QLineEdit::Normal, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

std::optional<QString> QtPrompts::askPassword(const QString &prompt, const QString &title)
{
    bool ok = false;
    QString text = prompt;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const OwnerWindow owner(nullptr, m_parent);
    // Password echo: the box shows no character of what is typed.
    const QString answer = QInputDialog::getText(owner.get(), title, text, QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

std::optional<int> QtPrompts::askChoice(const QString &prompt, const QString &title, const QStringList &choices,
                                        int current)
{
    bool ok = false;
    QString text = prompt;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const OwnerWindow owner(nullptr, m_parent);
    // Not editable: only an entry of the list is an answer.
    const QString answer = QInputDialog::getItem(owner.get(), title, text, choices, current, false, &ok);
    if (!ok)
        return std::nullopt;
    const qsizetype index = choices.indexOf(answer);
    if (index < 0)
        return std::nullopt;
    return int(index);
}

QStringList QtPrompts::askOpen(const FileDialogRequest &request)
{
    const OwnerWindow owner(nullptr, m_parent);
    QFileDialog dialog(owner.get());
    prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((request.flags & AllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList chosen;
    for (const QString &file : dialog.selectedFiles())
        chosen << QDir::toNativeSeparators(file);
    return chosen;
}

QString QtPrompts::askSave(const FileDialogRequest &request)
{
    const OwnerWindow owner(nullptr, m_parent);
    QFileDialog dialog(owner.get());
    prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}
