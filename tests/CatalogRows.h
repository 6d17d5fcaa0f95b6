#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Records of a catalog file written and read as another program would,
// straight through SQLite: the oracle of the tests of copies, independent
// of the engine layer they check.

// Stores a record with the key id and exactly these fields (height 480.5,
// type "jpg"; without width NULL; without crc the bytes' own checksum text,
// worked out by zlib) and its bytes. Fails the test when SQLite refuses.
void PutRecord(const QString &catalog, qint64 id, const QString &title, const QByteArray &bytes,
               const QString &category, std::optional<double> width = 640.0, const QString &crc = QString());

// Every record of a catalog file as stored, one line each in key order:
// key, title, checksum text, size, width, height, type, category and the
// bytes in hexadecimal, separated by "|" (NULL for a field that holds none).
QStringList StoredRows(const QString &catalog);

// The line StoredRows shows for a record PutRecord stored with these values.
QString Row(qint64 id, const QString &title, const QByteArray &bytes, const QString &category,
            const QString &width = QStringLiteral("640.0"), const QString &crc = QString());
