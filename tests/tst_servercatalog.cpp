#include "ItemListDriver.h"
#include "ScriptedPrompts.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "app/modINIFileFunc.h"
#include "catalog/CatalogEngine.h"
#include "imaging/modGDIPlusResize.h"
#include "platform/NetworkFolder.h"
#include "platform/QtPrompts.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/dialogs/frmServerCatalog.h"
#include "ui/main/CatalogFollower.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sqlite3.h>

using Kind = ScriptedPrompts::Kind;

namespace {

// Stores a small record through the engine, as an import on another
// desktop would.
qint64 AddServerRecord(const QString &catalog, const QString &title, const QString &category)
{
    qint64 key = -1;
    const QByteArray bytes("picture bytes");
    CatalogRecord fields;
    fields.title = title;
    fields.crc = QStringLiteral("00000000");
    fields.size = bytes.size();
    fields.type = QStringLiteral("jpg");
    fields.category = category;
    CatalogEngine::write(catalog, [&](CatalogEngine &db) {
        key = db.addPicture(fields, bytes.size(),
                            [&](char *buffer, int count) { memcpy(buffer, bytes.constData(), size_t(count)); });
    });
    return key;
}

// A FUSE mount of a folder of its own (bindfs), removed when the object goes.
struct FuseMount
{
    QTemporaryDir source;
    QTemporaryDir point;
    bool mounted = false;
    QString why;

    FuseMount()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            why = QStringLiteral("no /dev/fuse");
            return;
        }
        QProcess bindfs;
        bindfs.start(QStringLiteral("bindfs"), {source.path(), point.path()});
        if (!bindfs.waitForFinished(10000) || bindfs.exitStatus() != QProcess::NormalExit || bindfs.exitCode() != 0) {
            why = QStringLiteral("bindfs did not mount: ") + bindfs.errorString()
                + QString::fromLocal8Bit(bindfs.readAllStandardError());
            return;
        }
        mounted = true;
    }
    ~FuseMount()
    {
        if (!mounted)
            return;
        // A file dialog's choice moved the current folder onto the mount.
        if (QDir::currentPath().startsWith(point.path()))
            QDir::setCurrent(QDir::tempPath());
        if (QProcess::execute(QStringLiteral("umount"), {point.path()}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), point.path()});
    }
};

} // namespace

// The window with server catalogs: the options dialog's server button and
// its dialog, the start-up messages of a catalog that cannot be used, the
// password prompt, the refresh when another program changes the catalog,
// and the warning for a catalog file on a network folder.
class tst_ServerCatalog : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init() { startWindowFixture(); }
    void cleanup() { endWindowFixture(); }

    void serverButtonOverlapsNothing();
    void uriBuiltFromTheBoxes_data();
    void uriBuiltFromTheBoxes();
    void selectsServerCatalog();
    void createsServerCatalog();
    void createRefusesDatabaseWithTables();
    void createAsksForPassword();
    void startupProblems_data();
    void startupProblems();
    void passwordAskedAndKeptInMemory();
    void realPasswordBoxHidesText_data();
    void realPasswordBoxHidesText();
    void compactionOnServer();
    void changedByAnotherProgram();
    void typedCategoryOfEmptyCatalogKept();
    void refreshThatFailsKeepsCategories();
    void changeWaitsForListing();
    void changesGatheredOncePerSecond();
    void networkFileSystems_data();
    void networkFileSystems();
    void networkFolderWarning();
    void thumbnailsKeptPerDesktop();

private:
    // File > Options in the menu bar, then the server button: the server
    // dialog as the user opens it.
    [[nodiscard]] bool openServerDialog();
    void typeInto(const char *box, const QString &text);
    void press(const char *button) { QTest::mouseClick(m_server->findChild<QPushButton *>(button), Qt::LeftButton); }
    void typeParts(const QString &uri);
    QStringList list1Texts() const;
    QString selectedCategory() const;
    QString setting(const char *key) const
    {
        return ReadIniValue(m_dir->configFile(), QStringLiteral("Settings"), QLatin1String(key), QStringLiteral("<none>"));
    }
    frmOptions *options() const { return m_window->findChild<frmOptions *>(); }

    QPointer<frmServerCatalog> m_server;
};

bool tst_ServerCatalog::openServerDialog()
{
    if (!m_window->isVisible()) {
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
    }
    if (!options() && !ChooseFromMenuBar(*m_window, "mnuFile", "mnuOptions"))
        return false;
    if (!QTest::qWaitFor([this] { return options() && options()->isVisible(); }))
        return false;
    auto *button = options()->findChild<QPushButton *>(QStringLiteral("cmdServer"));
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([this] {
            auto *d = options()->findChild<frmServerCatalog *>();
            return d && d->isVisible();
        }))
        return false;
    m_server = options()->findChild<frmServerCatalog *>();
    return true;
}

