#include "catalog/CatalogCopy.h"

#include "app/AppError.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportFile.h"
#include "catalog/clsCRC.h"

#include <QHash>

#include <optional>
#include <vector>

// How a copy survives an interruption. Each batch is one write transaction
// of the target, so a killed copy (Ctrl+C, a lost connection, a power cut)
// leaves whole records only: those of the batches committed, which are the
// source's first records by key. A second run lists both catalogs, skips
// what is there with the same fields and copies the rest. Rejected: one
// transaction for the whole copy, which would hold the target's write lock
// (and on a server, the other desktops' writes) for as long as the copy
// runs and lose everything on an interruption; and a transaction per record,
// which costs a commit (a flush of the disk, or a round trip) per picture.
// The batch sizes bound the memory the engines keep for a transaction and
// what an interruption loses, about 200 records or 64 MB.
//
// Memory: the fields of every record of both catalogs (about 200 bytes a
// record, 20 MB for 100,000) and one piece of picture bytes at a time.

namespace {

const QString kSource = QStringLiteral("CatalogCopy");

bool sameFields(const CatalogRecord &a, const CatalogRecord &b)
{
    return a.id == b.id && a.title == b.title && a.crc == b.crc && a.size == b.size && a.width == b.width
        && a.height == b.height && a.type == b.type && a.category == b.category;
}

QString recordName(const CatalogRecord &record)
{
    return QStringLiteral("%1 \"%2\"").arg(record.id).arg(record.title);
}

// The bytes of the current record of records, piece by piece, with their
// checksum register: what import and "velmoro check" work out.
struct ReadBack
{
    qint64 size = 0;
    uint32_t reg = 0xFFFFFFFFu;
};

ReadBack readAll(CatalogRecords &records, std::vector<char> &piece)
{
    ReadBack read;
    BinDataReader reader(records);
    read.size = reader.size();
    while (!reader.atEnd()) {
        const int n = reader.readNext(piece.data());
        read.reg = Crc32Update(read.reg, reinterpret_cast<const unsigned char *>(piece.data()), size_t(n));
    }
    return read;
}

// How a record's bytes as read differ from what is recorded with it; empty
// when they agree (the rule of "velmoro check": an empty picture has no
// checksum to compare).
QString damage(const CatalogRecord &record, qint64 size, uint32_t reg)
{
    QStringList problems;
    const qint64 recorded = record.size.value_or(0);
    if (size != recorded)
        problems << QStringLiteral("holds %1 bytes, recorded %2").arg(size).arg(recorded);
    const QString checksum = ChecksumText(int32_t(~reg));
    if (size > 0 && checksum != record.crc.trimmed())
        problems << QStringLiteral("checksum %1, recorded %2").arg(checksum, record.crc);
    return problems.join(QStringLiteral("; "));
}

} // namespace

CatalogCopy::CatalogCopy(QString from, QString to, QString templatePath)
    : m_from(std::move(from)), m_to(std::move(to)), m_template(std::move(templatePath))
{
}

void CatalogCopy::setProgressHandler(std::function<void(qint64 done, qint64 total)> handler)
{
    m_progress = std::move(handler);
}

void CatalogCopy::setBatchLimits(int records, qint64 bytes)
{
    m_batchRecords = qMax(1, records);
    m_batchBytes = qMax<qint64>(1, bytes);
}

