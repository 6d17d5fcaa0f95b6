// Another program's paste of a photograph copied in the window: how long the
// window's thread is held up (the longest gap between its events while
// xclip pastes) and how long the paste takes, for the picture as a PNG and
// as its own JPEG bytes, ours against Qt's own clipboard image (which
// encodes the type asked for when it is asked). The copy is pasted a second
// three seconds after it was made, as a user switching programs does (or
// once ours has prepared it, when that takes longer; the time it took is
// reported). Needs an X display:
// started without one, the benchmark runs itself on a virtual one
// (tests/x11/run-on-display.sh). Target: a paste holds the window up less
// than 0.2 s.
#include "BenchSupport.h"

#include "ui/main/ClipboardPicture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

struct Paste
{
    double longestStall = 0; // seconds
    double total = 0;        // seconds
    qint64 bytes = 0;
};

// xclip pastes target while this thread's events run; a timer ticking every
// millisecond finds the longest time they did not.
Paste pasteAs(const QString &target)
{
    Paste paste;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        paste.longestStall = qMax(paste.longestStall, sinceTick.nsecsElapsed() / 1e9);
        sinceTick.restart();
    });
    QProcess xclip;
    clock.start();
    sinceTick.start();
    ticks.start();
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                          target, QStringLiteral("-o")});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 120000))
        qFatal("xclip did not end within two minutes");
    paste.total = clock.nsecsElapsed() / 1e9;
    paste.longestStall = qMax(paste.longestStall, sinceTick.nsecsElapsed() / 1e9);
    ticks.stop();
    paste.bytes = xclip.readAllStandardOutput().size();
    return paste;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // A display of its own, then this program again on it.
        const QByteArray script = VELMORO_RUN_ON_DISPLAY;
        execlp("sh", "sh", script.constData(), argv[0], static_cast<char *>(nullptr));
        std::perror("bench_clipboard: cannot start on a display of its own");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QString photograph = QString::fromLocal8Bit(VELMORO_CORPUS) + QStringLiteral("/jpeg/lomiri-Kleiber_by_Lukas_Baubkus.jpg");
    const QByteArray bytes = ReadWholeFile(photograph);
    const QImage image = QImage::fromData(bytes, "JPEG");
    if (image.isNull()) {
        std::fprintf(stderr, "clipboard: cannot read %s\n", qPrintable(photograph));
        return 1;
    }
    std::printf("clipboard: %s, %d x %d, %lld bytes\n", qPrintable(photograph), image.width(), image.height(),
                qint64(bytes.size()));
    const int runs = BenchRepetitions();
    // When the other program pastes, counted from the copy: a user's switch
    // of programs, or (VELMORO_BENCH_PASTE_AFTER_MS=0) at once, when ours has
    // prepared its copy.
    const qint64 pasteAfterMs = EnvNumber("VELMORO_BENCH_PASTE_AFTER_MS", 3000);
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const QString &target : {QStringLiteral("image/png"), QStringLiteral("image/jpeg")}) {
        std::vector<double> oursStall, peerStall, oursTotal, peerTotal, prepared;
        qint64 oursBytes = 0, peerBytes = 0;
        for (int run = 0; run <= runs; ++run) {
            // Ours, then the peer: alternating, the first round a warm-up.
            for (int side = 0; side < 2; ++side) {
                QElapsedTimer sinceCopy;
                sinceCopy.start();
                if (side == 0) {
                    auto *picture = new ClipboardPicture(bytes, "jpeg", image);
                    clipboard->setMimeData(picture);
                    if (!QTest::qWaitFor([picture] { return picture->isPrepared(); }, 60000))
                        qFatal("the copy was not prepared within a minute");
                    if (run > 0)
                        prepared.push_back(sinceCopy.nsecsElapsed() / 1e9);
                } else {
                    clipboard->setImage(image);
                }
                // The user switches to the other program and pastes.
                QTest::qWait(int(qMax(qint64(0), pasteAfterMs - sinceCopy.elapsed())));
                const Paste paste = pasteAs(target);
                if (run == 0)
                    continue;
                (side == 0 ? oursStall : peerStall).push_back(paste.longestStall);
                (side == 0 ? oursTotal : peerTotal).push_back(paste.total);
                (side == 0 ? oursBytes : peerBytes) = paste.bytes;
            }
        }
        std::printf("clipboard: %s pasted %lld ms after the copy: ours %lld bytes, Qt's image %lld bytes; ours prepared "
                    "its copies off the window's thread in %s\n",
                    qPrintable(target), pasteAfterMs, oursBytes, peerBytes, qPrintable(FormatSpread(SpreadOf(prepared))));
        Comparison stall;
        stall.ours.seconds = SpreadOf(oursStall);
        stall.peer.seconds = SpreadOf(peerStall);
        PrintComparison(QStringLiteral("paste of a 6028 x 3391 photograph as %1, longest hold-up of the window (peer: Qt's clipboard image)").arg(target),
                        stall, {BenchTarget::OursBelow, 0.2, QStringLiteral("< 0.2 s")});
        Comparison total;
        total.ours.seconds = SpreadOf(oursTotal);
        total.peer.seconds = SpreadOf(peerTotal);
        PrintComparison(QStringLiteral("paste of a 6028 x 3391 photograph as %1, whole paste (peer: Qt's clipboard image)").arg(target),
                        total, {BenchTarget::Report, 0, QStringLiteral("(report)")});
    }
    clipboard->clear();
    return 0;
}
