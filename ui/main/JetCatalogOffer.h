#pragma once

#include <QString>

class AppPaths;
class Prompts;
class StatusPanels;

// The offer to convert a catalog of the Windows program (a Jet 3 or Jet 4
// database) that start-up met or the user chose, step by step as the user
// meets it:
// 1. a question (Yes converts);
// 2. for a Jet 3 file, whose text is in a code page: its first titles read
//    in Windows-1252 and a choice of another code page, shown again until
//    the user keeps one;
// 3. a save dialog for the new catalog, proposed beside the old file under
//    a name that is not the old one's; the old file's own name and a file
//    that exists are refused with a message and the dialog opens again;
// 4. the conversion (JetConversion), with its progress on the window's
//    progress bar and panel 1; ESC stops it and leaves nothing behind;
// 5. one message with the conversion's account.
// The old file is only read. The panels, paths and prompts are the window's
// and must outlive this.
class JetCatalogOffer
{
public:
    struct Parts
    {
        StatusPanels &status;
        const AppPaths &paths;   // the template new catalogs are made from
        Prompts &prompts;
    };
    explicit JetCatalogOffer(Parts parts) : m_(parts) {}

    // Runs the offer for the Jet file source. Answers the new catalog's path
    // once it is complete and in place; empty when the user declined,
    // cancelled a dialog or stopped the conversion (nothing was written), or
    // the conversion failed (said in a message). Nothing of the window's
    // catalog changes here: taking the new one into use is the caller's.
    // While converting the window's events run (its progress is painted);
    // the user's other keys and clicks are held back, and a window the
    // progress bar lies in that is still hidden (start-up) is shown first.
    QString offer(const QString &source);

private:
    // Step 2: the code page the user keeps (an iconv name), or empty when
    // the user cancelled or the file's titles cannot be read (said).
    QByteArray chooseCodePage(const QString &source);
    // Steps 3 to 5 with the code page chosen.
    QString convert(const QString &source, const QByteArray &encoding);

    Parts m_;
};
