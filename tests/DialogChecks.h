#pragma once

#include <QStringList>

class QWidget;

// Checks of a dialog as its users meet it: the captions on the screen and
// the controls as the accessibility tree (what a screen reader reads) gives
// them.

// The captions of window's labels, check boxes, option buttons, push buttons
// and frames that do not fit the room their control gives them, measured
// with each control's own font, one line each ("Check1 \"Delete Images after
// exporting\": needs 170 x 13 px, has 150 x 17"); empty when every caption
// is whole. Labels that show a picture or no text are passed over.
QStringList CutCaptions(const QWidget &window);

// What the accessibility tree of window gets wrong, one line each: a control
// the user works (a box, scroll bar, button, check box, option button) or a
// picture without a name, and two controls of one role under one name.
// Empty when there is nothing to say.
QStringList AccessibilityProblems(const QWidget &window);