CatalogCopyResult CatalogCopy::run()
{
    CatalogCopyResult result;
    const QString fromName = CatalogEngine::displayName(m_from);
    const QString toName = CatalogEngine::displayName(m_to);
    auto source = CatalogEngine::open(m_from);

    // The target: made when it is a missing file or an empty database (the
    // backend refuses one that holds anything), else it must be a catalog.
    const CatalogCheck target = CatalogEngine::check(m_to);
    if (!target) {
        switch (target.problem) {
        case CatalogCheck::Problem::Missing:
        case CatalogCheck::Problem::NotACatalog:
            try {
                CatalogEngine::create(m_to, m_template, false);
            } catch (const AppError &error) {
                if (error.number() != AppError::TargetExists)
                    throw;
                throw AppError(AppError::TargetExists, kSource,
                               QStringLiteral("%1 is not a picture catalog (%2), nor a missing file or an empty "
                                              "database to make one in; nothing was written.")
                                   .arg(toName, target.reason));
            }
            result.created = true;
            break;
        case CatalogCheck::Problem::NeedsPassword:
            throw AppError(AppError::NeedsPassword, kSource, target.reason);
        case CatalogCheck::Problem::Unreachable:
            throw AppError(AppError::Unreachable, kSource, target.reason);
        default:
            throw AppError(AppError::NotACatalog, kSource, target.reason);
        }
    }

    // Both catalogs' records, compared before anything is written.
    QHash<qint64, CatalogRecord> there;
    {
        auto existing = CatalogEngine::open(m_to);
        for (auto rs = existing->listing(std::nullopt); !rs->atEnd(); rs->next()) {
            const CatalogRecord record = rs->record();
            there.insert(record.id, record);
        }
    }
    std::vector<CatalogRecord> toCopy;
    qint64 total = 0;
    for (auto rs = source->listing(std::nullopt); !rs->atEnd(); rs->next(), ++total) {
        const CatalogRecord record = rs->record();
        const auto found = there.constFind(record.id);
        if (found == there.cend()) {
            toCopy.push_back(record);
            continue;
        }
        if (!sameFields(*found, record))
            throw AppError(AppError::TargetExists, kSource,
                           QStringLiteral("%1 holds the record %2 with other fields than in %3: it is another "
                                          "catalog, not an unfinished copy of it. Nothing was written.")
                               .arg(toName, recordName(*found), fromName));
        there.erase(found);
        ++result.alreadyThere;
    }
    if (!there.isEmpty()) {
        qint64 first = there.cbegin().key();
        for (auto it = there.cbegin(); it != there.cend(); ++it)
            first = qMin(first, it.key());
        throw AppError(AppError::TargetExists, kSource,
                       QStringLiteral("%1 holds %2 record(s) that %3 lacks (the first %4): it is another catalog, not "
                                      "an unfinished copy of it. Nothing was written.")
                           .arg(toName)
                           .arg(there.size())
                           .arg(fromName, recordName(there.value(first))));
    }

    if (m_progress)
        m_progress(result.alreadyThere, total);
    std::vector<char> checkPiece(BinDataReader::kPiece);
    for (size_t begin = 0; begin < toCopy.size();) {
        size_t end = begin;
        qint64 bytes = 0;
        while (end < toCopy.size() && int(end - begin) < m_batchRecords && (end == begin || bytes < m_batchBytes)) {
            bytes += qMax<qint64>(0, toCopy[end].size.value_or(0));
            ++end;
        }
        QList<CatalogCopyResult::Damaged> damaged;
        // write() may run the work again on a catalog replaced meanwhile:
        // everything of the batch starts afresh inside it.
        CatalogEngine::write(m_to, [&](CatalogEngine &copy) {
            damaged.clear();
            for (size_t i = begin; i < end; ++i) {
                const qint64 id = toCopy[i].id;
                const auto found = source->byKey(id);
                if (found->count() == 0)
                    throw AppError(AppError::NoCurrentRecord, kSource,
                                   QStringLiteral("The record %1 was deleted from %2 while it was copied; nothing of "
                                                  "its batch was kept. Run the copy again.")
                                       .arg(recordName(toCopy[i]), fromName));
                const CatalogRecord record = found->record();
                const auto unreadable = [&](const AppError &error) {
                    return AppError(error.number(), kSource,
                                    QStringLiteral("The picture of the record %1 in %2 cannot be read: %3. The records "
                                                   "before it are copied, nothing from it on.")
                                        .arg(recordName(record), fromName, error.description()));
                };
                std::optional<BinDataReader> reader;
                try {
                    reader.emplace(*found);
                } catch (const AppError &error) {
                    throw unreadable(error);
                }
                const qint64 length = reader->size();
                uint32_t reg = 0xFFFFFFFFu;
                copy.addCopy(record, length, [&](char *buffer, int count) {
                    if (reader->nextLength() != count)
                        throw AppError(AppError::CatalogEngine, kSource,
                                       QStringLiteral("The catalog %1 asked for a piece of %2 bytes where %3 follow.")
                                           .arg(toName)
                                           .arg(count)
                                           .arg(reader->nextLength()));
                    int n = 0;
                    try {
                        n = reader->readNext(buffer);
                    } catch (const AppError &error) {
                        throw unreadable(error);
                    }
                    reg = Crc32Update(reg, reinterpret_cast<const unsigned char *>(buffer), size_t(n));
                });
                // Read back from the target, in the transaction that stores it.
                const auto stored = copy.byKey(id);
                if (stored->count() != 1)
                    throw AppError(AppError::CatalogEngine, kSource,
                                   QStringLiteral("The record %1 is not in %2 after it was copied.").arg(recordName(record), toName));
                const ReadBack back = readAll(*stored, checkPiece);
                if (back.size != length || back.reg != reg)
                    throw AppError(AppError::CatalogEngine, kSource,
                                   QStringLiteral("The copy of the record %1 in %2 holds other bytes (%3, checksum %4) "
                                                  "than were read from %5 (%6, checksum %7); nothing of its batch "
                                                  "was kept.")
                                       .arg(recordName(record), toName)
                                       .arg(back.size)
                                       .arg(ChecksumText(int32_t(~back.reg)), fromName)
                                       .arg(length)
                                       .arg(ChecksumText(int32_t(~reg))));
                const QString what = damage(record, length, reg);
                if (!what.isEmpty())
                    damaged.append({record.id, record.title, what});
            }
        });
        result.copied += qint64(end - begin);
        result.damaged += damaged;
        begin = end;
        if (m_progress)
            m_progress(result.alreadyThere + result.copied, total);
    }
    return result;
}