void tst_ServerCatalog::typeInto(const char *name, const QString &text)
{
    auto *box = m_server->findChild<QLineEdit *>(QLatin1String(name));
    QVERIFY(box);
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    QCOMPARE(box->text(), text);
}

void tst_ServerCatalog::typeParts(const QString &uri)
{
    // The test server's address, split as a user reads it off a note.
    const QUrl url(uri);
    typeInto("txtHost", url.host());
    typeInto("txtPort", QString::number(url.port()));
    typeInto("txtDatabase", url.path().mid(1));
    typeInto("txtUser", url.userName());
}

QStringList tst_ServerCatalog::list1Texts() const
{
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QString tst_ServerCatalog::selectedCategory() const
{
    const auto chosen = m_window->findChild<QListWidget *>(QStringLiteral("List1"))->selectedItems();
    return chosen.isEmpty() ? QString() : chosen.first()->text();
}

// The server button lies in Frame3's free lower left: it overlaps none of
// the dialog's designed controls (twips, in the dialog: a frame's controls
// moved by the frame's place), and on the screen none of their rectangles.
void tst_ServerCatalog::serverButtonOverlapsNothing()
{
    QVERIFY(openWindow({}));
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuOptions"));
    QTRY_VERIFY(options());
    auto *button = options()->findChild<QPushButton *>(QStringLiteral("cmdServer"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Server Catalog..."));
    const QRect server(480, 1440, 1815, 375);
    const QRect frame3(120, 120, 5535, 1815);
    QVERIFY(frame3.contains(server));
    const struct { const char *name; QRect twips; } designed[] = {
        {"lblDatabase", {240, 395, 5295, 495}},  {"Command4", {480, 840, 1335, 495}},
        {"Command5", {1920, 840, 1215, 495}},    {"Command6", {3480, 840, 1215, 495}},
        {"Check6", {3480, 1520, 1935, 255}},     {"Frame2", {120, 2040, 3015, 1935}},
        {"Frame1", {3240, 2040, 2415, 1935}},    {"Command1", {840, 4440, 1455, 375}},
        {"Command2", {2520, 4440, 1215, 375}},   {"Command3", {4080, 4440, 1455, 375}},
    };
    const QRect onScreen = button->geometry();
    for (const auto &control : designed) {
        QVERIFY2(!server.intersects(control.twips), control.name);
        auto *widget = options()->findChild<QWidget *>(QLatin1String(control.name));
        QVERIFY(widget);
        const QRect shown(widget->mapTo(options(), QPoint(0, 0)), widget->size());
        QVERIFY2(!onScreen.intersects(shown), control.name);
    }
    // A check box grown to its caption stays clear of it too, and the
    // button lies inside the frame as drawn.
    const QWidget *frame = options()->findChild<QWidget *>(QStringLiteral("Frame3"));
    QVERIFY(frame->geometry().contains(onScreen));
}

void tst_ServerCatalog::uriBuiltFromTheBoxes_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("uri");
    // Port 1 on the loopback: nobody listens, the refusal is at once.
    QTest::newRow("host, port, database, user")
        << "127.0.0.1" << "1" << "photos" << "anna" << "postgresql://anna@127.0.0.1:1/photos";
    QTest::newRow("IPv6 address in brackets") << "::1" << "1" << "photos" << "anna" << "postgresql://anna@[::1]:1/photos";
    QTest::newRow("IPv6 address typed in brackets")
        << "[::1]" << "1" << "photos" << "anna" << "postgresql://anna@[::1]:1/photos";
    QTest::newRow("IPv6 address with a zone")
        << "fe80::1%lo" << "1" << "photos" << "anna" << "postgresql://anna@[fe80::1%25lo]:1/photos";
    QTest::newRow("each part percent-encoded")
        << "127.0.0.1" << "1" << "my photos/2024?x" << "anna maria@home:x"
        << "postgresql://anna%20maria%40home%3Ax@127.0.0.1:1/my%20photos%2F2024%3Fx";
    QTest::newRow("socket folder as host, no port, no user")
        << "/nonexistent/socket" << "" << "photos" << "" << "postgresql://%2Fnonexistent%2Fsocket/photos";
}

// What the user types becomes the catalog's name, named in the message of a
// catalog that cannot be used: the catalog in use and Config.ini stay, and
// the server dialog stays open for another try.
void tst_ServerCatalog::uriBuiltFromTheBoxes()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, uri);
    QVERIFY(openWindow({}));
    QVERIFY(openServerDialog());
    typeInto("txtHost", host);
    typeInto("txtPort", port);
    typeInto("txtDatabase", database);
    typeInto("txtUser", user);
    press("cmdSelect");
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(QStringLiteral("The server catalog %1 cannot be reached: ").arg(uri)),
             qPrintable(messages[0].text));
    QCOMPARE(m_window->appSettings().Database, catalog());
    QCOMPARE(options()->findChild<QLabel *>(QStringLiteral("lblDatabase"))->text(), catalog());
    QVERIFY(m_server && m_server->isVisible());
}

