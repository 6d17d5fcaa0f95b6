#pragma once

#include "catalog/CatalogEngine.h"

#include <QString>

// The names of server catalogs: libpq connection URIs. Knows nothing of a
// connection; never connects.
namespace ServerName {

// Whether name is a server catalog's (it starts "postgresql://" or
// "postgres://", the prefixes libpq takes for a URI).
bool claims(const QString &name);

// name with the password it carries, if any, replaced by "***".
QString displayed(const QString &name);

// Whether the name may be kept: refused when libpq cannot parse it, or when
// it carries a password ("user:secret@" or "password="), with a reason that
// names libpq's password file and PGPASSFILE.
CatalogCheck accepted(const QString &name);

} // namespace ServerName
