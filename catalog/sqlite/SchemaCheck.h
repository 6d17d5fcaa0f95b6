#pragma once

#include <QString>

struct sqlite3;

// What a catalog file may hold besides its records. A catalog can come from
// anyone, and SQLite runs what its schema says: a trigger there runs on the
// user's import or delete, a view named images answers every query. The file
// is accepted only when every schema entry is one the program itself makes,
// or one that can neither run code nor change what the program's statements
// mean.
class SchemaCheck
{
public:
    // Sets the engine's defensive options on a new connection, before it
    // reads anything of the file (see the .cpp for which and why). Answers
    // the engine's result code; SQLITE_OK when all are set.
    [[nodiscard]] static int defend(sqlite3 *db);

    // Reads the schema of the file db has open and throws AppError
    // NotACatalog when it holds what the program did not make and what could
    // run code or change a statement's meaning: a trigger or view of its own,
    // an entry under one of the program's names with other words, an
    // "images" that is no table, or a virtual table; the description names
    // each such entry and says the file was not changed. Reads only; runs
    // none of the file's triggers or views. Throws AppError when the schema
    // cannot be read. path names the file in the message.
    static void verify(sqlite3 *db, const QString &path);

    // The catalog version (PRAGMA user_version) of the file db has open.
    // Throws AppError when it cannot be read.
    static int version(sqlite3 *db);

    // The text as compared: runs of white space become one blank, and the
    // ends are trimmed. The program's own statements hold no quoted text or
    // comments, so two texts alike after this are the same statement.
    static QString normalised(const QString &sql);
};
