#include "ui/viewers/frmPreview.h"

#include "ui/main/FramePlacement.h"
#include "ui/viewers/PreviewPlacement.h"

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include <cmath>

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
    const double twipsPerPixelX = 1440.0 / screen->logicalDotsPerInchX();
    const double twipsPerPixelY = 1440.0 / screen->logicalDotsPerInchY();
    const QSize screenTwips(int(std::nearbyint(screen->size().width() * twipsPerPixelX)),
                            int(std::nearbyint(screen->size().height() * twipsPerPixelY)));
    const QSize pictureTwips(int(std::nearbyint(Picture1->width() * twipsPerPixelX)),
                             int(std::nearbyint(Picture1->height() * twipsPerPixelY)));
    const QRect place = PreviewPlacement(pictureTwips, screenTwips);
    move(screen->geometry().topLeft()
         + QPoint(int(std::nearbyint(place.left() / twipsPerPixelX)), int(std::nearbyint(place.top() / twipsPerPixelY))));
}