// A server catalog chosen by its parts: in use at once, its categories
// listed, shown in the options dialog, stored by OK; the server dialog opens
// again on its parts.
void tst_ServerCatalog::selectsServerCatalog()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("window_select"));
    QVERIFY(!uri.isEmpty());
    AddServerRecord(uri, QStringLiteral("a.jpg"), QStringLiteral("beach"));
    QVERIFY(openWindow({}));
    QVERIFY(openServerDialog());
    typeParts(uri);
    press("cmdSelect");
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 0);
    QTRY_VERIFY(!m_server);
    QCOMPARE(m_window->appSettings().Database, uri);
    QCOMPARE(options()->findChild<QLabel *>(QStringLiteral("lblDatabase"))->text(), uri);
    QCOMPARE(list1Texts(), (QStringList{"All images", "beach"}));
    QCOMPARE(m_prompts->callsOf(Kind::Password).size(), 0);

    QVERIFY(openServerDialog());
    const QUrl url(uri);
    QCOMPARE(m_server->findChild<QLineEdit *>(QStringLiteral("txtHost"))->text(), url.host());
    QCOMPARE(m_server->findChild<QLineEdit *>(QStringLiteral("txtPort"))->text(), QString::number(url.port()));
    QCOMPARE(m_server->findChild<QLineEdit *>(QStringLiteral("txtDatabase"))->text(), url.path().mid(1));
    QCOMPARE(m_server->findChild<QLineEdit *>(QStringLiteral("txtUser"))->text(), url.userName());
    press("cmdCancel");
    QTRY_VERIFY(!m_server);
    QTest::mouseClick(options()->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QCOMPARE(setting("Database"), uri);
}

// Create New on an empty database makes the catalog there and takes it
// into use (no categories yet).
void tst_ServerCatalog::createsServerCatalog()
{
    const QString uri = TestServer::freshDatabase(QStringLiteral("window_create"));
    QVERIFY(!uri.isEmpty());
    QVERIFY(!CatalogEngine::check(uri));
    QVERIFY(openWindow({}));
    QVERIFY(openServerDialog());
    typeParts(uri);
    press("cmdCreate");
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 0);
    QTRY_VERIFY(!m_server);
    QVERIFY(CatalogEngine::check(uri));
    QCOMPARE(m_window->appSettings().Database, uri);
    QCOMPARE(list1Texts(), QStringList());
    QCOMPARE(setting("Database"), QStringLiteral("<none>")); // Config.ini waits for Apply or OK
}

// A database holding tables of another program is refused: a message
// naming the catalog and why, the catalog in use unchanged, the tables
// untouched.
void tst_ServerCatalog::createRefusesDatabaseWithTables()
{
    const QString uri = TestServer::freshDatabase(QStringLiteral("window_foreign"));
    QVERIFY(!uri.isEmpty());
    TestServer::run(uri, QStringLiteral("CREATE TABLE ledger (n integer)"));
    TestServer::run(uri, QStringLiteral("INSERT INTO ledger VALUES (7)"));
    QVERIFY(openWindow({}));
    QVERIFY(openServerDialog());
    typeParts(uri);
    press("cmdCreate");
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(QStringLiteral("The catalog %1 was not created.").arg(uri)),
             qPrintable(messages[0].text));
    QCOMPARE(m_prompts->callsOf(Kind::Password).size(), 0); // a refusal is no request for a password
    QCOMPARE(m_window->appSettings().Database, catalog());
    QVERIFY(m_server && m_server->isVisible());
    QCOMPARE(TestServer::run(uri, QStringLiteral("SELECT n FROM ledger")), (QList<QStringList>{{"7"}}));
}

// Create New as a role the server asks a password of: the password box,
// then the catalog made and in use.
void tst_ServerCatalog::createAsksForPassword()
{
    const QString owner = TestServer::freshDatabase(QStringLiteral("window_create_password"));
    QVERIFY(!owner.isEmpty());
    TestServer::run(owner, QStringLiteral("GRANT ALL ON SCHEMA public TO velmoro_pw"));
    const QString uri = TestServer::asPasswordRole(owner);
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    const auto restore = qScopeGuard([&] {
        qunsetenv("PGPASSFILE");
        CatalogEngine::rememberPassword(uri, QString());
    });
    QVERIFY(openWindow({}));
    QVERIFY(openServerDialog());
    typeParts(uri);
    m_prompts->passwordAnswers << TestServer::passwordRolePassword();
    press("cmdCreate");
    QCOMPARE(m_prompts->callsOf(Kind::Password).size(), 1);
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 0);
    QTRY_VERIFY(!m_server);
    QCOMPARE(m_window->appSettings().Database, uri);
    QVERIFY(CatalogEngine::check(owner));
}

