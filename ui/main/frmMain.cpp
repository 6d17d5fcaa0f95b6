#include "ui/main/frmMain.h"

#include "app/modINIFileFunc.h"
#include "catalog/KeptThumbnails.h"
#include "platform/Prompts.h"
#include "platform/Registry.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/dialogs/frmAutoRename.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/main/CatalogCommands.h"
#include "ui/main/CatalogFollower.h"
#include "ui/main/CategoryList.h"
#include "ui/main/FramePlacement.h"
#include "ui/main/ImportCommand.h"
#include "ui/main/ItemCommands.h"
#include "ui/main/ItemDragSource.h"
#include "ui/main/ItemDropTarget.h"
#include "ui/main/ItemListing.h"
#include "ui/main/ItemListView.h"
#include "ui/main/MainMenus.h"
#include "ui/main/PaneSplitter.h"
#include "ui/main/StatusPanels.h"
#include "ui/main/Twips.h"
#include "ui/main/modListview.h"
#include "ui/viewers/frmSlideShow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

namespace {

// Brings the window's open tool window of that kind to the front; false
// when none is open (a closed one may still await its deletion).
template <typename Window>
bool RaiseOpen(QWidget &owner)
{
    for (Window *window : owner.findChildren<Window *>(Qt::FindDirectChildrenOnly)) {
        if (window->isVisible()) {
            window->raise();
            window->activateWindow();
            return true;
        }
    }
    return false;
}

} // namespace

frmMain::frmMain(const AppPaths &paths, Prompts &prompts, QWidget *parent)
    : QMainWindow(parent), m_paths(paths), m_prompts(prompts),
      m_endProcess([] { QCoreApplication::exit(0); })
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Velmoro View"));
    createControls();
    m_menus = new MainMenus(this);
    createJobs();
    wireMenus();
    // Placed now, and again once its frame is known.
    new FramePlacement(*this, [this] { placeOnScreen(); });
    // Start-up: settings, the catalog (made on first start), its categories.
    PlaceProgressBar();
    LoadSettings();
    // A Config.ini that is not read is never written either: said once, here.
    if (!m_settings.configProblem.isEmpty())
        m_prompts.MsgBox(m_settings.configProblem + QStringLiteral("\r\n\r\nThe settings will not be saved in it."),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Velmoro View"));
    // A catalog that is missing or unusable: the message says to choose
    // Options, and the options dialog opens to create or select one.
    if (!m_catalog->ensureCatalog())
        QTimer::singleShot(0, this, &frmMain::mnuOptions_Click);
    loadcat();
}

frmMain::~frmMain() = default;

void frmMain::createControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(central);
    central->setAutoFillBackground(true);
    QPalette palette = central->palette();
    palette.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    central->setPalette(palette);

    m_status = new StatusPanels(this);
    setStatusBar(m_status->statusBar());
    m_splitter = new PaneSplitter(this, central, m_status);
    List1 = new CategoryList(m_splitter->pane());
    List1->setObjectName(QStringLiteral("List1"));
    List1->setAccessibleName(QStringLiteral("Categories"));
    ListView1 = new ItemListView(central);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The list a screen reader meets is the view showing the rows.
    for (QWidget *view : {static_cast<QWidget *>(ListView1), static_cast<QWidget *>(ListView1->listView()),
                          static_cast<QWidget *>(ListView1->detailsView())})
        view->setAccessibleName(QStringLiteral("Pictures"));
    m_splitter->setLists(List1, ListView1);
}

