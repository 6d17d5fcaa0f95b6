#include "ui/viewers/SlideDecoder.h"

#include <QPromise>
#include <QThreadPool>

#include <memory>

// Why a thread of the global pool: a 20-megapixel photograph takes about a
// second to decode, longer than a step of the show lasts. Decoding it while
// the previous picture is on the screen keeps the pace; the cost is one more
// decoded picture in memory (about 80 MB for 20 megapixels). The global pool
// is joined when the application object goes, so a decode still running when
// the program ends never outlives it. Each decode opens the catalog on its own
// connection and writes its own temporary picture file, deleted before it
// returns; nothing is shared with the window's thread but the finished image.

SlideDecoder::SlideDecoder(QObject *parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<StoredPicture>::finished, this, &SlideDecoder::decoded);
}

SlideDecoder::~SlideDecoder() = default;

bool SlideDecoder::holds(const QString &catalogPath, qint64 id) const
{
    return m_holding && m_id == id && m_catalogPath == catalogPath;
}

void SlideDecoder::decodeAhead(const QString &catalogPath, qint64 id, const QString &knownAs)
{
    // A picture that failed (the catalog busy, say) is tried again.
    if (holds(catalogPath, id) && (!m_picture.isFinished() || m_picture.result().ok()))
        return;
    auto promise = std::make_shared<QPromise<StoredPicture>>();
    m_holding = true;
    m_catalogPath = catalogPath;
    m_id = id;
    m_picture = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, catalogPath, id, knownAs] {
        promise->addResult(LoadStoredPicture(catalogPath, id, knownAs));
        promise->finish();
    });
    m_watcher.setFuture(m_picture);
}

StoredPicture SlideDecoder::take(const QString &catalogPath, qint64 id, const QString &knownAs)
{
    if (holds(catalogPath, id)) {
        ++m_takenAhead;
        return m_picture.result(); // waits while it is still being decoded
    }
    ++m_decodedInStep;
    m_watcher.setFuture(QFuture<StoredPicture>()); // the one being decoded, if any, is not waited for
    QPromise<StoredPicture> promise;
    m_holding = true;
    m_catalogPath = catalogPath;
    m_id = id;
    m_picture = promise.future();
    promise.start();
    promise.addResult(LoadStoredPicture(catalogPath, id, knownAs));
    promise.finish();
    return m_picture.result();
}

void SlideDecoder::drop()
{
    m_watcher.setFuture(QFuture<StoredPicture>());
    m_picture = QFuture<StoredPicture>();
    m_holding = false;
    m_id = -1;
    m_catalogPath.clear();
}

bool SlideDecoder::isDecoding() const
{
    return m_holding && !m_picture.isFinished();
}
