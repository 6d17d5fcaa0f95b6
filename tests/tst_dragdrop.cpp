#include "catalog/sqlite/Database.h"
#include "catalog/sqlite/Recordset.h"
#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using Kind = ScriptedPrompts::Kind;

// Pictures dropped onto the item list from another program, and pictures
// dragged out of it, in each of its views. Drops are delivered as the drag
// manager delivers them; a drag out is started with the mouse, and what it
// offers is read from the drag itself (the offscreen platform ends every drag
// at once, without a drop).
class tst_DragDrop : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dropImportsIntoTheCategoryOnShow_data();
    void dropImportsIntoTheCategoryOnShow();
    void dropsTakenOrRefused_data();
    void dropsTakenOrRefused();
    void droppedStoredPictureIsToldAsByImport();
    void dragOutOffersFilesNamedAfterTitles_data();
    void dragOutOffersFilesNamedAfterTitles();
    void sameTitlesGiveTwoNames_data();
    void sameTitlesGiveTwoNames();
    void dragFolderGoesWithTheWindow();
    void dragThatCannotBeWrittenOffersNothing();
    void dragWithoutTemporaryFolderOffersNothing_data();
    void dragWithoutTemporaryFolderOffersNothing();

private:
    void openIn(int view, bool delImport = false);
    void chooseCategory(const QString &name);
    // Presses on the row, moves the mouse away with the button held and
    // releases it; answers the drag that started (null for none).
    QDrag *dragRow(int row);
    QPoint rowCentre(int row) const;
    QWidget *viewport() const;
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
    QListWidget *list1() const { return m_window->findChild<QListWidget *>(QStringLiteral("List1")); }
    // title and category of each record, in the order they were stored.
    QStringList records() const;

    std::unique_ptr<QTemporaryDir> m_sources; // the other program's files
};

namespace {

void addViews()
{
    QTest::newRow("Thumbnails") << int(ItemListView::Thumbnails);
    QTest::newRow("Icons") << int(ItemListView::Icons);
    QTest::newRow("List") << int(ItemListView::List);
    QTest::newRow("Details") << int(ItemListView::Details);
}

QList<QUrl> localUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

} // namespace

void tst_DragDrop::init()
{
    m_sources = std::make_unique<QTemporaryDir>(); // before the program's own temporary folder is set
    startWindowFixture();
}

void tst_DragDrop::cleanup()
{
    endWindowFixture();
    m_sources.reset();
}

void tst_DragDrop::openIn(int view, bool delImport)
{
    QVERIFY(openWindow({{"ListView", QString::number(view)},
                        {"DelImport", delImport ? QStringLiteral("True") : QStringLiteral("False")}},
                       QSize(900, 600)));
}

void tst_DragDrop::chooseCategory(const QString &name)
{
    const QList<QListWidgetItem *> found = list1()->findItems(name, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, list1()->visualItemRect(found.first()).center());
}

QWidget *tst_DragDrop::viewport() const
{
    return qobject_cast<QAbstractItemView *>(listView1()->currentView())->viewport();
}

QPoint tst_DragDrop::rowCentre(int row) const
{
    auto *view = qobject_cast<QAbstractItemView *>(listView1()->currentView());
    return view->visualRect(listView1()->model()->index(row, 0)).center();
}

QDrag *tst_DragDrop::dragRow(int row)
{
    const QPoint from = rowCentre(row);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
    // In steps, as a hand moves: the first step is within the distance that
    // starts a drag, the last well beyond it.
    for (const int dx : {1, 3, 8, 20, 40})
        QTest::mouseMove(viewport(), from + QPoint(dx, 2));
    // The platform has ended the drag; it is deleted once events run again.
    QDrag *drag = m_window->findChild<QDrag *>();
    // (On a display the drag takes the release; here the list gets it.)
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from);
    return drag;
}

