#pragma once

#include "catalog/DecodeAhead.h"
#include "catalog/StoredPicture.h"

#include <QObject>
#include <QString>

// Decodes the picture of one preview on the program's decode service
// (DecodeAhead::forApplication), so that the window goes on handling the
// user's input while a large or costly picture decodes (a metafile's helper
// may take up to its 5 s). Made, started and destroyed on the window's
// thread; decoded() comes there too, once. Destroying it before the decode
// ends is safe and does not wait: the decode finishes on its thread (it holds
// only copies of what start() was given) and its picture is thrown away
// unseen.
class PreviewDecoder : public QObject
{
    Q_OBJECT
public:
    explicit PreviewDecoder(QObject *parent = nullptr);

    // Starts decoding the picture of record id of the catalog at catalogPath
    // (LoadStoredPicture; knownAs names it in the "not found" message). Call
    // once.
    void start(const QString &catalogPath, qint64 id, const QString &knownAs);

    // The picture, with its status; valid once decoded() came.
    StoredPicture result() const { return m_picture.result(); }

signals:
    void decoded();

private:
    DecodeAhead<qint64, StoredPicture>::Pending m_picture;
};
