#include "ui/viewers/frmSlideShow.h"

#include "catalog/PictureExtraction.h"
#include "catalog/StoredPicture.h"
#include "ui/main/ItemListView.h"
#include "ui/main/PictureProblems.h"
#include "ui/main/Twips.h"
#include "catalog/SlideDecoder.h"
#include "ui/viewers/SlidePlacement.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace {

frmSlideShow *g_window = nullptr; // made at the first call of instance(), kept for the run
int g_position = 0;               // the list position of the picture shown last

constexpr int kStepMilliseconds = 900;
int g_stepInterval = kStepMilliseconds; // another only in tests

} // namespace

frmSlideShow::frmSlideShow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_decoder(new SlideDecoder(this)),
      Picture1(new QLabel(this)), Label1(new QLabel(this)), Timer1(new QTimer(this))
{
    setObjectName(QStringLiteral("frmSlideShow"));
    setWindowTitle(QString());
    setFocusPolicy(Qt::StrongFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAutoFillBackground(true); // black where the picture has no pixels
    Picture1->resize(0, 0);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette grey = Label1->palette();
    grey.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    grey.setColor(QPalette::Window, Qt::black);
    Label1->setPalette(grey);
    // On its black band: a picture taller than the room above the title
    // lies under it, and a bright one would swallow the grey.
    Label1->setAutoFillBackground(true);
    // Liberation Serif has the metrics of Times New Roman, so a title takes
    // the same room where Times New Roman is not installed.
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    font.setPointSizeF(14.25);
    Label1->setFont(font);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kStepMilliseconds);
    connect(Timer1, &QTimer::timeout, this, &frmSlideShow::SlideStep);
}

frmSlideShow *frmSlideShow::instance()
{
    if (!g_window)
        g_window = new frmSlideShow;
    return g_window;
}

int frmSlideShow::position()
{
    return g_position;
}

void frmSlideShow::resetPosition()
{
    g_position = 0;
}

void frmSlideShow::setStepInterval(int milliseconds)
{
    g_stepInterval = milliseconds;
}

void frmSlideShow::resetStepInterval()
{
    g_stepInterval = kStepMilliseconds;
}

void frmSlideShow::Start(ItemListView &list, const QString &catalogPath, const QString &appFolder, Prompts &prompts)
{
    if (list.rowCount() == 0)
        return;
    frmSlideShow *window = instance();
    window->m_list = &list;
    window->m_catalogPath = catalogPath;
    window->m_appFolder = appFolder;
    window->m_prompts = &prompts;
    if (!window->isVisible()) {
        window->m_toldMissing.clear(); // a new show tells them again
        // The first picture is ready before the window appears; the timer
        // counts from then, so it shows for a whole step.
        window->SlideStep();
        window->showFullScreen();
        window->Timer1->start(g_stepInterval);
    }
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
}

void frmSlideShow::SlideStep()
{
    ItemListView *list = m_list.data();
    if (!list || list->rowCount() == 0) {
        close();
        return;
    }
    const int count = list->rowCount();
    if (g_position >= count) // also when the list became shorter than the position
        g_position = 1;
    else
        ++g_position;
    const int row = g_position - 1;
    const bool wasShowing = isVisible(); // the first step comes before the window shows
    const QString title = list->text(row);
    const qint64 id = list->recordId(row);
    const StoredPicture picture = m_decoder->take(m_catalogPath, id, TempPictureKnownAs(m_appFolder, title));
    tellExtractionProblem(picture, id, title);
    setPicture(picture.ok() ? picture.image : QImage());
    Label1->setText(title);
    emit slideShown(g_position, title);

    // The next step's picture as the list stands now (read again: a message
    // runs events); the next step reads the list afresh and decodes anew if
    // another record has come to that place. A show closed meanwhile
    // decodes nothing.
    list = m_list.data();
    if (!list || list->rowCount() == 0 || (wasShowing && !isVisible()))
        return;
    const int next = g_position % list->rowCount();
    m_decoder->decodeAhead(m_catalogPath, list->recordId(next), TempPictureKnownAs(m_appFolder, list->text(next)));
}

void frmSlideShow::tellExtractionProblem(const StoredPicture &picture, qint64 id, const QString &title)
{
    // Only the extraction's own reports: the record gone, the temporary file
    // not written. A picture that does not decode, or a catalog that cannot
    // be read, shows its title over black without a word, or a show left
    // running over a broken catalog would stop for a message at every step.
    if (!m_prompts || (picture.status != StoredPicture::NotFound && picture.status != StoredPicture::WriteFailed))
        return;
    // A record gone stays gone: told at every pass, the show would stop for
    // the same message each time round.
    if (picture.status == StoredPicture::NotFound) {
        if (m_toldMissing.contains(id))
            return;
        m_toldMissing.insert(id);
    }
    // No step while the message is open: the timer would otherwise stack a
    // message on a message. The picture then shows for a whole step.
    const bool running = Timer1->isActive();
    Timer1->stop();
    // The message is the show's: over it, not over the main window, which
    // would come forward with it and keep the keys that end the show.
    ShowPictureProblem(*m_prompts, picture, title, this);
    if (isVisible()) {
        // Activated again, the show has the keys back (its own focus).
        raise();
        activateWindow();
    }
    if (running && isVisible())
        Timer1->start();
}

void frmSlideShow::setPicture(const QImage &image)
{
    Picture1->setPixmap(QPixmap::fromImage(image));
    Picture1->resize(image.size());
    placePicture();
}

void frmSlideShow::placePicture()
{
    // Worked out in twips on the whole screen's measures, applied in the
    // client area, which the full-screen window lays over the screen.
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QPoint place = SlidePicturePlacement(PixelsToTwips(Picture1->size(), *screen), ScreenSizeInTwips(*screen));
    Picture1->move(TwipsToPixels(place, *screen));
}

void frmSlideShow::placeLabel()
{
    const QRect place = SlideLabelPlacement(QSize(PixelsToTwipsX(width(), this), PixelsToTwipsY(height(), this)));
    Label1->setGeometry(TwipsToPixelsX(place.x(), this), TwipsToPixelsY(place.y(), this),
                        TwipsToPixelsX(place.width(), this), TwipsToPixelsY(place.height(), this));
}

void frmSlideShow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLabel();
}

void frmSlideShow::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    close();
}

void frmSlideShow::mousePressEvent(QMouseEvent *event)
{
    // Presses on the picture and the title come here too: neither takes them.
    event->accept();
    close();
}

void frmSlideShow::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    close();
}

void frmSlideShow::closeEvent(QCloseEvent *event)
{
    Timer1->stop();
    m_decoder->drop(); // a decoded photograph is large; the next show decodes afresh
    QWidget::closeEvent(event);
}
