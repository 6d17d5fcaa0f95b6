/*
 * Writes and reads catalog records with plain SQLite statements. PutRecord inserts one row into
 * images and one into images_bin under the same id, StoredRows joins the two tables into lines of
 * text, and Row builds such a line from the values alone, without opening a file. The field order
 * in Row must therefore stay in step with the SELECT in StoredRows.
 */
#include "CatalogRows.h"

#include "TestSupport.h"

#include <QFile>
#include <QTest>

#include <sqlite3.h>

void PutRecord(const QString &catalog, qint64 id, const QString &title, const QByteArray &bytes,
               const QString &category, std::optional<double> width, const QString &crc)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(catalog).constData(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db,
                                "INSERT INTO images (id, title, crc, size, width, height, type, category) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, 480.5, 'jpg', ?6);",
                                -1, &st, nullptr),
             SQLITE_OK);
    const QByteArray t = title.toUtf8();
    // Only a null crc asks for the computed checksum; an empty string that is not null is stored
    // as it is.
    const QByteArray c = (crc.isNull() ? ZlibChecksumText(bytes) : crc).toUtf8();
    const QByteArray g = category.toUtf8();
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, c.constData(), int(c.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, bytes.size());
    // Without a width, parameter 5 stays unbound, which SQLite stores as NULL.
    if (width)
        sqlite3_bind_double(st, 5, *width);
    sqlite3_bind_text(st, 6, g.constData(), int(g.size()), SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO images_bin (id, BinData) VALUES (?1, ?2);", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_blob(st, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

QStringList StoredRows(const QString &catalog)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    QStringList rows;
    // The left join keeps a record that has no row in images_bin. hex() turns its missing bytes
    // into empty text, so that line ends in "|".
    if (sqlite3_open_v2(QFile::encodeName(catalog).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db,
                              "SELECT i.id, i.title, i.crc, i.size, i.width, i.height, i.type, i.category, hex(b.BinData) "
                              "FROM images i LEFT JOIN images_bin b ON b.id = i.id ORDER BY i.id;",
                              -1, &st, nullptr)
               == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList fields;
            for (int i = 0; i < 9; ++i)
                fields << (sqlite3_column_type(st, i) == SQLITE_NULL
                               ? QStringLiteral("NULL")
                               : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))));
            rows << fields.join(QLatin1Char('|'));
        }
    } else {
        // A failure comes back as a row holding SQLite's message, so a comparison with the
        // expected rows fails and shows the reason.
        rows << QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

QString Row(qint64 id, const QString &title, const QByteArray &bytes, const QString &category,
            const QString &width, const QString &crc)
{
    // Row(7, "a", "AB", "c", "640.0", "x") gives "7|a|x|2|640.0|480.5|jpg|c|4142". The width is
    // text, so "NULL" matches a record stored without one.
    return QStringLiteral("%1|%2|%3|%4|%5|480.5|jpg|%6|%7")
        .arg(id)
        .arg(title, crc.isNull() ? ZlibChecksumText(bytes) : crc)
        .arg(bytes.size())
        .arg(width, category, QString::fromLatin1(bytes.toHex().toUpper()));
}

