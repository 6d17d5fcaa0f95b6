/*
 * Lets the user name a PostgreSQL catalog through four text boxes and hands the resulting URI to
 * one of two callbacks. The constructor splits the catalog in use into parts to fill the boxes. A
 * click on Select or Create New goes through run(), which insists on a database name, joins the
 * boxes again with catalogUri() and calls the matching action. The dialog closes only when that
 * action answers true, so after a failure the typed text is still there to correct.
 */
#include "ui/dialogs/frmServerCatalog.h"

#include "platform/Prompts.h"
#include "ui/dialogs/DialogPreamble.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <utility>

namespace {

const QString kTitle = QStringLiteral("Server Catalog");

// The parts of a server catalog's name the boxes show; all empty for a
// catalog file, and for a URI a box cannot show (several hosts).
struct UriParts
{
    QString host, port, database, user;
};

// Only host, port, database and user are taken over: a password or query in the URI reaches no
// box, so a URI rebuilt from the boxes lacks it.
UriParts partsOf(const QString &catalog)
{
    const QUrl url(catalog, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")))
        return {};
    UriParts parts;
    parts.host = url.host(QUrl::FullyDecoded);
    // QUrl gives -1 when the URI names no port; the box then stays empty rather than showing a
    // number.
    if (url.port() >= 0)
        parts.port = QString::number(url.port());
    // The path starts with the slash that ends the host part: "/pictures" gives "pictures", and an
    // empty path stays empty.
    parts.database = url.path(QUrl::FullyDecoded).mid(1);
    parts.user = url.userName(QUrl::FullyDecoded);
    return parts;
}

// Blanks around the part are dropped before encoding; characters in keep stay as typed.
// Percent-encoded text is pure ASCII, so reading it as Latin-1 loses nothing.
QString encoded(const QString &part, const QByteArray &keep = QByteArray())
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part.trimmed(), keep));
}

} // namespace

QString frmServerCatalog::catalogUri(const QString &host, const QString &port, const QString &database,
                                     const QString &user)
{
    QString uri = QStringLiteral("postgresql://");
    if (!user.trimmed().isEmpty())
        uri += encoded(user) + QLatin1Char('@');
    QString h = host.trimmed();
    // An IPv6 address keeps its colons inside brackets (typed with them or
    // without); a zone ("%eth0") is encoded as any other part.
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    // A colon marks an IPv6 address, since the port has its own box: "fe80::1%eth0" becomes
    // "[fe80::1%25eth0]".
    if (h.contains(QLatin1Char(':')))
        uri += QLatin1Char('[') + encoded(h, ":") + QLatin1Char(']');
    else
        uri += encoded(h);
    if (!port.trimmed().isEmpty())
        uri += QLatin1Char(':') + encoded(port);
    return uri + QLatin1Char('/') + encoded(database);
}

frmServerCatalog::frmServerCatalog(const QString &catalogInUse, Actions actions, Prompts &prompts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_actions(std::move(actions)), m_prompts(prompts)
{
    setObjectName(QStringLiteral("frmServerCatalog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kTitle);
    SetUpDialog(*this, 4500, 2640);

    auto place = [this](QWidget *control, const char *name, int left, int top, int width, int height) {
        return PlaceInTwips(*this, control, name, left, top, width, height);
    };
    // The buddy makes the caption's Alt letter move the focus into the box beside it.
    auto row = [&](const char *labelName, const QString &caption, const char *boxName, int top) {
        auto *label = new QLabel(caption, this);
        place(label, labelName, 120, top + 15, 1095, 255);
        auto *box = new QLineEdit(this);
        place(box, boxName, 1260, top, 3120, 285);
        label->setBuddy(box);
        return box;
    };
    txtHost = row("lblHost", QStringLiteral("&Host:"), "txtHost", 120);
    txtPort = row("lblPort", QStringLiteral("&Port:"), "txtPort", 540);
    txtDatabase = row("lblDatabase", QStringLiteral("&Database:"), "txtDatabase", 960);
    txtUser = row("lblUser", QStringLiteral("&User:"), "txtUser", 1380);
    // To the validator an empty box is unfinished, not wrong, so the port can still be cleared.
    txtPort->setValidator(new QIntValidator(1, 65535, txtPort));
    txtHost->setPlaceholderText(QStringLiteral("this computer"));
    txtPort->setPlaceholderText(QStringLiteral("5432"));
    txtUser->setPlaceholderText(QStringLiteral("your login name"));

    cmdSelect = new QPushButton(QStringLiteral("Select"), this);
    place(cmdSelect, "cmdSelect", 120, 2040, 1335, 375);
    cmdCreate = new QPushButton(QStringLiteral("Create New"), this);
    place(cmdCreate, "cmdCreate", 1560, 2040, 1335, 375);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    place(cmdCancel, "cmdCancel", 3045, 2040, 1335, 375);
    for (QPushButton *button : {cmdSelect, cmdCreate, cmdCancel})
        button->setAutoDefault(false);

    const UriParts parts = partsOf(catalogInUse);
    txtHost->setText(parts.host);
    txtPort->setText(parts.port);
    txtDatabase->setText(parts.database);
    txtUser->setText(parts.user);

    connect(cmdSelect, &QPushButton::clicked, this, [this] { run(m_actions.select); });
    connect(cmdCreate, &QPushButton::clicked, this, [this] { run(m_actions.create); });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    CentreDialogByFrame(*this);
}

void frmServerCatalog::run(const std::function<bool(const QString &)> &action)
{
    // The database is the one part that must be filled in; blanks alone count as empty, as they do
    // in catalogUri().
    if (txtDatabase->text().trimmed().isEmpty()) {
        m_prompts.MsgBox(QStringLiteral("Type the name of the catalog's database."), Prompts::Buttons::OK,
                         Prompts::Icon::Exclamation, kTitle);
        txtDatabase->setFocus();
        return;
    }
    const QString catalog = catalogUri(txtHost->text(), txtPort->text(), txtDatabase->text(), txtUser->text());
    // Closing deletes the dialog only once control is back in the event loop, so action, a
    // reference into m_actions, stays valid until this returns.
    if (action && action(catalog))
        close();
}
