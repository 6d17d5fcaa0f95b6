/*
 * Turns layouts designed in twips into pixel geometry: the window is sized and styled first, its
 * controls are placed next, and centring comes last because it works from the window's size at
 * that moment.
 */
#include "ui/dialogs/DialogPreamble.h"

#include "ui/dialogs/CentreOnScreen.h"
#include "ui/dialogs/DialogFont.h"
#include "ui/main/FramePlacement.h"
#include "ui/main/Twips.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

void SetUpDialog(QWidget &dialog, int widthTwips, int heightTwips)
{
    // At 96 dpi a pixel is 15 twips, so a width of 5730 gives 382 pixels.
    dialog.setFixedSize(TwipsToPixelsX(widthTwips, &dialog), TwipsToPixelsY(heightTwips, &dialog));
    QPalette background = dialog.palette();
    background.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0)); // &H00E0E0E0&
    dialog.setPalette(background);
    dialog.setAutoFillBackground(true);
    dialog.setFont(DialogFont());
}

QWidget *PlaceInTwips(const QWidget &dialog, QWidget *control, const char *name, int left, int top, int width,
                      int height)
{
    control->setObjectName(QLatin1String(name));
    // A negative left is allowed: at 96 dpi, -960 starts the control 64 pixels before its parent's
    // left edge, and the parent clips that part.
    control->setGeometry(TwipsToPixelsX(left, &dialog), TwipsToPixelsY(top, &dialog), TwipsToPixelsX(width, &dialog),
                         TwipsToPixelsY(height, &dialog));
    return control;
}

void CentreDialogByFrame(QWidget &dialog)
{
    // The placement is the dialog's child and goes with it.
    new FramePlacement(dialog, [&dialog] { CentreOnScreen(dialog); });
}
