#pragma once

#include <QStringList>

// The file dialog hands back the folder and the chosen names in one text of
// at most this many characters (each followed by a terminating zero); names
// past it are lost. The program keeps that limit on every platform.
constexpr int kFileDialogBuffer = 32767;

// The chosen files that fit into the file dialog's buffer, and how many were
// left out.
struct [[nodiscard]] FileDialogFit
{
    QStringList fitting; // the first chosen paths, in their order
    int leftOut = 0;     // how many of the chosen did not fit
};

// Fits the paths a file dialog answered into its buffer of bufferChars
// characters, as the dialog fills it: with several names, the folder of the
// first and a terminator, then each name (without its folder) and a
// terminator, for as long as they fit; the first name that does not fit ends
// the list. A single name is the whole path and a terminator. Pure: looks at
// no file.
FileDialogFit FitFileDialogBuffer(const QStringList &chosen, int bufferChars = kFileDialogBuffer);
