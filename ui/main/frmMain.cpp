#include "ui/main/frmMain.h"

#include "app/AppError.h"
#include "app/modFileFunc.h"
#include "app/modINIFileFunc.h"
#include "catalog/modDatabaseFunc.h"
#include "platform/Prompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/Twips.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QListView>

namespace {

const QString kAppTitle = QStringLiteral("Velmoro View");
const QString kAllImages = QStringLiteral("All images");
const QString kCrLf = QStringLiteral("\r\n");

// The catalog file dialogs of the options dialog: explorer style, no
// read-only check box.
Prompts::FileDialogRequest catalogDialog()
{
    Prompts::FileDialogRequest request;
    request.title = QStringLiteral("Select new database");
    request.filter = QStringLiteral("Image Database|*.mdb");
    request.flags = Prompts::Explorer | Prompts::HideReadOnly;
    return request;
}

} // namespace

frmMain::frmMain(const AppPaths &paths, Prompts &prompts, QWidget *parent)
    : QMainWindow(parent), m_paths(paths), m_prompts(prompts),
      m_endProcess([] { QCoreApplication::exit(0); })
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kAppTitle);
    createControls();
    createMenus();
    resize(TwipsToPixelsX(9360, this), TwipsToPixelsY(6570, this));
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    startUp();
}

frmMain::~frmMain() = default;

