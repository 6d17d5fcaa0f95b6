/*
 * Leads the user from a Jet catalog to a converted copy and returns the copy's path, or an empty
 * string when the user backs out or the conversion fails. offer asks for consent, has
 * chooseCodePage settle the encoding where the source calls for it, and passes both on to convert.
 * convert asks for a target, runs the conversion on the window's thread with input held back, and
 * shows the outcome. A target that is the source itself or already exists leads back to the file
 * dialog; other failures end the offer.
 */
#include "ui/main/JetCatalogOffer.h"

#include "app/AppError.h"
#include "app/AppPaths.h"
#include "catalog/JetConversion.h"
#include "platform/Prompts.h"
#include "ui/main/EventPoint.h"
#include "ui/main/StatusPanels.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProgressBar>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

const QString kTitle = QStringLiteral("Convert Catalog");
const QString kCrLf = QStringLiteral("\r\n");
// The titles the code page is judged by.
constexpr int kTitlesShown = 10;
// The records each list of the account names; a catalog with a thousand
// wrapped pictures would otherwise give a box taller than any screen.
constexpr int kNamedAtMost = 20;

// One choice of code page: iconvName goes to JetConversion, shown is the text the user picks from.
struct CodePage
{
    const char *iconvName;
    const char *shown;
};

// The code pages of the Windows versions the old program ran on, the
// Western one first: a file that does not say is read in it.
const CodePage kCodePages[] = {
    {"WINDOWS-1252", "Windows-1252 (Western European)"},
    {"WINDOWS-1250", "Windows-1250 (Central European)"},
    {"WINDOWS-1251", "Windows-1251 (Cyrillic)"},
    {"WINDOWS-1253", "Windows-1253 (Greek)"},
    {"WINDOWS-1254", "Windows-1254 (Turkish)"},
    {"WINDOWS-1255", "Windows-1255 (Hebrew)"},
    {"WINDOWS-1256", "Windows-1256 (Arabic)"},
    {"WINDOWS-1257", "Windows-1257 (Baltic)"},
    {"WINDOWS-1258", "Windows-1258 (Vietnamese)"},
    {"CP874", "Windows-874 (Thai)"},
    {"CP932", "Windows-932 (Japanese, Shift JIS)"},
    {"CP936", "Windows-936 (Simplified Chinese, GBK)"},
    {"CP949", "Windows-949 (Korean)"},
    {"CP950", "Windows-950 (Traditional Chinese, Big5)"},
    {"CP437", "DOS 437 (United States)"},
    {"CP850", "DOS 850 (Western European)"},
};

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// While the conversion runs on the window's thread, its events run at each
// progress report: paints, timers, and the user's input. Input other than
// ESC is held back, so that no command of the window (a listing, another
// Select Database, closing the window) runs in the middle of the conversion
// and on a catalog about to be replaced; ESC and a close of a window stop
// the conversion instead.
class ConversionInput : public QObject
{
public:
    // A filter on the application object sees the events of all objects in its thread, so dialogs
    // and child widgets are covered too. It works for exactly as long as this object lives, which
    // makes the object's scope the period of held-back input.
    ConversionInput() { qApp->installEventFilter(this); }
    ~ConversionInput() override { qApp->removeEventFilter(this); }
    ConversionInput(const ConversionInput &) = delete;
    ConversionInput &operator=(const ConversionInput &) = delete;

    // Stays true once set; a new conversion attempt starts with a new object.
    bool stopAsked() const { return m_stop; }

protected:
    // Returning true swallows an event before its receiver sees it, and false lets it through.
    // Event types not listed, paints and timers among them, pass, so the progress display keeps
    // updating.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                m_stop = true;
            // Escape is swallowed as well: it sets the flag but doesn't also reach a widget that
            // might act on it.
            return true;
        case QEvent::Close:
            m_stop = true;
            // A close event starts out accepted, and filtering it alone would still let the window
            // close. Ignoring it keeps the window open while the conversion winds down.
            event->ignore();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

private:
    bool m_stop = false;
};

