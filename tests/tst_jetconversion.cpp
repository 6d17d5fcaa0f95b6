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

QByteArray pattern(qsizetype n, int seed)
{
    return JetFileWriter::pattern(n, seed);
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


// The names in a folder, hidden ones included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The row StoredRows shows for a record converted from r under key id.
QString rowOf(qint64 id, const Record &r, const QByteArray &bytes)
{
    // A text field holding NULL reads as an empty text (the catalog's rule
    // for a field that holds nothing); a number's NULL stays NULL.
    const auto text = [](const std::optional<QString> &s) { return s ? *s : QString(); };
    const auto number = [](const std::optional<float> &v) {
        return v ? QString::number(double(*v), 'f', 1) : QStringLiteral("NULL");
    };
    return QStringList{QString::number(id), text(r.title), text(r.crc),
                       r.size ? QString::number(*r.size) : QStringLiteral("NULL"), number(r.width), number(r.height),
                       text(r.type), text(r.category), QString::fromLatin1(bytes.toHex().toUpper())}
        .join(QLatin1Char('|'));
}

// The account of a conversion, one line per record it names: the list it is
// in, its number among the records read, its title and what is said of it.
QStringList accountLines(const JetConversionResult &result)
{
    QStringList lines;
    const auto add = [&](const char *list, const QList<JetConversionResult::Named> &named) {
        for (const JetConversionResult::Named &n : named)
            lines << QStringLiteral("%1 %2 \"%3\": %4").arg(QLatin1String(list)).arg(n.record).arg(n.title, n.what);
    };
    add("differs", result.checksumDiffers);
    add("removed", result.wrappersRemoved);
    add("kept", result.wrappersKept);
    add("without", result.withoutBytes);
    add("size", result.sizeDiffers);
    return lines;
}

} // namespace

