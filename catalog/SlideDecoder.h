#pragma once

#include "catalog/DecodeAhead.h"
#include "catalog/StoredPicture.h"

#include <QObject>
#include <QString>

#include <optional>

// Decodes the slide show's pictures, the next one ahead on the program's
// decode service (DecodeAhead::forApplication), so that a step of the show
// only has to put a decoded picture on the screen. It holds one picture: the
// one decoded last, named by its catalog and its record's key (titles need
// not be unique; the key is). All calls are made on one thread, the one
// decoded() comes on.
class SlideDecoder : public QObject
{
    Q_OBJECT
public:
    explicit SlideDecoder(QObject *parent = nullptr);
    ~SlideDecoder() override;

    // Starts decoding the picture of record id of the catalog at catalogPath
    // on another thread, unless the picture held is that record's already
    // (decoded, or being decoded). The picture held before is dropped; one
    // still being decoded finishes on its thread and is thrown away. knownAs
    // names the picture in the extraction's "not found" text.
    void decodeAhead(const QString &catalogPath, qint64 id, const QString &knownAs);

    // The picture of record id: the one held when it is that record's
    // (waiting for it while it is still being decoded), otherwise decoded
    // now on the calling thread. It stays held afterwards. Never throws:
    // failures come back as a status (see StoredPicture).
    StoredPicture take(const QString &catalogPath, qint64 id, const QString &knownAs);

    // Drops the picture held, freeing its memory.
    void drop();

    // True while a picture is being decoded ahead.
    bool isDecoding() const;

    // How many pictures take() found decoded ahead, and how many it had to
    // decode itself, since the decoder was made.
    int takenAhead() const { return m_takenAhead; }
    int decodedInStep() const { return m_decodedInStep; }

signals:
    // A picture decoded ahead is ready.
    void decoded();

private:
    using Decodes = DecodeAhead<qint64, StoredPicture>;

    bool holds(const QString &catalogPath, qint64 id) const;
    // The picture held, waiting for it while it is being decoded.
    StoredPicture held() const;

    QString m_catalogPath;              // whose record the held picture is
    qint64 m_id = -1;
    Decodes::Pending m_ahead;           // held, decoded ahead
    std::optional<StoredPicture> m_own; // held, decoded by take()
    int m_takenAhead = 0;
    int m_decodedInStep = 0;
};
