#pragma once

#include <QDialog>

#include <functional>

class Prompts;
class QLineEdit;
class QPushButton;

// The small dialog of the options dialog that names a catalog on a
// PostgreSQL server by its host, port, database and user (never a
// password: libpq's password file holds it, or the program asks), and
// either takes that catalog into use or creates a new, empty one in that
// database. Window-modal over the options dialog; deleted when closed.
class frmServerCatalog : public QDialog
{
    Q_OBJECT
public:
    // What the two buttons do with the catalog's name: answer whether the
    // catalog is now the one in use (the routine has said why not). The
    // dialog closes when it is.
    struct Actions
    {
        std::function<bool(const QString &catalog)> select;
        std::function<bool(const QString &catalog)> create;
    };

    // catalogInUse: the boxes start from it when it names a server catalog,
    // empty otherwise. prompts is not owned and must outlive the dialog.
    frmServerCatalog(const QString &catalogInUse, Actions actions, Prompts &prompts, QWidget *parent = nullptr);

    // The libpq URI naming database on host at port as user:
    // "postgresql://[user@]host[:port]/database", each part percent-encoded
    // (a socket folder "/run/postgresql" as host too), an IPv6 address in
    // brackets; an empty host, port or user is left out (libpq's defaults).
    static QString catalogUri(const QString &host, const QString &port, const QString &database,
                              const QString &user);

private:
    void run(const std::function<bool(const QString &)> &action);

    Actions m_actions;
    Prompts &m_prompts;
    QLineEdit *txtHost;
    QLineEdit *txtPort;
    QLineEdit *txtDatabase;
    QLineEdit *txtUser;
    QPushButton *cmdSelect; // "Select"
    QPushButton *cmdCreate; // "Create New"
    QPushButton *cmdCancel; // "Cancel"
};