void tst_ServerCatalog::startupProblems_data()
{
    QTest::addColumn<QString>("database"); // Config.ini's Database; "LATIN1": a fresh database in that encoding
    QTest::addColumn<QString>("opening");  // how the message begins
    QTest::addColumn<QString>("naming");   // what else it says
    QTest::newRow("password in the name")
        << "postgresql://anna:secret@127.0.0.1:1/photos" << "The catalog postgresql://anna:***@127.0.0.1:1/photos cannot be used."
        << "PGPASSFILE";
    QTest::newRow("server down") << "postgresql://anna@127.0.0.1:1/photos"
                                 << "The server catalog postgresql://anna@127.0.0.1:1/photos cannot be reached: "
                                 << "127.0.0.1";
    QTest::newRow("database not in UTF8") << "LATIN1" << "The catalog " << "UTF8";
    QTest::newRow("database missing") << "missing" << "The server catalog " << "velmoro_no_such_database";
}

// A server catalog that cannot be used at start-up: a message saying why,
// leading to Options, and the window starts (with no categories).
void tst_ServerCatalog::startupProblems()
{
    QFETCH(QString, database);
    QFETCH(QString, opening);
    QFETCH(QString, naming);
    if (database == QLatin1String("LATIN1")) {
        const QString admin = TestServer::adminUri();
        QVERIFY(!admin.isEmpty());
        const QString name = QStringLiteral("velmoro_latin1_%1").arg(QCoreApplication::applicationPid());
        TestServer::run(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        TestServer::run(admin, QStringLiteral("CREATE DATABASE %1 ENCODING 'LATIN1' TEMPLATE template0 "
                                              "LC_COLLATE 'C' LC_CTYPE 'C'")
                                   .arg(name));
        QUrl url(admin);
        url.setPath(QLatin1Char('/') + name);
        database = url.toString();
    } else if (database == QLatin1String("missing")) {
        QUrl url(TestServer::adminUri());
        url.setPath(QStringLiteral("/velmoro_no_such_database"));
        database = url.toString();
    }
    QVERIFY(openWindow({{"Database", database}}));
    const auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(opening) && messages[0].text.contains(naming)
                 && messages[0].text.endsWith(
                     QStringLiteral("Choose Options to create a new catalog or to select another one.")),
             qPrintable(messages[0].text));
    QVERIFY(!messages[0].text.contains(QLatin1String("secret")));
    // libpq's continuation lines begin with a tab, a wide gap in a box.
    QVERIFY2(!messages[0].text.contains(QLatin1Char('\t')), qPrintable(messages[0].text));
    QCOMPARE(list1Texts(), QStringList());
    QTRY_VERIFY(options() && options()->isVisible()); // the options dialog follows
}

// A role with a password the program has not got (libpq's password file
// has none): a cancelled password box leaves the catalog unused with a
// message; at the next start a wrong password is asked again, the right
// one puts the catalog in use, kept in memory and never in Config.ini. A
// listing that meets the request (the password forgotten meanwhile) asks
// for it too and lists.
void tst_ServerCatalog::passwordAskedAndKeptInMemory()
{
    const QString owner = TestServer::freshCatalog(QStringLiteral("window_password"));
    QVERIFY(!owner.isEmpty());
    AddServerRecord(owner, QStringLiteral("a.jpg"), QStringLiteral("beach"));
    TestServer::run(owner, QStringLiteral("GRANT SELECT ON images, images_bin, velmoro_meta TO velmoro_pw"));
    const QString uri = TestServer::asPasswordRole(owner);
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    const auto restore = qScopeGuard([&] {
        qunsetenv("PGPASSFILE");
        CatalogEngine::rememberPassword(uri, QString());
    });
    QCOMPARE(CatalogEngine::check(uri).problem, CatalogCheck::Problem::NeedsPassword);

    QVERIFY(openWindow({{"Database", uri}}));
    QCOMPARE(m_prompts->callsOf(Kind::Password).size(), 1);
    QVERIFY2(m_prompts->callsOf(Kind::Password)[0].text.startsWith(
                 QStringLiteral("The server of the catalog %1 asks for a password.").arg(uri)),
             qPrintable(m_prompts->callsOf(Kind::Password)[0].text));
    auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(
                 QStringLiteral("The catalog %1 is not used: its server asks for a password, and none was given.")
                     .arg(uri)),
             qPrintable(messages[0].text));
    QCOMPARE(list1Texts(), QStringList());
    QTRY_VERIFY(options());
    options()->close();
    m_window.reset();

    m_prompts->calls.clear();
    m_prompts->passwordAnswers << QStringLiteral("not the password") << TestServer::passwordRolePassword();
    QVERIFY(openWindow({{"Database", uri}}, QSize(), true, true));
    QCOMPARE(m_prompts->callsOf(Kind::Password).size(), 2);
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 0);
    QCOMPARE(list1Texts(), (QStringList{"All images", "beach"}));
    QVERIFY(!ReadFile(m_dir->configFile()).contains(TestServer::passwordRolePassword().toUtf8()));

    CatalogEngine::rememberPassword(uri, QString());
    m_prompts->passwordAnswers << TestServer::passwordRolePassword();
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuView", "mnuRefresh"));
    QCOMPARE(m_prompts->callsOf(Kind::Password).size(), 3);
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 0);
    QCOMPARE(m_window->findChild<ItemListView *>(QStringLiteral("ListView1"))->rowCount(), 1);
    QVERIFY(!ReadFile(m_dir->configFile()).contains(TestServer::passwordRolePassword().toUtf8()));
}

