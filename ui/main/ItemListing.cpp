#include "ui/main/ItemListing.h"

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "catalog/CatalogQuery.h"
#include "catalog/Database.h"
#include "catalog/ItemRowTexts.h"
#include "catalog/PictureExtraction.h"
#include "catalog/Recordset.h"
#include "catalog/StoredPicture.h"
#include "imaging/modGDIPlusResize.h"
#include "platform/Prompts.h"
#include "ui/main/CategoryList.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/PictureProblems.h"
#include "ui/main/StatusPanels.h"

#include <QCoreApplication>
#include <QMenu>
#include <QProgressBar>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
const QString kLoading = QStringLiteral("Loading images from database... Press ESC to Cancel");
} // namespace

ItemListing::ItemListing(Parts parts, QObject *parent) : QObject(parent), m_(parts) {}

QImage ItemListing::listingThumbnail(Database &db, qint64 id, const QString &title)
{
    const QSize pixels = m_.screen.pixels();
    int width = pixels.width();
    int height = pixels.height();
    const StoredPicture thumbnail =
        LoadStoredPicture(db, id, TempPictureKnownAs(m_.paths.appFolder(), title),
                          [&](const QString &path) { return LoadThumbnail(path, width, height, 0xFFFFFF, true); });
    // A picture that does not decode keeps its row, with an empty thumbnail.
    if (thumbnail.status != StoredPicture::NotDecodable)
        ShowPictureProblem(m_.prompts, thumbnail, title);
    if (thumbnail.ok())
        return m_.screen.atScreenDensity(thumbnail.image);
    return m_.screen.atScreenDensity(DrawThumbnail(QImage(), QSize(), pixels, 0xFFFFFF, true));
}

void ItemListing::loadtitles()
{
    const int generation = ++m_generation;
    ++m_depth;
    m_.items.setLargeIconList(nullptr);
    m_.items.clear();
    m_.thumbnails.clear();
    m_.status.setText(1, kLoading);
    m_.status.setText(2, QString());

    std::optional<QString> category; // none: every picture
    const QList<QListWidgetItem *> selected = m_.categories.selectedItems();
    if (!selected.isEmpty() && !IsAllImages(selected.first()->text())) {
        category = selected.first()->text();
    } else if (m_.categories.count() > 0 && !m_.categories.item(0)->isSelected()) {
        // This selection is the listing's own: it starts no second listing,
        // and this one lists every picture, so the list is filled once.
        m_selectingInProgram = true;
        m_.categories.setCurrentRow(0);
        m_selectingInProgram = false;
    }

    uint32_t token = StartGdiPlus();
    QProgressBar &progress = *m_.status.progressBar();
    try {
        auto db = Database::OpenDatabase(m_.settings.Database);
        listRows(*db, category, generation);
    } catch (const AppError &error) {
        m_.prompts.MsgBox(QStringLiteral("The pictures of the catalog %1 cannot be listed.").arg(m_.settings.Database)
                              + kCrLf + kCrLf + error.description(),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Velmoro View"));
        progress.setValue(0);
    }
    m_.status.setText(1, QString());
    StopGdiPlus(token);
    m_.items.arrange();
    --m_depth;
}

void ItemListing::listRows(Database &db, const std::optional<QString> &category, int generation)
{
    Recordset rs = OpenListing(db, category);
    if (rs.RecordCount() == 0)
        return;
    QProgressBar &progress = *m_.status.progressBar();
    m_.tools.menuAction()->setVisible(true);
    rs.MoveLast();
    rs.MoveFirst();
    const int n = rs.RecordCount();
    progress.setMaximum(n);
    for (int i = 1; i <= n; ++i, rs.MoveNext()) {
        if (m_.cancel || generation != m_generation)
            break;
        emit rowEventPoint(i);
        QCoreApplication::processEvents();
        // A listing started from those events has refilled the list; rows
        // of this one would not belong there.
        if (generation != m_generation)
            break;
        progress.setMaximum(n);
        progress.setValue(i);
        // The blanks around the text are the panel's own: intended.
        m_.status.setText(3, QStringLiteral("  Loading %1 of %2  ").arg(i).arg(progress.maximum()));
        const QStringList texts = ItemRowTexts(rs);
        const QString &title = texts.first();
        const qint64 id = rs.Fields(QStringLiteral("id")).toLongLong();
        int icon = 0;
        if (m_.items.viewMode() == ItemListView::Thumbnails) {
            icon = m_.thumbnails.add(listingThumbnail(db, id, title));
            m_.items.setLargeIconList(&m_.thumbnails);
        }
        m_.items.addRow(texts, icon, id);
    }
    m_.cancel = true;
    m_.status.setText(3, QString::number(m_.items.rowCount()) + QStringLiteral(" images"));
    progress.setValue(0);
}

void ItemListing::ColumnClick(int column)
{
    m_sortDescending = (column == m_lastClickedColumn) ? !m_sortDescending : false;
    m_.items.sortBy(column, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_lastClickedColumn = column;
}
