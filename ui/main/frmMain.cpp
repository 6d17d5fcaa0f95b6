#include "ui/main/frmMain.h"

#include "app/AppError.h"
#include "app/modFileFunc.h"
#include "app/modINIFileFunc.h"
#include "catalog/CatalogQuery.h"
#include "catalog/Database.h"
#include "catalog/ImportFile.h"
#include "catalog/PictureExtraction.h"
#include "catalog/StoredPicture.h"
#include "imaging/PictureLoader.h"
#include "catalog/Recordset.h"
#include "catalog/modDatabaseFunc.h"
#include "imaging/modGDIPlusResize.h"
#include "catalog/ItemEdits.h"
#include "catalog/ItemRowTexts.h"
#include "platform/Prompts.h"
#include "ui/main/CategoryList.h"
#include "ui/viewers/frmPreview.h"
#include "ui/main/ItemListView.h"
#include "ui/main/StatusPanel.h"
#include "ui/main/modListview.h"
#include "ui/main/Twips.h"
#include "ui/main/WindowLayout.h"
#include "platform/Mouse.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QClipboard>
#include <QApplication>
#include <QCloseEvent>
#include <QImageReader>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QListView>

namespace {

const QString kAppTitle = QStringLiteral("Velmoro View");
const QString kAllImages = QStringLiteral("All images");
const QString kCrLf = QStringLiteral("\r\n");
const QString kLoading = QStringLiteral("Loading images from database... Press ESC to Cancel");
// The file dialog's buffer for the chosen names, as on Windows.
constexpr int kFileNameBuffer = 32767;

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
    placeOnScreen();
    startUp();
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
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2));
}

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (frameGeometry().size() != size())
        placeOnScreen();
    // The status bar's height is what it is once the window's own layout
    // has run: lay the controls out on it now, as a later resize would.
    if (QLayout *own = layout())
        own->activate();
    layoutWindow();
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

    // Some captions end in a blank ("&File ", "&Edit ", "&Tools ", "Copy "):
    // the menus' own texts, intended; keep them.
    QMenu *mnuFile = addMenu("mnuFile", QStringLiteral("&File "));
    connect(addEntry(mnuFile, "mnuNew", QStringLiteral("New Category")), &QAction::triggered, this, &frmMain::NewCategory);
    mnuFile->addSeparator();
    QAction *mnuImport = addEntry(mnuFile, "mnuImport", QStringLiteral("Import"));
    connect(mnuImport, &QAction::triggered, this, &frmMain::mnuImport_Click);
    connect(addEntry(mnuFile, "mnuExport", QStringLiteral("Export")), &QAction::triggered, this, &frmMain::Export);
    mnuFile->addSeparator();
    addEntry(mnuFile, "mnuOptions", QStringLiteral("Options"));
    mnuFile->addSeparator();
    QAction *mnuExit = addEntry(mnuFile, "mnuExit", QStringLiteral("Exit"));
    connect(mnuExit, &QAction::triggered, this, [this] {
        // Ends the process at once: no compaction, the view mode is not saved.
        bCancel = true; // a listing suspended in an event point stops at its next row
        if (m_importing) {
            // The file being stored is committed or rolled back first; the
            // import ends the process once it has stopped.
            m_stopImport = true;
            m_exitRequested = true;
            return;
        }
        m_endProcess();
    });

    QMenu *mnuEdit = addMenu("mnuEdit", QStringLiteral("&Edit "));
    addEntry(mnuEdit, "mnuCut", QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
    addEntry(mnuEdit, "mnuCopy", QStringLiteral("Copy "), QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuEdit->addSeparator();
    connect(addEntry(mnuEdit, "mnuSelectAll", QStringLiteral("Select All")), &QAction::triggered, this, &frmMain::SelectAll);
    connect(addEntry(mnuEdit, "mnuInvert", QStringLiteral("Invert Selection")), &QAction::triggered, this,
            &frmMain::InvertSelection);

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
    const QList<QAction *> arrange = {addEntry(mnuArrange, "mnuArrangeName", QStringLiteral("Title")),
                                      addEntry(mnuArrange, "mnuArrangeSize", QStringLiteral("File Size")),
                                      addEntry(mnuArrange, "mnuArrangeType", QStringLiteral("Type")),
                                      addEntry(mnuArrange, "mnuArrangeModified", QStringLiteral("Modified"))};
    for (QAction *entry : arrange) {
        entry->setCheckable(true);
        // Only the check mark moves; the rows keep their order.
        connect(entry, &QAction::triggered, this, [arrange, entry] {
            for (QAction *other : arrange)
                other->setChecked(false);
            entry->setChecked(true);
        });
    }
    mnuView->addSeparator();
    QAction *mnuRefresh = addEntry(mnuView, "mnuRefresh", QStringLiteral("Refresh"));
    connect(mnuRefresh, &QAction::triggered, this, [this] {
        bCancel = false;
        loadtitles();
    });

    mnuTools = addMenu("mnuTools", QStringLiteral("&Tools "));
    addEntry(mnuTools, "mnuAutoRename", QStringLiteral("Automatic Renaming"));
    addEntry(mnuTools, "mnuSlideShow", QStringLiteral("Slide Show"));
    mnuTools->menuAction()->setVisible(false); // shown once a listing finds pictures

    QMenu *mnuHelp = addMenu("mnuHelp", QStringLiteral("&Help"));
    addEntry(mnuHelp, "mnuAbout", QStringLiteral("About Velmoro View"));

    mnuHidden = new QMenu(QStringLiteral("Hidden"), this);
    mnuHidden->setObjectName(QStringLiteral("mnuHidden"));
    connect(addEntry(mnuHidden, "mnuPreview", QStringLiteral("Preview")), &QAction::triggered, this, &frmMain::Preview);
    connect(addEntry(mnuHidden, "mnuSaveAs", QStringLiteral("Save As...")), &QAction::triggered, this, &frmMain::Export);
    connect(addEntry(mnuHidden, "mnuClipboard", QStringLiteral("Copy to Clipboard")), &QAction::triggered, this,
            &frmMain::CopyToClipboard);
    mnuHidden->addSeparator();
    connect(addEntry(mnuHidden, "mnuRename", QStringLiteral("Rename")), &QAction::triggered, this, &frmMain::RenameCurrent);
    connect(addEntry(mnuHidden, "mnuDelete", QStringLiteral("Delete")), &QAction::triggered, this, &frmMain::DeleteSelected);
    mnuHidden->addSeparator();
    connect(addEntry(mnuHidden, "mnuSelectAll2", QStringLiteral("Select All")), &QAction::triggered, this,
            &frmMain::SelectAll);
    connect(addEntry(mnuHidden, "mnuInvertSlection2", QStringLiteral("Invert Selection")), &QAction::triggered, this,
            &frmMain::InvertSelection);
    QAction *mnuRefresh5 = addEntry(mnuHidden, "mnuRefresh5", QStringLiteral("Refresh"));
    connect(mnuRefresh5, &QAction::triggered, this, [this] { ListView1->arrange(); }); // no new listing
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
    List1 = new CategoryList(picPlane);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setAccessibleName(QStringLiteral("Categories"));
    connect(List1, &QListWidget::itemSelectionChanged, this, &frmMain::List1_Click);
    connect(List1, &CategoryList::chosenAgain, this, &frmMain::List1_Click);
    connect(List1, &CategoryList::textDropped, this, [this](const QString &text) { setWindowTitle(text); });
    picHandle = new QWidget(picPlane);
    picHandle->setObjectName(QStringLiteral("picHandle"));
    picHandle->setCursor(Qt::SizeHorCursor);
    picHandle->setAccessibleName(QStringLiteral("Splitter between categories and pictures"));
    picHandle->setAccessibleDescription(QStringLiteral("Drag to change the width of the category list."));

    ListView1 = new ItemListView(central);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The list a screen reader meets is the view showing the rows.
    ListView1->setAccessibleName(QStringLiteral("Pictures"));
    ListView1->listView()->setAccessibleName(QStringLiteral("Pictures"));
    ListView1->detailsView()->setAccessibleName(QStringLiteral("Pictures"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    const QString panelNames[4] = {QStringLiteral("Activity"), QStringLiteral("Picture size"),
                                   QStringLiteral("Picture count"), QStringLiteral("Progress")};
    // The texts get the room: panel 1 (the longest texts) takes what the
    // others leave, panels 2 and 3 are as wide as their texts, and the
    // fourth keeps its designed 1440 twips under the progress bar. A window
    // too narrow for a text cuts it in the middle (the whole text is the
    // panel's tooltip), and never stops the window from narrowing.
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new StatusPanel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
        m_panels[i]->setAccessibleName(panelNames[i]);
        if (i == 0) // takes the room left, whatever its own text asks for
            m_panels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (i == 3)
            m_panels[i]->setFixedWidth(TwipsToPixelsX(1440, this));
        StatusBar1->addWidget(m_panels[i], i == 0 ? 1 : 0);
    }

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // Flat and without a border, over the panel's own bevel.
    ProgressBar1->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                               "QProgressBar::chunk { background: palette(highlight); }"));

    timResize = new QTimer(this);
    timResize->setObjectName(QStringLiteral("timResize"));
    timResize->setInterval(50);
    connect(timResize, &QTimer::timeout, this, &frmMain::splitterTick);

    // ESC reaches the window from its lists too; the Delete key acts in the
    // item list.
    const QList<QWidget *> watched = {List1, ListView1->listView(), ListView1->detailsView()};
    for (QWidget *w : watched)
        w->installEventFilter(this);
    connect(ListView1->listView(), &QAbstractItemView::doubleClicked, this, &frmMain::Preview);
    connect(ListView1->detailsView(), &QAbstractItemView::doubleClicked, this, &frmMain::Preview);
    connect(ListView1->listView(), &QAbstractItemView::clicked, this, &frmMain::itemClick);
    connect(ListView1->detailsView(), &QAbstractItemView::clicked, this, &frmMain::itemClick);
    connect(ListView1->detailsView()->header(), &QHeaderView::sectionClicked, this, &frmMain::ColumnClick);
    ListView1->listView()->viewport()->installEventFilter(this);
    ListView1->detailsView()->viewport()->installEventFilter(this);
    picHandle->installEventFilter(this);
}

