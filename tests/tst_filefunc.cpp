/*
 * Checks the helpers that take a file name or extension out of a path, word a size or a pair of
 * dimensions, fit chosen paths into a file dialog's buffer, and turn a picture's title into a file
 * name. Qt Test runs a function ending in _data first and then its partner once per row; the
 * partner fetches the columns by name, so the names must agree in both. The default locale is
 * shared by the whole run and must be C again when a test ends.
 */
#include "app/FileDialogBuffer.h"
#include "app/modFileFunc.h"

#include <QDir>
#include <QLocale>
#include <QTest>

#include <string>

// The file name and size helpers. Paths are written with '/' and turned into
// the platform's own separator, so the same table holds on every system.
class tst_FileFunc : public QObject
{
    Q_OBJECT
private slots:
    // Number texts depend on the default locale, so it is fixed before the first test: "1.00 KB"
    // would fail on a machine whose decimal sign is a comma.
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
    void pictureFileName_data();
    void pictureFileName();
};

// On Windows "/a/b" becomes "\a\b"; where '/' is already the separator the path comes back as it
// was.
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
    // Without a separator the result is empty, not the whole string, so a caller cannot pass a
    // bare name and get it back.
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
    // Only the last five characters are searched for a dot. Here they are "tiff2", so the dot
    // before them is not seen; ".jpeg" just fits.
    QTest::newRow("five letters is Unknown") << native("/a/b.tiff2") << "Unknown";
    QTest::newRow("no extension") << native("/a/b") << "Unknown";
    // The last five characters are ".y/ab" here. The search does not stop at a separator, so part
    // of the folder name comes back.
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
    // Below 1024 the fraction is cut off; rounding would give 1001.
    QTest::newRow("fraction truncated") << 1000.9 << "1000 Bytes";
    QTest::newRow("1024") << 1024.0 << "1.00 KB";
    // 1152 / 1024 is exactly 1.125, a true tie in binary too, so this row tells half up (1.13)
    // from half to even (1.12).
    QTest::newRow("1152: a half goes up") << 1152.0 << "1.13 KB";
    // The unit is chosen from the byte count before rounding: 1048575 / 1024 = 1023.999 rounds to
    // 1024.00 but stays in KB.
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
    // The text is taken first and compared only after the C locale is back. A failed QCOMPARE
    // returns at once and would otherwise leave the German locale to later tests.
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
    // 0.1f widened to double is about 0.10000000149; the shortest digits that give back the same
    // float are expected instead.
    QTest::newRow("a tenth, shortest form") << std::optional<float>(0.1f) << std::optional<float>(3000)
                                            << QStringLiteral("0.1 x 3000");
    // A missing number leaves its place empty, but the " x " with its trailing blank stays.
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
        // Three padded digits keep the prefix at four characters for up to 1000 paths and make the
        // names differ, so that their order can be checked below.
        QString name = QStringLiteral("%1-").arg(i, 3, 10, QLatin1Char('0'));
        // The filler is nameLength less the four characters of the prefix and the four of ".png":
        // 208 gives 200. A length under 8 would make the count negative.
        name += QString(nameLength - 4 - name.size(), QLatin1Char('x')) + QStringLiteral(".png");
        paths << QStringLiteral("/pictures/") + name;
    }
    const FileDialogFit fit = FitFileDialogBuffer(paths);
    QCOMPARE(fit.fitting.size(), fitting);
    QCOMPARE(fit.leftOut, chosen - fitting);
    QCOMPARE(fit.fitting, paths.mid(0, fitting)); // the first ones, in their order
}