// Each entry begins with a line break, so the result can be appended straight to a count line, and
// an empty list adds nothing. A list of 23 gives 20 entries followed by "and 3 more".
QString namedLines(const QList<JetConversionResult::Named> &named)
{
    QString lines;
    for (qsizetype i = 0; i < named.size() && i < kNamedAtMost; ++i) {
        const JetConversionResult::Named &one = named[i];
        // Title and explanation go in through one arg call, so a title that itself contains "%3"
        // is not taken for a placeholder.
        lines += kCrLf + QStringLiteral("    record %1 \"%2\": %3").arg(one.record).arg(one.title, one.what);
    }
    if (named.size() > kNamedAtMost)
        lines += kCrLf + QStringLiteral("    and %1 more").arg(named.size() - kNamedAtMost);
    return lines;
}

// Adds the plus sign that QString::number omits, so that a difference reads as one: 4 becomes
// "+4", -4 stays "-4" and 0 has no sign.
QString signedNumber(double value)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + QString::number(value);
}

// Below one minute the time has one decimal, so 2340 ms reads "2.3 seconds". From 60000 ms on,
// fractions of a second are dropped: 125900 ms reads "2 min 5 s".
QString durationText(qint64 milliseconds)
{
    if (milliseconds < 60000)
        return QStringLiteral("%1 seconds").arg(double(milliseconds) / 1000.0, 0, 'f', 1);
    return QStringLiteral("%1 min %2 s").arg(milliseconds / 60000).arg((milliseconds % 60000) / 1000);
}

// The account of a conversion, in one message: what was converted, every
// record whose bytes or wrapper need the user's eye, and the time taken.
QString accountText(const QString &source, const QString &target, const JetConversionResult &result)
{
    QString text = QStringLiteral("The catalog %1 was converted into %2.").arg(shownPath(source), shownPath(target))
        + kCrLf + kCrLf + QStringLiteral("Records converted: %1").arg(result.converted);
    text += kCrLf + QStringLiteral("Pictures whose checksum or size differs from the one recorded: %1")
                        .arg(result.checksumDiffers.size())
        + namedLines(result.checksumDiffers);
    text += kCrLf + QStringLiteral("OLE wrappers removed: %1").arg(result.wrappersRemoved.size())
        + namedLines(result.wrappersRemoved);
    // The counts of differing checksums, removed wrappers and missing bytes appear even at 0, as
    // an assurance that there were none. Kept wrappers and size differences are mentioned when
    // there are some.
    if (!result.wrappersKept.isEmpty())
        text += kCrLf + QStringLiteral("OLE wrappers kept as stored: %1").arg(result.wrappersKept.size())
            + namedLines(result.wrappersKept);
    text += kCrLf + QStringLiteral("Records without bytes: %1").arg(result.withoutBytes.size())
        + namedLines(result.withoutBytes);
    // One difference shared throughout is told once in this sentence, instead of naming its
    // records one by one.
    if (result.sizeDifference)
        text += kCrLf
            + QStringLiteral("Width and height as recorded differ from a fresh measurement by %1 x %2 throughout "
                             "(%3 records measured); they are kept as recorded.")
                  .arg(signedNumber(result.sizeDifference->width), signedNumber(result.sizeDifference->height))
                  .arg(result.sizeDifference->records);
    // The wording depends on the sentence above: "otherwise" makes sense only after a common
    // difference has been stated.
    if (!result.sizeDiffers.isEmpty())
        text += kCrLf
            + (result.sizeDifference
                   ? QStringLiteral("Records whose width and height differ otherwise: %1 (kept as recorded)")
                   : QStringLiteral("Records whose width and height differ from a fresh measurement: %1 (kept as "
                                    "recorded)"))
                  .arg(result.sizeDiffers.size())
            + namedLines(result.sizeDiffers);
    text += kCrLf + QStringLiteral("Time taken: %1").arg(durationText(result.milliseconds));
    return text;
}

} // namespace

