#pragma once

class QWidget;

// What the program's dialogs (options, about, renaming) share: the client
// area fixed at the designed size in twips, the light grey background
// (&H00E0E0E0&), the dialogs' font (DialogFont) and, with
// CentreDialogByFrame, the place at the centre of the screen.

// Fixes dialog's client area at widthTwips x heightTwips, converted at the
// dialog's screen resolution, and gives it the grey background and the
// dialogs' font, which the controls made afterwards inherit.
void SetUpDialog(QWidget &dialog, int widthTwips, int heightTwips);

// Gives control its object name and places it at left, top with width x
// height, all in twips inside its parent, converted at dialog's resolution.
// Returns control.
QWidget *PlaceInTwips(const QWidget &dialog, QWidget *control, const char *name, int left, int top, int width,
                      int height);

// Centres dialog's outer frame on its screen now, and again once the
// window manager has framed it (a FramePlacement owned by the dialog).
void CentreDialogByFrame(QWidget &dialog);
