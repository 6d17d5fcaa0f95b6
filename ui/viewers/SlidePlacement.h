#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the slide show puts its picture and its title, in twips, as pure
// functions: the window applies them in pixels through the screen's
// resolution, and tests check them against the designed numbers.

// The picture's top left corner in the show's client area. The picture is
// never scaled: it is centred across the screen's width, its vertical
// centre lies 350 twips below 42.5 % of the screen's height, and its top
// never comes above 50 twips. A picture wider than the screen reaches past
// both sides alike (a negative left). Rounded to the nearest twip, a half
// to the even neighbour.
QPoint SlidePicturePlacement(QSize pictureTwips, QSize screenTwips);

// The title's rectangle for a show window of this client size: the whole
// width, 500 twips high, its top 800 twips above the window's bottom.
QRect SlideLabelPlacement(QSize windowTwips);
