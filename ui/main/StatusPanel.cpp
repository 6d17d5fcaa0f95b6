#include "ui/main/StatusPanel.h"

#include <QPainter>
#include <QStyle>

namespace {

// Room left and right of the text inside the bevel, in pixels.
constexpr int kPadding = 3;

// The least time between two texts shown: about a screen refresh.
constexpr int kShowEveryMs = 30;

} // namespace

StatusPanel::StatusPanel(QWidget *parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_pending.setSingleShot(true);
    connect(&m_pending, &QTimer::timeout, this, &StatusPanel::refresh);
}

void StatusPanel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : kShowEveryMs;
    if (since >= kShowEveryMs)
        refresh();
    else if (!m_pending.isActive())
        m_pending.start(int(kShowEveryMs - since));
}

void StatusPanel::refresh()
{
    m_pending.stop();
    m_sinceShown.start();
    if (m_text == QLabel::text())
        return;
    QLabel::setText(m_text);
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
