#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

// One panel of the main window's status bar: a sunken label that asks for
// the room its text needs and, where the window leaves it less, shows the
// text cut in the middle ("Loading images…Press ESC to Cancel") with the
// whole text as its tooltip.
class StatusPanel : public QLabel
{
    Q_OBJECT
public:
    explicit StatusPanel(QWidget *parent = nullptr);

    // Sets the whole text (text() answers it at once) and updates what is
    // shown: at once when the panel last changed a while ago, otherwise at
    // the end of that while. A long listing sets a text per row; showing each
    // of them (the status bar laid out and painted again) cost more than the
    // listing's own work, and no eye reads more than a screen refresh.
    void setText(const QString &text);
    QString text() const { return m_text; }

    // The text as the panel shows it now: whole, or cut in the middle.
    QString displayedText() const;

    QSize sizeHint() const override;        // the whole text's width
    QSize minimumSizeHint() const override; // a few characters: the panel may shrink and cut

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh(); // shows the text set last
    void updateToolTip();

    QString m_text;
    QElapsedTimer m_sinceShown; // since the text was last shown
    QTimer m_pending;           // shows a text set too soon after the last
};
