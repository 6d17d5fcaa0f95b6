#include "ui/viewers/PreviewDecoder.h"

#include <QPromise>
#include <QThreadPool>

#include <memory>

// As the slide show's decoder (SlideDecoder): a thread of the global pool,
// which is joined when the application object goes, so a decode still
// running when the program ends never outlives it; the catalog is opened on
// the thread's own connection and the temporary picture file is the
// decode's own, deleted before it returns. The watcher delivers the end on
// the window's thread and dies with this object.

PreviewDecoder::PreviewDecoder(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<StoredPicture>::finished, this, &PreviewDecoder::decoded);
}

void PreviewDecoder::start(const QString &catalogPath, qint64 id, const QString &knownAs)
{
    auto promise = std::make_shared<QPromise<StoredPicture>>();
    promise->start();
    m_watcher.setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, catalogPath, id, knownAs] {
        promise->addResult(LoadStoredPicture(catalogPath, id, knownAs));
        promise->finish();
    });
}
