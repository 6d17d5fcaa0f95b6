#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Drawing metafiles with the libraries that read them. Linked into the
// helper process velmoro-metafile only: a crafted file may crash or hang
// these libraries, which the helper's bounds contain. Failures come back as
// a null image and a reason (the drawing code's kind of outcome, see
// app/AppError.h); nothing here throws.

// The WMF in bytes drawn by libwmf at size (at natural when size is empty;
// natural invalid: the size of its drawing in its own units, one a pixel),
// on white. A null image and a reason in problem when it does not draw.
QImage RenderWmf(const QByteArray &bytes, QSize natural, QSize size, QString *problem);

// The EMF (EMF+ records included) in bytes turned into SVG by libemf2svg and
// drawn by Qt SVG at size (natural when empty), on white. Needs a
// QGuiApplication for its text, which it makes when there is none. A null
// image and a reason in problem when it does not draw.
QImage RenderEmf(const QByteArray &bytes, QSize natural, QSize size, QString *problem);
