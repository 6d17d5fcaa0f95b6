#pragma once

#include <QString>

class AppPaths;

// The first start: the program comes with the template "shell" and no
// catalog; the default catalog "images.mdb" beside the executable is made
// from the template the first time it is the catalog in use.

// When catalogPath is the default catalog (paths.defaultCatalog()) and no
// file has that name yet, writes a copy of the template
// (paths.shellTemplate()) there and answers true. Answers false, changing
// nothing, for any other catalog or one that is there already (whether it
// opens as a catalog is the caller's next question: CheckCatalogFile).
// Throws AppError naming the file and the reason when the template cannot be
// read or the copy cannot be written; no partial file is left.
[[nodiscard]] bool CreateDefaultCatalog(const AppPaths &paths, const QString &catalogPath);
