#include "catalog/Database.h"

#include "app/AppError.h"
#include "catalog/Recordset.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// While VACUUM INTO writes the copy, ask the kernel now and then to start
// writing what it holds of the copy to disk (without waiting for it). The
// caller's final flush then waits only for the last part, instead of for the
// whole file after the copy is done: the copy and the disk work side by side.
struct Writeback
{
    QByteArray path;
    int fd = -1;
    ~Writeback()
    {
        if (fd >= 0)
            ::close(fd);
    }
    static int tick(void *self)
    {
        auto *w = static_cast<Writeback *>(self);
        if (w->fd < 0)
            w->fd = ::open(w->path.constData(), O_RDONLY | O_CLOEXEC);
        if (w->fd >= 0)
            ::sync_file_range(w->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return 0; // go on
    }
};
#endif

// Long enough for another copy of the program to finish an import step or a
// compaction; short enough that a stuck lock is reported.
constexpr int kBusyTimeoutMs = 10000;

} // namespace

void ThrowEngineError(sqlite3 *db, int code, const QString &source)
{
    QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    const int primary = code & 0xff;
    const int number = (primary == SQLITE_NOTADB) ? AppError::NotACatalog : AppError::CatalogEngine;
    if (primary == SQLITE_FULL)
        throw AppError(AppError::DiskFull, source, message);
    throw AppError(number, source, message);
}

Database::Database(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}

Database::~Database()
{
    Close();
}

std::unique_ptr<Database> Database::OpenDatabase(const QString &path)
{
    const QString source = QStringLiteral("OpenDatabase");
    const QFileInfo info(path);
    if (!info.exists())
        throw AppError(AppError::FileNotFound, source, QStringLiteral("Could not find file '%1'.").arg(path));
    if (!info.isFile())
        throw AppError(AppError::NotACatalog, source, QStringLiteral("'%1' is not a file.").arg(path));

    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw AppError(AppError::FileAccess, source, QStringLiteral("Cannot open '%1': %2").arg(path, message));
    }
    std::unique_ptr<Database> database(new Database(db, path));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // SQLite reads the header lazily; touch it now so that a file that is not
    // a database fails here, as the caller expects of an open.
    const int check = sqlite3_exec(db, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
    if (check != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        const int number = ((check & 0xff) == SQLITE_NOTADB) ? AppError::NotACatalog : AppError::FileAccess;
        throw AppError(number, source, QStringLiteral("Cannot open '%1': %2").arg(path, message));
    }
    return database;
}

void Database::Close()
{
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    if (m_db) {
        // sqlite3_close_v2 defers the close until every statement is finalized,
        // so a forgotten record set cannot keep the file locked forever.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

sqlite3 *Database::handle() const
{
    if (!m_db)
        throw AppError(AppError::CatalogEngine, QStringLiteral("Database"),
                       QStringLiteral("The catalog '%1' is closed.").arg(m_path));
    return m_db;
}

void Database::execute(const char *sql)
{
    sqlite3 *db = handle();
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc, QStringLiteral("Database"));
}

sqlite3_stmt *Database::cachedStatement(const QString &sql)
{
    if (sqlite3_stmt *stmt = m_statements.value(sql))
        return stmt;
    sqlite3 *db = handle();
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc, QStringLiteral("Recordset"));
    m_statements.insert(sql, stmt);
    return stmt;
}

Recordset Database::OpenRecordset(const QString &sql, const QVariantList &params)
{
    return Recordset(this, sql, params);
}

void Database::CompactDatabase(const QString &source, const QString &target)
{
    const QString where = QStringLiteral("CompactDatabase");
    if (QFileInfo::exists(target))
        throw AppError(AppError::TargetExists, where,
                       QStringLiteral("The file '%1' already exists.").arg(target));
    auto db = OpenDatabase(source);
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->handle(), "VACUUM INTO ?1;", -1, &stmt, nullptr);
#ifdef Q_OS_LINUX
    Writeback writeback{QFile::encodeName(target)};
    sqlite3_progress_handler(db->handle(), 50, &Writeback::tick, &writeback);
#endif
    if (rc == SQLITE_OK) {
        const QByteArray targetUtf8 = target.toUtf8();
        sqlite3_bind_text(stmt, 1, targetUtf8.constData(), int(targetUtf8.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db->handle()));
        sqlite3_finalize(stmt);
        db->Close();
        // The target did not exist before: whatever lies there now is our
        // unfinished copy.
        QFile::remove(target);
        const int number = ((rc & 0xff) == SQLITE_FULL) ? AppError::DiskFull : AppError::CatalogEngine;
        throw AppError(number, where,
                       QStringLiteral("Cannot compact '%1' into '%2': %3").arg(source, target, message));
    }
    sqlite3_finalize(stmt);
#ifdef Q_OS_LINUX
    sqlite3_progress_handler(db->handle(), 0, nullptr, nullptr);
#endif
}
