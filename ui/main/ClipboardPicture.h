#pragma once

#include "catalog/DecodeAhead.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>


// A picture on the clipboard, offered as what users paste: the picture's own
// bytes under its own type (image/jpeg, image/gif or image/bmp), a lossless
// copy (image/png), and the decoded image for this program itself.
//
// Qt offers a plain image under every type its image writers know, and
// encodes the picture into the type another program asks for when it asks,
// on the window's thread (fourteen types; half a minute for a 20-megapixel
// photograph). Here the PNG copy is encoded on a worker thread as soon as
// the picture is copied; a paste of it that comes sooner waits for it, a
// paste of the own bytes never waits. Made and used on the window's thread.
class ClipboardPicture : public QMimeData
{
    Q_OBJECT
public:
    // bytes: the picture file as stored; format: its kind as the picture
    // loader names it ("jpeg", "gif", "bmp"); image: the picture decoded.
    // Starts the PNG encoding at once.
    ClipboardPicture(QByteArray bytes, const QByteArray &format, QImage image);
    // An encoding still under way goes on for nobody and one not yet started
    // never runs: it holds only its own share of the image, never this
    // object, so replacing the clipboard does not wait for it.

    // Whether the PNG copy is ready, so that a paste of it waits for nothing.
    bool isPrepared() const;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The MIME type of the picture's own bytes; empty for a kind without one.
    static QString ownType(const QByteArray &format);

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    // Encodings on the program's service; keyed by the type made.
    using Encodes = DecodeAhead<QByteArray, QByteArray>;
    QByteArray m_bytes;
    QString m_ownType;
    QImage m_image;
    Encodes::Pending m_png;
};
