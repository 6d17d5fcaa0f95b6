#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class Database;
class Recordset;

// The SQLite backend's queries that find records by category or by title
// (CatalogEngine::listing, titled, categories), for the window and the
// command line alike, so that the item list and "velmoro list" show the
// same records in the same order. Categories and titles are compared without
// regard to case (see CaselessText): "Cats", "cats" and "CATS" are one
// category, and a look-up of "img_0001.jpg" finds "IMG_0001.JPG". Stored
// text is never rewritten: a picture imported into "CATS" keeps "CATS".
//
// These work on catalogs of every build alike: they use only the file's
// BINARY indexes on title and category (see the .cpp for how and why).

// The pictures of category (every picture without one), however their
// records spell the category, in the order they were stored (by key). An
// updatable record set (see Recordset) valid while db is open. Throws
// AppError when the catalog cannot be read.
Recordset OpenListing(Database &db, const std::optional<QString> &category);

// The category list's entries after "All images": each category once, under
// the spelling of its earliest stored record (the lowest key), in the order
// of the user's locale (QCollator of the default QLocale, without regard to
// case, digits compared as text: "Éclair" after "E", "10" before "9").
// Records without a category count as the category "". Empty for a catalog
// without pictures. Throws AppError when the catalog cannot be read.
QStringList ListedCategories(Database &db);

// The category of the record with key id as stored; nothing when no record
// has that key. Throws AppError when the catalog cannot be read.
std::optional<QString> RecordCategory(Database &db, qint64 id);

// The records titled title regardless of case, the earliest stored first.
// An updatable record set valid while db is open. Throws AppError.
Recordset OpenTitled(Database &db, const QString &title);