// Gives the path of the new catalog for the caller to use. An empty result covers refusal,
// cancelling and failure alike; the user has been told of a failure by then, so the caller need
// not report it again.
QString JetCatalogOffer::offer(const QString &source)
{
    const Prompts::Answer answer = m_.prompts.MsgBox(
        QStringLiteral("The catalog %1 was made by the Windows program (a Jet database) and cannot be used as it is.")
                .arg(shownPath(source))
            + kCrLf + kCrLf
            + QStringLiteral("Convert it into a new catalog? The file itself is only read, never changed."),
        Prompts::Buttons::YesNo, Prompts::Icon::Question, kTitle, Prompts::Answer::Yes);
    if (answer != Prompts::Answer::Yes)
        return {};
    // This encoding stands unless hasCodePage says the source has a code page to settle; the user
    // is asked in that case alone.
    QByteArray encoding = "WINDOWS-1252";
    if (JetConversion::hasCodePage(source)) {
        encoding = chooseCodePage(source);
        if (encoding.isEmpty())
            return {};
    }
    return convert(source, encoding);
}

// Shows the first titles in the current code page until the user confirms it. Choosing another
// entry reads the titles again in that one, and pressing OK on the unchanged entry accepts it. An
// empty result means the user cancelled or the titles could not be read.
QByteArray JetCatalogOffer::chooseCodePage(const QString &source)
{
    // Only what this system's iconv can read is offered.
    QStringList choices;
    // Filled in step with choices in the loop below, so the index the user picks in one list finds
    // the encoding in the other. Skipping a page has to skip it in both.
    QList<QByteArray> encodings;
    for (const CodePage &page : kCodePages) {
        if (!JetConversion::knowsEncoding(page.iconvName))
            continue;
        choices << QString::fromLatin1(page.shown);
        encodings << page.iconvName;
    }
    if (encodings.isEmpty())
        encodings << kCodePages[0].iconvName; // the conversion tells what it cannot read
    int current = 0;
    for (;;) {
        const QByteArray encoding = encodings[current];
        QStringList titles;
        try {
            titles = JetConversion::firstTitles(source, encoding, kTitlesShown);
        } catch (const AppError &error) {
            m_.prompts.MsgBox(QStringLiteral("The catalog %1 cannot be converted.").arg(shownPath(source)) + kCrLf
                                  + kCrLf + error.description(),
                              Prompts::Buttons::OK, Prompts::Icon::Exclamation, kTitle);
            return {};
        }
        // Without a title there is nothing to judge a code page by.
        if (titles.isEmpty())
            return encoding;
        QString shown;
        for (const QString &title : titles)
            shown += kCrLf + QStringLiteral("    ") + title;
        const std::optional<int> chosen = m_.prompts.Choose(
            QStringLiteral("The first titles of %1, read in the code page %2:").arg(shownPath(source), choices[current])
                + kCrLf + shown + kCrLf + kCrLf
                + QStringLiteral("If they look wrong, choose the code page the catalog was written in and press OK "
                                 "to see them again. Press OK with this code page to convert."),
            QStringLiteral("Code Page of the Catalog"), choices, current);
        // A cancelled dialog gives no value; the range check keeps an unexpected index away from
        // the lists.
        if (!chosen || *chosen < 0 || *chosen >= int(choices.size()))
            return {};
        if (*chosen == current)
            return encoding;
        current = *chosen;
    }
}