QStringList tst_DragDrop::records() const
{
    auto db = Database::OpenDatabase(catalog());
    Recordset rs = db->OpenRecordset(QStringLiteral("SELECT title, category FROM images ORDER BY id;"));
    QStringList out;
    for (; !rs.Eof(); rs.MoveNext())
        out << rs.Fields(QStringLiteral("title")).toString() + QLatin1Char('|')
                   + rs.Fields(QStringLiteral("category")).toString();
    return out;
}

void tst_DragDrop::dropImportsIntoTheCategoryOnShow_data()
{
    QTest::addColumn<int>("view");
    addViews();
}

void tst_DragDrop::dropImportsIntoTheCategoryOnShow()
{
    QFETCH(int, view);
    const QString corpus = CorpusPath(QStringLiteral("jpeg/lomiri-Fossa_by_Jasper_Roks.jpg"));
    if (corpus.isEmpty())
        QSKIP("the corpus of pictures is not there");
    AddRecord(catalog(), QStringLiteral("old.jpg"), QStringLiteral("Birds"), MakePicture(QString(), QSize(30, 20), 1));
    AddRecord(catalog(), QStringLiteral("other.jpg"), QStringLiteral("Trees"), MakePicture(QString(), QSize(30, 20), 2));
    // The other program's files: a photograph, a picture made here, and a
    // folder and a web address, which are no files to import.
    const QString photo = m_sources->filePath(QStringLiteral("Fossa.jpg"));
    QVERIFY(QFile::copy(corpus, photo));
    const QByteArray photoBytes = ReadFile(photo);
    const QString made = m_sources->filePath(QStringLiteral("made.png"));
    const QByteArray madeBytes = MakePicture(made, QSize(48, 32), 3, "PNG");
    QVERIFY(QDir(m_sources->path()).mkdir(QStringLiteral("folder")));

    openIn(view, true); // DelImport: a dropped file is kept all the same
    chooseCategory(QStringLiteral("Birds"));
    QCOMPARE(RowTitles(*listView1()), QStringList{QStringLiteral("old.jpg")});

    QMimeData data;
    QList<QUrl> urls = localUrls({photo, m_sources->filePath(QStringLiteral("folder")), made});
    urls.insert(1, QUrl(QStringLiteral("https://example.org/remote.jpg")));
    data.setUrls(urls);
    // A file manager offers a move as well, and proposes it: taken as a copy,
    // or the file manager would delete its files.
    const Qt::DropAction done = DropAt(viewport(), rowCentre(0), data, Qt::CopyAction | Qt::MoveAction);
    QCOMPARE(done, Qt::CopyAction);

    QTRY_COMPARE(RowTitles(*listView1()),
                 (QStringList{QStringLiteral("old.jpg"), QStringLiteral("Fossa.jpg"), QStringLiteral("made.png")}));
    QCOMPARE(records(), (QStringList{QStringLiteral("old.jpg|Birds"), QStringLiteral("other.jpg|Trees"),
                                     QStringLiteral("Fossa.jpg|Birds"), QStringLiteral("made.png|Birds")}));
    QCOMPARE(ReadFile(photo), photoBytes);
    QCOMPARE(ReadFile(made), madeBytes);
    QCOMPARE(m_window->panelText(1),
             QStringLiteral("Import done: 2 stored, 0 refused as duplicates, 0 skipped as unreadable"));
    QCOMPARE(m_window->panelText(3), QStringLiteral("3 images"));
    QVERIFY(m_prompts->calls.isEmpty());
}