void frmMain::startUp()
{
    PlaceProgressBar();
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
            Prompts::Buttons::YesNo, Prompts::Icon::Exclamation, QStringLiteral("Create New Database"),
            Prompts::Answer::No);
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
    // The 31 blanks after the first line belong to the report as written
    // (they widen the box); intended, keep them.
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
    // Only Thumbnails lists again, so that the thumbnails are made.
    if (mode == ItemListView::Thumbnails) {
        bCancel = false;
        loadtitles();
    }
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (m_listingDepth > 0 || m_importing) {
        // A listing or an import holds the catalog and is suspended in an
        // event point: stop it, and close once it has let go of the catalog,
        // so that the compaction finds the file free and compacts no half
        // imported batch. The import finishes the file it is storing first.
        bCancel = true;
        m_stopImport = true;
        m_closeRequested = true;
        event->ignore();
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
    if (watched == picHandle && event->type() == QEvent::MouseButtonPress)
        timResize->start();
    if (watched == picHandle && event->type() == QEvent::MouseButtonRelease)
        timResize->stop();
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton
        && (watched == ListView1->listView()->viewport() || watched == ListView1->detailsView()->viewport())) {
        contextMenuAt();
        return true;
    }
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete
        && watched != List1 && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
        DeleteCurrent();
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layoutWindow();
}

