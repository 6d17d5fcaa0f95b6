#include "catalog/JetConversion.h"

#include "app/AppError.h"
#include "catalog/BinDataReader.h"
#include "catalog/CatalogEngine.h"
#include "catalog/FileSync.h"
#include "catalog/ImportFile.h"
#include "catalog/clsCRC.h"
#include "catalog/jet/JetCatalogReader.h"
#include "catalog/jet/JetHeader.h"
#include "imaging/PictureLoader.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cstring>
#include <iconv.h>
#include <utility>
#include <vector>

// How a conversion stays safe. The new catalog is made from the template
// under a hidden temporary name in the target's folder (so that the final
// rename stays on one file system), filled in one write transaction, closed,
// flushed, opened again and checked record by record, and only then given
// the target's name by a rename that never replaces a file. A crash or a
// kill before the rename leaves at most that temporary file (".NAME.jet-" and
// eight hex digits), never a catalog under the target's name that lacks
// records; every failure and a cancel the program sees remove it. One
// transaction for the whole file: nobody else knows the temporary name, and
// a fresh SQLite file journals next to nothing (pages beyond the file's end
// at the start are not journalled), so it costs no more than batches and
// leaves no half-written state to reason about.
//
// Memory: the record being converted (its BinData whole, twice while the
// reader copies it out of libmdb), plus 24 bytes per record for the check
// and a small tally of size differences.

namespace {

const QString kSource = QStringLiteral("JetConversion");

// How often the progress handler is called at most while records come in.
constexpr qint64 kProgressMs = 100;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A number as a user reads it: 2 for 2.0, 1.5 for 1.5.
QString numberText(double value)
{
    return QString::number(value, 'g', 10);
}

// The temporary catalog file: removed with its journal when the object goes
// unless it was given the target's name. Only a file this object made is
// ever removed.
class TemporaryCatalog
{
public:
    explicit TemporaryCatalog(const QString &target, const QString &templatePath)
    {
        const QFileInfo info(target);
        for (int attempt = 0; attempt < 100 && m_path.isEmpty(); ++attempt) {
            const QString candidate = info.absolutePath() + QStringLiteral("/.") + info.fileName()
                + QStringLiteral(".jet-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
                continue;
            try {
                CatalogEngine::create(candidate, templatePath, false);
            } catch (const AppError &error) {
                if (error.number() == AppError::TargetExists)
                    continue; // made by another meanwhile: not ours to remove
                throw AppError(error.number(), kSource,
                               QStringLiteral("Cannot write the new catalog %1: %2").arg(shown(target), error.description()));
            }
            m_path = candidate;
        }
        if (m_path.isEmpty())
            throw AppError(AppError::FileAccess, kSource,
                           QStringLiteral("Cannot write the new catalog %1: no free temporary name in its folder.")
                               .arg(shown(target)));
    }
    ~TemporaryCatalog()
    {
        if (m_path.isEmpty())
            return;
        // The engine's journal beside it goes too: it belongs to no one else.
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(m_path + QLatin1String(suffix));
    }
    TemporaryCatalog(const TemporaryCatalog &) = delete;
    TemporaryCatalog &operator=(const TemporaryCatalog &) = delete;

    const QString &path() const { return m_path; }
    // Named target now: nothing to remove any more.
    void release() { m_path.clear(); }

private:
    QString m_path;
};

// What the check after writing compares: each record's key, length and
// checksum register as written.
struct Written
{
    qint64 id = 0;
    qint64 length = 0;
    uint32_t reg = 0;
};

// Stored minus measured width and height, for the tally.
using Difference = std::pair<double, double>;

struct DifferenceTally
{
    QHash<quint64, qint64> counts; // by the key of the difference
    std::vector<Difference> order; // the differences in the order first met
    // Per record measured: its number, title and difference, to name those
    // that do not show the most common one.
    struct Measured
    {
        qint64 record;
        QString title;
        Difference difference;
        double storedWidth, storedHeight;
        int width, height;
    };
    std::vector<Measured> measured;

