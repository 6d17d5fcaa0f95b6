// Slide-show pace over the shared corpus's photographs, under the offscreen
// platform. Ours: the real show window on its real 900-millisecond timer,
// each step timed from the timer's tick to its picture painted, with the
// next picture decoded ahead on another thread. Peer: the same step without
// decoding ahead, as a show that extracts and decodes on the window's thread
// at each tick (extraction, decode, the same painting). Rounds over the whole
// corpus alternate ours / peer; medians with their minimum and maximum, the
// worst step, and the pace (the time between two pictures of the show).
// Target: a step well inside the 900 milliseconds (median under 100 ms), and
// no interval between two pictures more than 10 % over 900 ms.
#include "BenchSupport.h"

#include "catalog/sqlite/CatalogSchema.h"
#include "catalog/sqlite/Database.h"
#include "catalog/StoredPicture.h"
#include "platform/Prompts.h"
#include "ui/main/ItemListView.h"
#include "catalog/SlideDecoder.h"
#include "ui/viewers/frmSlideShow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Spread
{
    double median, min, max;
};

// Every picture of the benchmark loads: a message would mean it measured
// something else.
class NoPrompts : public Prompts
{
protected:
    Answer askMessage(const QString &text, Buttons, Icon, const QString &, std::optional<Answer>, QWidget *) override
    {
        qFatal("unexpected message: %s", qPrintable(text));
    }
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return {}; }
    std::optional<QString> askPassword(const QString &, const QString &) override { return {}; }
    std::optional<int> askChoice(const QString &, const QString &, const QStringList &, int) override { return {}; }
    QStringList askOpen(const FileDialogRequest &) override { return {}; }
    QString askSave(const FileDialogRequest &) override { return {}; }
};

Spread spread(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

QString ms(const Spread &s)
{
    return QStringLiteral("%1 ms (%2-%3)")
        .arg(s.median * 1e3, 0, 'f', 1)
        .arg(s.min * 1e3, 0, 'f', 1)
        .arg(s.max * 1e3, 0, 'f', 1);
}

// Notes when the show's timer ticks: the filter sees the timer's event before
// the timer turns it into the step.
class TickClock : public QObject
{
public:
    explicit TickClock(const SlideDecoder *decoder) : m_decoder(decoder) {}
    Clock::time_point last;
    bool pending = false;
    int stillDecoding = 0; // ticks that came before the next picture was decoded

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            last = Clock::now();
            pending = true;
            if (m_decoder->isDecoding())
                ++stillDecoding;
        }
        return false;
    }

private:
    const SlideDecoder *m_decoder;
};

struct Picture
{
    qint64 id;
    QString title;
    QSize size;
};

