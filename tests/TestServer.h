#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The throwaway PostgreSQL server the tests run against (started for the
// test run, see tests/pg/). Its address as its superuser comes from the
// environment variable VELMORO_TEST_PGURI or, without it, from the file the
// server's start writes (VELMORO_TEST_PGURI_FILE at build time). Every
// function fails the running test (QFAIL-style, through QTest::qFail) and
// answers an empty value when the server cannot be used: a test never
// skips for want of a server.
namespace TestServer {

// The superuser's address of the server's maintenance database "postgres".
QString adminUri();

// Creates a new, empty UTF8 database of its own for the running test (its
// name made of tag, the process and a counter) and answers the address of a
// catalog there: one without the program's tables yet (CatalogEngine::create
// makes them). The database goes with the server at the end of the run.
QString freshDatabase(const QString &tag);

// The same with the program's tables made in it: an empty server catalog.
QString freshCatalog(const QString &tag);

// The address of the database of uri as the role velmoro_pw, which the
// test server lets in only with its password, passwordRolePassword() (the
// other roles need none): for the tests of a server that asks for one.
QString asPasswordRole(const QString &uri);
QString passwordRolePassword();

// Runs sql with the text parameters params ($1, $2, ...) on the database of
// uri as the superuser, through a connection of its own (another program),
// and answers the rows it returns as texts (a NULL reads as a null QString).
// Fails the test when the server refuses it.
QList<QStringList> run(const QString &uri, const QString &sql, const QList<QByteArray> &params = {});

} // namespace TestServer