void tst_ServerCatalog::realPasswordBoxHidesText_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("typed and OK") << false;
    QTest::newRow("cancelled") << true;
}

// The real password box: its text is hidden as typed, OK gives it back,
// Esc gives nothing.
void tst_ServerCatalog::realPasswordBoxHidesText()
{
    QFETCH(bool, cancel);
    QtPrompts prompts;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString shownPrompt;
    bool seen = false;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        QLineEdit *box = dialog ? dialog->findChild<QLineEdit *>() : nullptr;
        if (!box || QApplication::focusWidget() != box)
            return;
        answer.stop();
        seen = true;
        echo = box->echoMode();
        shownPrompt = dialog->labelText();
        QTest::keyClicks(box, QStringLiteral("sesame"));
        QTest::keyClick(box, cancel ? Qt::Key_Escape : Qt::Key_Return);
    });
    answer.start();
    const std::optional<QString> typed =
        prompts.PasswordBox(QStringLiteral("The server asks.\r\n\r\nPassword:"), QStringLiteral("Velmoro View"));
    QVERIFY(seen);
    QCOMPARE(echo, QLineEdit::Password);
    QCOMPARE(shownPrompt, QStringLiteral("The server asks.\n\nPassword:"));
    QCOMPARE(typed, cancel ? std::nullopt : std::optional<QString>(QStringLiteral("sesame")));
}

// Compact Database on a server catalog reports its tables' sizes in the
// file's report; closing the window with AutoCompact compacts it without a
// word (and without the file's rewrite, which a server name has none of).
void tst_ServerCatalog::compactionOnServer()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("window_compact"));
    QVERIFY(!uri.isEmpty());
    AddServerRecord(uri, QStringLiteral("a.jpg"), QStringLiteral("beach"));
    QVERIFY(openWindow({{"Database", uri}, {"AutoCompact", QStringLiteral("True")}}));
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuOptions"));
    QTRY_VERIFY(options());
    QTest::mouseClick(options()->findChild<QPushButton *>(QStringLiteral("Command6")), Qt::LeftButton);
    auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].title, QStringLiteral(" Compact Database"));
    const QRegularExpression report(
        QStringLiteral("^Database was successfully compacted\\. {31}\r\n\r\nDatabase filename: %1\r\n\r\n"
                       " {6}Filesize before :  \\d+KB\r\n {6}Filesize after :  \\d+KB\r\n\r\n$")
            .arg(QRegularExpression::escape(uri)));
    QVERIFY2(report.match(messages[0].text).hasMatch(), qPrintable(messages[0].text));
    options()->close();
    QVERIFY(m_window->close());
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 1); // nothing failed at close
    QVERIFY(CatalogEngine::check(uri));
}

