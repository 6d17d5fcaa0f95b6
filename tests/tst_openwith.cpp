#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "app/modINIFileFunc.h"
#include "catalog/Database.h"
#include "catalog/Recordset.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Pictures opened with the program ("Open with" in a file manager gives
// their names on the command line): a portable copy of velmoro-view is
// started on them and closes after its start-up.
class tst_OpenWith : public QObject
{
    Q_OBJECT
private slots:
    void filesOnCommandLineAreImportedAndKept();
};

void tst_OpenWith::filesOnCommandLineAreImportedAndKept()
{
    ProgramFolder program;
    const QString executable = program.filePath(QStringLiteral("velmoro-view"));
    QVERIFY(QFile::copy(QStringLiteral(VELMORO_VIEW), executable));
    // DelImport asks the Import command to delete what it stored; files
    // opened with the program stay all the same.
    WriteIniValue(program.configFile(), QStringLiteral("Settings"), QStringLiteral("DelImport"), QStringLiteral("True"));
    QTemporaryDir pictures;
    const QString first = pictures.filePath(QStringLiteral("harbour.jpg"));
    const QString second = pictures.filePath(QStringLiteral("lighthouse.bmp"));
    const QByteArray firstBytes = MakePicture(first, QSize(40, 30), 1);
    const QByteArray secondBytes = MakePicture(second, QSize(20, 50), 2, "BMP");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(executable, {QStringLiteral("--quit-after-start"), first, second});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    auto db = Database::OpenDatabase(program.catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT title, category, width, height FROM images ORDER BY title"));
    QStringList rows;
    for (; !rs.Eof(); rs.MoveNext()) {
        rows << QStringLiteral("%1 %2 %3x%4")
                    .arg(rs.Fields(QStringLiteral("title")).toString(), rs.Fields(QStringLiteral("category")).toString())
                    .arg(rs.Fields(QStringLiteral("width")).toInt())
                    .arg(rs.Fields(QStringLiteral("height")).toInt());
    }
    QCOMPARE(rows, QStringList({QStringLiteral("harbour.jpg unsorted 40x30"),
                                QStringLiteral("lighthouse.bmp unsorted 20x50")}));
    QCOMPARE(ReadFile(first), firstBytes);
    QCOMPARE(ReadFile(second), secondBytes);
}

QTEST_MAIN(tst_OpenWith)
#include "tst_openwith.moc"