void tst_DragDrop::dropsTakenOrRefused_data()
{
    QTest::addColumn<QString>("category"); // chosen before the drop; empty: none
    QTest::addColumn<QString>("offered");  // file, folder, web, nothing
    QTest::addColumn<int>("actions");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("expected"); // the records afterwards

    const QStringList before{QStringLiteral("old.jpg|Birds")};
    const QStringList stored{QStringLiteral("old.jpg|Birds"), QStringLiteral("new.jpg|Birds")};
    const int copy = int(Qt::CopyAction);
    QTest::newRow("a file, a category on show") << "Birds" << "file" << copy << true << stored;
    QTest::newRow("a file, All images on show")
        << "All images" << "file" << copy << true
        << QStringList{QStringLiteral("old.jpg|Birds"), QStringLiteral("new.jpg|unsorted")};
    QTest::newRow("a file, no category on show") << "" << "file" << copy << false << before;
    QTest::newRow("a folder only") << "Birds" << "folder" << copy << false << before;
    QTest::newRow("a web address only") << "Birds" << "web" << copy << false << before;
    QTest::newRow("a file that is gone") << "Birds" << "gone" << copy << false << before;
    QTest::newRow("text, no files") << "Birds" << "text" << copy << false << before;
    QTest::newRow("a move only: no copy offered") << "Birds" << "file" << int(Qt::MoveAction) << false << before;
}

void tst_DragDrop::dropsTakenOrRefused()
{
    QFETCH(QString, category);
    QFETCH(QString, offered);
    QFETCH(int, actions);
    QFETCH(bool, taken);
    QFETCH(QStringList, expected);
    AddRecord(catalog(), QStringLiteral("old.jpg"), QStringLiteral("Birds"), MakePicture(QString(), QSize(30, 20), 1));
    const QString file = m_sources->filePath(QStringLiteral("new.jpg"));
    MakePicture(file, QSize(40, 30), 2);
    QVERIFY(QDir(m_sources->path()).mkdir(QStringLiteral("folder")));
    openIn(ItemListView::Details);
    if (!category.isEmpty())
        chooseCategory(category);
    const int rowsBefore = listView1()->rowCount();

    QMimeData data;
    if (offered == QLatin1String("file"))
        data.setUrls(localUrls({file}));
    else if (offered == QLatin1String("folder"))
        data.setUrls(localUrls({m_sources->filePath(QStringLiteral("folder"))}));
    else if (offered == QLatin1String("web"))
        data.setUrls({QUrl(QStringLiteral("https://example.org/new.jpg"))});
    else if (offered == QLatin1String("gone"))
        data.setUrls(localUrls({m_sources->filePath(QStringLiteral("gone.jpg"))}));
    else
        data.setText(file);
    const QPoint at = rowsBefore > 0 ? rowCentre(0) : QPoint(20, 20);
    const Qt::DropAction done = DropAt(viewport(), at, data, Qt::DropActions(actions));
    QCOMPARE(done, taken ? Qt::CopyAction : Qt::IgnoreAction);
    if (taken)
        QTRY_COMPARE(listView1()->rowCount(), rowsBefore + 1);
    QCOMPARE(records(), expected);
    QCOMPARE(listView1()->rowCount(), rowsBefore + (taken ? 1 : 0));
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(m_prompts->calls.isEmpty());
}

void tst_DragDrop::droppedStoredPictureIsToldAsByImport()
{
    const QByteArray bytes = MakePicture(QString(), QSize(30, 20), 1);
    AddRecord(catalog(), QStringLiteral("old.jpg"), QStringLiteral("Birds"), bytes);
    const QString again = m_sources->filePath(QStringLiteral("again.jpg"));
    WriteFile(again, bytes);
    openIn(ItemListView::Icons);
    chooseCategory(QStringLiteral("Birds"));
    QMimeData data;
    data.setUrls(localUrls({again}));
    QCOMPARE(DropAt(viewport(), rowCentre(0), data, Qt::CopyAction), Qt::CopyAction);
    QTRY_COMPARE(m_prompts->callsOf(Kind::Message).size(), 1);
    const auto box = m_prompts->callsOf(Kind::Message).first();
    QCOMPARE(box.title, QStringLiteral("Duplicate"));
    QCOMPARE(box.text, QStringLiteral("This image was already found in database.\r\n\r\nSource: again.jpg\r\n"
                                      "Found: old.jpg\r\n\r\nWould you like to continue to receive duplicate "
                                      "warnings?"));
    QTRY_COMPARE(m_window->panelText(1),
                 QStringLiteral("Import done: 0 stored, 1 refused as duplicates, 0 skipped as unreadable"));
    QCOMPARE(records(), QStringList{QStringLiteral("old.jpg|Birds")});
    QCOMPARE(RowTitles(*listView1()), QStringList{QStringLiteral("old.jpg")});
    QVERIFY(QFileInfo::exists(again));
}

