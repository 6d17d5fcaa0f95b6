/*
 * Makes the catalog's tables in an empty database and judges whether the tables of a database are
 * the ones the program works with. The judging is done in findings, which compares what the server
 * lists with kColumns and collects the differences as phrases; requireCatalog turns these into one
 * error, or answers the version when there are none. That version is what requireWritable is given
 * before a write. kCreate and kColumns describe the same tables, so a change to one needs the same
 * change in the other, or a new catalog fails its own check.
 */
#include "catalog/postgres/PgSchema.h"

#include "app/AppError.h"
#include "catalog/postgres/PgConnection.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <utility>
#include <vector>

// The schema is made in one transaction (DDL is transactional on
// PostgreSQL), so a create that fails halfway leaves the database empty.
// Creates on one database serialise on the writers' lock, so that two made
// at once cannot both find it empty. Case-insensitive look-ups use the
// folded keys the program computes (CaselessText), never the server's
// lower() or collation, which fold final sigma, full-width letters and
// decomposed accents otherwise than the file backend does.

namespace {

const QString kSource = QStringLiteral("PgSchema");

struct Column
{
    // The type is spelt as the server's format_type() spells it, because findings compares the two
    // as text: bigint, not int8.
    const char *table;
    const char *name;
    const char *type;
};

// A column of the tables that is left out here is reported as foreign, and one listed here that
// the tables do not have is reported as lacking.
const Column kColumns[] = {
    {"images", "id", "bigint"},           {"images", "title", "text"},        {"images", "crc", "text"},
    {"images", "size", "integer"},        {"images", "width", "real"},        {"images", "height", "real"},
    {"images", "type", "text"},           {"images", "category", "text"},     {"images", "title_key", "text"},
    {"images", "category_key", "text"},   {"images_bin", "id", "bigint"},     {"images_bin", "bytes", "bytea"},
    {"velmoro_meta", "name", "text"},     {"velmoro_meta", "value", "text"},
};

// The order matters: the sequence is owned by images.id and images_bin references images, so
// images is made before both. The version written is the value of currentVersion, and findings
// reads it back.
const char kCreate[] =
    "CREATE TABLE velmoro_meta (name text PRIMARY KEY, value text NOT NULL);"
    "INSERT INTO velmoro_meta (name, value) VALUES ('schema_version', '1');"
    "CREATE TABLE images (id bigint PRIMARY KEY, title text, crc text, size integer, width real, height real,"
    " type text, category text, title_key text, category_key text);"
    "CREATE SEQUENCE images_id_seq AS bigint OWNED BY images.id;"
    "CREATE INDEX images_title_key ON images (title_key, id);"
    "CREATE INDEX images_category_key ON images (category_key, id);"
    "CREATE INDEX images_crc ON images (crc);"
    "CREATE TABLE images_bin (id bigint PRIMARY KEY REFERENCES images (id) ON DELETE CASCADE, bytes bytea NOT NULL);"
    "ALTER TABLE images_bin ALTER COLUMN bytes SET STORAGE EXTERNAL;";

// Every column of the program's tables, and every trigger or rule on them
// that a user or another program added (a foreign key's own triggers are
// internal): one statement.
const char kStructure[] =
    "SELECT 'column', c.relname::text, a.attname::text, format_type(a.atttypid, a.atttypmod)"
    " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
    " JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
    " WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p')"
    " AND c.relname IN ('images', 'images_bin', 'velmoro_meta')"
    " UNION ALL SELECT 'trigger', c.relname::text, t.tgname::text, ''"
    " FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace"
    " WHERE n.nspname = current_schema() AND c.relname IN ('images', 'images_bin', 'velmoro_meta')"
    " AND NOT t.tgisinternal"
    " UNION ALL SELECT 'rule', c.relname::text, r.rulename::text, ''"
    " FROM pg_rewrite r JOIN pg_class c ON c.oid = r.ev_class JOIN pg_namespace n ON n.oid = c.relnamespace"
    " WHERE n.nspname = current_schema() AND c.relname IN ('images', 'images_bin', 'velmoro_meta')";

} // namespace

void PgSchema::create(PgConnection &conn)
{
    conn.run("BEGIN");
    try {
        // The lock is held to the end of the transaction, so it has to come after BEGIN and before
        // the look at the tables: a second create waits here and asks only once the first has
        // finished.
        conn.exec("SELECT pg_advisory_xact_lock($1::bigint)", {writersLockKey()});
        // Looks in every schema but the server's own for tables, partitioned tables, views,
        // materialized views and foreign tables (r, p, v, m, f). The backslash keeps LIKE from
        // taking the underscore for any character. The limit of 6 is one more than the names
        // shown.
        const PgResult tables = conn.exec(
            "SELECT n.nspname::text || '.' || c.relname::text FROM pg_class c"
            " JOIN pg_namespace n ON n.oid = c.relnamespace"
            " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')"
            " AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_toast%'"
            " AND n.nspname NOT LIKE 'pg\\_temp\\_%' ORDER BY 1 LIMIT 6");
        if (tables.rows() > 0) {
            QStringList names;
            for (int r = 0; r < qMin(tables.rows(), 5); ++r)
                names << tables.text(r, 0);
            // Five tables are listed as they are; with eight, six rows come back, and five names
            // and the dots are shown.
            if (tables.rows() > 5)
                names << QStringLiteral("...");
            // A catalog made before (a second "velmoro create") is told as such.
            static const QRegularExpression meta(QStringLiteral("\\.velmoro_meta$"));
            // The names are schema.table, so public.velmoro_meta matches in whatever schema it
            // stands, and public.old_velmoro_meta does not.
            if (!names.filter(meta).isEmpty())
                throw AppError(AppError::TargetExists, kSource,
                               QStringLiteral("The database of %1 holds a catalog already (%2); nothing was changed.")
                                   .arg(conn.shownName(), names.join(QStringLiteral(", "))));
            throw AppError(AppError::TargetExists, kSource,
                           QStringLiteral("The database of %1 is not empty: it holds other tables (%2). A server "
                                          "catalog is made only in an empty database; nothing was changed.")
                               .arg(conn.shownName(), names.join(QStringLiteral(", "))));
        }
        conn.run(kCreate);
        conn.run("COMMIT");
    } catch (...) {
        // A failure after BEGIN leaves the transaction open, and the connection would go back to
        // the caller inside it.
        if (!conn.idle()) {
            try {
                conn.run("ROLLBACK");
            } catch (const AppError &) {
                // The connection is lost: the server rolls back itself.
            }
        }
        // The first error is the one thrown on; an AppError of the ROLLBACK is dropped above so
        // that it cannot take its place.
        throw;
    }
}

