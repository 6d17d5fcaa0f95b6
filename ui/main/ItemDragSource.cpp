#include "ui/main/ItemDragSource.h"

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/modFileFunc.h"
#include "catalog/CatalogEngine.h"
#include "catalog/PictureExtraction.h"
#include "platform/Prompts.h"
#include "ui/main/ItemListView.h"
#include "ui/main/PictureProblems.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPixmap>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

namespace {

const QString kAppTitle = QStringLiteral("Velmoro View");

// name, or name with " (2)", " (3)" ... before its extension, whichever no
// earlier file of the drag has (letter case aside: Windows and the other
// program's folder may not tell "a.jpg" from "A.JPG").
QString UnusedName(const QString &name, QSet<QString> &taken)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString tail = dot > 0 ? name.mid(dot) : QString();
    QString candidate = name;
    for (int n = 2; taken.contains(candidate.toCaseFolded()); ++n) {
        // The number must not take a name past the 255 bytes a name may
        // have: the stem gives way to it.
        const QString number = QStringLiteral(" (%1)").arg(n);
        QString kept = stem;
        while (!kept.isEmpty() && (kept + number + tail).toUtf8().size() > 255)
            kept.chop(kept.back().isLowSurrogate() ? 2 : 1); // a letter beyond 16 bits goes whole
        candidate = kept + number + tail;
    }
    taken.insert(candidate.toCaseFolded());
    return candidate;
}

} // namespace

ItemDragSource::ItemDragSource(Parts parts, QObject *parent) : QObject(parent), m_(parts) {}

ItemDragSource::~ItemDragSource() = default;

void ItemDragSource::removeFolders()
{
    // A listing may start from the events a running drag lets through; that
    // drag's files are still on offer.
    const auto keep = m_dragging && !m_folders.empty() ? std::prev(m_folders.end()) : m_folders.end();
    m_folders.erase(m_folders.begin(), keep);
}

void ItemDragSource::dragSelectedRows()
{
    auto *view = qobject_cast<QAbstractItemView *>(m_.items.currentView());
    if (!view)
        return;
    QModelIndexList rows = view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    if (rows.isEmpty())
        return;

    // Qt answers an empty path when TMPDIR names a folder that is not there;
    // the folder would then be made in the root folder.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty()) {
        m_.prompts.MsgBox(QStringLiteral("The pictures cannot be dragged: the folder for temporary files is not there."),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return;
    }
    auto folder = std::make_unique<QTemporaryDir>(temp + QStringLiteral("/velmoro-drag-XXXXXX"));
    if (!folder->isValid()) {
        m_.prompts.MsgBox(QStringLiteral("The pictures cannot be dragged: no folder can be made in %1. %2")
                              .arg(QDir::toNativeSeparators(temp), folder->errorString()),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return;
    }

    // The files are copies, made again for the next drag, so they are not
    // flushed to disk (a flush per picture would keep the mouse waiting);
    // each is whole or gone: a write that fails removes its part.
    QList<QUrl> urls;
    QStringList titles;
    QSet<QString> names;
    try {
        auto db = CatalogEngine::open(m_.settings.Database);
        for (const QModelIndex &index : rows) {
            const int row = index.row();
            const QString title = m_.items.text(row);
            const QString path = folder->filePath(
                UnusedName(PictureFileName(title, m_.items.text(row, ItemListView::TypeColumn)), names));
            const ExtractResult result = ExtractPictureById(*db, m_.items.recordId(row), path,
                                                            TempPictureKnownAs(m_.paths.appFolder(), title),
                                                            ExtractTarget::TemporaryFile);
            if (!result.ok()) {
                // The folder goes with the pictures written so far: a drag
                // that left one out would look whole to the other program.
                ShowExtractionProblem(m_.prompts, result);
                return;
            }
            if (!QFileInfo::exists(path))
                continue; // a record without bytes
            urls << QUrl::fromLocalFile(path);
            titles << title;
        }
    } catch (const AppError &error) {
        ShowCatalogProblem(m_.prompts, m_.settings.Database, error);
        return;
    }
    if (urls.isEmpty())
        return;

    auto *data = new QMimeData;
    data->setUrls(urls);
    // The category list takes the text of whatever is dropped onto it.
    data->setText(titles.join(QLatin1Char('\n')));
    auto *drag = new QDrag(view); // deleted by Qt when the drag ends
    drag->setMimeData(data);
    const QVariant picture = view->model()->data(view->currentIndex().siblingAtColumn(0), Qt::DecorationRole);
    if (picture.canConvert<QPixmap>())
        drag->setPixmap(picture.value<QPixmap>());
    m_folders.push_back(std::move(folder));
    m_dragging = true;
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    m_dragging = false;
}
