#include "ui/viewers/frmPreview.h"

#include "ui/main/FramePlacement.h"
#include "ui/main/Twips.h"
#include "ui/viewers/PreviewPlacement.h"

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

frmPreview::frmPreview(QWidget *parent)
    // An ordinary window, not a dialog: a window manager keeps a dialog (a
    // window transient for the main window) above the main window.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Picture1(new QLabel(this))
{
    setObjectName(QStringLiteral("frmPreview"));
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->move(0, 0);
    m_placement = new FramePlacement(*this, [this] { place(); });
}

void frmPreview::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmPreview::setPicture(const QImage &picture)
{
    Picture1->setPixmap(QPixmap::fromImage(picture));
    Picture1->resize(picture.size());
    setFixedSize(picture.size());
    m_placement->placeNow();
}

void frmPreview::place()
{
    // The placement is worked out in twips on the screen's measures, then
    // applied to the window's frame in pixels.
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect place = PreviewPlacement(PixelsToTwips(Picture1->size(), *screen), ScreenSizeInTwips(*screen));
    move(screen->geometry().topLeft() + TwipsToPixels(place.topLeft(), *screen));
}
