#pragma once

#include "app/AppError.h"
#include "catalog/postgres/PgResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct pg_conn;
class PgPictureReader;

// A server's refusal of the catalog that is no fault of the connection: a
// server older than PostgreSQL 13, a database not in UTF8. An AppError
// (CatalogEngine) that a check tells apart (CatalogCheck::Problem::Refused).
class PgRefused : public AppError
{
public:
    PgRefused(const QString &source, const QString &description)
        : AppError(AppError::CatalogEngine, source, description) {}
};

// One connection to the server of a catalog (owns the PGconn), with the
// program's settings, and statements run with bound parameters and binary
// results. Used by one thread at a time. Every failure throws AppError:
// NeedsPassword, Unreachable (the server down, or the connection lost),
// PgRefused, or the server's error mapped to the program's numbers
// (TargetExists for a key taken, DiskFull, TooLarge, NotWritable for a
// role that may not write, CatalogEngine else) with the server's words.
class PgConnection
{
public:
    // Connects to the catalog uri names, with password (when not empty)
    // as libpq's "password" setting; every other setting is libpq's (the
    // URI, the environment, service and password files). Throws AppError.
    static std::unique_ptr<PgConnection> connect(const QString &uri, const QString &password);
    // The same without waiting: the connection is made as the caller drives
    // libpq's PQconnectPoll on handle() (its socket as it asks), and checked
    // with completed() once the poll says it is made. Throws AppError only
    // when libpq has no memory for it.
    static std::unique_ptr<PgConnection> start(const QString &uri, const QString &password);
    // Throws what connect() throws for a connection that is not made or not
    // fit (a failed poll, a server too old, not UTF8).
    void completed() const;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    pg_conn *handle() const { return m_conn; }
    const QString &uri() const { return m_uri; }
    // The password it was made with (empty: libpq's own).
    const QString &password() const { return m_password; }
    // The catalog as messages name it (without a password).
    QString shownName() const;

    // Runs sql with params as text values ($1, $2, ...; a null QByteArray
    // is NULL) and answers its result, binary when binary. Throws AppError
    // for a failed statement.
    PgResult exec(const char *sql, const QList<QByteArray> &params = {}, bool binary = true);
    // Runs sql (one or more statements, no parameters) as a simple query:
    // the result of the last. Throws AppError.
    PgResult run(const char *sql);

    // Whether the connection is usable (not lost), checking without a
    // statement: what the server sent meanwhile (a termination) is read.
    bool alive();
    // Whether no transaction is open on it.
    bool idle() const;

    // Turns the failed result (or a lost connection) into AppError.
    [[noreturn]] void fail(const PgResult &result, const QString &source) const;

    // A message of libpq's (PQerrorMessage, PQresultErrorMessage) as the
    // user reads it: its continuation lines, which libpq begins with a tab,
    // joined to the line before with a blank; no line break at the end.
    static QString messageText(const char *message);

    // The picture reader that holds a read transaction on the connection,
    // if any (see PgPictureReader).
    PgPictureReader *activeReader = nullptr;

    // When the catalog's schema was last found the program's on this
    // connection (QDeadlineTimer's clock, ms; 0: never), and its version
    // then (see PgCatalog's constructor).
    qint64 schemaCheckedAt = 0;
    int schemaVersion = 0;

private:
    static std::unique_ptr<PgConnection> begin(const QString &uri, const QString &password, bool wait);
    PgConnection(pg_conn *conn, QString uri, QString password)
        : m_conn(conn), m_uri(std::move(uri)), m_password(std::move(password)) {}

    pg_conn *m_conn;
    QString m_uri;
    QString m_password;
};
