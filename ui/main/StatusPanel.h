#pragma once

#include <QLabel>

// One panel of the main window's status bar: a sunken label that asks for
// the room its text needs and, where the window leaves it less, shows the
// text cut in the middle ("Loading images…Press ESC to Cancel") with the
// whole text as its tooltip.
class StatusPanel : public QLabel
{
    Q_OBJECT
public:
    explicit StatusPanel(QWidget *parent = nullptr);

    // Sets the whole text (text() answers it) and updates what is shown.
    void setText(const QString &text);

    // The text as the panel shows it now: whole, or cut in the middle.
    QString displayedText() const;

    QSize sizeHint() const override;        // the whole text's width
    QSize minimumSizeHint() const override; // a few characters: the panel may shrink and cut

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();
};