void frmMain::layoutWindow()
{
    if (isMinimized())
        return;
    // The rules speak of the window's outer size, borders and title bar
    // included; the controls sit in the client area below the menu bar.
    const QSize outer = frameGeometry().size();
    const QSize outerTwips(PixelsToTwipsX(outer.width(), this), PixelsToTwipsY(outer.height(), this));
    const WindowLayoutTwips layout =
        LayoutWindow(outerTwips, PixelsToTwipsY(StatusBar1->height(), this), m_paneWidthTwips);
    if (layout.window != outerTwips) {
        // Too small: spring back; the resize runs this layout again.
        resize(size() + QSize(TwipsToPixelsAtLeastX(layout.window.width(), this) - outer.width(),
                              TwipsToPixelsAtLeastY(layout.window.height(), this) - outer.height()));
        return;
    }
    PlaceProgressBar();
    const int top = TwipsToPixelsY(120, this);
    ListView1->setGeometry(TwipsToPixelsX(m_paneWidthTwips, this), top, TwipsToPixelsX(layout.listViewWidth, this),
                           TwipsToPixelsY(layout.listViewHeight, this));
    ListView1->arrange();
    const int paneHeight = TwipsToPixelsY(layout.paneHeight, this);
    if (picPlane->height() != paneHeight || picPlane->width() != TwipsToPixelsX(m_paneWidthTwips, this)) {
        picPlane->setGeometry(0, top, TwipsToPixelsX(m_paneWidthTwips, this), paneHeight);
        layoutPane();
    }
}

