#include "ui/main/ItemListing.h"

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "catalog/CatalogQuery.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ItemRowTexts.h"
#include "catalog/KeptThumbnails.h"
#include "catalog/PictureExtraction.h"
#include "catalog/DecodeAhead.h"
#include "catalog/StoredPicture.h"
#include "imaging/ThumbnailCache.h"
#include "imaging/modGDIPlusResize.h"
#include "platform/Prompts.h"
#include "ui/main/CategoryList.h"
#include "ui/main/EventPoint.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/PictureProblems.h"
#include "ui/main/StatusPanels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProgressBar>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
const QString kLoading = QStringLiteral("Loading images from database... Press ESC to Cancel");
// How often a listing shows the rows it has read: about a screen refresh.
constexpr qint64 kShowEveryMs = 30;
} // namespace

ItemListing::ItemListing(Parts parts, QObject *parent) : QObject(parent), m_(parts) {}

PictureDecoder ItemListing::thumbnailDecoder() const
{
    // Called on the workers: it captures the size by value.
    const QSize pixels = m_.screen.pixels();
    return [pixels](const QString &path) {
        int width = pixels.width();
        int height = pixels.height();
        return LoadThumbnail(path, width, height, 0xFFFFFF, true);
    };
}

QString ItemListing::noteText(const Notes &notes)
{
    QStringList parts;
    if (notes.vanished == 1)
        parts << QStringLiteral("1 picture deleted by another program meanwhile was left out");
    else if (notes.vanished > 1)
        parts << QStringLiteral("%1 pictures deleted by another program meanwhile were left out").arg(notes.vanished);
    if (notes.damaged == 1)
        parts << QStringLiteral("1 picture is damaged: its stored bytes differ from its checksum");
    else if (notes.damaged > 1)
        parts << QStringLiteral("%1 pictures are damaged: their stored bytes differ from their checksums").arg(notes.damaged);
    return parts.join(QStringLiteral("; "));
}