// Another program commits a change: the category list shows the new
// category, keeps the chosen entry and a category typed in but not used,
// lists nothing, and panel 1 says the catalog changed.
void tst_ServerCatalog::changedByAnotherProgram()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("window_watch"));
    QVERIFY(!uri.isEmpty());
    AddServerRecord(uri, QStringLiteral("a.jpg"), QStringLiteral("beach"));
    const qint64 hills = AddServerRecord(uri, QStringLiteral("b.jpg"), QStringLiteral("hills"));
    QVERIFY(openWindow({{"Database", uri}}, QSize(), true, true));
    QCOMPARE(list1Texts(), (QStringList{"All images", "beach", "hills"}));
    m_prompts->inputAnswers.enqueue(QStringLiteral("zoo"));
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuNew"));
    QTRY_COMPARE(list1Texts(), (QStringList{"All images", "beach", "hills", "zoo"}));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QCOMPARE(selectedCategory(), QStringLiteral("hills"));
    auto *view = m_window->findChild<ItemListView *>(QStringLiteral("ListView1"));
    QCOMPARE(view->rowCount(), 1);

    // The other desktop: a record stored and its commit told to the others.
    // The chosen entry moves down a row and stays chosen.
    AddServerRecord(uri, QStringLiteral("c.jpg"), QStringLiteral("cats"));
    TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    QTRY_COMPARE_WITH_TIMEOUT(list1Texts(), (QStringList{"All images", "beach", "cats", "hills", "zoo"}), 10000);
    QCOMPARE(selectedCategory(), QStringLiteral("hills"));
    QCOMPARE(view->rowCount(), 1); // nothing listed again
    QCOMPARE(m_window->panelText(1), QStringLiteral("The catalog was changed by another program."));

    // The chosen category's last record deleted there: the entry goes,
    // nothing is chosen, the typed one stays.
    CatalogEngine::write(uri, [&](CatalogEngine &db) { QVERIFY(db.deleteRecord(hills)); });
    TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    QTRY_COMPARE_WITH_TIMEOUT(list1Texts(), (QStringList{"All images", "beach", "cats", "zoo"}), 10000);
    QCOMPARE(selectedCategory(), QString());
    QCOMPARE(view->rowCount(), 1);
}

// A catalog without pictures lists no "All images": a category typed in
// is the first entry, and stays there and chosen after a change.
void tst_ServerCatalog::typedCategoryOfEmptyCatalogKept()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("window_watch_empty"));
    QVERIFY(!uri.isEmpty());
    QVERIFY(openWindow({{"Database", uri}}, QSize(), true, true));
    QCOMPARE(list1Texts(), QStringList());
    m_prompts->inputAnswers.enqueue(QStringLiteral("zoo"));
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuNew"));
    QTRY_COMPARE(selectedCategory(), QStringLiteral("zoo"));
    TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->panelText(1), QStringLiteral("The catalog was changed by another program."),
                              10000);
    QCOMPARE(list1Texts(), QStringList{"zoo"});
    QCOMPARE(selectedCategory(), QStringLiteral("zoo"));
}

// A change told while the catalog cannot answer (the server going down,
// its tables out of reach): the category list keeps its entries and the
// chosen one rather than emptying, and panel 1 says the catalog changed.
void tst_ServerCatalog::refreshThatFailsKeepsCategories()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("window_watch_failing"));
    QVERIFY(!uri.isEmpty());
    AddServerRecord(uri, QStringLiteral("a.jpg"), QStringLiteral("beach"));
    AddServerRecord(uri, QStringLiteral("b.jpg"), QStringLiteral("hills"));
    QVERIFY(openWindow({{"Database", uri}}, QSize(), true, true));
    QCOMPARE(list1Texts(), (QStringList{"All images", "beach", "hills"}));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QCOMPARE(selectedCategory(), QStringLiteral("hills"));

    TestServer::run(uri, QStringLiteral("ALTER TABLE images RENAME TO images_away"));
    auto back = qScopeGuard([&] { TestServer::run(uri, QStringLiteral("ALTER TABLE images_away RENAME TO images")); });
    TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->panelText(1), QStringLiteral("The catalog was changed by another program."),
                              10000);
    QCOMPARE(list1Texts(), (QStringList{"All images", "beach", "hills"}));
    QCOMPARE(selectedCategory(), QStringLiteral("hills"));
    QCOMPARE(m_prompts->callsOf(ScriptedPrompts::Kind::Message).size(), 0);
}

// A change told while a listing waits in an event point is refreshed only
// once the listing has ended.
void tst_ServerCatalog::changeWaitsForListing()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("window_watch_listing"));
    QVERIFY(!uri.isEmpty());
    for (int i = 0; i < 3; ++i)
        AddServerRecord(uri, QStringLiteral("%1.jpg").arg(i), QStringLiteral("beach"));
    QVERIFY(openWindow({{"Database", uri}}, QSize(), true, true));
    QStringList duringListing;
    bool notified = false;
    // The follower's gathering timer: its firing is the moment a refresh
    // would run.
    auto *follower = m_window->findChild<CatalogFollower *>();
    QVERIFY(follower);
    QSignalSpy gathered(follower->findChild<QTimer *>(), &QTimer::timeout);
    connect(m_window.get(), &frmMain::rowEventPoint, this, [&](int row) {
        if (row != 2 || notified)
            return;
        notified = true;
        AddServerRecord(uri, QStringLiteral("c.jpg"), QStringLiteral("cats"));
        TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
        // Events run here as the listing lets them: the timer fires, and
        // the list stays as the listing found it.
        QTRY_COMPARE_WITH_TIMEOUT(gathered.count(), 1, 10000);
        duringListing = list1Texts();
    });
    QVERIFY(ChooseFromMenuBar(*m_window, "mnuView", "mnuRefresh"));
    QVERIFY(notified);
    QCOMPARE(duringListing, (QStringList{"All images", "beach"}));
    QTRY_COMPARE(list1Texts(), (QStringList{"All images", "beach", "cats"}));
    QCOMPARE(selectedCategory(), QStringLiteral("All images"));
}

