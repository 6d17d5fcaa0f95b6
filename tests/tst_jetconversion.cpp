// Converting a catalog of the Windows program (a Jet .mdb file) into a
// catalog file of today's format, through the conversion itself and through
// "velmoro convert-jet". The Jet files are written here by JetFileWriter and
// checked with mdbtools' mdb-export first; that proves the writer only, so
// the oracle of every conversion is the bytes and fields the test wrote,
// read back from the new catalog straight through SQLite (CatalogRows).

#include "CatalogRows.h"
#include "JetFileWriter.h"
#include "TestSupport.h"

#include "app/AppError.h"
#include "catalog/CatalogEngine.h"
#include "catalog/JetConversion.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using Record = JetFileWriter::Record;
using Fate = JetFileWriter::Fate;
using Records = std::vector<Record>;

Q_DECLARE_METATYPE(Records)
Q_DECLARE_METATYPE(JetFileWriter::Version)

namespace {

// Bytes that differ from position to position and from seed to seed.
QByteArray pattern(qsizetype n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qsizetype i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x & 0xff);
    }
    return b;
}

// A small real picture, distinct for each seed: its size is 4 + seed % 7 by
// 3 + seed % 5 pixels, each pixel's colour taken from the seed.
QByteArray picture(int seed, const char *format)
{
    QImage image(4 + seed % 7, 3 + seed % 5, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((seed * 37 + x * 11) & 0xff, (seed / 7 + y * 29) & 0xff, (seed * 13) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// A record as the old program stored a picture: its own checksum (by zlib)
// and length, and width and height as given.
Record stored(std::optional<qint32> id, const QString &title, const QByteArray &bytes, float width, float height)
{
    Record r;
    r.id = id;
    r.title = title;
    r.crc = ZlibChecksumText(bytes);
    r.size = qint32(bytes.size());
    r.width = width;
    r.height = height;
    r.type = QFileInfo(title).suffix();
    r.category = QStringLiteral("Holiday");
    r.binData = bytes;
    return r;
}

QByteArray md5(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

// What the old file is: its checksum and modification time.
struct FileSeal
{
    QByteArray sum;
    QDateTime modified;
    bool operator==(const FileSeal &) const = default;
};
FileSeal sealOf(const QString &path)
{
    return {md5(path), QFileInfo(path).fileTime(QFileDevice::FileModificationTime)};
}

// The names in a folder, hidden ones included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The row StoredRows shows for a record converted from r under key id.
QString rowOf(qint64 id, const Record &r, const QByteArray &bytes)
{
    const auto text = [](const std::optional<QString> &s) { return s ? *s : QStringLiteral("NULL"); };
    const auto number = [](const std::optional<float> &v) {
        return v ? QString::number(double(*v), 'f', 1) : QStringLiteral("NULL");
    };
    return QStringList{QString::number(id), text(r.title), text(r.crc),
                       r.size ? QString::number(*r.size) : QStringLiteral("NULL"), number(r.width), number(r.height),
                       text(r.type), text(r.category), QString::fromLatin1(bytes.toHex().toUpper())}
        .join(QLatin1Char('|'));
}

} // namespace

class tst_JetConversion : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Writes the Jet file and checks it with mdb-export: every record not
    // deleted is listed with its title and its BinData's bytes.
    QString writeChecked(const QString &name, const Records &records, const JetFileWriter::Options &options = {})
    {
        const QString file = path(name);
        QString error;
        if (!JetFileWriter::write(file, records, options, &error)) {
            qWarning("writing %s: %s", qPrintable(name), qPrintable(error));
            return {};
        }
        const QString exporter = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
        if (exporter.isEmpty()) {
            qWarning("mdb-export (Debian package mdbtools) is not installed");
            return {};
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDB_JET3_CHARSET"), QString::fromLatin1(options.codePage));
        env.insert(QStringLiteral("MDBICONV"), QStringLiteral("UTF-8"));
        p.setProcessEnvironment(env);
        p.start(exporter, {QStringLiteral("-b"), QStringLiteral("hex"), file, options.tableName});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning("mdb-export failed on %s: %s", qPrintable(name), p.readAllStandardError().constData());
            return {};
        }
        const QByteArray listed = p.readAllStandardOutput();
        qsizetype from = 0;
        for (const Record &r : records) {
            if (r.fate == Fate::Deleted || !r.title)
                continue;
            const QByteArray title = '"' + r.title->toUtf8() + '"';
            const qsizetype at = listed.indexOf(title, from);
            const qsizetype end = listed.indexOf('\n', at);
            const QByteArray line = at < 0 ? QByteArray() : listed.mid(at, end < 0 ? -1 : end - at);
            if (at < 0
                || (r.binData && !r.binData->isEmpty() && !line.contains('"' + r.binData->toHex().toUpper() + '"'))) {
                qWarning("mdb-export does not list %s as written in %s", title.constData(), qPrintable(name));
                return {};
            }
            from = at;
        }
        return file;
    }

    ProgramRun velmoro(const QStringList &args)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        return RunToEnd(process, QStringLiteral(VELMORO_CLI), args);
    }

private slots:
    void init() { m_dir.reset(new QTemporaryDir); }

    // A catalog of 1,000 pictures converts through the command line with
    // every record kept as written: duplicates, a file that is no picture
    // and a JPEG cut short (which import would refuse) included; the OLE
    // wrapper taken off a bitmap, a wrong crc and size and a NULL BinData
    // named; the width and height recorded 2 pixels larger throughout said
    // once. The old file stays as it was.
    void thousandPicturesThroughTheCommandLine()
    {
        Records records;
        std::vector<QByteArray> expected;
        const char *formats[] = {"BMP", "PNG", "JPEG"};
        for (int i = 0; i < 1000; ++i) {
            QByteArray bytes = picture(i, formats[i % 3]);
            const QSize size(4 + i % 7, 3 + i % 5);
            QString title = QStringLiteral("p%1.%2").arg(i + 1).arg(QString::fromLatin1(formats[i % 3]).toLower());
            Record r = stored(i + 1, title, bytes, size.width() + 2, size.height() + 2);
            switch (i + 1) {
            case 11: // the bytes of record 10 again
            case 12:
                bytes = expected[9];
                r = stored(i + 1, records[9].title.value(), bytes, 4 + 9 % 7 + 2, 3 + 9 % 5 + 2);
                break;
            case 20: // no picture at all
                bytes = "This is a letter, not a picture.";
                r = stored(i + 1, QStringLiteral("letter.jpg"), bytes, 10, 10);
                break;
            case 30: // a JPEG cut short
                bytes = picture(i, "JPEG");
                bytes.truncate(bytes.size() / 2);
                r = stored(i + 1, QStringLiteral("cut.jpg"), bytes, size.width() + 2, size.height() + 2);
                break;
            case 40: { // a Paint bitmap in an OLE wrapper
                bytes = picture(i, "BMP");
                r = stored(i + 1, QStringLiteral("wrapped.bmp"), bytes, size.width() + 2, size.height() + 2);
                r.binData = JetFileWriter::paintObject(bytes);
                break;
            }
            case 50:
                r.crc = QStringLiteral("DEADBEEF");
                break;
            case 60:
                r.size = qint32(bytes.size() + 1);
                break;
            case 70:
                bytes.clear();
                r.binData.reset();
                r.size = 0;
                r.crc = QString();
                break;
            default:
                break;
            }
            records.push_back(r);
            expected.push_back(bytes);
        }
        const QString old = writeChecked(QStringLiteral("images.mdb"), records);
        QVERIFY(!old.isEmpty());
        const FileSeal before = sealOf(old);
        const QString target = path(QStringLiteral("new.mdb"));

        const ProgramRun run = velmoro({QStringLiteral("convert-jet"), old, target});
        QCOMPARE(run.status, 3); // a picture's checksum differs
        const QStringList rows = StoredRows(target);
        QCOMPARE(rows.size(), 1000);
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(rows[i], rowOf(i + 1, records[size_t(i)], expected[size_t(i)]));

        // Measured: all but the letter, the NULL and the JPEG cut inside its
        // header (before its first scan, where its size can be read).
        QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral(
                     "^Width and height are kept as recorded; 997 records were recorded 2 x 2 pixels larger than "
                     "the pictures measure\\.\nConverted 1000 records from .*images\\.mdb into .*new\\.mdb in "
                     "[0-9]+\\.[0-9] s: 2 pictures whose checksum or size differs, 1 wrappers removed, 0 wrappers "
                     "kept, 1 records without bytes\\.\n$"))),
                 qPrintable(run.out));
        QCOMPARE(run.err.split(QLatin1Char('\n')),
                 QStringLiteral("velmoro: checksum differs, converted as it is: record 50 \"p50.png\": checksum %1, "
                                "recorded DEADBEEF\n"
                                "velmoro: checksum differs, converted as it is: record 60 \"p60.jpeg\": holds %2 "
                                "bytes, recorded %3\n"
                                "velmoro: wrapper removed: record 40 \"wrapped.bmp\": OLE wrapper of class PBrush "
                                "removed (%4 bytes stored, %5 kept)\n"
                                "velmoro: without bytes: record 70 \"p70.bmp\": BinData is NULL\n")
                     .arg(ZlibChecksumText(expected[49]))
                     .arg(expected[59].size())
                     .arg(expected[59].size() + 1)
                     .arg(records[39].binData->size())
                     .arg(expected[39].size())
                     .split(QLatin1Char('\n')));
        QCOMPARE(sealOf(old), before);
        QCOMPARE(entries(m_dir->path()), QStringList({QStringLiteral("images.mdb"), QStringLiteral("new.mdb")}));
        QVERIFY(CatalogEngine::check(target).ok);
    }
};

QTEST_GUILESS_MAIN(tst_JetConversion)
#include "tst_jetconversion.moc"
