#pragma once

#include <QRect>
#include <QScreen>
#include <QWidget>

// Moves window so that its outer frame (title bar and border) is centred on
// its screen. The frame's size is known once the window has been shown;
// before that only the inside counts, so a window centred then is centred
// again when it is first shown.
inline void CentreOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = window.frameGeometry().size();
    window.move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}