void frmMain::layoutPane()
{
    const QSize paneTwips(m_paneWidthTwips, PixelsToTwipsY(picPlane->height(), this));
    const PaneLayoutTwips pane = LayoutPane(paneTwips, 100);
    List1->setGeometry(TwipsToPixelsX(120, this), 0, TwipsToPixelsX(pane.list1Width, this),
                       TwipsToPixelsY(pane.list1Height, this));
    picHandle->setGeometry(TwipsToPixelsX(pane.handleLeft, this), 0, TwipsToPixelsX(100, this), TwipsToPixelsY(6135, this));
}

void frmMain::PlaceProgressBar()
{
    // The status bar lays its panels out lazily: bring their positions up to
    // date, then work in twips on them.
    if (QLayout *panels = StatusBar1->layout()) {
        panels->invalidate();
        panels->activate();
    }
    const QRect panel = m_panels[3]->geometry().translated(StatusBar1->pos());
    const QRect place = ProgressBarPlace(PixelsToTwipsX(panel.left(), this), PixelsToTwipsX(panel.width(), this),
                                         PixelsToTwipsY(StatusBar1->y(), this), PixelsToTwipsY(StatusBar1->height(), this));
    ProgressBar1->setGeometry(TwipsToPixelsX(place.left(), this), TwipsToPixelsY(place.top(), this),
                              qMax(0, TwipsToPixelsX(place.width(), this)), qMax(0, TwipsToPixelsY(place.height(), this)));
    ProgressBar1->raise();
}

void frmMain::splitterTick()
{
    const int x = Mouse::GetCursorX();
    if (x == lastCursorX)
        return; // polled, not followed: a still cursor costs nothing
    lastCursorX = x;
    m_paneWidthTwips = SplitterPaneWidth(x, 1440.0 / logicalDpiX(), PixelsToTwipsX(frameGeometry().left(), this));
    picPlane->resize(TwipsToPixelsX(m_paneWidthTwips, this), picPlane->height());
    layoutPane();
    const int windowTwips = PixelsToTwipsX(frameGeometry().width(), this);
    ListView1->setGeometry(TwipsToPixelsX(m_paneWidthTwips, this), ListView1->y(),
                           TwipsToPixelsX(qMax(0, windowTwips - m_paneWidthTwips - 225), this), ListView1->height());
}

void frmMain::SelectAll()
{
    SelectAllRows(*ListView1);
}

void frmMain::InvertSelection()
{
    InvertSelectedRows(*ListView1);
}