class tst_JetConversion : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Files a _data() function makes, which outlive init().
    QTemporaryDir m_fixtures;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Writes the Jet file, checked with mdb-export
    // (JetFileWriter::writeChecked); empty, with the reason as a warning,
    // when it cannot be trusted.
    QString writeChecked(const QString &name, const Records &records, const JetFileWriter::Options &options = {})
    {
        const QString file = QFileInfo(name).isAbsolute() ? name : path(name);
        QString error;
        if (!JetFileWriter::writeChecked(file, records, options, &error)) {
            qWarning("writing %s: %s", qPrintable(name), qPrintable(error));
            return {};
        }
        return file;
    }

    // A Jet file of 300 records of 100 KB each (made once): a conversion
    // that takes long enough to be interrupted.
    QString largerFile()
    {
        const QString file = m_fixtures.filePath(QStringLiteral("larger.mdb"));
        if (QFileInfo::exists(file))
            return file;
        Records records;
        for (int i = 0; i < 300; ++i)
            records.push_back(stored(i + 1, QStringLiteral("p%1.bin").arg(i + 1), pattern(100 * 1024, i), 0, 0));
        return writeChecked(file, records);
    }

    // Runs velmoro with args and its stderr on a pseudo-terminal (Linux);
    // what the terminal showed goes to shown. With interruptOn, sends
    // SIGINT to velmoro as soon as the terminal shows that text.
    ProgramRun onTerminal(const QStringList &args, QByteArray *shown, const QByteArray &interruptOn = {})
    {
#ifndef Q_OS_LINUX
        Q_UNUSED(args);
        Q_UNUSED(shown);
        Q_UNUSED(interruptOn);
        return {-3, QString(), QStringLiteral("no pseudo-terminal on this system")};
#else
        int master = -1;
        int terminal = -1;
        if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
            return {-3, QString(), QStringLiteral("no pseudo-terminal: %1").arg(qt_error_string(errno))};
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        process.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
        process.start(QStringLiteral(VELMORO_CLI), args);
        bool interrupted = false;
        QDeadlineTimer deadline(60000);
        char piece[4096];
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN)) {
                const ssize_t got = ::read(master, piece, sizeof piece);
                if (got > 0)
                    shown->append(piece, got);
            }
            if (!interruptOn.isEmpty() && !interrupted && shown->contains(interruptOn)) {
                ::kill(pid_t(process.processId()), SIGINT);
                interrupted = true;
            }
            process.waitForFinished(0);
        }
        // waitForFinished answers false for a process that has ended already.
        const bool finished = process.state() == QProcess::NotRunning;
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        // The terminal's end is closed first, so that reading stops at what
        // the program wrote.
        ::close(terminal);
        for (ssize_t got; (got = ::read(master, piece, sizeof piece)) > 0;)
            shown->append(piece, got);
        ::close(master);
        if (!finished)
            return {-2, QString(), QStringLiteral("velmoro did not finish")};
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
#endif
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
        const FileSeal before = SealOf(old);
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
        QCOMPARE(SealOf(old), before);
        QCOMPARE(entries(m_dir->path()), QStringList({QStringLiteral("images.mdb"), QStringLiteral("new.mdb")}));
        QVERIFY(CatalogEngine::check(target).ok);
    }
    // What the account says of each kind of record, and that the record is
    // converted all the same, with its fields as stored and the bytes the
    // test wrote (without the wrapper where one is taken off).
    void accountNamesRecords_data()
    {
        QTest::addColumn<Records>("records");
        QTest::addColumn<QList<QByteArray>>("bytes");
        QTest::addColumn<QStringList>("account");
        const QByteArray bmp = picture(1, "BMP");
        const QByteArray png = picture(2, "PNG");
        const QByteArray jpeg = picture(3, "JPEG");
        {
            Record r = stored(1, QStringLiteral("paint.bmp"), bmp, 5, 4);
            r.binData = JetFileWriter::paintObject(bmp);
            QTest::newRow("Paint bitmap in an OLE wrapper")
                << Records{r} << QList<QByteArray>{bmp}
                << QStringList{QStringLiteral("removed 1 \"paint.bmp\": OLE wrapper of class PBrush removed (%1 bytes "
                                              "stored, %2 kept)")
                                   .arg(r.binData->size())
                                   .arg(bmp.size())};
        }
        {
            Record r = stored(1, QStringLiteral("packaged.png"), png, 6, 5);
            r.binData = JetFileWriter::packageObject(QStringLiteral("packaged.png"), png);
            QTest::newRow("package in an OLE wrapper")
                << Records{r} << QList<QByteArray>{png}
                << QStringList{QStringLiteral("removed 1 \"packaged.png\": OLE wrapper of class Package removed (%1 "
                                              "bytes stored, %2 kept)")
                                   .arg(r.binData->size())
                                   .arg(png.size())};
        }
        {
            const QByteArray sheet = JetFileWriter::otherObject(pattern(700, 5));
            Record r = stored(1, QStringLiteral("sheet.xls"), sheet, 1, 1);
            QTest::newRow("another OLE object, kept")
                << Records{r} << QList<QByteArray>{sheet}
                << QStringList{QStringLiteral("kept 1 \"sheet.xls\": OLE wrapper of class Excel.Sheet.8 kept as stored")};
        }
        {
            Record r = stored(1, QStringLiteral("crc.jpeg"), jpeg, 7, 6);
            r.crc = QStringLiteral("1A2B3C");
            QTest::newRow("wrong stored crc")
                << Records{r} << QList<QByteArray>{jpeg}
                << QStringList{QStringLiteral("differs 1 \"crc.jpeg\": checksum %1, recorded 1A2B3C").arg(ZlibChecksumText(jpeg))};
        }
        {
            Record r = stored(1, QStringLiteral("nocrc.jpeg"), jpeg, 7, 6);
            r.crc.reset();
            QTest::newRow("no crc stored")
                << Records{r} << QList<QByteArray>{jpeg}
                << QStringList{QStringLiteral("differs 1 \"nocrc.jpeg\": checksum %1, recorded nothing").arg(ZlibChecksumText(jpeg))};
        }
        {
            Record r = stored(1, QStringLiteral("size.png"), png, 6, 5);
            r.size = 9;
            QTest::newRow("wrong size")
                << Records{r} << QList<QByteArray>{png}
                << QStringList{QStringLiteral("differs 1 \"size.png\": holds %1 bytes, recorded 9").arg(png.size())};
        }
        {
            Record r = stored(1, QStringLiteral("both.png"), png, 6, 5);
            r.size = 9;
            r.crc = QStringLiteral("0");
            QTest::newRow("wrong size and crc")
                << Records{r} << QList<QByteArray>{png}
                << QStringList{QStringLiteral("differs 1 \"both.png\": holds %1 bytes, recorded 9; checksum %2, recorded 0")
                                   .arg(png.size())
                                   .arg(ZlibChecksumText(png))};
        }
        {
            Record r = stored(1, QStringLiteral("null.png"), {}, 6, 5);
            r.binData.reset();
            Record e = stored(2, QStringLiteral("empty.png"), {}, 6, 5);
            QTest::newRow("NULL and empty BinData")
                << Records{r, e} << QList<QByteArray>{{}, {}}
                << QStringList{QStringLiteral("without 1 \"null.png\": BinData is NULL"),
                               QStringLiteral("without 2 \"empty.png\": BinData is empty")};
        }
        QTest::newRow("duplicates and what import refuses")
            << Records{stored(1, QStringLiteral("a.png"), png, 6, 5), stored(2, QStringLiteral("a.png"), png, 6, 5),
                       stored(3, QStringLiteral("letter.txt"), "Dear Sir,", 0, 0),
                       stored(4, QStringLiteral("cut.jpeg"), jpeg.left(jpeg.size() - 40), 7, 6)}
            << QList<QByteArray>{png, png, "Dear Sir,", jpeg.left(jpeg.size() - 40)} << QStringList();
        {
            // Pages of 4 KB: a value longer than one page, the title with
            // accents and the euro sign (Jet 4 text is Unicode).
            const QByteArray big = pattern(9000, 8);
            QTest::newRow("long value, title in Unicode")
                << Records{stored(1, QStringLiteral("Café € août.bin"), big, 0, 0)} << QList<QByteArray>{big}
                << QStringList();
        }
    }
    void accountNamesRecords()
    {
        QFETCH(Records, records);
        QFETCH(QList<QByteArray>, bytes);
        QFETCH(QStringList, account);
        const QString old = writeChecked(QStringLiteral("images.mdb"), records);
        QVERIFY(!old.isEmpty());
        const QString target = path(QStringLiteral("new.mdb"));
        const JetConversionResult result = JetConversion(old, target, QStringLiteral(VELMORO_SHELL_TEMPLATE)).run();
        QCOMPARE(accountLines(result), account);
        QCOMPARE(result.converted, qint64(records.size()));
        QStringList rows;
        for (size_t i = 0; i < records.size(); ++i)
            rows << rowOf(qint64(i + 1), records[i], bytes[qsizetype(i)]);
        QCOMPARE(StoredRows(target), rows);
    }

    // Width and height are kept as stored; a difference from a fresh
    // measurement that is the same throughout is said once, and when it is
    // not the same throughout, the records that do not show the most common
    // one are named.
    void sizeDifferences_data()
    {
        QTest::addColumn<QList<QSizeF>>("storedSizes");
        QTest::addColumn<QSizeF>("difference"); // empty: none said
        QTest::addColumn<int>("showing");
        QTest::addColumn<QStringList>("named");
        // picture(seed) measures 4 + seed % 7 by 3 + seed % 5: seeds 0, 1, 2
        // measure 4 x 3, 5 x 4 and 6 x 5.
        QTest::newRow("as measured") << QList<QSizeF>{{4, 3}, {5, 4}, {6, 5}} << QSizeF() << 0 << QStringList();
        QTest::newRow("a border of 2 by 3 throughout")
            << QList<QSizeF>{{6, 6}, {7, 7}, {8, 8}} << QSizeF(2, 3) << 3 << QStringList();
        QTest::newRow("not the same throughout")
            << QList<QSizeF>{{6, 5}, {5, 4}, {8, 7}} << QSizeF(2, 2) << 2
            << QStringList{QStringLiteral("size 2 \"p1.png\": recorded 5 x 4, measured 5 x 4")};
        QTest::newRow("as common as another: the first met")
            << QList<QSizeF>{{6, 5}, {5, 4}} << QSizeF(2, 2) << 1
            << QStringList{QStringLiteral("size 2 \"p1.png\": recorded 5 x 4, measured 5 x 4")};
        QTest::newRow("most as measured, one not")
            << QList<QSizeF>{{4, 3}, {5.5, 4}, {6, 5}} << QSizeF() << 0
            << QStringList{QStringLiteral("size 2 \"p1.png\": recorded 5.5 x 4, measured 5 x 4")};
    }
    void sizeDifferences()
    {
        QFETCH(QList<QSizeF>, storedSizes);
        QFETCH(QSizeF, difference);
        QFETCH(int, showing);
        QFETCH(QStringList, named);
        Records records;
        for (int i = 0; i < storedSizes.size(); ++i)
            records.push_back(stored(i + 1, QStringLiteral("p%1.png").arg(i), picture(i, "PNG"),
                                     float(storedSizes[i].width()), float(storedSizes[i].height())));
        // A file that is no picture is not measured: it says nothing.
        records.push_back(stored(9, QStringLiteral("letter.txt"), "Dear Sir,", 100, 100));
        const QString old = writeChecked(QStringLiteral("images.mdb"), records);
        QVERIFY(!old.isEmpty());
        const JetConversionResult result =
            JetConversion(old, path(QStringLiteral("new.mdb")), QStringLiteral(VELMORO_SHELL_TEMPLATE)).run();
        QCOMPARE(accountLines(result), named);
        QCOMPARE(result.sizeDifference.has_value(), !difference.isEmpty());
        if (result.sizeDifference) {
            QCOMPARE(result.sizeDifference->width, difference.width());
            QCOMPARE(result.sizeDifference->height, difference.height());
            QCOMPARE(result.sizeDifference->records, qint64(showing));
        }
        const QStringList rows = StoredRows(path(QStringLiteral("new.mdb")));
        QCOMPARE(rows.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i)
            QCOMPARE(rows[qsizetype(i)], rowOf(i + 1 == records.size() ? 9 : qint64(i + 1), records[i], *records[i].binData));
    }

    // The AutoNumber is the new key where the table has one; without one
    // the records are numbered 1, 2, ... in the file's row order.
    void keys_data()
    {
        QTest::addColumn<bool>("withId");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("AutoNumber") << true << QList<int>{12, 5, 9}
                                    << QStringList{"5 b.png", "9 c.png", "12 a.png"};
        QTest::newRow("no AutoNumber: row order") << false << QList<int>{12, 5, 9}
                                                  << QStringList{"1 a.png", "2 b.png", "3 c.png"};
    }
    void keys()
    {
        QFETCH(bool, withId);
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, expected);
        Records records;
        for (int i = 0; i < ids.size(); ++i)
            records.push_back(stored(ids[i], QStringLiteral("%1.png").arg(QChar(u'a' + i)), picture(i, "PNG"), 0, 0));
        JetFileWriter::Options options;
        options.withIdColumn = withId;
        const QString old = writeChecked(QStringLiteral("images.mdb"), records, options);
        QVERIFY(!old.isEmpty());
        const QString target = path(QStringLiteral("new.mdb"));
        (void)JetConversion(old, target, QStringLiteral(VELMORO_SHELL_TEMPLATE)).run();
        QStringList keyed;
        for (const QString &row : StoredRows(target))
            keyed << row.section(QLatin1Char('|'), 0, 0) + QLatin1Char(' ') + row.section(QLatin1Char('|'), 1, 1);
        QCOMPARE(keyed, expected);
    }

    // The text of an Access 97 (Jet 3) file is in a code page: Windows-1252
    // unless --encoding names another.
    void jet3Text_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QStringList>("encoding");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("category");
        QTest::newRow("Windows-1252 without --encoding")
            << QByteArray("WINDOWS-1252") << QStringList() << QStringLiteral("Café € août.jpg") << QStringLiteral("Fêtes");
        QTest::newRow("ISO-8859-15 by --encoding")
            << QByteArray("ISO-8859-15") << QStringList{"--encoding", "ISO-8859-15"} << QStringLiteral("Café € août.jpg")
            << QStringLiteral("Fêtes");
        QTest::newRow("CP850 by --encoding=")
            << QByteArray("CP850") << QStringList{"--encoding=CP850"} << QStringLiteral("Ça gèle.jpg") << QStringLiteral("Hiver");
    }
    void jet3Text()
    {
        QFETCH(QByteArray, written);
        QFETCH(QStringList, encoding);
        QFETCH(QString, title);
        QFETCH(QString, category);
        const QByteArray bytes = picture(4, "JPEG");
        Record r = stored(1, title, bytes, 8, 7);
        r.category = category;
        JetFileWriter::Options options;
        options.version = JetFileWriter::Version::Jet3;
        options.codePage = written;
        const QString old = writeChecked(QStringLiteral("images.mdb"), {r}, options);
        QVERIFY(!old.isEmpty());
        const QString target = path(QStringLiteral("new.mdb"));
        const ProgramRun run = velmoro(QStringList{QStringLiteral("convert-jet")} + encoding + QStringList{old, target});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.status, 0);
        QCOMPARE(StoredRows(target), QStringList{rowOf(1, r, bytes)});
    }

    // What cannot be converted is refused with a message, and nothing is
    // left beside the old file, which stays as it was; an existing target
    // too, which keeps its bytes.
    void refused_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<bool>("targetThere");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("message");
        Records many;
        for (int i = 0; i < 200; ++i)
            many.push_back(stored(i + 1, QStringLiteral("p%1.png").arg(i), picture(i, "PNG"), 0, 0));
        const QString whole = writeChecked(m_fixtures.filePath("whole.mdb"), many);
        QVERIFY(!whole.isEmpty());
        const QByteArray jet4 = ReadFile(whole);
        const QString cut = m_fixtures.filePath("cut.mdb");
        WriteFile(cut, jet4.left(jet4.size() / 2));
        QFile::remove(whole);
        QTest::newRow("file cut short") << cut << false << int(AppError::CatalogEngine)
                                        << QStringLiteral("holds 200 records by its definition, but");
        JetFileWriter::Options other;
        other.tableName = QStringLiteral("pictures");
        QTest::newRow("Jet database without table images")
            << writeChecked(m_fixtures.filePath("pictures.mdb"), {stored(1, "a.png", picture(1, "PNG"), 0, 0)}, other)
            << false << int(AppError::NotACatalog) << QStringLiteral("has no table images");
        JetFileWriter::Options keyed;
        keyed.databaseKey = 0x12345678;
        const QString encrypted = m_fixtures.filePath("encrypted.mdb");
        QString error;
        QVERIFY2(JetFileWriter::write(encrypted, {stored(1, "a.png", picture(1, "PNG"), 0, 0)}, keyed, &error),
                 qPrintable(error));
        QTest::newRow("encrypted") << encrypted << false << int(AppError::NotACatalog)
                                   << QStringLiteral("is an encrypted Jet database");
        const QString text = m_fixtures.filePath("text.mdb");
        WriteFile(text, QByteArray(9000, 'x'));
        QTest::newRow("not a Jet database") << text << false << int(AppError::NotACatalog) << QStringLiteral("is not a Jet");
        QTest::newRow("target exists")
            << writeChecked(m_fixtures.filePath("fine.mdb"), {stored(1, "a.png", picture(1, "PNG"), 0, 0)}) << true
            << int(AppError::TargetExists) << QStringLiteral("exists already; a conversion never replaces a file");
        const QString corpus = CorpusPath(QStringLiteral("mdb"));
        if (corpus.isEmpty())
            qWarning("the corpus has no Jet files: their rows are left out");
        else
            for (const char *name : {"test2V1997.mdb", "test2V2000.mdb", "test2V2003.mdb"})
                QTest::newRow(name) << corpus + '/' + name << false << int(AppError::NotACatalog)
                                    << QStringLiteral("has no table images");
    }
    void refused()
    {
        QFETCH(QString, old);
        QFETCH(bool, targetThere);
        QFETCH(int, number);
        QFETCH(QString, message);
        QVERIFY(!old.isEmpty());
        const QString target = path(QStringLiteral("new.mdb"));
        if (targetThere)
            WriteFile(target, "someone's file");
        const QStringList before = entries(m_dir->path());
        const FileSeal seal = SealOf(old);
        try {
            (void)JetConversion(old, target, QStringLiteral(VELMORO_SHELL_TEMPLATE)).run();
            QFAIL("the file was converted");
        } catch (const AppError &e) {
            QVERIFY2(e.description().contains(message), qPrintable(e.description()));
            QCOMPARE(e.number(), number);
        }
        QCOMPARE(entries(m_dir->path()), before);
        const ProgramRun run = velmoro({QStringLiteral("convert-jet"), old, target});
        QCOMPARE(run.status, 1);
        // Its last line; libmdb itself may have warned before it on stderr
        // ("offset 98304 is beyond EOF").
        const QString said = run.err.trimmed().section(QLatin1Char('\n'), -1);
        QVERIFY2(said.startsWith(QStringLiteral("velmoro: ")) && said.contains(message), qPrintable(run.err));
        QCOMPARE(run.out, QString());
        QCOMPARE(entries(m_dir->path()), before);
        QCOMPARE(SealOf(old), seal);
        if (targetThere)
            QCOMPARE(ReadFile(target), QByteArray("someone's file"));
    }

    // A cancel, whenever the progress handler answers it, leaves nothing;
    // the handler hears of the first and the last record.
    void cancelLeavesNothing_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("before the first record") << 0;
        QTest::newRow("after the last record") << 30;
    }
    void cancelLeavesNothing()
    {
        QFETCH(int, stopAt);
        Records records;
        for (int i = 0; i < 30; ++i)
            records.push_back(stored(i + 1, QStringLiteral("p%1.png").arg(i), picture(i, "PNG"), 0, 0));
        const QString old = writeChecked(QStringLiteral("images.mdb"), records);
        QVERIFY(!old.isEmpty());
        const QStringList before = entries(m_dir->path());
        JetConversion conversion(old, path(QStringLiteral("new.mdb")), QStringLiteral(VELMORO_SHELL_TEMPLATE));
        QList<QPair<qint64, qint64>> calls;
        conversion.setProgressHandler([&](qint64 done, qint64 total) {
            calls << qMakePair(done, total);
            return done < stopAt;
        });
        try {
            (void)conversion.run();
            QFAIL("the conversion was not stopped");
        } catch (const AppError &e) {
            QCOMPARE(e.number(), int(AppError::Cancelled));
        }
        QCOMPARE(calls.first(), qMakePair(qint64(0), qint64(30)));
        QCOMPARE(calls.last(), qMakePair(qint64(stopAt), qint64(30)));
        QCOMPARE(entries(m_dir->path()), before);
    }

    // Any other command given a Jet file as its catalog says what it is and
    // how to convert it, and leaves it as it is.
    void otherCommandsNameTheConversion_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{"list"};
        QTest::newRow("categories") << QStringList{"categories"};
        QTest::newRow("import") << QStringList{"import", "x.gif"};
        QTest::newRow("check") << QStringList{"check"};
        QTest::newRow("compact") << QStringList{"compact"};
    }
    void otherCommandsNameTheConversion()
    {
        QFETCH(QStringList, args);
        const QString old = writeChecked(QStringLiteral("images.mdb"), {stored(1, "a.png", picture(1, "PNG"), 6, 5)});
        QVERIFY(!old.isEmpty());
        WriteFile(path(QStringLiteral("x.gif")), TinyGif());
        const FileSeal seal = SealOf(old);
        const QStringList before = entries(m_dir->path());
        const ProgramRun run = velmoro(QStringList{QStringLiteral("--catalog"), old} + args);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.err, QStringLiteral("velmoro: %1 is the Windows program's catalog (a Jet database), not one of this "
                                         "program: convert it into a new catalog with velmoro convert-jet %1 NEW\n")
                              .arg(QDir::toNativeSeparators(old)));
        QCOMPARE(SealOf(old), seal);
        QCOMPARE(entries(m_dir->path()), before);
    }

    // The command's own refusals: a code page iconv does not know, a
    // server address as the new catalog, a missing argument.
    void commandUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        QTest::newRow("unknown code page")
            << QStringList{"--encoding", "NO-SUCH-CODE-PAGE", "OLD", "new.mdb"}
            << QStringLiteral("velmoro: the code page NO-SUCH-CODE-PAGE is not known here (iconv -l lists those that are)\n");
        QTest::newRow("server catalog") << QStringList{"OLD", "postgresql://localhost/pictures"}
                                        << QStringLiteral("velmoro: convert-jet makes a catalog file, not a server catalog\n");
        QTest::newRow("no target") << QStringList{"OLD"}
                                   << QStringLiteral("velmoro: convert-jet needs the Windows program's catalog and the "
                                                     "new catalog file to make\n");
    }
    void commandUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        const QString old = writeChecked(QStringLiteral("images.mdb"), {stored(1, "a.png", picture(1, "PNG"), 6, 5)});
        QVERIFY(!old.isEmpty());
        args.replaceInStrings(QStringLiteral("OLD"), old);
        const QStringList before = entries(m_dir->path());
        const ProgramRun run = velmoro(QStringList{QStringLiteral("convert-jet")} + args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.startsWith(err), qPrintable(run.err));
        QCOMPARE(entries(m_dir->path()), before);
    }
    // On a terminal the command shows its progress on one line, rewritten
    // in place and cleared at the end; the account goes to stdout.
    void progressLineOnATerminal()
    {
        const QString old = largerFile();
        QVERIFY(!old.isEmpty());
        const QString target = path(QStringLiteral("new.mdb"));
        QByteArray shown;
        const ProgramRun run = onTerminal({QStringLiteral("convert-jet"), old, target}, &shown);
        if (run.status == -3)
            QSKIP(qPrintable(run.err));
        QCOMPARE(run.status, 0);
        QVERIFY2(shown.startsWith("\rConverted 0 of 300 records\033[K"), shown.constData());
        QVERIFY2(shown.endsWith("\rConverted 300 of 300 records\033[K\r\033[K"), shown.constData());
        QVERIFY2(run.out.startsWith(QStringLiteral("Converted 300 records from ")), qPrintable(run.out));
        QCOMPARE(StoredRows(target).size(), 300);
    }

    // Ctrl+C in the middle of a conversion stops it and leaves neither the
    // new catalog nor its temporary file; the old file is as it was.
    void ctrlCLeavesNothing()
    {
        const QString old = largerFile();
        QVERIFY(!old.isEmpty());
        const FileSeal seal = SealOf(old);
        const QString target = path(QStringLiteral("new.mdb"));
        QByteArray shown;
        const ProgramRun run = onTerminal({QStringLiteral("convert-jet"), old, target}, &shown, "Converted 0 of 300");
        if (run.status == -3)
            QSKIP(qPrintable(run.err));
        QCOMPARE(run.status, 1);
        QVERIFY2(shown.endsWith("\r\033[Kvelmoro: The conversion was stopped; " + QDir::toNativeSeparators(target).toLocal8Bit()
                                + " was not made.\r\n"),
                 shown.constData());
        QCOMPARE(run.out, QString());
        QCOMPARE(entries(m_dir->path()), QStringList());
        QCOMPARE(SealOf(old), seal);
    }
    // A failure while the new catalog is written or checked leaves nothing
    // at the target or under the temporary name.
    void failureLeavesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("message");
        QTest::newRow("the engine refuses a record")
            << QStringLiteral("CREATE TEMP TRIGGER failing BEFORE INSERT ON images_bin WHEN new.id = 20 "
                              "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;")
            << int(AppError::CatalogEngine) << QStringLiteral("disk I/O error");
        QTest::newRow("bytes read back differ")
            << QStringLiteral("CREATE TEMP TRIGGER longer AFTER INSERT ON images_bin WHEN new.id = 20 BEGIN "
                              "UPDATE images_bin SET BinData = zeroblob(length(NEW.BinData) + 1) WHERE id = NEW.id; END;")
            << int(AppError::CatalogEngine) << QStringLiteral("(the record 20 holds other bytes); it was not made.");
        QTest::newRow("same length, other bytes")
            << QStringLiteral("CREATE TEMP TRIGGER other AFTER INSERT ON images WHEN new.id = 21 BEGIN "
                              "UPDATE images_bin SET BinData = zeroblob(length(BinData)) WHERE id = 20; END;")
            << int(AppError::CatalogEngine) << QStringLiteral("(the record 20 holds other bytes); it was not made.");
        QTest::newRow("a record gone")
            << QStringLiteral("CREATE TEMP TRIGGER gone AFTER INSERT ON images_bin WHEN new.id = 20 BEGIN "
                              "DELETE FROM images WHERE id = 3; END;")
            << int(AppError::CatalogEngine) << QStringLiteral("(29 records, 30 read); it was not made.");
    }
    void failureLeavesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(int, number);
        QFETCH(QString, message);
        Records records;
        for (int i = 0; i < 30; ++i)
            records.push_back(stored(i + 1, QStringLiteral("p%1.png").arg(i), picture(i, "PNG"), 0, 0));
        const QString old = writeChecked(m_fixtures.filePath(QStringLiteral("thirty.mdb")), records);
        QVERIFY(!old.isEmpty());
        // The schema a check compares with is made once per process, in a
        // connection of its own that the fault must not reach.
        const QString warm = m_fixtures.filePath(QStringLiteral("warm.mdb"));
        if (!QFileInfo::exists(warm))
            MakeCatalog(warm);
        QVERIFY(CatalogEngine::check(warm).ok);
        const EngineFault engineFault(fault);
        try {
            (void)JetConversion(old, path(QStringLiteral("new.mdb")), QStringLiteral(VELMORO_SHELL_TEMPLATE)).run();
            QFAIL("the conversion succeeded");
        } catch (const AppError &e) {
            QVERIFY2(e.description().contains(message), qPrintable(e.description()));
            QCOMPARE(e.number(), number);
        }
        QCOMPARE(entries(m_dir->path()), QStringList());
    }

    // A disk that fills up: the system's error, and nothing left on it.
    void fullDiskLeavesNothing()
    {
        SmallVolume volume(4 * 1024 * 1024);
        if (!volume.isValid())
            QSKIP("no small volume (needs root)");
        const QString old = largerFile();
        QVERIFY(!old.isEmpty());
        try {
            (void)JetConversion(old, volume.filePath(QStringLiteral("new.mdb")), QStringLiteral(VELMORO_SHELL_TEMPLATE))
                .run();
            QFAIL("the conversion succeeded");
        } catch (const AppError &e) {
            QCOMPARE(e.number(), int(AppError::DiskFull));
        }
        QCOMPARE(entries(volume.path()), QStringList());
    }
    // A BinData whose page chain points back to itself reads short: the
    // record is converted with the bytes read, and named.
    void shortValueIsKeptAndNamed()
    {
        const QByteArray big = pattern(10000, 21);
        const QString old = writeChecked(QStringLiteral("images.mdb"),
                                         {stored(1, QStringLiteral("first.png"), picture(1, "PNG"), 5, 4),
                                          stored(2, QStringLiteral("big.bin"), big, 0, 0)});
        QVERIFY(!old.isEmpty());
        QByteArray bytes = ReadFile(old);
        int first = -1;
        for (int page = 4; page < bytes.size() / 4096 && first < 0; ++page) {
            const char *p = bytes.constData() + page * 4096;
            const int at = (quint8(p[14]) | (quint8(p[15]) << 8)) & 0x1fff;
            if (QByteArray(p + 4, 4) == "LVAL" && at + 4 + 64 <= 4096 && QByteArray(p + at + 4, 64) == big.left(64))
                first = page;
        }
        QVERIFY(first > 0);
        const int at = (quint8(bytes[first * 4096 + 14]) | (quint8(bytes[first * 4096 + 15]) << 8)) & 0x1fff;
        const quint32 self = quint32(first) << 8;
        for (int i = 0; i < 4; ++i)
            bytes[first * 4096 + at + i] = char((self >> (8 * i)) & 0xff);
        WriteFile(old, bytes);
        const QString target = path(QStringLiteral("new.mdb"));
        const JetConversionResult result = JetConversion(old, target, QStringLiteral(VELMORO_SHELL_TEMPLATE)).run();
        QCOMPARE(result.converted, qint64(2));
        // The loop is met at the chain's first page, before any byte is
        // taken from it: no bytes to compare with the checksum.
        QCOMPARE(accountLines(result),
                 QStringList{QStringLiteral("without 2 \"big.bin\": BinData holds 0 of the 10000 bytes its header "
                                            "states; kept as read")});
        QCOMPARE(StoredRows(target).value(1), rowOf(2, stored(2, QStringLiteral("big.bin"), big, 0, 0), QByteArray()));
    }

    // The window's questions about a file before it offers to convert it.
    void fileQuestions()
    {
        JetFileWriter::Options jet3;
        jet3.version = JetFileWriter::Version::Jet3;
        const QString old3 = writeChecked(QStringLiteral("old3.mdb"), {stored(1, "a.png", picture(1, "PNG"), 5, 4)}, jet3);
        const QString old4 = writeChecked(QStringLiteral("images.mdb"), {stored(1, "b.png", picture(1, "PNG"), 5, 4)});
        QVERIFY(!old3.isEmpty() && !old4.isEmpty());
        const QString catalog = path(QStringLiteral("catalog.mdb"));
        MakeCatalog(catalog);
        QVERIFY(JetConversion::isJetFile(old3));
        QVERIFY(JetConversion::isJetFile(old4));
        QVERIFY(!JetConversion::isJetFile(catalog));
        QVERIFY(!JetConversion::isJetFile(path(QStringLiteral("missing.mdb"))));
        QVERIFY(JetConversion::hasCodePage(old3));
        QVERIFY(!JetConversion::hasCodePage(old4));
        QCOMPARE(JetConversion::firstTitles(old3, "WINDOWS-1252", 5), QStringList{"a.png"});
        QVERIFY(JetConversion::knowsEncoding("CP850"));
        QVERIFY(!JetConversion::knowsEncoding("NO-SUCH-CODE-PAGE"));
        QVERIFY(!JetConversion::knowsEncoding(""));
        QCOMPARE(JetConversion::proposedTarget(old4), path(QStringLiteral("images converted.mdb")));
        WriteFile(path(QStringLiteral("images converted.mdb")), "taken");
        QCOMPARE(JetConversion::proposedTarget(old4), path(QStringLiteral("images converted 2.mdb")));
        WriteFile(path(QStringLiteral("images converted 2.mdb")), "taken");
        QCOMPARE(JetConversion::proposedTarget(old4), path(QStringLiteral("images converted 3.mdb")));
        QCOMPARE(JetConversion::proposedTarget(path(QStringLiteral("pictures"))), path(QStringLiteral("pictures converted")));
    }

    // A picture's bytes are measured as an import of a file holding them
    // measures it: from its header, nothing decoded; what gives no size (no
    // picture, a JPEG without a frame header or whose first scan is missing)
    // is not measured at all.
    void measuredAsImportMeasures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("measured"); // invalid: not measured
        const QByteArray jpeg = picture(3, "JPEG"); // 7 x 6
        const auto segment = [&](char marker) {
            const qsizetype at = jpeg.indexOf(QByteArray("\xFF") + marker);
            const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
            return std::make_pair(at, qsizetype(2 + length));
        };
        const auto [sof, sofLength] = segment('\xC0');
        const auto [sos, sosLength] = segment('\xDA');
        QTest::newRow("PNG") << picture(2, "PNG") << QSize(6, 5);
        QTest::newRow("BMP") << picture(1, "BMP") << QSize(5, 4);
        QTest::newRow("GIF") << TinyGif() << QSize(1, 1);
        QTest::newRow("JPEG") << jpeg << QSize(7, 6);
        QTest::newRow("JPEG with fill bytes before its frame header")
            << QByteArray(jpeg).insert(sof, "\xFF\xFF", 2) << QSize(7, 6);
        QTest::newRow("JPEG cut right after its scan header") << jpeg.left(sos + sosLength) << QSize(7, 6);
        QTest::newRow("JPEG cut inside its scan header") << jpeg.left(sos + sosLength - 1) << QSize();
        QTest::newRow("JPEG cut before its scan") << jpeg.left(sos) << QSize();
        QTest::newRow("JPEG without a frame header") << QByteArray(jpeg).remove(sof, sofLength) << QSize();
        QTest::newRow("JPEG that ends before its scan") << QByteArray(jpeg).insert(sos, "\xFF\xD9", 2) << QSize();
        QTest::newRow("JPEG with a restart marker before its scan")
            << QByteArray(jpeg).insert(sos, "\xFF\xD0", 2) << QSize();
        QTest::newRow("JPEG with a second start before its scan")
            << QByteArray(jpeg).insert(sos, "\xFF\xD8", 2) << QSize();
        QTest::newRow("not a picture") << QByteArray("Dear Sir, this is a letter.") << QSize();
        QTest::newRow("nothing") << QByteArray() << QSize();
    }
    void measuredAsImportMeasures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, measured);
        // Recorded 10 x 10: a record measured is named with its size, since
        // it is the only one and differs from the most common difference of
        // the other two records (stored as measured) .
        const Records records{stored(1, QStringLiteral("a.png"), picture(2, "PNG"), 6, 5),
                              stored(2, QStringLiteral("b.png"), picture(2, "PNG"), 6, 5),
                              stored(3, QStringLiteral("x"), bytes, 10, 10)};
        const QString old = writeChecked(QStringLiteral("images.mdb"), records);
        QVERIFY(!old.isEmpty());
        const JetConversionResult result =
            JetConversion(old, path(QStringLiteral("new.mdb")), QStringLiteral(VELMORO_SHELL_TEMPLATE)).run();
        QStringList named;
        if (measured.isValid())
            named << QStringLiteral("size 3 \"x\": recorded 10 x 10, measured %1 x %2").arg(measured.width()).arg(measured.height());
        if (bytes.isEmpty())
            named << QStringLiteral("without 3 \"x\": BinData is empty");
        QCOMPARE(accountLines(result), named);
    }

    // A folder that takes no new file: the system's reason, nothing made.
    void folderThatTakesNoFile()
    {
        const QString old = writeChecked(m_fixtures.filePath(QStringLiteral("one.mdb")),
                                         {stored(1, "a.png", picture(1, "PNG"), 6, 5)});
        QVERIFY(!old.isEmpty());
        const QString folder = path(QStringLiteral("closed"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString description;
        int number = 0;
        QVERIFY(WithoutFileOverride([&] {
            try {
                (void)JetConversion(old, folder + QStringLiteral("/new.mdb"), QStringLiteral(VELMORO_SHELL_TEMPLATE)).run();
            } catch (const AppError &e) {
                description = e.description();
                number = e.number();
            }
        }));
        QCOMPARE(number, int(AppError::FileAccess));
        QVERIFY2(description.startsWith(QStringLiteral("Cannot write the new catalog %1/new.mdb: ").arg(folder))
                     && description.contains(QStringLiteral("Permission denied")),
                 qPrintable(description));
        QCOMPARE(entries(folder), QStringList());
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
};

QTEST_GUILESS_MAIN(tst_JetConversion)
#include "tst_jetconversion.moc"
