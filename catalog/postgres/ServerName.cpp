/*
 * Handles a server catalog's URI both as plain text and through libpq's parser. accepted() passes
 * each address it refuses through displayed(), so the reason it returns carries the masked form.
 */
#include "catalog/postgres/ServerName.h"

#include <libpq-fe.h>

#include <QRegularExpression>

#include <memory>

namespace ServerName {

bool claims(const QString &name)
{
    return name.startsWith(QLatin1String("postgresql://")) || name.startsWith(QLatin1String("postgres://"));
}

QString displayed(const QString &name)
{
    // The user-info part "user:secret@" of the authority, and a "password="
    // parameter: the two places a URI holds a password. Done on the text, so
    // that a name libpq refuses is shown without its secret too.
    QString shown = name;
    static const QRegularExpression userInfo(QStringLiteral("^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@"));
    shown.replace(userInfo, QStringLiteral("\\1:***@"));
    // The value runs to the next "&" or the end: "?password=pw&sslmode=require" keeps its sslmode.
    static const QRegularExpression parameter(QStringLiteral("([?&]password=)[^&]*"));
    shown.replace(parameter, QStringLiteral("\\1***"));
    return shown;
}

CatalogCheck accepted(const QString &name)
{
    const QByteArray text = name.toUtf8();
    char *message = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(text.constData(), &message),
                                                                          &PQconninfoFree);
    if (!options) {
        // libpq leaves message null when it runs out of memory. Otherwise it allocated the text,
        // which is copied here before PQfreemem releases it.
        QString reason = message ? QString::fromUtf8(message).trimmed()
                                 : QStringLiteral("out of memory while reading the address");
        PQfreemem(message);
        return {false, QStringLiteral("The server catalog's address %1 cannot be read: %2").arg(displayed(name), reason),
                CatalogCheck::Problem::Refused};
    }
    // The array ends at a null keyword. Both ways of writing a password arrive under the one
    // keyword "password"; val is null when the URI sets none, and an empty one passes.
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        if (qstrcmp(option->keyword, "password") == 0 && option->val && *option->val)
            return {false,
                    QStringLiteral("The server catalog's address %1 holds a password. Passwords are never kept in "
                                   "Config.ini: remove it from the address and put it in libpq's password file "
                                   "(~/.pgpass, or the file PGPASSFILE names); the window also asks for it when the server wants one.")
                        .arg(displayed(name)),
                    CatalogCheck::Problem::Refused};
    }
    return {true, QString(), CatalogCheck::Problem::None};
}

} // namespace ServerName
