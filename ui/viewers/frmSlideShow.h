#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class ItemListView;
class Prompts;
class QImage;
class QLabel;
class QTimer;
class SlideDecoder;
struct StoredPicture;

// The slide show: the pictures of the item list one after another on a black
// window that fills the screen, each at its natural size with its title
// beneath, a new one every 900 milliseconds, until the user presses a key or
// a mouse button. One window serves the whole run of the program, and so
// does the slide position: a new show goes on after the picture shown last.
class frmSlideShow : public QWidget
{
    Q_OBJECT
public:
    // Starts the show over the rows of list, whose records are in the catalog
    // at catalogPath: the first picture at once, then one step every 900
    // milliseconds. Does nothing when list has no rows. While the show is on
    // the screen it only comes to the front (with this list and catalog for
    // its next steps). The list is not owned; when it goes, the next step
    // ends the show. appFolder is the program's folder, which the "not found"
    // message names; prompts shows the extraction's messages, is not owned
    // and must outlive the show.
    static void Start(ItemListView &list, const QString &catalogPath, const QString &appFolder, Prompts &prompts);

    // The one window of the program, made hidden at the first call and kept
    // for the run (never deleted: a top-level widget left at the end goes
    // with the process; the decodes it started are joined by the
    // application object).
    static frmSlideShow *instance();

    // The list position (counted from 1) of the picture shown last; 0 before
    // the first step of the run.
    static int position();
    // Puts the position back to 0, as at the program's start; for tests,
    // which run many shows in one program.
    static void resetPosition();

    // The time between two steps, taken when a show starts: 900 milliseconds
    // unless a test has set another. A test that steps the show itself with
    // SlideStep() sets one longer than it runs, so that the timer is on and
    // off as for the user but never steps first; resetStepInterval() puts
    // the 900 milliseconds back.
    static void setStepInterval(int milliseconds);
    static void resetStepInterval();

    // One step: the next row of the list as it stands now (the first after
    // the last), its picture and its title. An empty list ends the show. A
    // picture that cannot be read shows its title over an empty black
    // picture, and the show goes on. A record that has gone and a temporary
    // picture file that cannot be written are told as the extraction tells
    // them, in a message of the show's own, over the show, which has the
    // keys again once it is answered; the timer waits while it is open. A
    // record that has gone is told once per show, however many passes the
    // show makes.
    void SlideStep();

    QTimer *timer() const { return Timer1; }
    QLabel *picture() const { return Picture1; }
    QLabel *label() const { return Label1; }
    SlideDecoder *decoder() const { return m_decoder; }

signals:
    // A step has put the picture of the row at position (from 1) on the
    // screen, titled title.
    void slideShown(int position, const QString &title);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    frmSlideShow();
    void setPicture(const QImage &image);
    void placePicture();
    void placeLabel();
    void tellExtractionProblem(const StoredPicture &picture, qint64 id, const QString &title);

    QPointer<ItemListView> m_list;
    QString m_catalogPath;
    QString m_appFolder;
    Prompts *m_prompts = nullptr;
    QSet<qint64> m_toldMissing; // the keys of the records gone, told in this show
    SlideDecoder *m_decoder;
    QLabel *Picture1; // the picture, at its natural size
    QLabel *Label1;   // the picture's title, beneath it
    QTimer *Timer1;   // one step every 900 milliseconds while the show is on
};
