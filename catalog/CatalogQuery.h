#pragma once

#include <QString>

// True for the category list's first entry, "All images", which lists
// every picture. A category of that very name is listed by it too.
bool IsAllImages(const QString &entryText);