    static quint64 keyOf(const Difference &d)
    {
        // Stored sizes are single-precision numbers of whole pixels as a
        // rule: the difference's float bits identify it exactly.
        const float w = float(d.first);
        const float h = float(d.second);
        quint32 a = 0, b = 0;
        std::memcpy(&a, &w, sizeof a);
        std::memcpy(&b, &h, sizeof b);
        return (quint64(a) << 32) | b;
    }
    void add(qint64 record, const QString &title, double storedWidth, double storedHeight, QSize fresh)
    {
        const Difference d{storedWidth - fresh.width(), storedHeight - fresh.height()};
        qint64 &count = counts[keyOf(d)];
        if (count++ == 0)
            order.push_back(d);
        measured.push_back({record, title, d, storedWidth, storedHeight, fresh.width(), fresh.height()});
    }
};

} // namespace

JetConversion::JetConversion(QString source, QString target, QString templatePath)
    : m_source(std::move(source)), m_target(std::move(target)), m_template(std::move(templatePath))
{
}

void JetConversion::setEncoding(const QByteArray &encoding)
{
    m_encoding = encoding;
}

void JetConversion::setProgressHandler(std::function<bool(qint64 done, qint64 total)> handler)
{
    m_progress = std::move(handler);
}

bool JetConversion::isJetFile(const QString &path)
{
    return JetHeader::versionOf(path) != JetHeader::Version::NotJet;
}

bool JetConversion::hasCodePage(const QString &path)
{
    return JetHeader::versionOf(path) == JetHeader::Version::Jet3;
}

bool JetConversion::knowsEncoding(const QByteArray &encoding)
{
    if (encoding.isEmpty())
        return false;
    const iconv_t cd = iconv_open("UTF-8", encoding.constData());
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}

QStringList JetConversion::firstTitles(const QString &source, const QByteArray &encoding, int count)
{
    JetCatalogReader::Options options;
    options.jet3Charset = encoding;
    JetCatalogReader reader(source, options);
    QStringList titles;
    JetRecord record;
    while (titles.size() < count && reader.next(record))
        titles << record.title;
    return titles;
}

QString JetConversion::proposedTarget(const QString &source)
{
    const QFileInfo info(source);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString name = base + QStringLiteral(" converted") + (n == 1 ? QString() : QStringLiteral(" %1").arg(n))
            + suffix;
        const QString path = info.dir().filePath(name);
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return path;
    }
}

