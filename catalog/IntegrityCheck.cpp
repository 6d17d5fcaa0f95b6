/*
 * Works in two passes over one open catalog: the engine's own problems are copied in first, then
 * the listing is walked once, each record's bytes running through a shared buffer into a CRC-32.
 * Size and checksum mismatches of a record are joined, so it adds at most one finding.
 */
#include "catalog/IntegrityCheck.h"

#include "app/AppError.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogEngine.h"
#include "catalog/ImportFile.h"
#include "catalog/clsCRC.h"

#include <vector>

IntegrityReport CheckIntegrity(const QString &catalogPath)
{
    IntegrityReport report;
    auto db = CatalogEngine::open(catalogPath);
    for (const QString &line : db->integrityProblems())
        report.findings.append({IntegrityReport::Finding::Engine, QString(), line});
    const auto records = db->listing(std::nullopt);
    std::vector<char> piece(BinDataReader::kPiece);
    for (; !records->atEnd(); records->next(), ++report.records) {
        const CatalogRecord record = records->record();
        qint64 size = 0;
        // The register must start afresh for each record; its complement is the checksum.
        uint32_t reg = 0xFFFFFFFFu;
        try {
            BinDataReader stored(*records);
            size = stored.size();
            while (!stored.atEnd()) {
                const int n = stored.readNext(piece.data());
                reg = Crc32Update(reg, reinterpret_cast<const unsigned char *>(piece.data()), size_t(n));
            }
        } catch (const AppError &e) {
            report.findings.append({IntegrityReport::Finding::Damaged, record.title, e.description()});
            // The loop header still advances and counts, so an unreadable record is included in
            // records.
            continue;
        }
        QStringList problems;
        const qint64 recorded = record.size.value_or(0);
        if (size != recorded)
            problems << QStringLiteral("holds %1 bytes, recorded %2").arg(size).arg(recorded);
        const QString checksum = ChecksumText(int32_t(~reg));
        // Without bytes only the size is compared, a missing one counting as 0.
        if (size > 0 && checksum != record.crc)
            problems << QStringLiteral("checksum %1, recorded %2").arg(checksum, record.crc);
        if (!problems.isEmpty())
            report.findings.append({IntegrityReport::Finding::Damaged, record.title, problems.join(QStringLiteral("; "))});
    }
    return report;
}
