#include "ui/main/ItemCommands.h"

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/modINIFileFunc.h"
#include "catalog/ItemEdits.h"
#include "catalog/KeptThumbnails.h"
#include "catalog/PictureExtraction.h"
#include "catalog/StoredPicture.h"
#include "imaging/PictureLoader.h"
#include "platform/Mouse.h"
#include "platform/Prompts.h"
#include "ui/main/CategoryList.h"
#include "ui/main/ClipboardPicture.h"
#include "ui/main/ItemListView.h"
#include "ui/main/PictureProblems.h"
#include "ui/main/StatusPanels.h"
#include "ui/viewers/PreviewDecoder.h"
#include "ui/viewers/frmPreview.h"

#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QAbstractItemModel>

namespace {
const QString kAppTitle = QStringLiteral("Velmoro View");
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

ItemCommands::ItemCommands(Parts parts, QObject *parent) : QObject(parent), m_(parts) {}

int ItemCommands::currentRow() const
{
    const QModelIndex current = m_.items.listView()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

int ItemCommands::selectedCurrentRow() const
{
    // Qt makes a row current when the list merely gets the focus; only a
    // row that is also selected is one the user chose.
    const int row = currentRow();
    if (row < 0 || !m_.items.listView()->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return row;
}

void ItemCommands::itemClick()
{
    const int row = currentRow();
    if (m_.items.rowCount() == 0 || row < 0)
        return;
    m_.status.setText(1, m_.items.text(row));
    m_.status.setText(2, m_.items.text(row, ItemListView::DimensionsColumn) + QStringLiteral(" (")
                             + m_.items.text(row, ItemListView::SizeColumn) + QLatin1Char(')'));
    m_.status.setText(3, QStringLiteral("%1 of %2 images").arg(row + 1).arg(m_.items.rowCount()));
}

void ItemCommands::contextMenuAt()
{
    if (m_.items.rowCount() == 0)
        return;
    // The row under the pointer becomes the current and only selected row,
    // as a left click there makes it; the click is handled during the pause.
    Mouse::LeftClick();
    Mouse::Pause(0.1);
    // A click on empty space clears the selection but leaves a current row:
    // no menu then, or its commands would act on a row nobody chose.
    const int row = selectedCurrentRow();
    if (row >= 0 && !m_.items.text(row).isEmpty())
        m_.contextMenu.popup(QCursor::pos());
}

void ItemCommands::Preview()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    const QString title = m_.items.text(row);
    const bool multiple = m_.settings.MultiPreview;
    // The picture decodes on another thread (a large photograph takes a
    // second, a costly metafile up to its helper's 5 s); the window goes on
    // meanwhile and the preview shows when the picture is there. One shared
    // window shows the latest preview asked for: a decode still running for
    // an earlier one is dropped, its picture thrown away when it ends.
    auto *decoder = new PreviewDecoder(this);
    if (!multiple) {
        delete m_sharedDecode;
        m_sharedDecode = decoder;
    }
    connect(decoder, &PreviewDecoder::decoded, this, [this, decoder, title, multiple] {
        decoder->deleteLater();
        if (!multiple && m_sharedDecode != decoder)
            return;
        showPreview(decoder->result(), title, multiple);
    });
    decoder->start(m_.settings.Database, m_.items.recordId(row), TempPictureKnownAs(m_.paths.appFolder(), title));
}

void ItemCommands::showPreview(const StoredPicture &picture, const QString &title, bool multiple)
{
    if (ShowPictureProblem(m_.prompts, picture, title))
        return;
    frmPreview *window = nullptr;
    if (multiple) {
        window = new frmPreview(&m_.previewOwner);
        window->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        if (!m_sharedPreview)
            m_sharedPreview = new frmPreview(&m_.previewOwner);
        window = m_sharedPreview;
    }
    window->setWindowTitle(title);
    window->setPicture(picture.image);
    window->show();
    window->raise();
    window->activateWindow();
}

void ItemCommands::NewCategory()
{
    const std::optional<QString> name = m_.prompts.InputBox(
        QStringLiteral("Name of new category") + kCrLf + kCrLf
            + QStringLiteral("Note: If you do not store any images into the new category then the category will not be saved."),
        QStringLiteral("New Category"), QString());
    if (!name || name->isEmpty())
        return;
    m_.categories.addItem(*name);
    m_.categories.setCurrentRow(m_.categories.count() - 1); // as a click on it would: it is listed
}

void ItemCommands::Export()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    const QString title = m_.items.text(row);
    Prompts::FileDialogRequest request;
    request.title = QStringLiteral("Save file");
    request.flags = Prompts::OverwritePrompt;
    request.initialDir = ReadIniValue(m_.paths.configFile(), kSettingsSection, QStringLiteral("ExportDir"),
                                      QDir::toNativeSeparators(QDir::currentPath()));
    request.fileName = title;
    request.defaultExt = QLatin1Char('.') + m_.items.text(row, ItemListView::TypeColumn);
    const QString path = m_.prompts.ShowSave(request);
    if (path.isEmpty())
        return;
    // Saving over the catalog, its template or the settings would destroy
    // them: the save dialog's "replace?" does not know what they are.
    const QString refused =
        ProtectedTargetReason(path, {m_.settings.Database, m_.paths.shellTemplate(), m_.paths.configFile()});
    if (!refused.isEmpty()) {
        m_.prompts.MsgBox(refused, Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
        return;
    }
    // The record of the chosen row goes to whatever name the user gave it.
    ExtractResult result;
    try {
        result = ExtractPictureById(m_.settings.Database, m_.items.recordId(row), path, path);
    } catch (const AppError &error) {
        ShowCatalogProblem(m_.prompts, m_.settings.Database, error);
        return;
    }
    ShowExtractionProblem(m_.prompts, result);
    if (!result.written())
        return;
    // Only the folder the next dialog opens in: a settings file that cannot
    // be written costs the user that convenience, nothing of the export.
    (void)WriteIniValue(m_.paths.configFile(), kSettingsSection, QStringLiteral("ExportDir"),
                        QDir::toNativeSeparators(QDir::currentPath()));
    m_.status.setText(1, QStringLiteral("Saved ") + title);
}

void ItemCommands::CopyToClipboard()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    const QString title = m_.items.text(row);
    // The stored kind is read here only, not by every view of a picture:
    // icons and metafiles are no bitmaps, and the clipboard takes bitmaps.
    QByteArray format;
    QByteArray bytes; // the picture file as stored, offered to other programs as it is
    const StoredPicture picture = LoadStoredPicture(m_.settings.Database, m_.items.recordId(row),
                                                    TempPictureKnownAs(m_.paths.appFolder(), title),
                                                    [&format, &bytes](const QString &path) {
                                                        format = PictureLoader::format(path);
                                                        QFile file(path);
                                                        if (file.open(QIODevice::ReadOnly))
                                                            bytes = file.readAll();
                                                        return PictureLoader::load(path);
                                                    });
    if (format == "ico" || format == "wmf" || format == "emf") {
        m_.prompts.MsgBox(QStringLiteral("Cannot copy selected image to clipboard.") + kCrLf + kCrLf
                              + QStringLiteral("Wrong image type."),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral(" Clipboard Error"));
        return;
    }
    if (ShowPictureProblem(m_.prompts, picture, title)) {
        m_.status.setText(1, title + QStringLiteral(" was not copied to the clipboard"));
        return;
    }
    // The clipboard owns the data from here on.
    QGuiApplication::clipboard()->setMimeData(new ClipboardPicture(std::move(bytes), format, picture.image));
    m_.status.setText(1, title + QStringLiteral(" copied to clipboard"));
}

QString ItemCommands::changedText(const QString &title, const QString &what)
{
    return QStringLiteral("%1 has changed in the catalog since it was listed; nothing was %2. "
                          "Refresh the list to see it as it is now.")
        .arg(title, what);
}

bool ItemCommands::DeleteItem(const QString &title, qint64 id, const RecordStamp &stamp)
{
    m_.status.setText(2, QStringLiteral("Deleting ") + title);
    StampedEdit result = StampedEdit::Gone;
    try {
        result = DeleteRecordStamped(m_.settings.Database, id, stamp);
    } catch (const AppError &error) {
        // The record is still there: so is its row.
        ShowCatalogProblem(m_.prompts, m_.settings.Database, error);
        m_.status.setText(2, QString());
        return false;
    }
    m_.status.setText(2, QString());
    // The picture is out of the catalog (by this command or another
    // program): its thumbnail goes out of the cache too, unless another
    // record shows the same bytes.
    if (result != StampedEdit::Changed) {
        if (const auto kept = KeptThumbnails::open(m_.settings.CacheThumbnails, m_.settings.ThumbnailCacheMB,
                                                   m_.settings.Database))
            kept->forget(id);
    }
    switch (result) {
    case StampedEdit::Done:
        return true;
    case StampedEdit::Gone:
        m_.prompts.MsgBox(QStringLiteral("Error deleting ") + title + QStringLiteral(" from database."),
                          Prompts::Buttons::OK, Prompts::Icon::None, kAppTitle);
        return true;
    case StampedEdit::Changed:
        // Another program put another picture under the row's key: the
        // user chose the picture the row showed, not that one.
        m_.prompts.MsgBox(changedText(title, QStringLiteral("deleted")), Prompts::Buttons::OK,
                          Prompts::Icon::Exclamation, kAppTitle);
        return false;
    }
    return false;
}

void ItemCommands::DeleteSelected()
{
    if (selectedCurrentRow() < 0)
        return;
    QItemSelectionModel *selection = m_.items.listView()->selectionModel();
    for (int row = m_.items.rowCount() - 1; row >= 0; --row) {
        if (!selection->isRowSelected(row, QModelIndex()))
            continue;
        // The row goes also when no record bore it, but not when the
        // catalog refused the deletion.
        if (DeleteItem(m_.items.text(row), m_.items.recordId(row), m_.items.recordStamp(row)))
            m_.items.model()->removeRow(row);
    }
    m_.items.arrange();
}

void ItemCommands::DeleteCurrent()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    if (DeleteItem(m_.items.text(row), m_.items.recordId(row), m_.items.recordStamp(row)))
        m_.items.model()->removeRow(row);
}

