#pragma once

#include <QObject>

class QProgressBar;
class QStatusBar;
class StatusPanel;
class QWidget;

// The main window's status bar: four panels (1 activity, 2 picture size,
// 3 picture count, 4 under the progress bar) and the progress bar laid over
// panel 4. Creates its widgets as children of the window it is given; the
// window owns them.
class StatusPanels : public QObject
{
    Q_OBJECT
public:
    explicit StatusPanels(QWidget *window);

    QStatusBar *statusBar() const { return StatusBar1; }
    QProgressBar *progressBar() const { return ProgressBar1; }

    // Panel n's whole text (1 to 4); empty outside that range.
    QString text(int panel) const;
    // Sets panel n's text (1 to 4); nothing outside that range.
    void setText(int panel, const QString &text);
    // Sets panel n's text and paints it at once, for work that runs no
    // events (compaction).
    void setTextNow(int panel, const QString &text);

    // Lays the progress bar over panel 4, inside its bevel.
    void placeProgressBar();

private:
    QWidget *m_window;
    QStatusBar *StatusBar1;
    StatusPanel *m_panels[4];
    QProgressBar *ProgressBar1; // laid over panel 4
};