void tst_DragDrop::dragOutOffersFilesNamedAfterTitles_data()
{
    QTest::addColumn<int>("view");
    addViews();
}

void tst_DragDrop::dragOutOffersFilesNamedAfterTitles()
{
    QFETCH(int, view);
    // Titles need not be unique, nor make file names; all are stored as jpg.
    const QByteArray first = MakePicture(QString(), QSize(30, 20), 1);
    const QByteArray second = MakePicture(QString(), QSize(30, 20), 2);
    const QByteArray third = MakePicture(QString(), QSize(30, 20), 3);
    AddRecord(catalog(), QStringLiteral("Sunset: 1/2"), QStringLiteral("Birds"), first);
    AddRecord(catalog(), QStringLiteral("pic.gif"), QStringLiteral("Birds"), second);
    AddRecord(catalog(), QStringLiteral("pic.gif"), QStringLiteral("Birds"), third);
    openIn(view);
    chooseCategory(QStringLiteral("Birds"));
    QCOMPARE(listView1()->rowCount(), 3);

    // One row: one file.
    ClickRow(*listView1(), 0);
    QDrag *drag = dragRow(0);
    QVERIFY(drag);
    QVERIFY(drag->mimeData()->hasUrls());
    QList<QUrl> urls = drag->mimeData()->urls();
    QCOMPARE(urls.size(), 1);
    QVERIFY(urls[0].isLocalFile());
    const QString single = urls[0].toLocalFile();
    QCOMPARE(QFileInfo(single).fileName(), QStringLiteral("Sunset_ 1_2.jpg"));
    QCOMPARE(ReadFile(single), first);
    // The title as text too, which the category list takes as every drop.
    QCOMPARE(drag->mimeData()->text(), QStringLiteral("Sunset: 1/2"));
    // A folder of its own in the system's temporary folder, that only the
    // user may enter.
    const QString folder = QFileInfo(single).absolutePath();
    QCOMPARE(QFileInfo(folder).absolutePath(), QDir::cleanPath(m_dir->tempFolder()));
    QCOMPARE(QFile::permissions(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                             | QFile::WriteUser | QFile::ExeUser);
    QTRY_VERIFY(!m_window->findChild<QDrag *>()); // the drag object goes, as after any drag

    // Two rows, the lower one chosen first: the files in the rows' order.
    ClickRow(*listView1(), 2);
    ClickRow(*listView1(), 0, Qt::ControlModifier);
    drag = dragRow(0);
    QVERIFY(drag);
    urls = drag->mimeData()->urls();
    QCOMPARE(urls.size(), 2);
    QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("Sunset_ 1_2.jpg"));
    QCOMPARE(QFileInfo(urls[1].toLocalFile()).fileName(), QStringLiteral("pic.gif"));
    QCOMPARE(ReadFile(urls[1].toLocalFile()), third);
    QCOMPARE(drag->mimeData()->text(), QStringLiteral("Sunset: 1/2\npic.gif"));
    const QString pairFolder = QFileInfo(urls[0].toLocalFile()).absolutePath();
    QTRY_VERIFY(!m_window->findChild<QDrag *>());

    // Three rows, dragged by the middle one: three files in the rows' order.
    ClickRow(*listView1(), 0);
    ClickRow(*listView1(), 2, Qt::ShiftModifier);
    drag = dragRow(1);
    QVERIFY(drag);
    urls = drag->mimeData()->urls();
    QCOMPARE(urls.size(), 3);
    QStringList names;
    for (const QUrl &url : urls)
        names << QFileInfo(url.toLocalFile()).fileName();
    QCOMPARE(names, (QStringList{QStringLiteral("Sunset_ 1_2.jpg"), QStringLiteral("pic.gif"),
                                 QStringLiteral("pic (2).gif")}));
    QCOMPARE(ReadFile(urls[0].toLocalFile()), first);
    QCOMPARE(ReadFile(urls[1].toLocalFile()), second);
    QCOMPARE(ReadFile(urls[2].toLocalFile()), third);
    QCOMPARE(drag->mimeData()->text(), QStringLiteral("Sunset: 1/2\npic.gif\npic.gif"));
    const QString secondFolder = QFileInfo(urls[0].toLocalFile()).absolutePath();
    QVERIFY(secondFolder != folder);
    QCOMPARE(RowTitles(*listView1()).size(), 3); // the drag moved and removed no row

    // Dropped onto the category list, as the category list takes every drop.
    QMimeData again;
    again.setText(drag->mimeData()->text());
    again.setUrls(drag->mimeData()->urls());
    QTRY_VERIFY(!m_window->findChild<QDrag *>());
    const QListWidgetItem *birds = list1()->findItems(QStringLiteral("Birds"), Qt::MatchExactly).first();
    QCOMPARE(DropAt(list1()->viewport(), list1()->visualItemRect(birds).center(), again, Qt::CopyAction),
             Qt::CopyAction);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Sunset: 1/2\npic.gif\npic.gif"));
    QCOMPARE(records().size(), 3);

    // The next listing removes both folders; the other program has its copies.
    QVERIFY(QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(pairFolder));
    QVERIFY(QFileInfo::exists(secondFolder));
    chooseCategory(QStringLiteral("All images"));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo::exists(pairFolder));
    QVERIFY(!QFileInfo::exists(secondFolder));
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList());
    QVERIFY(m_prompts->calls.isEmpty());
}

