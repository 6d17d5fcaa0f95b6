#include "catalog/SlideDecoder.h"

// Why ahead: a 20-megapixel photograph takes about a second to decode,
// longer than a step of the show lasts. Decoding it while the previous
// picture is on the screen keeps the pace; the cost is one more decoded
// picture in memory (about 80 MB for 20 megapixels). The program's decode
// service is joined when the application object goes, so a decode still
// running when the program ends never outlives it, and a show that closes
// never waits for one. Each decode opens the catalog on its own connection
// and writes its own temporary picture file, deleted before it returns;
// nothing is shared with the caller's thread but the finished picture.

SlideDecoder::SlideDecoder(QObject *parent) : QObject(parent) {}

SlideDecoder::~SlideDecoder() = default;

bool SlideDecoder::holds(const QString &catalogPath, qint64 id) const
{
    return (m_ahead.isValid() || m_own) && m_id == id && m_catalogPath == catalogPath;
}

StoredPicture SlideDecoder::held() const
{
    return m_own ? *m_own : m_ahead.result(); // waits while it is still being decoded
}

void SlideDecoder::decodeAhead(const QString &catalogPath, qint64 id, const QString &knownAs)
{
    // A picture that failed (the catalog busy, say) is tried again.
    if (holds(catalogPath, id) && (isDecoding() || held().ok()))
        return;
    m_own.reset();
    m_catalogPath = catalogPath;
    m_id = id;
    // The Pending held before goes here: its decode, if still running, ends
    // unread, and one not yet started never runs.
    m_ahead = Decodes::forApplication().start(
        id, [catalogPath, id, knownAs] { return LoadStoredPicture(catalogPath, id, knownAs); }, this,
        [this] { emit decoded(); });
}

StoredPicture SlideDecoder::take(const QString &catalogPath, qint64 id, const QString &knownAs)
{
    if (holds(catalogPath, id)) {
        ++m_takenAhead;
        return held();
    }
    ++m_decodedInStep;
    m_ahead = Decodes::Pending(); // the one being decoded, if any, is not waited for
    m_catalogPath = catalogPath;
    m_id = id;
    m_own = LoadStoredPicture(catalogPath, id, knownAs);
    return *m_own;
}

void SlideDecoder::drop()
{
    m_ahead = Decodes::Pending();
    m_own.reset();
    m_id = -1;
    m_catalogPath.clear();
}

bool SlideDecoder::isDecoding() const
{
    return m_ahead.isValid() && !m_own && !m_ahead.isReady();
}