void frmMain::createJobs()
{
    const ScreenThumbnails screen(*this, m_settings);
    m_listing = new ItemListing({*List1, *ListView1, ImageList1, *m_status, *m_menus->mnuTools, m_settings, m_paths,
                                 m_prompts, screen, bCancel},
                                this);
    m_import = new ImportCommand({*List1, *ListView1, ImageList1, *m_status, m_settings, m_paths, m_prompts, screen},
                                 this);
    m_items = new ItemCommands(
        {*List1, *ListView1, *m_status, *m_menus->mnuHidden, m_settings, m_paths, m_prompts, *this}, this);
    m_catalog = new CatalogCommands({*List1, *ListView1, *m_status, m_settings, m_paths, m_prompts}, this);
    // Another program's changes refresh the category list, never while a
    // listing or an import runs (the list is theirs then).
    m_follower = new CatalogFollower([this] { return m_listing->depth() > 0 || m_import->busy(); },
                                     [this] { m_catalog->refreshAfterChange(); }, this);
    connect(m_catalog, &CatalogCommands::catalogTakenIntoUse, m_follower, &CatalogFollower::follow);
    m_drag = new ItemDragSource({*ListView1, m_settings, m_paths, m_prompts}, this);
    connect(ListView1, &ItemListView::rowsDragged, m_drag, &ItemDragSource::dragSelectedRows);
    // Files dropped onto the item list go where the Import command would put
    // them, the category on show, and stay where they are, as files opened
    // with the program do. Without a chosen category nothing is listed, and
    // a drop there is refused.
    m_drop = new ItemDropTarget(
        *ListView1,
        [this] { return !List1->selectedItems().isEmpty() && m_listing->depth() == 0 && !m_import->busy(); },
        [this](const QStringList &files) { ImportFiles(files, true); }, this);
    connect(m_listing, &ItemListing::rowEventPoint, this, &frmMain::rowEventPoint);
    connect(m_catalog, &CatalogCommands::catalogChanged, this, [this](const QString &path) {
        // A listing waiting in an event point lists the catalog gone out of
        // use: it stops there, leaving the emptied item list empty.
        m_listing->abandon();
        emit catalogChanged(path);
    });
    connect(m_import, &ImportCommand::finished, this, [this] {
        m_follower->idle();
        if (m_exitRequested) {
            m_exitRequested = false;
            m_endProcess();
            return;
        }
        closeWhenIdle();
    });

    connect(List1, &QListWidget::itemSelectionChanged, this, &frmMain::List1_Click);
    connect(List1, &CategoryList::chosenAgain, this, &frmMain::List1_Click);
    connect(List1, &CategoryList::textDropped, this, [this](const QString &text) { setWindowTitle(text); });
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(ListView1->listView()),
                                    static_cast<QAbstractItemView *>(ListView1->detailsView())}) {
        connect(view, &QAbstractItemView::doubleClicked, this, &frmMain::Preview);
        connect(view, &QAbstractItemView::clicked, m_items, &ItemCommands::itemClick);
        // ESC reaches the window from its lists too; the Delete key and the
        // right button act in the item list.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    List1->installEventFilter(this);
    connect(ListView1->detailsView()->header(), &QHeaderView::sectionClicked, this, &frmMain::ColumnClick);
}

void frmMain::wireMenus()
{
    const MainMenus &m = *m_menus;
    const auto on = [this](QAction *action, auto call) { connect(action, &QAction::triggered, this, call); };
    on(m.mnuNew, &frmMain::NewCategory);
    on(m.mnuImport, [this] { m_import->mnuImport_Click(); });
    on(m.mnuExport, &frmMain::Export);
    on(m.mnuOptions, &frmMain::mnuOptions_Click);
    on(m.mnuExit, &frmMain::mnuExit_Click);
    on(m.mnuSelectAll, &frmMain::SelectAll);
    on(m.mnuInvert, &frmMain::InvertSelection);
    connect(m_menus, &MainMenus::viewChosen, this, &frmMain::chooseView);
    on(m.mnuRefresh, [this] {
        bCancel = false;
        loadtitles();
    });
    on(m.mnuAutoRename, &frmMain::mnuAutoRename_Click);
    on(m.mnuSlideShow,
       [this] { frmSlideShow::Start(*ListView1, m_settings.Database, m_paths.appFolder(), m_prompts); });
    on(m.mnuAbout, &frmMain::mnuAbout_Click);
    on(m.mnuPreview, &frmMain::Preview);
    on(m.mnuSaveAs, &frmMain::Export);
    on(m.mnuClipboard, &frmMain::CopyToClipboard);
    on(m.mnuRename, &frmMain::RenameCurrent);
    on(m.mnuDelete, &frmMain::DeleteSelected);
    on(m.mnuSelectAll2, &frmMain::SelectAll);
    on(m.mnuInvertSlection2, &frmMain::InvertSelection);
    on(m.mnuRefresh5, [this] { ListView1->arrange(); }); // no new listing
}

