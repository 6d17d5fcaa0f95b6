#pragma once

#include <QString>

class AppError;
class Prompts;
class QWidget;
struct ExtractResult;
struct StoredPicture;

// The messages of the item commands and the listing for a picture that
// could not be read, written or shown. Each goes through prompts.

// Tells why picture (of the row titled title) could not be loaded, in a
// message that belongs to owner (null: the prompts' own window); answers
// false, saying nothing, when it loaded.
bool ShowPictureProblem(Prompts &prompts, const StoredPicture &picture, const QString &title,
                        QWidget *owner = nullptr);

// Tells why an export did not write its file; nothing when it did.
void ShowExtractionProblem(Prompts &prompts, const ExtractResult &result);

// Tells that the catalog at catalogPath cannot be used, and why.
void ShowCatalogProblem(Prompts &prompts, const QString &catalogPath, const AppError &error);
