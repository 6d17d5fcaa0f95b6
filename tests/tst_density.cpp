#include "app/AppPaths.h"
#include "ScriptedPrompts.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/frmMain.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

// The main window on a screen of twice the usual density: thumbnails are
// made with the screen's pixels, the layout keeps its sizes on the screen.
class tst_Density : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void thumbnailsAtTheScreensDensity_data();
    void thumbnailsAtTheScreensDensity();
    void designedSizeOnTheScreen();

private:
    void makeWindow();
    ItemListView *listView1() const { return m_window->findChild<ItemListView *>(QStringLiteral("ListView1")); }
};

void tst_Density::init()
{
    startWindowFixture();
}

void tst_Density::cleanup()
{
    endWindowFixture();
}

void tst_Density::makeWindow()
{
    QVERIFY(openWindow({{"ListView", QStringLiteral("0")}}, QSize(), true, true));
    QCOMPARE(m_window->devicePixelRatioF(), 2.0);
}

void tst_Density::thumbnailsAtTheScreensDensity_data()
{
    QTest::addColumn<bool>("imported");
    QTest::newRow("listed") << false;
    QTest::newRow("imported") << true;
}

void tst_Density::thumbnailsAtTheScreensDensity()
{
    QFETCH(bool, imported);
    QTemporaryDir sources;
    const QString wide = sources.filePath(QStringLiteral("wide.jpg"));
    const QByteArray bytes = MakePicture(wide, QSize(400, 200), 1);
    if (!imported)
        AddRecord(m_dir->catalog(), QStringLiteral("wide.jpg"), QStringLiteral("a"), bytes);
    makeWindow();
    if (imported) {
        m_window->ImportFiles({wide});
    } else {
        QListWidget *list1 = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
        QTest::mouseClick(list1->viewport(), Qt::LeftButton, {}, list1->visualItemRect(list1->item(0)).center());
    }
    QCOMPARE(listView1()->rowCount(), 1);
    // 100 x 100 on the screen, 200 x 200 device pixels; the 2:1 picture
    // fills the width and half the height, centred on white.
    const QPixmap thumbnail = listView1()->largeIconList()->picture(1);
    QCOMPARE(thumbnail.size(), QSize(200, 200));
    QCOMPARE(thumbnail.devicePixelRatio(), 2.0);
    QCOMPARE(listView1()->listView()->iconSize(), QSize(100, 100));
    const QImage image = thumbnail.toImage();
    QCOMPARE(QColor(image.pixel(100, 10)), QColor(Qt::white));   // above the picture
    QVERIFY(QColor(image.pixel(100, 100)) != QColor(Qt::white)); // the picture
    QCOMPARE(QColor(image.pixel(100, 190)), QColor(Qt::white));  // below it
}

void tst_Density::designedSizeOnTheScreen()
{
    makeWindow();
    // Twips are sizes on the screen: 9360 x 6570 twips stay 624 x 438
    // device-independent pixels, frame included.
    QCOMPARE(m_window->frameGeometry().size(), QSize(624, 438));
}

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_Density test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_density.moc"
