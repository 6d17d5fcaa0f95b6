#pragma once

#include <QString>

#include <optional>

class Database;
class Recordset;

// The record sets the window and the command line list: every picture, or
// the pictures of one category. Both users go through here, so the item
// list and "velmoro list" always show the same records in the same order.

// True for the category list's first entry, "All images", which lists
// every picture. A category of that very name is listed by it too.
bool IsAllImages(const QString &entryText);

// The pictures of category (every picture without one), in the order they
// were stored. An updatable record set (see Recordset) valid while db is
// open. Throws AppError when the catalog cannot be read.
Recordset OpenListing(Database &db, const std::optional<QString> &category);
