#include "ui/main/ImportCommand.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/FileDialogBuffer.h"
#include "app/modFileFunc.h"
#include "app/modINIFileFunc.h"
#include "catalog/ImportBatch.h"
#include "catalog/modDatabaseFunc.h"
#include "catalog/ItemRowTexts.h"
#include "imaging/modGDIPlusResize.h"
#include "platform/Prompts.h"
#include "ui/main/CategoryList.h"
#include "ui/main/ImageList.h"
#include "ui/main/ItemListView.h"
#include "ui/main/StatusPanels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>

ImportCommand::ImportCommand(Parts parts, QObject *parent) : QObject(parent), m_(parts) {}

void ImportCommand::mnuImport_Click()
{
    uint32_t token = StartGdiPlus();
    Prompts::FileDialogRequest request;
    request.title = QStringLiteral("Add Multiple files...");
    // Every kind import takes (see DecodeForImport). The dialog shows only
    // the files its filter lists, and of several names typed together it
    // passes on only those it shows: a kind missing here is one the user
    // neither sees nor can import with others.
    request.filter = QStringLiteral("All Image Files|*.jpg;*.jpeg;*.jpe;*.gif;*.bmp;*.ico;*.png;*.wmf;*.emf");
    request.flags = Prompts::Explorer | Prompts::AllowMultiSelect | Prompts::HideReadOnly;
    request.initialDir = ReadIniValue(m_.paths.configFile(), kSettingsSection, QStringLiteral("ImportDir"),
                                      QDir::toNativeSeparators(QDir::currentPath()));
    // Names past the dialog's buffer are left out; the user hears how many.
    const FileDialogFit chosen = FitFileDialogBuffer(m_.prompts.ShowOpen(request));
    ImportFiles(chosen.fitting);
    StopGdiPlus(token);
    // Only the folder the next dialog opens in: a settings file that cannot
    // be written costs the user that convenience, nothing of the import.
    (void)WriteIniValue(m_.paths.configFile(), kSettingsSection, QStringLiteral("ImportDir"),
                        QDir::toNativeSeparators(QDir::currentPath()));
    if (chosen.leftOut > 0)
        m_.prompts.MsgBox(QStringLiteral("%1 of the chosen files were not imported: their names did not fit into the "
                                         "file dialog's buffer. Import them in a second step.")
                              .arg(chosen.leftOut),
                          Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Velmoro View"));
}

QList<qint64> ImportCommand::ImportOpened(const QStringList &paths)
{
    QList<qint64> keys;
    m_openedKeys = &keys;
    ImportFiles(paths, true);
    m_openedKeys = nullptr;
    return keys;
}

void ImportCommand::ImportFiles(const QStringList &paths, bool keepSources)
{
    if (paths.isEmpty())
        return;
    m_importing = true;
    m_stop = false;
    QProgressBar &progress = *m_.status.progressBar();
    // One file moves no progress bar.
    const bool many = paths.size() > 1;
    if (many)
        progress.setMaximum(int(paths.size()));
    ImportBatch::Options options;
    options.category = [this] {
        const QList<QListWidgetItem *> selected = m_.categories.selectedItems();
        return selected.isEmpty() ? QString() : selected.first()->text();
    };
    options.deleteSources = m_.settings.DelImport && !keepSources;
    options.thumbnailSize = [this] { return thumbnailSize(); };
    // A file opened with the program that the catalog holds already is no
    // duplicate to warn of: it is what the user wants to see.
    options.duplicateWarnings = m_duplicateWarnings && !m_openedKeys;
    ImportBatch::Callbacks callbacks;
    callbacks.stopRequested = [this] { return m_stop; };
    callbacks.starting = [&](int index, const QString &) {
        if (many)
            progress.setValue(index + 1);
    };
    callbacks.done = [this](int, const ImportOutcome &outcome, const ImportOptions &used) { shown(outcome, used); };
    callbacks.hooks.status = [this](const QString &text) { m_.status.setText(1, text); };
    callbacks.hooks.pumpEvents = [] { QCoreApplication::processEvents(); };
    const ImportSummary summary = ImportBatch(m_.settings.Database, options, callbacks, &m_.prompts).run(paths);
    if (!m_openedKeys)
        m_duplicateWarnings = summary.duplicateWarnings;
    if (many)
        progress.setValue(0);
    // The whole account of the import: beside the one message for a catalog
    // that cannot be written, it shows none of its own.
    m_.status.setText(1, summary.text());
    m_importing = false;
    m_stop = false;
    emit finished();
}

QSize ImportCommand::thumbnailSize() const
{
    return m_.items.viewMode() == ItemListView::Thumbnails ? m_.screen.pixels() : QSize();
}

void ImportCommand::shown(const ImportOutcome &outcome, const ImportOptions &used)
{
    if (outcome.kind == ImportOutcome::Skipped)
        return; // passed over without a message box: the summary counts it
    if (outcome.kind == ImportOutcome::Duplicate) {
        if (m_openedKeys)
            *m_openedKeys << outcome.duplicateId;
    } else {
        if (m_openedKeys)
            *m_openedKeys << outcome.id;
        int icon = 0;
        if (!used.thumbnailSize.isEmpty()) {
            icon = m_.thumbnails.add(m_.screen.atScreenDensity(outcome.thumbnail));
            m_.items.setLargeIconList(&m_.thumbnails);
        }
        m_.items.addRow(ItemRowTexts(outcome), icon, outcome.id, RecordStamp{outcome.crc, outcome.size});
    }
    m_.status.setText(2, QString());
    m_.status.setText(3, QString::number(m_.items.rowCount()) + QStringLiteral(" images"));
}