QImage ItemListing::listingThumbnail(const StoredPicture &thumbnail, const QString &title, Notes &notes)
{
    // A picture that does not decode keeps its row, with an empty thumbnail;
    // so does a damaged one, with what its bytes still show. Both are told
    // at the end, once, not in a message per row.
    // (Damaged bytes were written, so they come only with those two.)
    if (thumbnail.damaged)
        ++notes.damaged;
    if (thumbnail.status != StoredPicture::NotDecodable && thumbnail.status != StoredPicture::Loaded)
        ShowPictureProblem(m_.prompts, thumbnail, title);
    if (thumbnail.ok())
        return m_.screen.atScreenDensity(thumbnail.image);
    return m_.screen.atScreenDensity(DrawThumbnail(QImage(), QSize(), m_.screen.pixels(), 0xFFFFFF, true));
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

    // With CacheThumbnails=False nothing of the pictures stays in the cache
    // folder: what an earlier run kept goes before anything is listed.
    if (!m_.settings.CacheThumbnails)
        KeptThumbnails::removeCache();
    uint32_t token = StartGdiPlus();
    QProgressBar &progress = *m_.status.progressBar();
    Notes notes;
    // A server that asks for a password is asked again with the one the
    // user types (until the user cancels): the login failed before a row
    // was read, so the listing starts afresh.
    for (;;) {
        try {
            auto db = CatalogEngine::open(m_.settings.Database);
            listRows(*db, category, generation, notes);
        } catch (const AppError &error) {
            if (error.number() == AppError::NeedsPassword
                && AskCatalogPassword(m_.prompts, m_.settings.Database,
                                      QStringLiteral("Password (kept until the program ends, never saved):")))
                continue;
            m_.prompts.MsgBox(QStringLiteral("The pictures of the catalog %1 cannot be listed.")
                                      .arg(CatalogEngine::displayName(m_.settings.Database))
                                  + kCrLf + kCrLf + error.description(),
                              Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Velmoro View"));
            progress.setValue(0);
        }
        break;
    }
    // A newer listing started from this one's events has set its own text.
    if (generation == m_generation)
        m_.status.setText(1, noteText(notes));
    StopGdiPlus(token);
    m_.items.arrange();
    --m_depth;
}

void ItemListing::listRows(CatalogEngine &db, const std::optional<QString> &category, int generation, Notes &notes)
{
    const std::unique_ptr<CatalogRecords> found = db.listing(category);
    CatalogRecords &rs = *found;
    if (rs.count() == 0)
        return;
    QProgressBar &progress = *m_.status.progressBar();
    m_.tools.menuAction()->setVisible(true);
    rs.last();
    rs.first();
    const int n = rs.count();
    progress.setMaximum(n);
    // Rows reach the list in batches: telling the views of each row on its
    // own made them lay out and repaint every row at every event point, which
    // cost more than everything else of a long listing (in Thumbnails view
    // the cost per row grew with the rows listed: 10 ms per row at 80
    // photographs, 64 ms at 500). A batch is shown every kShowEveryMs, so
    // the rows appear as they come. While the rows shown do not yet fill the
    // screen each row is shown at once: the first screenful appears row by
    // row, as soon as each thumbnail is ready.
    std::vector<ItemModel::Row> batch;
    QElapsedTimer sinceShown;
    sinceShown.start();
    // The progress bar goes with the rows: working out whether a new value
    // changes its picture costs more than a row in Details view.
    int read = 0;
    auto show = [&] {
        m_.items.addRows(std::move(batch));
        progress.setMaximum(n);
        progress.setValue(read);
        sinceShown.restart();
    };
    EventPoint eventPoint;
    // Thumbnails decoded ahead; made at the first row that needs one (the
    // view can change during the listing). Destroyed with this call: ESC, a
    // newer listing or a failure throws away what was decoded ahead.
    using Decodes = DecodeAhead<qint64, StoredPicture>;
    std::unique_ptr<Decodes> ahead;
    const int workers = Decodes::defaultWorkers();
    // Each picture is read on a connection of its own, with its own
    // temporary picture file, deleted before the worker lets go of it; the
    // "not found" text is made here, where the title is known.
    PictureDecoder decode; // the thumbnail size when the decoding ahead began
    const QString catalogPath = db.name();
    // Thumbnails drawn before, kept in the user's cache folder by the bytes
    // they were drawn from; opened with the decoding ahead. Null when
    // CacheThumbnails is False or the cache cannot be used: every picture is
    // then decoded.
    std::shared_ptr<KeptThumbnails> kept;
    QString variant;
    QSize pixels;
    auto decoderFor = [&](qint64 id) { return kept ? kept->decoder(id, variant, pixels, decode) : decode; };
    // The row's own picture when it was not decoded ahead: at the size of now.
    auto decoderNow = [&](qint64 id) {
        const QSize now = m_.screen.pixels();
        return kept ? kept->decoder(id, ThumbnailCache::variantOf(now, m_.screen.ratio(), 0xFFFFFF, true), now,
                                    thumbnailDecoder())
                    : thumbnailDecoder();
    };
    auto decodeWork = [&](qint64 id) {
        return [catalogPath, id, decode = decoderFor(id)] { return LoadStoredPicture(catalogPath, id, QString(), decode); };
    };
    try {
        for (int i = 1; i <= n; ++i, rs.next()) {
            if (m_.cancel || generation != m_generation)
                break;
            emit rowEventPoint(i);
            eventPoint();
            // A listing started from those events has refilled the list;
            // rows of this one would not belong there.
            if (generation != m_generation) {
                batch.clear();
                break;
            }
            // The blanks around the text are the panel's own: intended.
            m_.status.setText(3, QStringLiteral("  Loading %1 of %2  ").arg(i).arg(n));
            ItemModel::Row row;
            QStringList texts;
            try {
                const CatalogRecord record = rs.record();
                texts = ItemRowTexts(record);
                row.recordId = record.id;
                row.stamp = {record.crc, record.size.value_or(0)};
            } catch (const AppError &error) {
                if (error.number() != AppError::NoCurrentRecord)
                    throw;
                // Deleted by another program since the listing began: the
                // row is left out and the listing goes on. Its picture, if
                // asked for ahead, goes too, so the queue follows the rows.
                ++notes.vanished;
                if (ahead)
                    ahead->skipFor(rs.keyAhead(0));
                continue;
            }
            for (int c = 0; c < ItemModel::ColumnCount; ++c)
                row.texts[size_t(c)] = std::move(texts[c]);
            if (m_.items.viewMode() == ItemListView::Thumbnails) {
                // The pictures of the next rows are decoded while this one
                // is made: as many ahead as two per worker keeps every
                // worker busy without holding many pictures.
                if (!ahead) {
                    ahead = std::make_unique<Decodes>(workers);
                    decode = thumbnailDecoder();
                    pixels = m_.screen.pixels();
                    variant = ThumbnailCache::variantOf(pixels, m_.screen.ratio(), 0xFFFFFF, true);
                    kept = KeptThumbnails::open(m_.settings.CacheThumbnails, m_.settings.ThumbnailCacheMB, catalogPath);
                }
                ahead->keepAhead(
                    2 * workers,
                    [&](int waiting) {
                        const qint64 id = rs.keyAhead(waiting);
                        return id >= 0 ? std::optional<qint64>(id) : std::nullopt;
                    },
                    decodeWork);
                // The row's own record, always: the queue follows the rows.
                const QString knownAs = TempPictureKnownAs(m_.paths.appFolder(), row.texts[0]);
                std::optional<StoredPicture> decoded = ahead->takeFor(row.recordId);
                StoredPicture thumbnail = decoded ? std::move(*decoded) : LoadStoredPicture(db, row.recordId, knownAs, decoderNow(row.recordId));
                if (thumbnail.status == StoredPicture::NotFound)
                    thumbnail.message = NotFoundMessage(knownAs);
                if (thumbnail.status == StoredPicture::NotFound) {
                    // Deleted after its texts were read: left out as well.
                    ++notes.vanished;
                    continue;
                }
                row.iconIndex = m_.thumbnails.add(listingThumbnail(thumbnail, row.texts[0], notes));
                m_.items.setLargeIconList(&m_.thumbnails);
            }
            batch.push_back(std::move(row));
            read = i;
            if (i == 1 || sinceShown.elapsed() >= kShowEveryMs
                || (m_.items.viewMode() == ItemListView::Thumbnails && m_.items.lastRowOnScreen()))
                show();
        }
    } catch (const AppError &) {
        // The rows read before the catalog failed stay listed.
        if (generation == m_generation)
            show();
        throw;
    }
    if (generation == m_generation)
        show();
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