void tst_DragDrop::sameTitlesGiveTwoNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("secondTitle");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("secondName");
    QTest::newRow("the number before the extension") << "pic.gif" << "pic.gif" << "pic.gif" << "pic (2).gif";
    // The other program's folder may not tell them apart (Windows does not).
    QTest::newRow("letter case aside") << "pic.gif" << "Pic.GIF" << "pic.gif" << "Pic (2).GIF";
    // A leading dot starts a name, not an extension.
    QTest::newRow("a name that starts with a dot") << ".profile" << ".profile" << ".profile" << ".profile (2)";
    // The longest name a file may have, twice: the number of the second
    // takes the room of four letters.
    const QString longest = QString(300, QLatin1Char('a')) + QStringLiteral(".jpg");
    QTest::newRow("the longest name") << longest << longest << QString(251, QLatin1Char('a')) + QStringLiteral(".jpg")
                                      << QString(247, QLatin1Char('a')) + QStringLiteral(" (2).jpg");
}

void tst_DragDrop::sameTitlesGiveTwoNames()
{
    QFETCH(QString, title);
    QFETCH(QString, secondTitle);
    QFETCH(QString, firstName);
    QFETCH(QString, secondName);
    const QByteArray first = MakePicture(QString(), QSize(30, 20), 1);
    const QByteArray second = MakePicture(QString(), QSize(30, 20), 2);
    AddRecord(catalog(), title, QStringLiteral("Birds"), first);
    AddRecord(catalog(), secondTitle, QStringLiteral("Birds"), second);
    openIn(ItemListView::Details);
    chooseCategory(QStringLiteral("Birds"));
    ClickRow(*listView1(), 0);
    ClickRow(*listView1(), 1, Qt::ShiftModifier);
    QDrag *drag = dragRow(0);
    QVERIFY(drag);
    const QList<QUrl> urls = drag->mimeData()->urls();
    QCOMPARE(urls.size(), 2);
    QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), firstName);
    QCOMPARE(QFileInfo(urls[1].toLocalFile()).fileName(), secondName);
    QCOMPARE(ReadFile(urls[0].toLocalFile()), first);
    QCOMPARE(ReadFile(urls[1].toLocalFile()), second);
    QVERIFY(m_prompts->calls.isEmpty());
}

