#pragma once

class QWidget;

// The mouse as the program drives it: where the cursor is, a synthetic left
// click, and a short wait that keeps the window alive.
class Mouse
{
public:
    // The cursor's horizontal position on the screen, in pixels.
    static int GetCursorX();

    // A left button press and release at the cursor, delivered to whatever
    // widget lies there once events run (follow it with Pause).
    static void LeftClick();

    // Waits seconds (fractions allowed) on a steady clock while window events
    // keep running; other handlers may run before it returns.
    static void Pause(double seconds);
};