QString JetCatalogOffer::convert(const QString &source, const QByteArray &encoding)
{
    const QFileInfo old(source);
    // Set up once before the loop, so each return to the dialog starts from the same folder and
    // proposed name.
    Prompts::FileDialogRequest request;
    request.title = QStringLiteral("Save the converted catalog as");
    request.filter = QStringLiteral("Image Database|*.mdb");
    request.flags = Prompts::Explorer | Prompts::HideReadOnly;
    request.initialDir = shownPath(old.absolutePath());
    request.fileName = QFileInfo(JetConversion::proposedTarget(source)).fileName();
    request.defaultExt = QStringLiteral(".mdb");
    for (;;) {
        const QString target = m_.prompts.ShowSave(request);
        if (target.isEmpty())
            return {};
        // The same file under any spelling (a link, "./", another case on a
        // caseless disk): the canonical paths of two existing names.
        const QFileInfo chosen(target);
        // canonicalFilePath is empty for a file that doesn't exist, so existence is checked first;
        // a new name can then never match by two empty paths.
        if (chosen.exists() && chosen.canonicalFilePath() == old.canonicalFilePath()) {
            m_.prompts.MsgBox(QStringLiteral("%1 is the catalog being converted.").arg(shownPath(target)) + kCrLf
                                  + kCrLf
                                  + QStringLiteral("The new catalog needs a name of its own: the old file is never "
                                                   "replaced."),
                              Prompts::Buttons::OK, Prompts::Icon::Exclamation, kTitle);
            continue;
        }
        // Built anew for each attempt, since the target is fixed at construction. The encoding
        // carries over, so a second file name doesn't bring back the code page question.
        JetConversion conversion(source, target, m_.paths.shellTemplate());
        conversion.setEncoding(encoding);
        QProgressBar &bar = *m_.status.progressBar();
        // At start-up the window is not shown yet; the progress is to be seen.
        if (QWidget *window = bar.window(); !window->isVisible())
            window->show();
        bar.reset();
        JetConversionResult result;
        // Carries the error out of the block below, so that its message box opens after the input
        // filter is gone and can be answered.
        std::optional<AppError> failed;
        {
            // Only while converting: the messages below take keys again.
            const ConversionInput input;
            EventPoint events;
            conversion.setProgressHandler([&](qint64 done, qint64 total) {
                m_.status.setTextNow(1, QStringLiteral("Converting %1: %2 of %3 records (ESC stops)")
                                            .arg(old.fileName())
                                            .arg(done)
                                            .arg(total));
                // The range is kept at 1 or more because a QProgressBar with 0 to 0 shows a busy
                // indicator, and at INT_MAX or less because the bar counts in int. The maximum is
                // set first, as the value is clamped to it.
                bar.setMaximum(int(std::clamp<qint64>(total, 1, INT_MAX)));
                bar.setValue(int(std::clamp<qint64>(done, 0, bar.maximum())));
                // Events run before the flag is read, so an Escape waiting in the queue counts at
                // this report and not at the next one.
                events();
                return !input.stopAsked();
            });
            try {
                result = conversion.run();
            } catch (const AppError &error) {
                failed = error;
            }
        }
        if (failed) {
            bar.setValue(0);
            // Stopping was the user's own wish, so a line in the panel is enough and no box has to
            // be dismissed.
            if (failed->number() == AppError::Cancelled) {
                m_.status.setText(1, QStringLiteral("The conversion was stopped: no catalog was written."));
                return {};
            }
            // Clears the last progress text, which would otherwise go on claiming that records are
            // being converted.
            m_.status.setText(1, QString());
            if (failed->number() == AppError::TargetExists) {
                // Never replaced: the user names another file.
                m_.prompts.MsgBox(failed->description() + kCrLf + kCrLf
                                      + QStringLiteral("The conversion never replaces a file. Choose a name no file "
                                                       "has yet."),
                                  Prompts::Buttons::OK, Prompts::Icon::Exclamation, kTitle);
                continue;
            }
            m_.prompts.MsgBox(QStringLiteral("The catalog %1 was not converted.").arg(shownPath(source)) + kCrLf
                                  + kCrLf + failed->description(),
                              Prompts::Buttons::OK, Prompts::Icon::Exclamation, kTitle);
            return {};
        }
        // Empties the bar before the account is shown, so it doesn't look like work in progress
        // behind the box.
        bar.setValue(0);
        m_.status.setText(1, QStringLiteral("%1 records converted into %2.")
                                 .arg(result.converted)
                                 .arg(QFileInfo(target).fileName()));
        m_.prompts.MsgBox(accountText(source, target, result), Prompts::Buttons::OK, Prompts::Icon::Information,
                          kTitle);
        // The path as the dialog returned it, not the native form used in the messages.
        return target;
    }
}