void frmMain::placeOnScreen()
{
    // The designed 9360 x 6570 twips are the window's outer size, frame,
    // title bar and menu bar included, and the frame is what is centred.
    // The frame's size is known once the window is shown; before that it
    // counts as none.
    const QSize outer(TwipsToPixelsX(9360, this), TwipsToPixelsY(6570, this));
    const QSize frame = frameGeometry().size() - size();
    resize(outer - frame);
    // (QRect::center() lies half a pixel up and left of the middle of an
    // even size: centre by the sizes instead.)
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
    }
}

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The status bar's height is what it is once the window's own layout
    // has run: lay the controls out on it now, as a later resize would.
    if (QLayout *own = layout())
        own->activate();
    m_splitter->layoutWindow();
}

void frmMain::LoadSettings()
{
    m_settings = AppSettings::load(m_paths);
    // CacheThumbnails=False: what an earlier run kept of the pictures goes
    // at the start, before anything is listed.
    if (!m_settings.CacheThumbnails)
        KeptThumbnails::removeCache();
    const int mode = LoadListViewSetting(m_paths);
    ListView1->setViewMode(mode);
    m_menus->setViewChecks(mode);
}

void frmMain::chooseView(int mode)
{
    ListView1->setViewMode(mode);
    // Only Thumbnails lists again, so that the thumbnails are made.
    if (mode == ItemListView::Thumbnails) {
        bCancel = false;
        loadtitles();
    }
}

void frmMain::List1_Click()
{
    // A choice of the user's; the listing's own selection of "All images"
    // is no click, and neither is an emptied list.
    if (m_listing->selectingInProgram() || List1->selectedItems().isEmpty())
        return;
    bCancel = false;
    loadtitles();
}

void frmMain::mnuExit_Click()
{
    // Ends the process at once: no compaction, the view mode is not saved.
    bCancel = true; // a listing suspended in an event point stops at its next row
    if (m_import->busy()) {
        // The file being stored is committed or rolled back first; the
        // import ends the process once it has stopped.
        m_import->stop();
        m_exitRequested = true;
        return;
    }
    m_endProcess();
}

void frmMain::mnuOptions_Click()
{
    // Not modal; the catalog buttons are the window's own commands, and
    // Apply or OK change the settings every later step reads. One at a time:
    // a second dialog would show the catalog of its own opening, and its OK
    // would put that catalog back in use and in Config.ini.
    if (RaiseOpen<frmOptions>(*this))
        return;
    const CatalogButtons buttons{[this] { return CreateNewDatabase(); }, [this] { return SelectDatabase(); },
                                 [this] { CompactDatabaseReport(); },
                                 [this](const QString &catalog) { return m_catalog->SelectServerCatalog(catalog); },
                                 [this](const QString &catalog) { return m_catalog->CreateServerCatalog(catalog); }};
    auto *dialog = new frmOptions(m_settings, m_paths, m_prompts, buttons, this);
    dialog->show();
}

void frmMain::mnuAbout_Click()
{
    if (RaiseOpen<frmAbout>(*this))
        return;
    if (!m_registryInUse) {
        m_registry = SystemRegistry();
        m_registryInUse = m_registry.get();
    }
    auto *about = new frmAbout(*m_registryInUse, m_prompts, this);
    about->show();
}

