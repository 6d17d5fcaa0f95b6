#include "ui/viewers/PreviewDecoder.h"

// The program's decode service is joined when the application object goes,
// so a decode still running when the program ends never outlives it; the
// catalog is opened on the worker's own connection and the temporary
// picture file is the decode's own, deleted before it returns.

PreviewDecoder::PreviewDecoder(QObject *parent) : QObject(parent) {}

void PreviewDecoder::start(const QString &catalogPath, qint64 id, const QString &knownAs)
{
    m_picture = DecodeAhead<qint64, StoredPicture>::forApplication().start(
        id, [catalogPath, id, knownAs] { return LoadStoredPicture(catalogPath, id, knownAs); }, this,
        [this] { emit decoded(); });
}
