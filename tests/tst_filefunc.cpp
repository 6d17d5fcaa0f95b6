#include "app/FileDialogBuffer.h"
#include "app/modFileFunc.h"

#include <QDir>
#include <QLocale>
#include <QTest>

// The file name and size helpers. Paths are written with '/' and turned into
// the platform's own separator, so the same table holds on every system.
class tst_FileFunc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void getFileName_data();
    void getFileName();
    void getFileExtension_data();
    void getFileExtension();
    void formatFileSize_data();
    void formatFileSize();
    void formatFileSizeFollowsLocale();
    void dimensionsText_data();
    void dimensionsText();
    void fileDialogBuffer_data();
    void fileDialogBuffer();
};

static QString native(const char *path)
{
    return QDir::toNativeSeparators(QString::fromUtf8(path));
}

void tst_FileFunc::getFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file in a folder") << native("/Pictures/cat.jpg") << "cat.jpg";
    QTest::newRow("folder path ends in separator") << native("/Pictures/") << "";
    QTest::newRow("bare name has no separator") << "cat.jpg" << "";
    QTest::newRow("apostrophe kept") << native("/p/Bob's cat.jpg") << "Bob's cat.jpg";
#ifndef Q_OS_WIN
    // On Linux a backslash is part of a name, not a separator.
    QTest::newRow("backslash is an ordinary character") << "/p/a\\b.jpg" << "a\\b.jpg";
#endif
}

void tst_FileFunc::getFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(GetFileName(path), expected);
}

void tst_FileFunc::getFileExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("jpeg") << native("/a/b.jpeg") << "jpeg";
    QTest::newRow("jpg") << native("/a/b.jpg") << "jpg";
    QTest::newRow("one letter") << native("/a/b.x") << "x";
    QTest::newRow("double extension takes the last") << native("/a/b.c.gz") << "gz";
    QTest::newRow("five letters is Unknown") << native("/a/b.tiff2") << "Unknown";
    QTest::newRow("no extension") << native("/a/b") << "Unknown";
    QTest::newRow("dot in a folder near the end") << native("/x.y/ab") << native("y/ab");
    QTest::newRow("upper case kept") << native("/a/holiday.JPEG") << "JPEG";
    QTest::newRow("short path looked at whole") << ".ab" << "ab";
    QTest::newRow("single character") << "x" << "Unknown";
    QTest::newRow("empty") << "" << "Unknown";
}

void tst_FileFunc::getFileExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(GetFileExtension(path), expected);
}

void tst_FileFunc::formatFileSize_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0.0 << "0 Bytes";
    QTest::newRow("1023") << 1023.0 << "1023 Bytes";
    QTest::newRow("fraction truncated") << 1000.9 << "1000 Bytes";
    QTest::newRow("1024") << 1024.0 << "1.00 KB";
    QTest::newRow("1152: a half goes up") << 1152.0 << "1.13 KB";
    QTest::newRow("1048575") << 1048575.0 << "1024.00 KB";
    QTest::newRow("1048576") << 1048576.0 << "1.00 MB";
    QTest::newRow("no thousands separator") << 1048576.0 * 1000 << "1000.00 MB";
    QTest::newRow("1073741824") << 1073741824.0 << "1.00 GB";
    QTest::newRow("largest 32-bit count") << 2147483647.0 << "2.00 GB";
}

void tst_FileFunc::formatFileSize()
{
    QFETCH(double, bytes);
    QFETCH(QString, expected);
    QCOMPARE(FormatFileSize(bytes), expected);
}

void tst_FileFunc::formatFileSizeFollowsLocale()
{
    QCOMPARE(FormatFileSize(std::nullopt), QString());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = FormatFileSize(1152.0);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(text, QStringLiteral("1,13 KB"));
}

void tst_FileFunc::dimensionsText_data()
{
    QTest::addColumn<std::optional<float>>("width");
    QTest::addColumn<std::optional<float>>("height");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole numbers") << std::optional<float>(644) << std::optional<float>(484) << QStringLiteral("644 x 484");
    QTest::newRow("a half in the width") << std::optional<float>(644.5f) << std::optional<float>(484)
                                         << QStringLiteral("644.5 x 484");
    QTest::newRow("fractions in both") << std::optional<float>(0.25f) << std::optional<float>(1.75f)
                                       << QStringLiteral("0.25 x 1.75");
    QTest::newRow("a tenth, shortest form") << std::optional<float>(0.1f) << std::optional<float>(3000)
                                            << QStringLiteral("0.1 x 3000");
    QTest::newRow("no height") << std::optional<float>(644) << std::optional<float>() << QStringLiteral("644 x ");
}

void tst_FileFunc::dimensionsText()
{
    QFETCH(std::optional<float>, width);
    QFETCH(std::optional<float>, height);
    QFETCH(QString, expected);
    QCOMPARE(DimensionsText(width, height), expected);
}

// The folder "/pictures" takes 9 characters and its terminator; a name of
// 208 characters ("000-" + 200 x + ".png") takes 209 with its own. 32767
// characters hold 10 + 156 x 209 = 32614, and not a 157th (32823).
void tst_FileFunc::fileDialogBuffer_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("fitting");
    QTest::newRow("170 long names: 156 fit") << 170 << 208 << 156;
    QTest::newRow("156 long names: all fit") << 156 << 208 << 156;
    QTest::newRow("157 long names: the last is left out") << 157 << 208 << 156;
    QTest::newRow("a single path that fits") << 1 << 32756 << 1;        // "/pictures/" + 32756 + terminator = 32767
    QTest::newRow("a single path one too long") << 1 << 32757 << 0;
    QTest::newRow("nothing chosen") << 0 << 8 << 0;
}

void tst_FileFunc::fileDialogBuffer()
{
    QFETCH(int, chosen);
    QFETCH(int, nameLength);
    QFETCH(int, fitting);
    QStringList paths;
    for (int i = 0; i < chosen; ++i) {
        QString name = QStringLiteral("%1-").arg(i, 3, 10, QLatin1Char('0'));
        name += QString(nameLength - 4 - name.size(), QLatin1Char('x')) + QStringLiteral(".png");
        paths << QStringLiteral("/pictures/") + name;
    }
    const FileDialogFit fit = FitFileDialogBuffer(paths);
    QCOMPARE(fit.fitting.size(), fitting);
    QCOMPARE(fit.leftOut, chosen - fitting);
    QCOMPARE(fit.fitting, paths.mid(0, fitting)); // the first ones, in their order
}

QTEST_GUILESS_MAIN(tst_FileFunc)
#include "tst_filefunc.moc"
