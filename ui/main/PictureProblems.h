#pragma once

#include <QString>

class AppError;
class Prompts;
class QWidget;
struct ExtractResult;
struct StoredPicture;

// The messages of the item commands and the listing for a picture that
// could not be read, written or shown. Each goes through prompts.

// Tells why picture (of the row titled title) could not be loaded, or that
// its bytes are damaged, in a message that belongs to owner (null: the
// prompts' own window); answers whether there is no image to show: false
// when it loaded (after the message about damaged bytes, if any), saying
// nothing when it loaded whole. One message at most.
bool ShowPictureProblem(Prompts &prompts, const StoredPicture &picture, const QString &title,
                        QWidget *owner = nullptr);

// Tells why an export did not write its file, or that the file it wrote
// holds damaged bytes; nothing when it wrote the picture whole.
void ShowExtractionProblem(Prompts &prompts, const ExtractResult &result);

// Tells that the catalog at catalogPath cannot be used, and why, naming it
// as CatalogEngine::displayName does. When its server asked for a password
// (AppError::NeedsPassword), asks for it instead (the box hides it) and
// keeps it in memory (CatalogEngine::rememberPassword): the command then
// works when chosen again; a cancelled box says the catalog is not used.
void ShowCatalogProblem(Prompts &prompts, const QString &catalogPath, const AppError &error);

// Asks for the password the server of catalog wants and keeps it in this
// process's memory (CatalogEngine::rememberPassword); false when the user
// cancelled. The password is never written anywhere.
bool AskCatalogPassword(Prompts &prompts, const QString &catalog, const QString &afterwards);