void ItemCommands::RenameCurrent()
{
    const int row = selectedCurrentRow();
    if (row < 0)
        return;
    RenameItem(m_.items.text(row), m_.items.recordId(row), m_.items.recordStamp(row));
}

void ItemCommands::RenameItem(const QString &title, qint64 id, const RecordStamp &stamp)
{
    m_.status.setText(2, QStringLiteral("Renaming ") + title);
    const std::optional<QString> answer = m_.prompts.InputBox(QStringLiteral("Rename: ") + kCrLf + kCrLf + title,
                                                              QStringLiteral("Rename"), QString());
    if (!answer || answer->isEmpty()) {
        m_.status.setText(2, QString());
        return;
    }
    StampedEdit result = StampedEdit::Gone;
    try {
        result = RenameRecordStamped(m_.settings.Database, id, stamp, *answer);
    } catch (const AppError &error) {
        ShowCatalogProblem(m_.prompts, m_.settings.Database, error);
        m_.status.setText(2, QString());
        return;
    }
    if (result == StampedEdit::Changed) {
        m_.prompts.MsgBox(changedText(title, QStringLiteral("renamed")), Prompts::Buttons::OK,
                          Prompts::Icon::Exclamation, kAppTitle);
    } else if (result == StampedEdit::Done) {
        int row = currentRow();
        if (row >= 0) {
            row = m_.items.setSubItem(row, ItemListView::TitleColumn, *answer);
            m_.items.listView()->selectionModel()->select(m_.items.model()->index(row, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    } else {
        m_.prompts.MsgBox(QStringLiteral("%1 was not found in the catalog; nothing was renamed.").arg(title),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, kAppTitle);
    }
    m_.status.setText(2, QString());
}
