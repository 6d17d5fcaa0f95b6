#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class AppError;

// Decoding picture files: JPEG, GIF (the first frame), BMP, icons (the
// largest image of the file), PNG, and Windows and enhanced metafiles (WMF
// with or without its placeable header, EMF with EMF+), drawn at their
// natural size in pixels at 96 dots per inch on white. Every decode runs
// under an allocation limit, so a file that claims an enormous size fails
// instead of exhausting memory. Metafiles are told by their content, not
// their name, and drawn in a helper process bounded in time and memory
// (MetafileRenderer), so a crafted one can neither crash nor hang the caller;
// each costs a process start (tens of milliseconds) on top of the drawing.
class PictureLoader
{
public:
    // The most memory one decoded picture may take.
    static constexpr int kAllocationLimitMB = 512;

    // The picture at its natural size. Throws AppError 999 ("GDI+ Module",
    // "Error loading picture " and the path) when it does not decode, and
    // NotRegularFile (the same text, then ": not a regular file") for a
    // pipe, device or folder, which is never opened.
    static QImage load(const QString &path);

    // The size to decode at, given the picture's natural size (from its
    // header, before anything is decoded). May throw to refuse the picture.
    using DecodeSize = std::function<QSize(QSize natural)>;

    // The picture decoded at a reduced size no smaller than atLeast(natural
    // size), where the format can do that cheaply (JPEG decodes at 1/2, 1/4
    // or 1/8 of its size); otherwise at its natural size. One reader opens
    // the file once for the header and the decode. naturalSize receives the
    // size of the picture itself. Throws as load does.
    static QImage loadAtLeast(const QString &path, const DecodeSize &atLeast, QSize *naturalSize);

    // The picture's natural size as its header gives it, without decoding;
    // only a WMF with neither a placeable header nor a window extent is
    // drawn (by the helper) to measure it. Throws as load does.
    static QSize naturalSize(const QString &path);

    // The same for a picture file's bytes already in memory, as an import
    // of a file holding them would measure it: from the header, the largest
    // image of an icon file. Invalid (never throws) for bytes that are no
    // picture, a broken metafile, and a WMF whose header gives no size (only
    // drawing it would tell). Safe on any thread; decodes nothing.
    static QSize naturalSize(const QByteArray &bytes);

    // The kind of picture in the file as its content shows it: "wmf" or
    // "emf" for metafiles, otherwise what QImageReader finds ("jpeg", "gif",
    // "bmp", "ico", "png"); empty for anything it does not know or a broken
    // metafile. Reads the header only. Throws NotRegularFile as load does.
    static QByteArray format(const QString &path);

    // The error every failure to decode raises.
    [[noreturn]] static void throwLoadError(const QString &path);
    // The same naming its cause, when it is one the user can act on (a
    // phrase that follows "the file": "took longer than 5 s to draw"): the
    // description is then "Error loading picture ", the path, ": " and the
    // cause.
    [[noreturn]] static void throwLoadError(const QString &path, const QString &cause);
    // The cause that error (thrown by a load of the file at path) names;
    // empty when it names none (a file that is no picture, or damaged).
    static QString failureCause(const AppError &error, const QString &path);
};