QStringList PgSchema::findings(PgConnection &conn, int *version)
{
    *version = 0;
    // Each row is kind, table, name and type; the type is empty for a trigger or a rule.
    const PgResult structure = conn.exec(kStructure);
    QHash<QString, QString> types; // "table.column" -> type
    QSet<QString> tables;
    QStringList foreign;
    for (int r = 0; r < structure.rows(); ++r) {
        const QString kind = structure.text(r, 0);
        const QString table = structure.text(r, 1);
        const QString name = structure.text(r, 2);
        if (kind == QLatin1String("column")) {
            tables.insert(table);
            types.insert(table + QLatin1Char('.') + name, structure.text(r, 3));
        } else {
            foreign << QStringLiteral("the %1 %2 on %3").arg(kind, name, table);
        }
    }
    QStringList missing;
    // A table counts as present when at least one of its columns was listed.
    for (const char *table : {"images", "images_bin", "velmoro_meta"}) {
        if (!tables.contains(QLatin1String(table)))
            missing << QStringLiteral("the table %1").arg(QLatin1String(table));
    }
    QSet<QString> known;
    for (const Column &column : kColumns) {
        const QString name = QLatin1String(column.table) + QLatin1Char('.') + QLatin1String(column.name);
        known.insert(name);
        // The missing table is named already, so its columns are not named one by one.
        if (!tables.contains(QLatin1String(column.table)))
            continue;
        const auto it = types.constFind(name);
        if (it == types.constEnd())
            missing << QStringLiteral("the column %1").arg(name);
        else if (*it != QLatin1String(column.type))
            missing << QStringLiteral("the column %1 of type %2 (it is %3)").arg(name, QLatin1String(column.type), *it);
    }
    // Without the table or its value column the statement would fail and throw, where a finding is
    // wanted; both are reported above, and the version stays 0.
    if (tables.contains(QStringLiteral("velmoro_meta")) && types.contains(QStringLiteral("velmoro_meta.value"))) {
        const PgResult meta = conn.exec("SELECT value FROM velmoro_meta WHERE name = 'schema_version'");
        *version = meta.rows() == 1 ? meta.text(0, 0).toInt() : 0;
        // No row, a value that is not a number and a version of 0 or less all end here, since
        // toInt() answers 0 for a text it cannot read.
        if (*version <= 0)
            missing << QStringLiteral("its schema version");
    }
    // A later version may have added columns; this one's must not.
    if (*version <= currentVersion) {
        // An extra column images.note is reported in a catalog of version 1 and passed over in one
        // of version 2. A version that could not be read is 0, so its columns are checked too.
        // Triggers and rules are reported whatever the version.
        for (auto it = types.constBegin(); it != types.constEnd(); ++it) {
            if (!known.contains(it.key()))
                foreign << QStringLiteral("the column %1").arg(it.key());
        }
    }
    QStringList found;
    // Each phrase is worded to follow "it", as in "lacks the table images_bin", and requireCatalog
    // builds its sentence on that.
    if (!missing.isEmpty())
        found << QStringLiteral("lacks %1").arg(missing.join(QStringLiteral(", ")));
    if (!foreign.isEmpty())
        found << QStringLiteral("holds %1, which this program did not make").arg(foreign.join(QStringLiteral(", ")));
    return found;
}

int PgSchema::requireCatalog(PgConnection &conn)
{
    int version = 0;
    const QStringList found = findings(conn, &version);
    // A later version is no reason to refuse by itself: it is answered like the current one, and
    // requireWritable is what stops a write to it.
    if (found.isEmpty())
        return version;
    // Two findings read as "it lacks the table images_bin; it holds the trigger x on images, which
    // this program did not make."
    QString message = QStringLiteral("The database of %1 is no catalog of this program: it %2.")
                          .arg(conn.shownName(), found.join(QStringLiteral("; it ")));
    if (version > currentVersion)
        message += QStringLiteral(" It is of catalog version %1, made by a newer Velmoro View (a later build of "
                                  "this program; this one knows versions up to %2).")
                       .arg(version)
                       .arg(currentVersion);
    message += QStringLiteral(" It was not opened; nothing in it was changed.");
    throw AppError(AppError::NotACatalog, kSource, message);
}

void PgSchema::requireWritable(PgConnection &conn, int version)
{
    // Nothing is asked of the server: the version is the one the caller passes, and conn only
    // gives the name for the message. The current version and earlier ones pass.
    if (version > currentVersion)
        throw AppError(AppError::NotWritable, kSource,
                       QStringLiteral("The catalog %1 is of catalog version %2, made by a newer Velmoro View (a later "
                                      "build of this program); this build knows versions up to %3 and does not "
                                      "change it. Nothing was written.")
                           .arg(conn.shownName())
                           .arg(version)
                           .arg(currentVersion));
}
