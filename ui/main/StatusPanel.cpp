#include "ui/main/StatusPanel.h"

#include <QPainter>
#include <QStyle>

namespace {

// Room left and right of the text inside the bevel, in pixels.
constexpr int kPadding = 3;

} // namespace

StatusPanel::StatusPanel(QWidget *parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void StatusPanel::setText(const QString &text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    updateGeometry(); // the status bar gives the new text its room
    updateToolTip();
}

QString StatusPanel::displayedText() const
{
    const int room = contentsRect().width() - 2 * kPadding;
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, qMax(0, room));
}

QSize StatusPanel::sizeHint() const
{
    const int bevel = width() - contentsRect().width(); // frame and margins, both sides
    // One pixel more than the advance: elidedText() cuts a text that only
    // just fills its room.
    return QSize(fontMetrics().horizontalAdvance(text()) + 1 + 2 * kPadding + bevel, QLabel::sizeHint().height());
}

QSize StatusPanel::minimumSizeHint() const
{
    const int bevel = width() - contentsRect().width();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * kPadding + bevel,
                 QLabel::minimumSizeHint().height());
}

void StatusPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event); // the bevel
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(kPadding, 0, -kPadding, 0);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

void StatusPanel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void StatusPanel::updateToolTip()
{
    setToolTip(displayedText() != text() ? text() : QString());
}
