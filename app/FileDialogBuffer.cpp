#include "app/FileDialogBuffer.h"

#include <QFileInfo>

FileDialogFit FitFileDialogBuffer(const QStringList &chosen, int bufferChars)
{
    FileDialogFit fit;
    if (chosen.size() == 1) {
        if (chosen.first().size() + 1 > bufferChars)
            fit.leftOut = 1;
        else
            fit.fitting = chosen;
        return fit;
    }
    if (chosen.isEmpty())
        return fit;
    // QFileInfo only splits the text here: the paths are absolute, so no
    // file and no current folder is consulted.
    qsizetype used = QFileInfo(chosen.first()).absolutePath().size() + 1;
    qsizetype count = 0;
    for (const QString &path : chosen) {
        used += QFileInfo(path).fileName().size() + 1;
        if (used > bufferChars)
            break;
        ++count;
    }
    fit.fitting = chosen.mid(0, count);
    fit.leftOut = int(chosen.size() - count);
    return fit;
}
