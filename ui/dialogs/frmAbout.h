#pragma once

#include <QDialog>

class Prompts;
class QLabel;
class QPushButton;
class Registry;

// The about box: the program's title, version and legal notice, and a button
// that starts the system's information tool. Not modal; it deletes itself
// when closed. Enter and Esc press OK, which closes it.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    // registry: where the system information tool is looked up; prompts:
    // the failure message goes through it. Neither is owned; both must
    // outlive the window.
    frmAbout(Registry &registry, Prompts &prompts, QWidget *parent = nullptr);

    // Starts the system information tool the registry names, in a process
    // of its own. When none is named, the named file is missing or it
    // cannot be started, shows "System Information Is Unavailable At This
    // Time" and the about box stays open.
    void StartSysInfo();

private:
    Registry &m_registry;
    Prompts &m_prompts;

    QLabel *picIcon;          // the program's banner
    QLabel *lblTitle;
    QLabel *lblVersion;
    QLabel *lblDescription;   // the legal notice
    QWidget *Line1_1;         // the grey line of the etched separator
    QWidget *Line1_0;         // the white line just below it
    QPushButton *cmdOK;
    QPushButton *cmdSysInfo;
};