void tst_DragDrop::dragFolderGoesWithTheWindow()
{
    const QByteArray bytes = MakePicture(QString(), QSize(30, 20), 1);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("Birds"), bytes);
    openIn(ItemListView::List);
    chooseCategory(QStringLiteral("Birds"));
    ClickRow(*listView1(), 0);
    QDrag *drag = dragRow(0);
    QVERIFY(drag);
    const QString file = drag->mimeData()->urls().value(0).toLocalFile();
    QCOMPARE(ReadFile(file), bytes);
    QTRY_VERIFY(!m_window->findChild<QDrag *>());
    m_window->close();
    m_window.reset(); // as at the end of the program
    QVERIFY(!QFileInfo::exists(QFileInfo(file).absolutePath()));
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList());
}

void tst_DragDrop::dragThatCannotBeWrittenOffersNothing()
{
    // A temporary folder of 96 KB: the first two pictures (77 KB) are
    // written, the third (87 KB) fails, and no drag offers the first two.
    SmallVolume volume(96 * 1024);
    if (!volume.isValid())
        QSKIP("filling a volume of its own needs root");
    const QByteArray small = MakePicture(QString(), QSize(30, 20), 1);
    const QByteArray large = NoiseBmp(160, 160, 7);
    const QByteArray larger = NoiseBmp(170, 170, 8);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("Birds"), small);
    AddRecord(catalog(), QStringLiteral("b.bmp"), QStringLiteral("Birds"), large);
    AddRecord(catalog(), QStringLiteral("c.bmp"), QStringLiteral("Birds"), larger);
    openIn(ItemListView::Details);
    chooseCategory(QStringLiteral("Birds"));
    ClickRow(*listView1(), 0);
    ClickRow(*listView1(), 2, Qt::ShiftModifier);
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(volume.path()));
    QDrag *drag = dragRow(0);
    qputenv("TMPDIR", tmp);
    QVERIFY(!drag);
    const auto boxes = m_prompts->callsOf(Kind::Message);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.contains(QStringLiteral("No space left on device")), qPrintable(boxes[0].text));
    QCOMPARE(QDir(volume.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    QCOMPARE(records().size(), 3);
}

void tst_DragDrop::dragWithoutTemporaryFolderOffersNothing_data()
{
    QTest::addColumn<QString>("tmpdir"); // relative to the program folder
    QTest::addColumn<QString>("message"); // %1: the folder named by TMPDIR
    QTest::newRow("no such folder") << "missing"
                                    << "The pictures cannot be dragged: the folder for temporary files is not there.";
    QTest::newRow("a file, not a folder") << "Config.ini"
                                          << "The pictures cannot be dragged: no folder can be made in %1. ";
}

void tst_DragDrop::dragWithoutTemporaryFolderOffersNothing()
{
    QFETCH(QString, tmpdir);
    QFETCH(QString, message);
    AddRecord(catalog(), QStringLiteral("a.jpg"), QStringLiteral("Birds"), MakePicture(QString(), QSize(30, 20), 1));
    openIn(ItemListView::Icons);
    chooseCategory(QStringLiteral("Birds"));
    ClickRow(*listView1(), 0);
    const QString named = m_dir->filePath(tmpdir);
    const QStringList rootBefore = QDir::root().entryList({QStringLiteral("velmoro-drag-*")}, QDir::AllEntries);
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(named));
    QDrag *drag = dragRow(0);
    qputenv("TMPDIR", tmp);
    QVERIFY(!drag);
    const auto boxes = m_prompts->callsOf(Kind::Message);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(message.arg(QDir::toNativeSeparators(named))), qPrintable(boxes[0].text));
    QCOMPARE(boxes[0].icon, Prompts::Icon::Exclamation);
    // Nothing made elsewhere in its place, in the root folder least of all.
    QCOMPARE(QDir::root().entryList({QStringLiteral("velmoro-drag-*")}, QDir::AllEntries), rootBefore);
    QCOMPARE(QDir(m_dir->tempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList());
}

QTEST_MAIN(tst_DragDrop)
#include "tst_dragdrop.moc"
