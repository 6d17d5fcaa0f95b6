#pragma once

#include <QRect>
#include <QSize>

// Where a preview window goes, in twips: its outer size is the picture's
// size plus 70 across and 380 down (frame and title bar); it is centred
// across the screen, and its vertical centre lies 350 twips below 42.5 % of
// the screen's height, but its top never comes nearer than 50 twips to the
// screen's top. Values are rounded to the nearest twip, a half to even.
QRect PreviewPlacement(QSize pictureTwips, QSize screenTwips);