// A burst of changes gives one refresh, a second after the first change at
// the earliest; a change after it gives the next.
void tst_ServerCatalog::changesGatheredOncePerSecond()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("window_watch_burst"));
    QVERIFY(!uri.isEmpty());
    AddServerRecord(uri, QStringLiteral("a.jpg"), QStringLiteral("beach"));
    QVERIFY(openWindow({{"Database", uri}}, QSize(), true, true));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    QSignalSpy refills(list->model(), &QAbstractItemModel::modelReset);
    const QString changed = QStringLiteral("The catalog was changed by another program.");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->panelText(1), changed, 10000);
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(refills.count(), 1);

    m_window->setPanelText(1, QString());
    TestServer::run(uri, QStringLiteral("SELECT pg_notify('velmoro_catalog', 'another desktop')"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->panelText(1), changed, 10000);
    QCOMPARE(refills.count(), 2);
}

void tst_ServerCatalog::networkFileSystems_data()
{
    QTest::addColumn<qulonglong>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("NFS") << qulonglong(0x6969) << "NFS";
    QTest::newRow("SMB") << qulonglong(0x517B) << "SMB";
    QTest::newRow("CIFS") << qulonglong(0xFF534D42) << "CIFS";
    QTest::newRow("SMB2") << qulonglong(0xFE534D42) << "SMB2";
    QTest::newRow("FUSE") << qulonglong(0x65735546) << "FUSE";
    QTest::newRow("CIFS sign-extended") << qulonglong(0xFFFFFFFFFF534D42ull) << "CIFS";
    QTest::newRow("ext4") << qulonglong(0xEF53) << "";
    QTest::newRow("tmpfs") << qulonglong(0x01021994) << "";
    QTest::newRow("btrfs") << qulonglong(0x9123683E) << "";
    QTest::newRow("overlayfs") << qulonglong(0x794C7630) << "";
}

// The statfs types of network file systems and of local ones.
void tst_ServerCatalog::networkFileSystems()
{
    QFETCH(qulonglong, type);
    QFETCH(QString, name);
    QCOMPARE(NetworkFileSystemName(type), name);
}

// A catalog file on a FUSE mount: the warning at start-up names the risk
// and the server catalog, once; a local catalog selected gives none, and
// the mounted one selected again gives none either (warned in this run).
void tst_ServerCatalog::networkFolderWarning()
{
    FuseMount mount;
    if (!mount.mounted)
        QSKIP(qPrintable(QStringLiteral("No FUSE mount can be made here: ") + mount.why));
    const QString onMount = mount.point.filePath(QStringLiteral("shared.mdb"));
    MakeCatalog(onMount);
    QCOMPARE(NetworkFileSystemOf(onMount), QStringLiteral("FUSE"));
    QCOMPARE(NetworkFileSystemOf(mount.point.filePath(QStringLiteral("not yet.mdb"))), QStringLiteral("FUSE"));
    QCOMPARE(NetworkFileSystemOf(catalog()), QString());

    QVERIFY(openWindow({{"Database", onMount}}));
    auto messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].icon, Prompts::Icon::Exclamation);
    QCOMPARE(messages[0].text,
             QStringLiteral("The catalog %1 lies on a network folder (FUSE).\r\n\r\n"
                            "A catalog file used over a network file system can be corrupted: its locks may not keep "
                            "two programs from writing at once. To share one catalog between several desktops, keep "
                            "it on a PostgreSQL server (Options, \"Server Catalog...\").")
                 .arg(onMount));

    QVERIFY(ChooseFromMenuBar(*m_window, "mnuFile", "mnuOptions"));
    QTRY_VERIFY(options());
    m_prompts->openAnswers.enqueue({catalog()});
    QTest::mouseClick(options()->findChild<QPushButton *>(QStringLiteral("Command5")), Qt::LeftButton);
    QCOMPARE(m_window->appSettings().Database, catalog());
    m_prompts->openAnswers.enqueue({onMount});
    QTest::mouseClick(options()->findChild<QPushButton *>(QStringLiteral("Command5")), Qt::LeftButton);
    QCOMPARE(m_window->appSettings().Database, onMount);
    QCOMPARE(m_prompts->callsOf(Kind::Message).size(), 1);

    // Create New Database on the mount warns of the new catalog.
    const QString created = mount.point.filePath(QStringLiteral("new.mdb"));
    m_prompts->saveAnswers.enqueue(created);
    QTest::mouseClick(options()->findChild<QPushButton *>(QStringLiteral("Command4")), Qt::LeftButton);
    QCOMPARE(m_window->appSettings().Database, created);
    messages = m_prompts->callsOf(Kind::Message);
    QCOMPARE(messages.size(), 2);
    QVERIFY(messages[1].text.startsWith(QStringLiteral("The catalog %1 lies on a network folder (FUSE).").arg(created)));
    options()->close();
    m_window.reset();
}