void frmMain::ColumnClick(int column)
{
    m_sortDescending = (column == m_lastClickedColumn) ? !m_sortDescending : false;
    ListView1->sortBy(column, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_lastClickedColumn = column;
}

void frmMain::itemClick()
{
    const int row = currentRow();
    if (ListView1->rowCount() == 0 || row < 0)
        return;
    setPanelText(1, ListView1->text(row));
    setPanelText(2, ListView1->text(row, ItemListView::DimensionsColumn) + QStringLiteral(" (")
                        + ListView1->text(row, ItemListView::SizeColumn) + QLatin1Char(')'));
    setPanelText(3, QStringLiteral("%1 of %2 images").arg(row + 1).arg(ListView1->rowCount()));
}

void frmMain::contextMenuAt()
{
    if (ListView1->rowCount() == 0)
        return;
    // The row under the pointer becomes the current and only selected row,
    // as a left click there makes it; the click is handled during the pause.
    Mouse::LeftClick();
    Mouse::Pause(0.1);
    // A click on empty space clears the selection but leaves a current row:
    // no menu then, or its commands would act on a row nobody chose.
    const int row = selectedCurrentRow();
    if (row >= 0 && !ListView1->text(row).isEmpty())
        mnuHidden->popup(QCursor::pos());
}

void frmMain::List1_Click()
{
    // A choice of the user's; the listing's own selection of "All images"
    // is no click, and neither is an emptied list.
    if (m_selectingInProgram || List1->selectedItems().isEmpty())
        return;
    bCancel = false;
    loadtitles();
}

void frmMain::showExtractionProblem(const ExtractResult &result)
{
    if (result.status == ExtractResult::NotFound)
        m_prompts.MsgBox(result.message, Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Error"));
    else if (result.status == ExtractResult::WriteFailed)
        m_prompts.MsgBox(result.message, Prompts::Buttons::OK, Prompts::Icon::None, kAppTitle);
}

bool frmMain::showPictureProblem(const StoredPicture &picture, const QString &title)
{
    switch (picture.status) {
    case StoredPicture::Loaded:
        return false;
    case StoredPicture::NotFound:
        m_prompts.MsgBox(picture.message, Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Error"));
        break;
    case StoredPicture::WriteFailed:
        m_prompts.MsgBox(picture.message, Prompts::Buttons::OK, Prompts::Icon::None, kAppTitle);
        break;
    case StoredPicture::CatalogFailed:
        m_prompts.MsgBox(picture.message, Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        break;
    case StoredPicture::NotDecodable:
        m_prompts.MsgBox(QStringLiteral("The picture %1 cannot be shown. %2").arg(title, picture.message),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        break;
    }
    return true;
}

void frmMain::showCatalogProblem(const AppError &error)
{
    m_prompts.MsgBox(QStringLiteral("The catalog %1 cannot be used: %2")
                         .arg(QDir::toNativeSeparators(m_settings.Database), error.description()),
                     Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
}

QSize frmMain::thumbnailPixels() const
{
    // ThumbWidth x ThumbHeight are sizes on the screen: at a density above
    // one the picture is made with as many device pixels (200 x 200 for
    // 100 x 100 at 2x), fitted by the same rules, so it is as sharp as the
    // text beside it.
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(m_settings.ThumbWidth * ratio), qRound(m_settings.ThumbHeight * ratio));
}

QImage frmMain::atScreenDensity(QImage thumbnail) const
{
    thumbnail.setDevicePixelRatio(devicePixelRatioF());
    return thumbnail;
}

QImage frmMain::listingThumbnail(Database &db, qint64 id, const QString &title)
{
    const QSize pixels = thumbnailPixels();
    int width = pixels.width();
    int height = pixels.height();
    const StoredPicture thumbnail =
        LoadStoredPicture(db, id, TempPictureKnownAs(m_paths.appFolder(), title),
                          [&](const QString &path) { return LoadThumbnail(path, width, height, 0xFFFFFF, true); });
    // A picture that does not decode keeps its row, with an empty thumbnail.
    if (thumbnail.status != StoredPicture::NotDecodable)
        showPictureProblem(thumbnail, title);
    if (thumbnail.ok())
        return atScreenDensity(thumbnail.image);
    return atScreenDensity(DrawThumbnail(QImage(), QSize(), pixels, 0xFFFFFF, true));
}

void frmMain::loadtitles()
{
    const int generation = ++m_listingGeneration;
    ++m_listingDepth;
    ListView1->setLargeIconList(nullptr);
    ListView1->clear();
    ImageList1.clear();
    setPanelText(1, kLoading);
    setPanelText(2, QString());

    std::optional<QString> category; // none: every picture
    const QList<QListWidgetItem *> selected = List1->selectedItems();
    if (!selected.isEmpty() && !IsAllImages(selected.first()->text())) {
        category = selected.first()->text();
    } else if (List1->count() > 0 && !List1->item(0)->isSelected()) {
        // This selection is the listing's own: it starts no second listing,
        // and this one lists every picture, so the list is filled once.
        m_selectingInProgram = true;
        List1->setCurrentRow(0);
        m_selectingInProgram = false;
    }

    uint32_t token = StartGdiPlus();
    try {
        auto db = Database::OpenDatabase(m_settings.Database);
        Recordset rs = OpenListing(*db, category);
        if (rs.RecordCount() > 0) {
            mnuTools->menuAction()->setVisible(true);
            rs.MoveLast();
            rs.MoveFirst();
            const int n = rs.RecordCount();
            ProgressBar1->setMaximum(n);
            for (int i = 1; i <= n; ++i, rs.MoveNext()) {
                if (bCancel || generation != m_listingGeneration)
                    break;
                emit rowEventPoint(i);
                QCoreApplication::processEvents();
                // A listing started from those events has refilled the list;
                // rows of this one would not belong there.
                if (generation != m_listingGeneration)
                    break;
                ProgressBar1->setMaximum(n);
                ProgressBar1->setValue(i);
                setPanelText(3, QStringLiteral("  Loading %1 of %2  ").arg(i).arg(ProgressBar1->maximum()));
                const QStringList texts = ItemRowTexts(rs);
                const QString &title = texts.first();
                const qint64 id = rs.Fields(QStringLiteral("id")).toLongLong();
                int icon = 0;
                if (ListView1->viewMode() == ItemListView::Thumbnails) {
                    icon = ImageList1.add(listingThumbnail(*db, id, title));
                    ListView1->setLargeIconList(&ImageList1);
                }
                ListView1->addRow(texts, icon, id);
            }
            bCancel = true;
            setPanelText(3, QString::number(ListView1->rowCount()) + QStringLiteral(" images"));
            ProgressBar1->setValue(0);
        }
    } catch (const AppError &error) {
        m_prompts.MsgBox(QStringLiteral("The pictures of the catalog %1 cannot be listed.").arg(m_settings.Database)
                             + kCrLf + kCrLf + error.description(),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        ProgressBar1->setValue(0);
    }
    setPanelText(1, QString());
    StopGdiPlus(token);
    ListView1->arrange();

    --m_listingDepth;
    if (m_listingDepth == 0 && m_closeRequested) {
        m_closeRequested = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void frmMain::mnuImport_Click()
{
    uint32_t token = StartGdiPlus();
    Prompts::FileDialogRequest request;
    request.title = QStringLiteral("Add Multiple files...");
    // "*.w mf", blank included, is the dialog's filter exactly as the
    // program has always had it (it matches no metafile): intended, keep it.
    request.filter = QStringLiteral("All Image Files|*.jpg;*.jpeg;*.gif;*.bmp;*.ico;*.w mf");
    request.flags = Prompts::Explorer | Prompts::AllowMultiSelect | Prompts::HideReadOnly;
    request.initialDir = ReadIniValue(m_paths.configFile(), kSettingsSection, QStringLiteral("ImportDir"),
                                      QDir::toNativeSeparators(QDir::currentPath()));
    QStringList chosen = m_prompts.ShowOpen(request);

    // The file dialog hands back the folder and the chosen names in one
    // text of at most 32767 characters; names past that are left out.
    int leftOut = 0;
    if (chosen.size() > 1) {
        qsizetype used = QFileInfo(chosen.first()).absolutePath().size() + 1;
        qsizetype fitting = 0;
        for (const QString &path : std::as_const(chosen)) {
            used += QFileInfo(path).fileName().size() + 1;
            if (used > kFileNameBuffer)
                break;
            ++fitting;
        }
        leftOut = int(chosen.size() - fitting);
        chosen = chosen.mid(0, fitting);
    } else if (chosen.size() == 1 && chosen.first().size() + 1 > kFileNameBuffer) {
        leftOut = 1;
        chosen.clear();
    }

    ImportFiles(chosen);
    StopGdiPlus(token);
    WriteIniValue(m_paths.configFile(), kSettingsSection, QStringLiteral("ImportDir"),
                  QDir::toNativeSeparators(QDir::currentPath()));
    if (leftOut > 0)
        m_prompts.MsgBox(QStringLiteral("%1 of the chosen files were not imported: their names did not fit into the "
                                        "file dialog's buffer. Import them in a second step.")
                             .arg(leftOut),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
}

void frmMain::ImportFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    m_importing = true;
    m_stopImport = false;
    int stored = 0;
    int duplicates = 0;
    int skipped = 0;
    int kept = 0;
    // One file moves no progress bar.
    const bool many = paths.size() > 1;
    if (many)
        ProgressBar1->setMaximum(int(paths.size()));
    for (int i = 1; i <= paths.size() && !m_stopImport; ++i) {
        if (many)
            ProgressBar1->setValue(i);
        const ImportOutcome outcome = importOne(paths[i - 1]);
        switch (outcome.kind) {
        case ImportOutcome::Stored:
            ++stored;
            break;
        case ImportOutcome::Duplicate:
            ++duplicates;
            break;
        case ImportOutcome::Skipped:
            ++skipped;
            break;
        }
        if (m_settings.DelImport && outcome.kind != ImportOutcome::Skipped && !outcome.sourceDeleted)
            ++kept;
    }
    if (many)
        ProgressBar1->setValue(0);
    // The whole account of the import: it shows no message of its own.
    QString summary = QStringLiteral("%1: %2 stored, %3 refused as duplicates, %4 skipped as unreadable")
                          .arg(m_stopImport ? QStringLiteral("Import stopped") : QStringLiteral("Import done"))
                          .arg(stored)
                          .arg(duplicates)
                          .arg(skipped);
    if (m_settings.DelImport)
        summary += QStringLiteral(", %1 sources kept").arg(kept);
    setPanelText(1, summary);
    m_importing = false;
    endImport();
}

void frmMain::endImport()
{
    m_stopImport = false;
    if (m_exitRequested) {
        m_exitRequested = false;
        m_endProcess();
        return;
    }
    if (m_closeRequested && m_listingDepth == 0) {
        m_closeRequested = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

ImportOutcome frmMain::importOne(const QString &path)
{
    const QList<QListWidgetItem *> selected = List1->selectedItems();
    ImportOptions options;
    options.category = ImportCategory(selected.isEmpty() ? QString() : selected.first()->text());
    options.deleteSource = m_settings.DelImport;
    const bool thumbnails = ListView1->viewMode() == ItemListView::Thumbnails;
    if (thumbnails)
        options.thumbnailSize = thumbnailPixels();
    ImportHooks hooks;
    hooks.status = [this](const QString &text) { setPanelText(1, text); };
    hooks.pumpEvents = [] { QCoreApplication::processEvents(); };

    const ImportOutcome outcome = ImportFile(m_settings.Database, path, options, hooks);
    if (outcome.kind == ImportOutcome::Skipped)
        return outcome; // passed over without a message box: the summary counts it

    if (outcome.kind == ImportOutcome::Duplicate) {
        if (m_duplicateWarnings) {
            const QString text = QStringLiteral("This image was already found in database.") + kCrLf + kCrLf
                + QStringLiteral("Source: ") + outcome.title + kCrLf + QStringLiteral("Found: ") + outcome.duplicateOf
                + kCrLf + kCrLf + QStringLiteral("Would you like to continue to receive duplicate warnings?");
            if (m_prompts.MsgBox(text, Prompts::Buttons::YesNo, Prompts::Icon::Information, QStringLiteral("Duplicate"))
                == Prompts::Answer::No)
                m_duplicateWarnings = false;
        }
    } else {
        int icon = 0;
        if (thumbnails) {
            icon = ImageList1.add(atScreenDensity(outcome.thumbnail));
            ListView1->setLargeIconList(&ImageList1);
        }
        ListView1->addRow({outcome.title, QString::number(outcome.size), DimensionsText(outcome.width, outcome.height),
                           outcome.type},
                          icon, outcome.id);
    }
    setPanelText(2, QString());
    setPanelText(3, QString::number(ListView1->rowCount()) + QStringLiteral(" images"));
    return outcome;
}

int frmMain::currentRow() const
{
    const QModelIndex current = ListView1->listView()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

int frmMain::selectedCurrentRow() const
{
    // Qt makes a row current when the list merely gets the focus; only a
    // row that is also selected is one the user chose.
    const int row = currentRow();
    if (row < 0 || !ListView1->listView()->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return row;
}

void frmMain::Preview()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    const QString title = ListView1->text(row);
    const StoredPicture picture = LoadStoredPicture(m_settings.Database, ListView1->recordId(row),
                                                    TempPictureKnownAs(m_paths.appFolder(), title));
    if (showPictureProblem(picture, title))
        return;
    frmPreview *window = nullptr;
    if (m_settings.MultiPreview) {
        window = new frmPreview(this);
        window->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        if (!m_sharedPreview)
            m_sharedPreview = new frmPreview(this);
        window = m_sharedPreview;
    }
    window->setWindowTitle(title);
    window->setPicture(picture.image);
    window->show();
    window->raise();
    window->activateWindow();
}

void frmMain::NewCategory()
{
    const std::optional<QString> name = m_prompts.InputBox(
        QStringLiteral("Name of new category") + kCrLf + kCrLf
            + QStringLiteral("Note: If you do not store any images into the new category then the category will not be saved."),
        QStringLiteral("New Category"), QString());
    if (!name || name->isEmpty())
        return;
    List1->addItem(*name);
    List1->setCurrentRow(List1->count() - 1); // as a click on it would: it is listed
}

void frmMain::Export()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    const QString title = ListView1->text(row);
    Prompts::FileDialogRequest request;
    request.title = QStringLiteral("Save file");
    request.flags = Prompts::OverwritePrompt;
    request.initialDir = ReadIniValue(m_paths.configFile(), kSettingsSection, QStringLiteral("ExportDir"),
                                      QDir::toNativeSeparators(QDir::currentPath()));
    request.fileName = title;
    request.defaultExt = QLatin1Char('.') + ListView1->text(row, ItemListView::TypeColumn);
    const QString path = m_prompts.ShowSave(request);
    if (path.isEmpty())
        return;
    // Saving over the catalog, its template or the settings would destroy
    // them: the save dialog's "replace?" does not know what they are.
    const QString refused =
        ProtectedTargetReason(path, {m_settings.Database, m_paths.shellTemplate(), m_paths.configFile()});
    if (!refused.isEmpty()) {
        m_prompts.MsgBox(refused, Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return;
    }
    // The record of the chosen row goes to whatever name the user gave it.
    ExtractResult result;
    try {
        result = ExtractPictureById(m_settings.Database, ListView1->recordId(row), path, path);
    } catch (const AppError &error) {
        showCatalogProblem(error);
        return;
    }
    showExtractionProblem(result);
    if (!result.ok())
        return;
    WriteIniValue(m_paths.configFile(), kSettingsSection, QStringLiteral("ExportDir"),
                  QDir::toNativeSeparators(QDir::currentPath()));
    setPanelText(1, QStringLiteral("Saved ") + title);
}

void frmMain::CopyToClipboard()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    const QString title = ListView1->text(row);
    // The stored kind is read here only, not by every view of a picture:
    // icons and metafiles are no bitmaps, and the clipboard takes bitmaps.
    QByteArray format;
    const StoredPicture picture =
        LoadStoredPicture(m_settings.Database, ListView1->recordId(row), TempPictureKnownAs(m_paths.appFolder(), title),
                          [&format](const QString &path) {
                              format = QImageReader(path).format();
                              return PictureLoader::load(path);
                          });
    if (format == "ico" || format == "wmf" || format == "emf") {
        m_prompts.MsgBox(QStringLiteral("Cannot copy selected image to clipboard.") + kCrLf + kCrLf
                             + QStringLiteral("Wrong image type."),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral(" Clipboard Error"));
        return;
    }
    if (showPictureProblem(picture, title)) {
        setPanelText(1, title + QStringLiteral(" was not copied to the clipboard"));
        return;
    }
    QGuiApplication::clipboard()->setImage(picture.image);
    setPanelText(1, title + QStringLiteral(" copied to clipboard"));
}

bool frmMain::DeleteItem(const QString &title, qint64 id)
{
    setPanelText(2, QStringLiteral("Deleting ") + title);
    bool found = false;
    try {
        found = DeleteRecordById(m_settings.Database, id);
    } catch (const AppError &error) {
        // The record is still there: so is its row.
        showCatalogProblem(error);
        setPanelText(2, QString());
        return false;
    }
    if (!found)
        m_prompts.MsgBox(QStringLiteral("Error deleting ") + title + QStringLiteral(" from database."),
                         Prompts::Buttons::OK, Prompts::Icon::None, kAppTitle);
    setPanelText(2, QString());
    return true;
}

void frmMain::DeleteSelected()
{
    if (selectedCurrentRow() < 0)
        return;
    QItemSelectionModel *selection = ListView1->listView()->selectionModel();
    for (int row = ListView1->rowCount() - 1; row >= 0; --row) {
        if (!selection->isRowSelected(row, QModelIndex()))
            continue;
        // The row goes also when no record bore it, but not when the
        // catalog refused the deletion.
        if (DeleteItem(ListView1->text(row), ListView1->recordId(row)))
            ListView1->model()->removeRow(row);
    }
    ListView1->arrange();
}

void frmMain::DeleteCurrent()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    if (DeleteItem(ListView1->text(row), ListView1->recordId(row)))
        ListView1->model()->removeRow(row);
}

void frmMain::RenameCurrent()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    RenameItem(ListView1->text(row), ListView1->recordId(row));
}

void frmMain::RenameItem(const QString &title, qint64 id)
{
    setPanelText(2, QStringLiteral("Renaming ") + title);
    const std::optional<QString> answer = m_prompts.InputBox(
        QStringLiteral("Rename: ") + kCrLf + kCrLf + title, QStringLiteral("Rename"), QString());
    if (!answer || answer->isEmpty()) {
        setPanelText(2, QString());
        return;
    }
    bool found = false;
    try {
        found = RenameRecordById(m_settings.Database, id, *answer);
    } catch (const AppError &error) {
        showCatalogProblem(error);
        setPanelText(2, QString());
        return;
    }
    if (found) {
        int row = currentRow();
        if (row >= 0) {
            row = ListView1->setSubItem(row, ItemListView::TitleColumn, *answer);
            ListView1->listView()->selectionModel()->select(ListView1->model()->index(row, 0),
                                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    } else {
        m_prompts.MsgBox(QStringLiteral("%1 was not found in the catalog; nothing was renamed.").arg(title),
                         Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
    }
    setPanelText(2, QString());
}