void frmMain::mnuAutoRename_Click()
{
    // Not modal: the main window stays usable; Start reads the rows as they
    // are then.
    const QList<QListWidgetItem *> chosen = List1->selectedItems();
    auto *dialog =
        new frmAutoRename(*ListView1, chosen.isEmpty() ? QString() : chosen.first()->text(), m_settings, m_prompts,
                          this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void frmMain::closeWhenIdle()
{
    if (m_closeRequested && m_listing->depth() == 0 && !m_import->busy()) {
        m_closeRequested = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (m_listing->depth() > 0 || m_import->busy()) {
        // A listing or an import holds the catalog and is suspended in an
        // event point: stop it, and close once it has let go of the catalog,
        // so that the compaction finds the file free and compacts no half
        // imported batch. The import finishes the file it is storing first.
        bCancel = true;
        m_import->stop();
        m_closeRequested = true;
        event->ignore();
        return;
    }
    m_closing = true;
    // Compact tells a failure, or a folder it could not flush, itself; the
    // window closes either way (the catalog is whole in both cases).
    if (m_settings.AutoCompact)
        m_catalog->CompactAtClose();
    bCancel = true;
    saveViewMode();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            window->close();
    }
    event->accept();
}

void frmMain::saveViewMode()
{
    // A file not read was reported at the start and is left alone. A view
    // stored already is not written again, so that a Config.ini the user
    // made read-only gives a message only when a change is lost.
    const QString ini = m_paths.configFile();
    const QString mode = QString::number(ListView1->viewMode());
    if (!m_settings.configProblem.isEmpty()
        || ReadIniValue(ini, kSettingsSection, QStringLiteral("ListView"), QString()) == mode)
        return;
    QString reason;
    if (!WriteIniValue(ini, kSettingsSection, QStringLiteral("ListView"), mode, &reason))
        m_prompts.MsgBox(QStringLiteral("The settings were not saved in %1: %2.").arg(ini, reason),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Velmoro View"));
}

void frmMain::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        bCancel = true;
    QMainWindow::keyPressEvent(event);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    const auto key = [event] { return static_cast<QKeyEvent *>(event); };
    if (event->type() == QEvent::KeyPress && key()->key() == Qt::Key_Escape)
        bCancel = true;
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton
        && (watched == ListView1->listView()->viewport() || watched == ListView1->detailsView()->viewport())) {
        m_items->contextMenuAt();
        return true;
    }
    if (event->type() == QEvent::KeyRelease && key()->key() == Qt::Key_Delete && watched != List1
        && !key()->isAutoRepeat())
        DeleteCurrent();
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_splitter->layoutWindow();
}

void frmMain::loadtitles()
{
    // Another program has had the time it needs to copy a dragged picture.
    m_drag->removeFolders();
    m_listing->loadtitles();
    m_follower->idle(); // a refresh that waited runs once nothing is busy
    closeWhenIdle();
}

void frmMain::ImportFiles(const QStringList &paths, bool keepSources) { m_import->ImportFiles(paths, keepSources); }
void frmMain::OpenFiles(const QStringList &paths)
{
    const QList<qint64> keys = m_import->ImportOpened(paths);
    loadcat(); // a first picture makes the categories appear
    if (QListWidgetItem *entry = m_catalog->entryListing(keys.value(0, -1))) {
        List1->setCurrentItem(entry); // lists it, as a click on it does
        SelectRecordRows(*ListView1, keys);
    }
}
void frmMain::loadcat() { m_catalog->loadcat(); }
bool frmMain::CreateNewDatabase() { return m_catalog->CreateNewDatabase(); }
bool frmMain::SelectDatabase() { return m_catalog->SelectDatabase(); }
void frmMain::CompactDatabaseReport() { m_catalog->CompactDatabaseReport(); }
void frmMain::Preview() { m_items->Preview(); }
void frmMain::NewCategory() { m_items->NewCategory(); }
void frmMain::Export() { m_items->Export(); }
void frmMain::CopyToClipboard() { m_items->CopyToClipboard(); }
void frmMain::DeleteSelected() { m_items->DeleteSelected(); }
void frmMain::DeleteCurrent() { m_items->DeleteCurrent(); }
void frmMain::RenameCurrent() { m_items->RenameCurrent(); }
bool frmMain::DeleteItem(const QString &title, qint64 id) { return m_items->DeleteItem(title, id); }
void frmMain::RenameItem(const QString &title, qint64 id) { m_items->RenameItem(title, id); }
void frmMain::SelectAll() { SelectAllRows(*ListView1); }
void frmMain::InvertSelection() { InvertSelectedRows(*ListView1); }
void frmMain::ColumnClick(int column) { m_listing->ColumnClick(column); }
void frmMain::PlaceProgressBar() { m_status->placeProgressBar(); }
void frmMain::splitterTick() { m_splitter->splitterTick(); }
int frmMain::paneWidthTwips() const { return m_splitter->paneWidthTwips(); }
QString frmMain::panelText(int panel) const { return m_status->text(panel); }
void frmMain::setPanelText(int panel, const QString &text) { m_status->setText(panel, text); }
