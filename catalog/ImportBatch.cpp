#include "catalog/ImportBatch.h"

#include "catalog/DecodeAhead.h"
#include "catalog/modDatabaseFunc.h"
#include "platform/Prompts.h"

#include <memory>
#include <optional>
#include <utility>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

} // namespace

QString ImportSummary::text() const
{
    QString summary = QStringLiteral("%1: %2 stored, %3 refused as duplicates, %4 skipped as unreadable")
                          .arg(stopped || !catalogProblem.isEmpty() ? QStringLiteral("Import stopped")
                                                                    : QStringLiteral("Import done"))
                          .arg(stored)
                          .arg(duplicates)
                          .arg(skipped.size());
    if (deleteSources)
        summary += QStringLiteral(", %1 sources kept").arg(kept);
    return summary;
}

ImportBatch::ImportBatch(QString catalogPath, Options options, Callbacks callbacks, Prompts *prompts)
    : m_catalog(std::move(catalogPath)), m_options(std::move(options)), m_callbacks(std::move(callbacks)),
      m_prompts(prompts)
{
}

ImportSummary ImportBatch::run(const QStringList &paths)
{
    ImportSummary summary;
    summary.deleteSources = m_options.deleteSources;
    summary.duplicateWarnings = m_options.duplicateWarnings;
    const auto thumbnailSize = [this] { return m_options.thumbnailSize ? m_options.thumbnailSize() : QSize(); };
    // The next files are decoded ahead on worker threads while this one is
    // checksummed and stored: two per worker keep every worker busy while
    // holding few decodes (each at most a thumbnail's scale).
    using Decodes = DecodeAhead<QString, ImportDecode>;
    const int workers = Decodes::defaultWorkers();
    std::unique_ptr<Decodes> ahead;
    QSize aheadSize;         // the thumbnail size the decodes ahead are made for
    qsizetype nextAhead = 0; // the next file to ask the workers for
    bool catalogChecked = false;
    qsizetype i = 0;
    for (; i < paths.size(); ++i) {
        if (m_callbacks.stopRequested && m_callbacks.stopRequested()) {
            summary.stopped = true;
            break;
        }
        const QString &path = paths[i];
        if (m_callbacks.starting)
            m_callbacks.starting(int(i), path);
        ImportOptions options;
        options.category = ImportCategory(m_options.category ? m_options.category() : QString());
        options.deleteSource = m_options.deleteSources;
        options.thumbnailSize = thumbnailSize();
        options.backColor = m_options.backColor;
        if (!ahead || aheadSize != options.thumbnailSize) {
            ahead.reset(); // drops the decodes not started, waits for those under way
            aheadSize = options.thumbnailSize;
            ahead = std::make_unique<Decodes>(workers);
            nextAhead = i;
        }
        ahead->keepAhead(
            2 * workers,
            [&](int) { return nextAhead < paths.size() ? std::optional<QString>(paths[nextAhead++]) : std::nullopt; },
            [&](const QString &file) { return ImportDecodeWork(file, aheadSize); });
        if (std::optional<ImportDecode> decode = ahead->takeFor(path))
            options.decoded = DecodedAhead(std::move(*decode));
        const ImportOutcome outcome = ImportFile(m_catalog, path, options, m_callbacks.hooks);
        ahead->skipFor(path); // refused before its decode was needed

        bool catalogRefused = false;
        switch (outcome.kind) {
        case ImportOutcome::Stored:
            ++summary.stored;
            break;
        case ImportOutcome::Duplicate:
            ++summary.duplicates;
            if (summary.duplicateWarnings && m_prompts) {
                const QString text = QStringLiteral("This image was already found in database.") + kCrLf + kCrLf
                    + QStringLiteral("Source: ") + outcome.title + kCrLf + QStringLiteral("Found: ")
                    + outcome.duplicateOf + kCrLf + kCrLf
                    + QStringLiteral("Would you like to continue to receive duplicate warnings?");
                if (m_prompts->MsgBox(text, Prompts::Buttons::YesNo, Prompts::Icon::Information,
                                      QStringLiteral("Duplicate"))
                    == Prompts::Answer::No)
                    summary.duplicateWarnings = false;
            }
            break;
        case ImportOutcome::Skipped:
            // The engine's own words blame the file ("attempt to write a
            // readonly database", "unable to open database file"): a
            // catalog that is missing, is no catalog or whose folder cannot
            // be written stores nothing, which is said once, and no further
            // file is tried. Asked once per batch: the catalog does not
            // become unusable mid-way but by a fault of its own, which each
            // file then reports.
            if (!catalogChecked) {
                catalogChecked = true;
                summary.catalogProblem = CatalogEngine::storeProblem(m_catalog);
                catalogRefused = !summary.catalogProblem.isEmpty();
            }
            if (!catalogRefused)
                summary.skipped << ImportSkip{path, outcome.reason};
            break;
        }
        if (m_options.deleteSources && outcome.kind != ImportOutcome::Skipped && !outcome.sourceDeleted)
            ++summary.kept;
        if (m_callbacks.done)
            m_callbacks.done(int(i), outcome, options);
        if (catalogRefused) {
            if (m_prompts)
                m_prompts->MsgBox(QStringLiteral("The pictures were not imported into %1.").arg(m_catalog) + kCrLf
                                      + kCrLf + summary.catalogProblem,
                                  Prompts::Buttons::OK, Prompts::Icon::Exclamation, QStringLiteral("Velmoro View"));
            summary.notImported << path;
            ++i;
            break;
        }
    }
    for (; i < paths.size(); ++i)
        summary.notImported << paths[i];
    // A stop asked for during the last file still ends the batch as stopped.
    if (!summary.stopped && m_callbacks.stopRequested && m_callbacks.stopRequested())
        summary.stopped = true;
    return summary;
}