namespace {

// The thumbnails the cache file in cacheHome holds of bytes (SHA-256 and
// length, the cache's key), read as another program would.
qint64 keptThumbnails(const QString &cacheHome, const QByteArray &bytes)
{
    const QString file = cacheHome + QStringLiteral("/velmoro-view/thumbnails.sqlite");
    if (!QFileInfo::exists(file))
        return 0;
    QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    for (int shift = 56; shift >= 0; shift -= 8)
        key.append(char((qint64(bytes.size()) >> shift) & 0xFF));
    sqlite3 *db = nullptr;
    qint64 count = -1;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT count(*) FROM thumbnails WHERE content = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_blob(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

QImage freshThumbnail(const QByteArray &bytes)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("p")), bytes);
    int width = 100;
    int height = 100;
    return LoadThumbnail(dir.filePath(QStringLiteral("p")), width, height, 0xFFFFFF, true).convertToFormat(QImage::Format_RGB32);
}

} // namespace

// A server catalog's thumbnails are kept in this desktop's cache by the
// pictures' bytes as a file catalog's are: a relisting shows the kept one,
// a picture another desktop changed is drawn afresh, and a deletion takes
// it out.
void tst_ServerCatalog::thumbnailsKeptPerDesktop()
{
    const QString uri = TestServer::freshCatalog(QStringLiteral("window_thumbcache"));
    QVERIFY(!uri.isEmpty());
    const QByteArray before = MakePicture(QString(), QSize(64, 48), 1);
    const QByteArray after = MakePicture(QString(), QSize(48, 64), 2);
    CatalogRecord fields;
    fields.title = QStringLiteral("p.jpg");
    fields.crc = ZlibChecksumText(before);
    fields.size = before.size();
    fields.type = QStringLiteral("jpg");
    fields.category = QStringLiteral("beach");
    qint64 key = -1;
    CatalogEngine::write(uri, [&](CatalogEngine &db) {
        key = db.addPicture(fields, before.size(),
                            [&, at = qint64(0)](char *buffer, int count) mutable {
                                memcpy(buffer, before.constData() + at, size_t(count));
                                at += count;
                            });
    });
    QVERIFY(openWindow({{"Database", uri}, {"ListView", QStringLiteral("0")}}, QSize(), true, true));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("List1"));
    auto *view = m_window->findChild<ItemListView *>(QStringLiteral("ListView1"));
    auto chooseBeach = [&] {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    };
    auto shown = [&] {
        return view->largeIconList()->picture(view->iconIndex(0)).toImage().convertToFormat(QImage::Format_RGB32);
    };
    chooseBeach();
    QCOMPARE(view->rowCount(), 1);
    QCOMPARE(shown(), freshThumbnail(before));
    QCOMPARE(keptThumbnails(m_dir->cacheHome(), before), qint64(1));

    TestServer::run(uri, QStringLiteral("UPDATE images_bin SET bytes = decode($1, 'hex') WHERE id = $2"),
                    {after.toHex(), QByteArray::number(key)});
    TestServer::run(uri, QStringLiteral("UPDATE images SET crc = $1, size = $2 WHERE id = $3"),
                    {ZlibChecksumText(after).toUtf8(), QByteArray::number(after.size()), QByteArray::number(key)});
    chooseBeach();
    QCOMPARE(view->rowCount(), 1);
    QCOMPARE(shown(), freshThumbnail(after));
    QCOMPARE(keptThumbnails(m_dir->cacheHome(), before), qint64(0));
    QCOMPARE(keptThumbnails(m_dir->cacheHome(), after), qint64(1));

    QVERIFY(ChooseFromContextMenu(m_window.get(), *view, 0, "mnuDelete"));
    QTRY_COMPARE(view->rowCount(), 0);
    QCOMPARE(keptThumbnails(m_dir->cacheHome(), after), qint64(0));
}

QTEST_MAIN(tst_ServerCatalog)
#include "tst_servercatalog.moc"
