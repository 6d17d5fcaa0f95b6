#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "app/modINIFileFunc.h"
#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "ui/main/ItemListView.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Pictures opened with the program ("Open with" in a file manager gives
// their names on the command line): a portable copy of velmoro-view is
// started on them and closes after its start-up; and what the window shows
// once it has taken them.
class tst_OpenWith : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init() { startWindowFixture(); }
    void cleanup() { endWindowFixture(); }

    void filesOnCommandLineAreImportedAndKept();
    void openedPicturesAreShownInTheirCategory_data();
    void openedPicturesAreShownInTheirCategory();
};

void tst_OpenWith::filesOnCommandLineAreImportedAndKept()
{
    ProgramFolder program;
    const QString executable = program.filePath(QStringLiteral("velmoro-view"));
    QVERIFY(QFile::copy(QStringLiteral(VELMORO_VIEW), executable));
    // DelImport asks the Import command to delete what it stored; files
    // opened with the program stay all the same.
    QVERIFY(WriteIniValue(program.configFile(), QStringLiteral("Settings"), QStringLiteral("DelImport"), QStringLiteral("True")));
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

void tst_OpenWith::openedPicturesAreShownInTheirCategory_data()
{
    QTest::addColumn<QStringList>("opened");     // files: a new picture, or a copy of a stored one's bytes
    QTest::addColumn<QString>("category");       // the entry chosen afterwards
    QTest::addColumn<QStringList>("rows");       // the rows listed
    QTest::addColumn<QStringList>("selected");   // the rows selected, the current one first
    QTest::newRow("a picture already stored")
        << QStringList{"copy of c.jpg"} << "Cats" << QStringList{"c.jpg", "d.jpg"} << QStringList{"c.jpg"};
    QTest::newRow("two pictures already stored")
        << QStringList{"copy of d.jpg", "copy of c.jpg"} << "Cats" << QStringList{"c.jpg", "d.jpg"}
        << QStringList{"d.jpg", "c.jpg"};
    QTest::newRow("a new picture, then a stored one")
        << QStringList{"new.jpg", "copy of b.jpg"} << "unsorted" << QStringList{"new.jpg"} << QStringList{"new.jpg"};
}

void tst_OpenWith::openedPicturesAreShownInTheirCategory()
{
    // A picture already in the catalog is no duplicate to warn of when the
    // user opens it with the program: it is what the user wants to see.
    QFETCH(QStringList, opened);
    QFETCH(QString, category);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, selected);
    QHash<QString, QByteArray> stored;
    stored[QStringLiteral("b.jpg")] = MakePicture(QString(), QSize(30, 20), 1);
    stored[QStringLiteral("c.jpg")] = MakePicture(QString(), QSize(30, 20), 2);
    stored[QStringLiteral("d.jpg")] = MakePicture(QString(), QSize(30, 20), 3);
    AddRecord(catalog(), QStringLiteral("b.jpg"), QStringLiteral("Birds"), stored[QStringLiteral("b.jpg")]);
    AddRecord(catalog(), QStringLiteral("c.jpg"), QStringLiteral("Cats"), stored[QStringLiteral("c.jpg")]);
    AddRecord(catalog(), QStringLiteral("d.jpg"), QStringLiteral("cats"), stored[QStringLiteral("d.jpg")]);
    QTemporaryDir pictures;
    QStringList paths;
    for (const QString &name : opened) {
        const QString path = pictures.filePath(name);
        if (name.startsWith(QLatin1String("copy of ")))
            WriteFile(path, stored[name.mid(8)]);
        else
            MakePicture(path, QSize(30, 20), 9);
        paths << path;
    }
    QVERIFY(openWindow({{"ListView", QString::number(ItemListView::Details)}, {"DelImport", "True"}}));
    m_window->OpenFiles(paths);

    QCOMPARE(m_prompts->callsOf(ScriptedPrompts::Kind::Message).size(), qsizetype(0));
    auto *list1 = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    QCOMPARE(list1->selectedItems().size(), 1);
    QCOMPARE(list1->selectedItems().first()->text(), category);
    auto *items = m_window->findChild<ItemListView *>(QStringLiteral("ListView1"));
    QStringList listed;
    QStringList chosen;
    const QItemSelectionModel *selection = items->listView()->selectionModel();
    for (int r = 0; r < items->rowCount(); ++r) {
        listed << items->text(r);
        if (selection->isRowSelected(r, QModelIndex()))
            chosen << items->text(r);
    }
    QCOMPARE(listed, rows);
    const QString current = items->text(selection->currentIndex().row());
    chosen.removeAll(current);
    chosen.prepend(current);
    QCOMPARE(chosen, selected);
    for (const QString &path : paths)
        QVERIFY2(QFile::exists(path), qPrintable(path)); // opened files stay
}

QTEST_MAIN(tst_OpenWith)
#include "tst_openwith.moc"
