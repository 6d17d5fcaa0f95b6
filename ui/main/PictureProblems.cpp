#include "ui/main/PictureProblems.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"
#include "catalog/PictureExtraction.h"
#include "catalog/StoredPicture.h"
#include "platform/Prompts.h"


namespace {

const QString kAppTitle = QStringLiteral("Velmoro View");

// A record that is gone is an error of the item ("Error" box, exclamation);
// a file that cannot be written is told in the program's own box without an
// icon, as the export has always told it.
void showNotFound(Prompts &prompts, const QString &message, QWidget *owner = nullptr)
{
    prompts.MsgBox(message, Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Error"), std::nullopt,
                   owner);
}

void showWriteFailed(Prompts &prompts, const QString &message, QWidget *owner = nullptr)
{
    prompts.MsgBox(message, Prompts::Buttons::OK, Prompts::Icon::None, kAppTitle, std::nullopt, owner);
}

} // namespace

bool ShowPictureProblem(Prompts &prompts, const StoredPicture &picture, const QString &title, QWidget *owner)
{
    // Damaged bytes are worth a word even when they decode: the picture
    // shown is not the one stored.
    if (picture.damaged) {
        prompts.MsgBox(picture.damage, Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle, std::nullopt,
                       owner);
        return !picture.ok();
    }
    switch (picture.status) {
    case StoredPicture::Loaded:
        return false;
    case StoredPicture::NotFound:
        showNotFound(prompts, picture.message, owner);
        break;
    case StoredPicture::WriteFailed:
        showWriteFailed(prompts, picture.message, owner);
        break;
    case StoredPicture::CatalogFailed:
        prompts.MsgBox(picture.message, Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle, std::nullopt,
                       owner);
        break;
    case StoredPicture::NotDecodable:
        prompts.MsgBox(QStringLiteral("The picture %1 cannot be shown. %2").arg(title, picture.message),
                       Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle, std::nullopt, owner);
        break;
    }
    return true;
}

void ShowExtractionProblem(Prompts &prompts, const ExtractResult &result)
{
    if (result.status == ExtractResult::NotFound)
        showNotFound(prompts, result.message);
    else if (result.status == ExtractResult::WriteFailed)
        showWriteFailed(prompts, result.message);
    else if (result.status == ExtractResult::Damaged || result.status == ExtractResult::ReadFailed)
        prompts.MsgBox(result.message, Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
}

bool AskCatalogPassword(Prompts &prompts, const QString &catalog, const QString &afterwards)
{
    const std::optional<QString> password =
        prompts.PasswordBox(QStringLiteral("The server of the catalog %1 asks for a password.")
                                    .arg(CatalogEngine::displayName(catalog))
                                + QStringLiteral("\r\n\r\n") + afterwards,
                            kAppTitle);
    if (!password)
        return false;
    CatalogEngine::rememberPassword(catalog, *password);
    return true;
}

void ShowCatalogProblem(Prompts &prompts, const QString &catalogPath, const AppError &error)
{
    // The command was not carried out; with the password kept, choosing it
    // again works (nothing was half done: the server refused the login).
    if (error.number() == AppError::NeedsPassword) {
        if (!AskCatalogPassword(prompts, catalogPath,
                                QStringLiteral("Password (kept until the program ends, never saved); then choose "
                                               "the command again:")))
            prompts.MsgBox(QStringLiteral("The catalog %1 is not used: its server asks for a password, and none "
                                          "was given.")
                               .arg(CatalogEngine::displayName(catalogPath)),
                           Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return;
    }
    prompts.MsgBox(QStringLiteral("The catalog %1 cannot be used: %2")
                       .arg(CatalogEngine::displayName(catalogPath), error.description()),
                   Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
}