QAction *frmMain::addEntry(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

void frmMain::createMenus()
{
    auto addMenu = [this](const char *name, const QString &caption) {
        QMenu *menu = menuBar()->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        return menu;
    };

    QMenu *mnuFile = addMenu("mnuFile", QStringLiteral("&File "));
    addEntry(mnuFile, "mnuNew", QStringLiteral("New Category"));
    mnuFile->addSeparator();
    addEntry(mnuFile, "mnuImport", QStringLiteral("Import"));
    addEntry(mnuFile, "mnuExport", QStringLiteral("Export"));
    mnuFile->addSeparator();
    addEntry(mnuFile, "mnuOptions", QStringLiteral("Options"));
    mnuFile->addSeparator();
    QAction *mnuExit = addEntry(mnuFile, "mnuExit", QStringLiteral("Exit"));
    connect(mnuExit, &QAction::triggered, this, [this] {
        // Ends the process at once: no compaction, the view mode is not saved.
        bCancel = true; // a listing suspended in an event point stops at its next row
        m_endProcess();
    });

    QMenu *mnuEdit = addMenu("mnuEdit", QStringLiteral("&Edit "));
    addEntry(mnuEdit, "mnuCut", QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
    addEntry(mnuEdit, "mnuCopy", QStringLiteral("Copy "), QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuEdit->addSeparator();
    addEntry(mnuEdit, "mnuSelectAll", QStringLiteral("Select All"));
    addEntry(mnuEdit, "mnuInvert", QStringLiteral("Invert Selection"));

    QMenu *mnuView = addMenu("mnuView", QStringLiteral("&View"));
    mnuThumbs = addEntry(mnuView, "mnuThumbs", QStringLiteral("Thumbnails"));
    mnuIcons = addEntry(mnuView, "mnuIcons", QStringLiteral("Icons"));
    mnuDetails = addEntry(mnuView, "mnuDetails", QStringLiteral("Details"));
    mnuList = addEntry(mnuView, "mnuList", QStringLiteral("List"));
    const std::pair<QAction *, int> views[] = {
        {mnuThumbs, ItemListView::Thumbnails}, {mnuIcons, ItemListView::Icons},
        {mnuDetails, ItemListView::Details},   {mnuList, ItemListView::List}};
    for (const auto &[action, mode] : views) {
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, mode = mode] { chooseView(mode); });
    }
    mnuView->addSeparator();
    QMenu *mnuArrange = mnuView->addMenu(QStringLiteral("Arrange By"));
    mnuArrange->setObjectName(QStringLiteral("mnuArrange"));
    addEntry(mnuArrange, "mnuArrangeName", QStringLiteral("Title"));
    addEntry(mnuArrange, "mnuArrangeSize", QStringLiteral("File Size"));
    addEntry(mnuArrange, "mnuArrangeType", QStringLiteral("Type"));
    addEntry(mnuArrange, "mnuArrangeModified", QStringLiteral("Modified"));
    mnuView->addSeparator();
    addEntry(mnuView, "mnuRefresh", QStringLiteral("Refresh"));

    mnuTools = addMenu("mnuTools", QStringLiteral("&Tools "));
    addEntry(mnuTools, "mnuAutoRename", QStringLiteral("Automatic Renaming"));
    addEntry(mnuTools, "mnuSlideShow", QStringLiteral("Slide Show"));
    mnuTools->menuAction()->setVisible(false); // shown once a listing finds pictures

    QMenu *mnuHelp = addMenu("mnuHelp", QStringLiteral("&Help"));
    addEntry(mnuHelp, "mnuAbout", QStringLiteral("About Velmoro View"));

    mnuHidden = new QMenu(QStringLiteral("Hidden"), this);
    mnuHidden->setObjectName(QStringLiteral("mnuHidden"));
    addEntry(mnuHidden, "mnuPreview", QStringLiteral("Preview"));
    addEntry(mnuHidden, "mnuSaveAs", QStringLiteral("Save As..."));
    addEntry(mnuHidden, "mnuClipboard", QStringLiteral("Copy to Clipboard"));
    mnuHidden->addSeparator();
    addEntry(mnuHidden, "mnuRename", QStringLiteral("Rename"));
    addEntry(mnuHidden, "mnuDelete", QStringLiteral("Delete"));
    mnuHidden->addSeparator();
    addEntry(mnuHidden, "mnuSelectAll2", QStringLiteral("Select All"));
    addEntry(mnuHidden, "mnuInvertSlection2", QStringLiteral("Invert Selection"));
    addEntry(mnuHidden, "mnuRefresh5", QStringLiteral("Refresh"));
}

void frmMain::createControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(central);
    central->setAutoFillBackground(true);
    QPalette palette = central->palette();
    palette.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    central->setPalette(palette);

    picPlane = new QWidget(central);
    picPlane->setObjectName(QStringLiteral("picPlane"));
    List1 = new QListWidget(picPlane);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    picHandle = new QWidget(picPlane);
    picHandle->setObjectName(QStringLiteral("picHandle"));
    picHandle->setCursor(Qt::SizeHorCursor);

    ListView1 = new ItemListView(central);
    ListView1->setObjectName(QStringLiteral("ListView1"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    const int panelTwips[4] = {4095, 2040, 1440, 1440};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panels[i]->setFixedWidth(TwipsToPixelsX(panelTwips[i], this));
        // The last panel takes what a wider window adds.
        StatusBar1->addWidget(m_panels[i], i == 3 ? 1 : 0);
    }

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    timResize = new QTimer(this);
    timResize->setObjectName(QStringLiteral("timResize"));
    timResize->setInterval(50);

    // ESC reaches the window from its lists too.
    const QList<QWidget *> watched = {List1, ListView1->listView(), ListView1->detailsView()};
    for (QWidget *w : watched)
        w->installEventFilter(this);
}

void frmMain::startUp()
{
    LoadSettings();
    ensureCatalog();
    loadcat();
}

void frmMain::LoadSettings()
{
    m_settings = AppSettings::load(m_paths);
    const int mode = LoadListViewSetting(m_paths);
    ListView1->setViewMode(mode);
    const QAction *checked[] = {mnuThumbs, mnuIcons, mnuList, mnuDetails};
    const_cast<QAction *>(checked[mode])->setChecked(true);
}

void frmMain::ensureCatalog()
{
    const QString path = m_settings.Database;
    // First start: the default catalog is made from the template.
    if (path == m_paths.defaultCatalog() && !QFileInfo::exists(path)) {
        try {
            CopyCatalogTemplate(m_paths.shellTemplate(), path);
        } catch (const AppError &error) {
            m_prompts.MsgBox(QStringLiteral("The catalog %1 could not be created.").arg(path) + kCrLf + kCrLf
                                 + error.description(),
                             Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
            return;
        }
    }
    if (IsCatalogFile(path))
        return;
    const QString reason = QFileInfo::exists(path) ? QStringLiteral("is not a picture catalog or cannot be opened.")
                                                   : QStringLiteral("does not exist.");
    m_prompts.MsgBox(QStringLiteral("The catalog file %1 %2").arg(path, reason) + kCrLf + kCrLf
                         + QStringLiteral("Choose Options to create a new catalog or to select another one."),
                     Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
}

void frmMain::loadcat()
{
    List1->clear();
    QStringList categories;
    try {
        categories = CatalogCategories(m_settings.Database);
    } catch (const AppError &) {
        return; // an unusable catalog lists no category; start-up has said why
    }
    if (categories.isEmpty())
        return;
    List1->addItem(kAllImages);
    List1->addItems(categories);
}

void frmMain::useCatalog(const QString &path)
{
    m_settings.Database = path;
    loadcat();
    ListView1->clear();
    emit catalogChanged(path);
}

bool frmMain::CreateNewDatabase()
{
    const QString path = m_prompts.ShowSave(catalogDialog());
    if (path.isEmpty())
        return false;
    if (QFileInfo::exists(path)) {
        // Replacing a file with an empty catalog destroys every picture it holds.
        const auto answer = m_prompts.MsgBox(
            QStringLiteral("%1 already exists.").arg(path) + kCrLf + kCrLf
                + QStringLiteral("Replace it with a new, empty catalog? Every picture stored in it will be lost."),
            Prompts::Buttons::YesNo, Prompts::Icon::Exclamation, QStringLiteral("Create New Database"));
        if (answer != Prompts::Answer::Yes)
            return false;
    }
    try {
        CopyCatalogTemplate(m_paths.shellTemplate(), path);
    } catch (const AppError &error) {
        m_prompts.MsgBox(error.description(), Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return false;
    }
    if (!IsCatalogFile(path))
        return false;
    useCatalog(path);
    return true;
}

bool frmMain::SelectDatabase()
{
    const QStringList chosen = m_prompts.ShowOpen(catalogDialog());
    if (chosen.isEmpty() || !IsCatalogFile(chosen.first()))
        return false;
    useCatalog(chosen.first());
    return true;
}

bool frmMain::runCompaction()
{
    try {
        CompactCatalog(m_settings.Database, [this](const QString &text) {
            setPanelText(1, text);
            m_panels[0]->repaint(); // no events run during compaction; paint the text now
        });
        return true;
    } catch (const AppError &error) {
        m_prompts.MsgBox(QStringLiteral("The catalog %1 was not compacted.").arg(m_settings.Database) + kCrLf + kCrLf
                             + error.description(),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral(" Compact Database"));
        return false;
    }
}

void frmMain::CompactDatabaseReport()
{
    const QString before = FileLengthText(m_settings.Database);
    if (!runCompaction())
        return;
    const QString after = FileLengthText(m_settings.Database);
    const QString text = QStringLiteral("Database was successfully compacted.") + QString(31, QLatin1Char(' ')) + kCrLf
        + kCrLf + QStringLiteral("Database filename: ") + m_settings.Database + kCrLf + kCrLf
        + QStringLiteral("      Filesize before :  ") + before + kCrLf + QStringLiteral("      Filesize after :  ")
        + after + kCrLf + kCrLf;
    m_prompts.MsgBox(text, Prompts::Buttons::OK, Prompts::Icon::None, QStringLiteral(" Compact Database"));
}

QString frmMain::panelText(int panel) const
{
    return (panel >= 1 && panel <= 4) ? m_panels[panel - 1]->text() : QString();
}

void frmMain::setPanelText(int panel, const QString &text)
{
    if (panel >= 1 && panel <= 4)
        m_panels[panel - 1]->setText(text);
}

void frmMain::setViewChecks(int mode)
{
    mnuList->setChecked(mode == ItemListView::List);
    mnuIcons->setChecked(mode == ItemListView::Icons);
    mnuDetails->setChecked(mode == ItemListView::Details);
    mnuThumbs->setChecked(mode == ItemListView::Thumbnails);
}

void frmMain::chooseView(int mode)
{
    ListView1->setViewMode(mode);
    setViewChecks(mode);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    m_closing = true;
    if (m_settings.AutoCompact)
        runCompaction();
    bCancel = true;
    WriteIniValue(m_paths.configFile(), kSettingsSection, QStringLiteral("ListView"),
                  QString::number(ListView1->viewMode()));
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            window->close();
    }
    event->accept();
}

void frmMain::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        bCancel = true;
    QMainWindow::keyPressEvent(event);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        bCancel = true;
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layoutControls();
}

void frmMain::layoutControls()
{
    // The designed arrangement: the pane from the left edge, the item list to
    // its right, both above the status bar; the progress bar over panel 4.
    const QWidget *client = centralWidget();
    const int top = TwipsToPixelsY(120, this);
    const int margin = TwipsToPixelsX(225, this) - TwipsToPixelsX(120, this);
    const int height = qMax(0, client->height() - top);
    const int paneWidth = picPlane->width() > 0 ? picPlane->width() : TwipsToPixelsX(1800, this);
    picPlane->setGeometry(0, top, paneWidth, height);
    const int handleWidth = TwipsToPixelsX(100, this);
    List1->setGeometry(TwipsToPixelsX(120, this), 0, qMax(0, paneWidth - TwipsToPixelsX(225, this)), height);
    picHandle->setGeometry(paneWidth - handleWidth, 0, handleWidth, height);
    ListView1->setGeometry(paneWidth, top, qMax(0, client->width() - paneWidth - margin), height);

    const QRect panel = m_panels[3]->geometry().translated(StatusBar1->pos());
    ProgressBar1->setGeometry(panel.left() + TwipsToPixelsX(25, this), StatusBar1->y() + TwipsToPixelsY(45, this),
                              qMax(0, panel.width() - TwipsToPixelsX(45, this)),
                              qMax(0, StatusBar1->height() - TwipsToPixelsY(75, this)));
    ProgressBar1->raise();
}