// The corpus's photographs stored as records of a new catalog: setup, not
// a measurement.
QList<Picture> buildCatalog(const QString &catalog, const QStringList &files)
{
    CatalogSchema::createEmptyCatalog(catalog);
    auto db = Database::OpenDatabase(catalog);
    db->execute("BEGIN;");
    sqlite3_stmt *meta = nullptr, *bin = nullptr;
    sqlite3_prepare_v2(db->handle(), "INSERT INTO images (title, size, type, category) VALUES (?1, ?2, 'jpg', 'corpus');",
                       -1, &meta, nullptr);
    sqlite3_prepare_v2(db->handle(), "INSERT INTO images_bin (id, BinData) VALUES (?1, ?2);", -1, &bin, nullptr);
    QList<Picture> pictures;
    for (const QString &file : files) {
        const QByteArray bytes = ReadWholeFile(file);
        const QByteArray title = QFileInfo(file).fileName().toUtf8();
        sqlite3_bind_text(meta, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(meta, 2, bytes.size());
        if (sqlite3_step(meta) != SQLITE_DONE)
            qFatal("cannot store %s", title.constData());
        sqlite3_reset(meta);
        const qint64 id = sqlite3_last_insert_rowid(db->handle());
        sqlite3_bind_int64(bin, 1, id);
        sqlite3_bind_blob(bin, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(bin) != SQLITE_DONE)
            qFatal("cannot store %s", title.constData());
        sqlite3_reset(bin);
        pictures << Picture{id, QString::fromUtf8(title), QImageReader(file).size()};
    }
    sqlite3_finalize(meta);
    sqlite3_finalize(bin);
    db->execute("COMMIT;");
    return pictures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = int(EnvNumber("VELMORO_BENCH_RUNS", 3));
    const QString folder = BenchDataFolder() + QStringLiteral("/slideshow");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString corpus = QString::fromLocal8Bit(VELMORO_CORPUS) + QStringLiteral("/jpeg");
    QStringList files;
    for (const QString &name : QDir(corpus).entryList(QDir::Files))
        files << QDir(corpus).filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "slideshow: no photographs in %s\n", qPrintable(corpus));
        return 1;
    }
    const QString catalog = folder + QStringLiteral("/images.mdb");
    const QList<Picture> pictures = buildCatalog(catalog, files);
    NoPrompts prompts;
    double megapixels = 0, largest = 0;
    for (const Picture &p : pictures) {
        megapixels += p.size.width() * double(p.size.height()) / 1e6;
        largest = std::max(largest, p.size.width() * double(p.size.height()) / 1e6);
    }
    std::printf("slideshow: %d photographs, %.1f megapixels on average, the largest %.1f\n", int(pictures.size()),
                megapixels / pictures.size(), largest);

    ItemListView list;
    for (const Picture &p : pictures)
        list.addRow({p.title, QString(), QString(), QStringLiteral("jpg")}, 0, p.id);

    frmSlideShow *show = frmSlideShow::instance();
    TickClock ticks(show->decoder());
    show->timer()->installEventFilter(&ticks);
    std::vector<double> oursSteps, peerSteps, intervals;
    Clock::time_point lastShown;
    bool counting = false; // the step came from a tick of this round
    int stepsThisRound = 0;
    QEventLoop loop;
    QObject::connect(show, &frmSlideShow::slideShown, [&] {
        // On the screen: the picture and its title painted now.
        show->picture()->repaint();
        show->label()->repaint();
        const Clock::time_point now = Clock::now();
        if (ticks.pending) {
            oursSteps.push_back(std::chrono::duration<double>(now - ticks.last).count());
            if (counting)
                intervals.push_back(std::chrono::duration<double>(now - lastShown).count());
            ++stepsThisRound;
        }
        ticks.pending = false;
        counting = true;
        lastShown = now;
        if (stepsThisRound == pictures.size())
            loop.quit();
    });

    // The peer's window: a full-screen black window with a picture label.
    QWidget peerWindow(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QLabel *peerPicture = new QLabel(&peerWindow);

    for (int round = 0; round < rounds; ++round) {
        // Ours: one show over every picture, started as the menu starts it
        // (its first picture, decoded at once, is not a step of the pace).
        stepsThisRound = 0;
        counting = false;
        ticks.pending = false;
        const Clock::time_point roundStart = Clock::now();
        frmSlideShow::Start(list, catalog, folder, prompts);
        loop.exec();
        show->close();
        const double oursRound = secondsSince(roundStart);

        // Peer: every picture extracted, decoded and painted on the window's
        // thread, as a step without decoding ahead does it.
        peerWindow.showFullScreen();
        const Clock::time_point peerStart = Clock::now();
        for (const Picture &p : pictures) {
            const Clock::time_point start = Clock::now();
            const StoredPicture picture = LoadStoredPicture(catalog, p.id, p.title);
            if (!picture.ok())
                qFatal("cannot load %s: %s", qPrintable(p.title), qPrintable(picture.message));
            peerPicture->setPixmap(QPixmap::fromImage(picture.image));
            peerPicture->resize(picture.image.size());
            peerPicture->repaint();
            peerSteps.push_back(secondsSince(start));
        }
        peerWindow.hide();
        std::printf("round %d: show of %d pictures %.1f s (%d decoded ahead, %d in the step so far); "
                    "peer decode and paint of all %.1f s\n",
                    round + 1, int(pictures.size()), oursRound, show->decoder()->takenAhead(),
                    show->decoder()->decodedInStep(), secondsSince(peerStart));
    }

    const Spread ours = spread(oursSteps), peer = spread(peerSteps), pace = spread(intervals);
    std::printf("step from tick to picture on screen: ours %s, without decoding ahead %s; worst step ours %.1f ms\n",
                qPrintable(ms(ours)), qPrintable(ms(peer)), ours.max * 1e3);
    std::printf("pace, interval between pictures: %s (900 ms designed); %d of %d ticks came before the next "
                "picture was decoded\n",
                qPrintable(ms(pace)), ticks.stillDecoding, int(oursSteps.size()));
    PrintResult(QStringLiteral("slide show step, tick to picture (median)"), ms(ours), ms(peer), peer.median / ours.median,
                QStringLiteral("< 100 ms"));
    PrintResult(QStringLiteral("slide show worst step"), QStringLiteral("%1 ms").arg(ours.max * 1e3, 0, 'f', 1),
                QStringLiteral("%1 ms").arg(peer.max * 1e3, 0, 'f', 1), peer.max / ours.max, QStringLiteral("< 900 ms"));
    PrintResult(QStringLiteral("slide show interval between pictures"), ms(pace), QStringLiteral("-"), 0,
                QStringLiteral("<= 990 ms"));
    return 0;
}