void tst_FileFunc::pictureFileName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a plain title is kept") << "cat.jpg" << "jpg" << "cat.jpg";
    QTest::newRow("a title without a dot gets the type") << "Sunset" << "jpg" << "Sunset.jpg";
    // The dot alone decides: "2019" is no picture type, yet the type is not appended.
    QTest::newRow("a title with a dot is kept, as a save keeps it") << "holiday.2019" << "jpg" << "holiday.2019";
    QTest::newRow("no type, nothing added") << "scan" << "" << "scan";
    QTest::newRow("separators of both systems") << "a/b\\c.jpg" << "jpg" << "a_b_c.jpg";
    QTest::newRow("characters Windows refuses") << "x:y*z?\"<>|.gif" << "gif" << "x_y_z_____.gif";
    // DEL (0x7f) and U+0085 are replaced too, each by its own underscore, which gives the two in a
    // row.
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x7f\u0085d.jpg") << "jpg" << "a_b_c__d.jpg";
    QTest::newRow("a slash before the only dot") << "Sunset: 1/2" << "jpg" << "Sunset_ 1_2.jpg";
    // The end is trimmed before the search for a dot. In the other order the dots of "notes. . "
    // would pass for an extension and no type would be added.
    QTest::newRow("blanks and dots at the end go") << "notes. . " << "jpg" << "notes.jpg";
    QTest::newRow("blanks at the start stay") << "  two.png" << "png" << "  two.png";
    QTest::newRow("empty title") << "" << "jpg" << "picture.jpg";
    QTest::newRow("only dots") << ".." << "gif" << "picture.gif";
    QTest::newRow("only forbidden characters") << "???" << "bmp" << "___.bmp";
    QTest::newRow("a device name") << "con" << "jpg" << "_con.jpg";
    // The part before the dot is compared with the device names, as Windows reserves them with an
    // extension too.
    QTest::newRow("a device name with an extension") << "NUL.txt" << "jpg" << "_NUL.txt";
    QTest::newRow("a numbered device") << "Com1.jpg" << "jpg" << "_Com1.jpg";
    QTest::newRow("a longer word is no device") << "console.jpg" << "jpg" << "console.jpg";
    QTest::newRow("COM0 is no device") << "COM0.jpg" << "jpg" << "COM0.jpg";
    QTest::newRow("letters of other scripts") << QStringLiteral("\u00c4rger \u65e5\u672c.jpg") << "jpg"
                                              << QStringLiteral("\u00c4rger \u65e5\u672c.jpg");
    // 300 two-byte letters: 251 bytes are left before ".jpg", so 125 letters.
    QTest::newRow("too long for a name") << QString(300, QChar(0xe9)) + QStringLiteral(".jpg") << "jpg"
                                         << QString(125, QChar(0xe9)) + QStringLiteral(".jpg");
    // At the first letter of three bytes in UTF-8 (U+0800): 83 fit in 251.
    QTest::newRow("too long, letters of three bytes") << QString(100, QChar(0x800)) + QStringLiteral(".jpg") << "jpg"
                                                      << QString(83, QChar(0x800)) + QStringLiteral(".jpg");
    // Letters beyond 16 bits take four bytes and two UTF-16 units: 62 fit,
    // from the first of them (U+10000) on.
    QTest::newRow("too long, the first letter beyond 16 bits")
        << QString::fromUcs4(std::u32string(100, U'\U00010000').data(), 100) + QStringLiteral(".png") << "png"
        << QString::fromUcs4(std::u32string(62, U'\U00010000').data(), 62) + QStringLiteral(".png");
    // Letters beyond 16 bits take four bytes and two UTF-16 units: 62 fit.
    QTest::newRow("too long, letters beyond 16 bits cut whole")
        << QString::fromUcs4(std::u32string(100, U'\U0001F600').data(), 100) + QStringLiteral(".png") << "png"
        << QString::fromUcs4(std::u32string(62, U'\U0001F600').data(), 62) + QStringLiteral(".png");
    // With no extension to keep, all 255 bytes go to the name, one for each 'a'.
    QTest::newRow("too long without an extension") << QString(300, QLatin1Char('a')) << "" << QString(255, QLatin1Char('a'));
}

void tst_FileFunc::pictureFileName()
{
    QFETCH(QString, title);
    QFETCH(QString, type);
    QFETCH(QString, expected);
    QCOMPARE(PictureFileName(title, type), expected);
}

// The moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_FileFunc)
#include "tst_filefunc.moc"
