#include "catalog/sqlite/SchemaCheck.h"

#include "app/AppError.h"
#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"

#include <QDir>
#include <QStringList>

#include <sqlite3.h>

#include "catalog/sqlite/SqliteStatement.h"

namespace {

const QString kSource = QStringLiteral("OpenDatabase");

QString described(const QString &type, const QString &name)
{
    return QStringLiteral("the %1 '%2'").arg(type, name);
}

} // namespace

int SchemaCheck::defend(sqlite3 *db)
{
    // Each option closes a way for the file to act beyond its data:
    // - DEFENSIVE: no writable_schema, no direct writes to the schema or the
    //   journal mode's shadow files through SQL, so no statement of ours can
    //   be turned into one that rewrites the schema.
    // - TRUSTED_SCHEMA off (PRAGMA trusted_schema = OFF does the same): the
    //   schema's triggers, views, defaults and index expressions may call
    //   only functions marked harmless, and no virtual table that is not.
    // - ENABLE_VIEW off: the program uses no view, so a view found in the
    //   file can never answer one of its queries.
    // - extension loading off (the engine's default, said again): the file
    //   cannot ask for code to be loaded.
    // On SQLite 3.40 none of these stops a trigger: a trigger that deletes,
    // renames or overwrites records needs no function at all, and triggers
    // cannot be switched off without switching off the program's own
    // (images_delete_bytes, which keeps the bytes table in step for every
    // program that deletes records). The comparison of the schema with the
    // program's own (verify) is the defence; these options narrow what a
    // file could do should that comparison ever let something through.
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    return rc;
}

QString SchemaCheck::normalised(const QString &sql)
{
    // simplified() and not a shared regular expression: connections are
    // opened on several threads at once (the thumbnail workers).
    return sql.simplified();
}

int SchemaCheck::version(sqlite3 *db)
{
    const SqliteStatement statement(db, QByteArrayLiteral("PRAGMA user_version;"), kSource);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW)
        ThrowEngineError(db, rc, kSource);
    return sqlite3_column_int(statement.get(), 0);
}

void SchemaCheck::verify(sqlite3 *db, const QString &path)
{
    const int fileVersion = version(db);
    // A catalog of an unknown version is compared with the newest schema
    // this build knows: a later build's additions that cannot run code pass,
    // anything else is named.
    const int known = (fileVersion >= 1 && fileVersion <= CatalogSchema::currentVersion)
        ? fileVersion
        : CatalogSchema::currentVersion;
    const QList<CatalogSchema::Entry> expected = CatalogSchema::entries(known);
    const QStringList reserved = CatalogSchema::names();

    // Reading the schema table reads rows of text: nothing of what they
    // describe runs.
    const SqliteStatement statement(db, QByteArrayLiteral("SELECT type, name, sql FROM main.sqlite_schema;"), kSource);
    sqlite3_stmt *stmt = statement.get();
    int rc;
    QStringList foreign;
    QList<CatalogSchema::Entry> present;
    bool imagesIsOurs = false;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto text = [stmt](int column) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
        };
        const QString type = text(0);
        const QString name = text(1);
        const QString sql = normalised(text(2));
        bool own = false;
        for (const CatalogSchema::Entry &entry : expected) {
            if (entry.type == type && entry.name == name && normalised(entry.sql) == sql)
                own = true;
        }
        if (own) {
            present.append({type, name, sql});
            if (name == QLatin1String("images"))
                imagesIsOurs = true;
            continue;
        }
        // An index can run no statement and changes no result, only the way
        // to it; its expressions may call only harmless functions (trusted
        // schema off). A unique one can at worst refuse an insert, which then
        // stores nothing and keeps the source.
        if (type == QLatin1String("index"))
            continue;
        // A table of the engine's own (the statistics ANALYZE gathers,
        // sqlite_stat1 to 4, which steer the choice of index and never a
        // result; the counters of AUTOINCREMENT) or of another tool's own,
        // which none of the program's statements names: rows, no code. A
        // virtual table is code (its module's), and so is every trigger and
        // view.
        if (type == QLatin1String("table") && !reserved.contains(name)
            && !sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
            continue;
        foreign << described(type == QLatin1String("table") && sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive)
                                 ? QStringLiteral("virtual table")
                                 : type,
                             name);
    }
    if (rc != SQLITE_DONE)
        ThrowEngineError(db, rc, kSource);

    // A file whose images is the program's table but lacks one of the
    // program's triggers or tables would be written without what keeps its
    // parts in step. (A file without the program's images is no catalog;
    // the caller's look for the tables says so.)
    QStringList missing;
    if (imagesIsOurs) {
        for (const CatalogSchema::Entry &entry : expected) {
            if (entry.type == QLatin1String("index"))
                continue;
            bool found = false;
            for (const CatalogSchema::Entry &have : present)
                found = found || (have.type == entry.type && have.name == entry.name);
            if (!found)
                missing << described(entry.type, entry.name);
        }
    }
    const QString file = QDir::toNativeSeparators(path);
    // The program's tables under a version it never gave (it gives 1 to
    // currentVersion, and only ever raises it): another program changed the
    // number, and what that program meant by it is unknown. Neither read
    // nor written, as a foreign entry is.
    if (foreign.isEmpty() && missing.isEmpty() && imagesIsOurs && fileVersion < 1)
        throw AppError(AppError::NotACatalog, kSource,
                       QStringLiteral("The catalog %1 is of catalog version %2, which this program never made (it makes "
                                      "versions 1 to %3). It was not opened; nothing in it was changed.")
                           .arg(file)
                           .arg(fileVersion)
                           .arg(CatalogSchema::currentVersion));
    if (foreign.isEmpty() && missing.isEmpty())
        return;
    QString message;
    if (!foreign.isEmpty())
        message = QStringLiteral("The catalog %1 holds %2, which this program did not make and which could change or "
                                 "lose pictures when the catalog is used.")
                      .arg(file, foreign.join(QStringLiteral(", ")));
    else
        message = QStringLiteral("The catalog %1 lacks the program's own %2, which keeps its records in step.")
                      .arg(file, missing.join(QStringLiteral(", ")));
    if (fileVersion > CatalogSchema::currentVersion)
        message += QStringLiteral(" It is of catalog version %1, made by a newer Velmoro View (a later build of "
                                  "this program; this one knows versions up to %2).")
                       .arg(fileVersion)
                       .arg(CatalogSchema::currentVersion);
    message += QStringLiteral(" It was not opened; nothing in it was changed.");
    throw AppError(AppError::NotACatalog, kSource, message);
}