JetConversionResult JetConversion::run()
{
    QElapsedTimer timer;
    timer.start();
    JetConversionResult result;
    const auto targetExists = [&] {
        return AppError(AppError::TargetExists, kSource,
                        QStringLiteral("%1 exists already; a conversion never replaces a file. Nothing was "
                                       "converted.")
                            .arg(shown(m_target)));
    };
    // Refused before anything is read; the rename at the end is what decides.
    if (QFileInfo(m_target).exists() || QFileInfo(m_target).isSymLink())
        throw targetExists();
    const auto cancelled = [&] {
        return AppError(AppError::Cancelled, kSource,
                        QStringLiteral("The conversion was stopped; %1 was not made.").arg(shown(m_target)));
    };

    // libmdb falls back to no conversion at all for a code page iconv does
    // not know, which would store the titles' bytes as Latin-1.
    if (hasCodePage(m_source) && !knowsEncoding(m_encoding))
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("The code page %1 is not known here; nothing was converted.")
                           .arg(QString::fromLatin1(m_encoding)));
    JetCatalogReader::Options options;
    options.jet3Charset = m_encoding;
    JetCatalogReader reader(m_source, options);
    const qint64 total = reader.recordCount();

    // Declared before the engine, so that the engine closes (rolling back
    // what was not committed) before the file goes.
    TemporaryCatalog temporary(m_target, m_template);
    std::unique_ptr<CatalogEngine> engine = CatalogEngine::openForWriting(temporary.path());

    if (m_progress && !m_progress(0, total))
        throw cancelled();
    QElapsedTimer sinceProgress;
    sinceProgress.start();

    std::vector<Written> written;
    written.reserve(size_t(qMax<qint64>(0, total)));
    DifferenceTally tally;
    qint64 lastKey = 0;
    qint64 number = 0;
    JetRecord record;
    while (reader.next(record)) {
        ++number;
        // The AutoNumber is the key where the table has one: the order is
        // then by it, and addCopy takes rising keys of at least 1. A key
        // that cannot be one (0 or less, or not above the one before, which
        // a damaged table or a random AutoNumber could give) gets the next
        // free number instead; the record itself is kept either way.
        qint64 id = lastKey + 1;
        if (record.key && *record.key > lastKey)
            id = *record.key;
        lastKey = id;

        CatalogRecord fields;
        fields.id = id;
        fields.title = record.title;
        fields.crc = record.crc;
        fields.size = record.size;
        if (record.width)
            fields.width = float(*record.width);
        if (record.height)
            fields.height = float(*record.height);
        fields.type = record.type;
        fields.category = record.category;

        const QByteArray &bytes = record.bytes;
        const qint64 length = bytes.size();
        qint64 offset = 0;
        engine->addCopy(fields, length, [&](char *buffer, int count) {
            if (count < 0 || offset + count > length)
                throw AppError(AppError::CatalogEngine, kSource,
                               QStringLiteral("The new catalog asked for more bytes than the record holds."));
            std::memcpy(buffer, bytes.constData() + offset, size_t(count));
            offset += count;
        });
        const uint32_t reg = Crc32Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                         size_t(length));
        written.push_back({id, length, reg});

        // The account. A record without bytes has no checksum to compare
        // (what "velmoro check" says of an empty picture); it is named as
        // such instead.
        switch (record.binDataState) {
        case JetLongBinary::State::Null:
            result.withoutBytes.append({number, record.title, QStringLiteral("BinData is NULL")});
            break;
        case JetLongBinary::State::BadHeader:
            result.withoutBytes.append({number, record.title, QStringLiteral("BinData's header is damaged")});
            break;
        case JetLongBinary::State::Short:
            result.withoutBytes.append({number, record.title,
                                        QStringLiteral("BinData holds %1 of the %2 bytes its header states; kept as read")
                                            .arg(record.storedLength)
                                            .arg(record.statedLength)});
            break;
        case JetLongBinary::State::Whole:
            if (record.storedLength == 0)
                result.withoutBytes.append({number, record.title, QStringLiteral("BinData is empty")});
            break;
        }
        switch (record.wrapper) {
        case AccessOleObject::Kind::NotWrapped:
            break;
        case AccessOleObject::Kind::PaintBitmap:
        case AccessOleObject::Kind::Package:
            result.wrappersRemoved.append(
                {number, record.title,
                 QStringLiteral("OLE wrapper of class %1 removed (%2 bytes stored, %3 kept)")
                     .arg(record.wrapperClass)
                     .arg(record.storedLength)
                     .arg(length)});
            break;
        case AccessOleObject::Kind::Other:
            result.wrappersKept.append({number, record.title,
                                        QStringLiteral("OLE wrapper of class %1 kept as stored")
                                            .arg(record.wrapperClass.isEmpty() ? QStringLiteral("unknown")
                                                                               : record.wrapperClass)});
            break;
        }
        if (length > 0) {
            QStringList problems;
            if (length != record.size.value_or(0))
                problems << QStringLiteral("holds %1 bytes, recorded %2")
                                .arg(length)
                                .arg(record.size ? QString::number(*record.size) : QStringLiteral("nothing"));
            const QString checksum = ChecksumText(int32_t(~reg));
            if (checksum != record.crc.trimmed())
                problems << QStringLiteral("checksum %1, recorded %2")
                                .arg(checksum, record.crc.isEmpty() ? QStringLiteral("nothing") : record.crc);
            if (!problems.isEmpty())
                result.checksumDiffers.append({number, record.title, problems.join(QStringLiteral("; "))});
            if (record.width && record.height) {
                const QSize fresh = PictureLoader::naturalSize(bytes);
                if (fresh.isValid())
                    tally.add(number, record.title, *record.width, *record.height, fresh);
            }
        }

        ++result.converted;
        if (m_progress && sinceProgress.elapsed() >= kProgressMs) {
            if (!m_progress(result.converted, total))
                throw cancelled();
            sinceProgress.start();
        }
    }
    if (result.converted != total)
        throw AppError(AppError::CatalogEngine, kSource,
                       QStringLiteral("%1 holds %2 records by its definition, but %3 were read; nothing was converted.")
                           .arg(shown(m_source))
                           .arg(total)
                           .arg(result.converted));
    if (m_progress && !m_progress(result.converted, total))
        throw cancelled();
    engine->commit();
    engine.reset();

    // On disk before it is checked, so that the check reads what a power
    // cut would leave.
    if (!SyncFile(temporary.path()))
        throw AppError(AppError::FileAccess, kSource,
                       QStringLiteral("The new catalog %1 could not be flushed to disk; it was not made.").arg(shown(m_target)));

    // The check: the file opens as a catalog, holds as many records as were
    // read, and each record's bytes read back have the length and checksum
    // of those written. Costs one more read of every picture.
    const auto notWhole = [&](const QString &what) {
        return AppError(AppError::CatalogEngine, kSource,
                        QStringLiteral("The new catalog %1 does not hold what was written (%2); it was not made.")
                            .arg(shown(m_target), what));
    };
    {
        const CatalogCheck checked = CatalogEngine::check(temporary.path());
        if (!checked)
            throw notWhole(checked.reason);
        auto check = CatalogEngine::open(temporary.path());
        const qint64 records = check->counts().records;
        if (records != result.converted)
            throw notWhole(QStringLiteral("%1 records, %2 read").arg(records).arg(result.converted));
        std::vector<char> piece(BinDataReader::kPiece);
        size_t i = 0;
        for (auto rs = check->listing(std::nullopt); !rs->atEnd(); rs->next(), ++i) {
            const qint64 id = rs->record().id;
            if (i >= written.size() || written[i].id != id)
                throw notWhole(QStringLiteral("the record %1 is not where it was written").arg(id));
            BinDataReader back(*rs);
            uint32_t reg = 0xFFFFFFFFu;
            while (!back.atEnd()) {
                const int n = back.readNext(piece.data());
                reg = Crc32Update(reg, reinterpret_cast<const unsigned char *>(piece.data()), size_t(n));
            }
            if (back.size() != written[i].length || reg != written[i].reg)
                throw notWhole(QStringLiteral("the record %1 holds other bytes").arg(id));
            if (m_progress && sinceProgress.elapsed() >= kProgressMs) {
                if (!m_progress(result.converted, total))
                    throw cancelled();
                sinceProgress.start();
            }
        }
        if (i != written.size())
            throw notWhole(QStringLiteral("%1 records listed, %2 written").arg(i).arg(written.size()));
    }
    if (m_progress && !m_progress(result.converted, total))
        throw cancelled();

    QString reason;
    switch (RenameWithoutReplacing(temporary.path(), m_target, &reason)) {
    case RenameResult::Renamed:
        temporary.release();
        break;
    case RenameResult::TargetExists:
        throw targetExists();
    case RenameResult::Failed:
        throw AppError(AppError::FileAccess, kSource,
                       QStringLiteral("The new catalog could not be named %1: %2").arg(shown(m_target), reason));
    }
    // The folder's entry: a failure leaves a whole catalog that a power cut
    // might take away again, as with any new file; not worth failing over.
    (void)SyncDirectory(QFileInfo(m_target).absolutePath());

    // Width and height as stored against a fresh measurement. The old
    // program measured through a picture holder with a border, and metafiles
    // at the screen's resolution, so its numbers may differ from today's by
    // one amount throughout: the most common difference, when it is not
    // zero, is said once (sizeDifference, with the records that show it).
    // When the differences are not uniform, every record measured whose
    // difference is not the most common one is named in sizeDiffers with
    // both sizes; records whose bytes cannot be measured (no picture, a WMF
    // without a size in its header) are left out of both.
    if (!tally.order.empty()) {
        Difference common = tally.order.front();
        qint64 most = 0;
        for (const Difference &d : tally.order) {
            const qint64 count = tally.counts.value(DifferenceTally::keyOf(d));
            if (count > most) {
                most = count;
                common = d;
            }
        }
        if (common.first != 0 || common.second != 0)
            result.sizeDifference = JetConversionResult::UniformDifference{common.first, common.second, most};
        const quint64 commonKey = DifferenceTally::keyOf(common);
        for (const DifferenceTally::Measured &m : tally.measured) {
            if (DifferenceTally::keyOf(m.difference) == commonKey)
                continue;
            result.sizeDiffers.append({m.record, m.title,
                                       QStringLiteral("recorded %1 x %2, measured %3 x %4")
                                           .arg(numberText(m.storedWidth), numberText(m.storedHeight))
                                           .arg(m.width)
                                           .arg(m.height)});
        }
    }
    result.milliseconds = timer.elapsed();
    return result;
}
