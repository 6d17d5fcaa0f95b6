#include "ui/main/StatusPanels.h"

#include "ui/main/StatusPanel.h"
#include "ui/main/Twips.h"
#include "ui/main/WindowLayout.h"

#include <QLayout>
#include <QProgressBar>
#include <QStatusBar>

StatusPanels::StatusPanels(QWidget *window) : QObject(window), m_window(window)
{
    StatusBar1 = new QStatusBar(window);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    const QString panelNames[4] = {QStringLiteral("Activity"), QStringLiteral("Picture size"),
                                   QStringLiteral("Picture count"), QStringLiteral("Progress")};
    // The texts get the room: panel 1 (the longest texts) takes what the
    // others leave, panels 2 and 3 are as wide as their texts, and the
    // fourth keeps its designed 1440 twips under the progress bar. A window
    // too narrow for a text cuts it in the middle (the whole text is the
    // panel's tooltip), and never stops the window from narrowing.
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new StatusPanel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
        m_panels[i]->setAccessibleName(panelNames[i]);
        if (i == 0) // takes the room left, whatever its own text asks for
            m_panels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (i == 3)
            m_panels[i]->setFixedWidth(TwipsToPixelsX(1440, window));
        StatusBar1->addWidget(m_panels[i], i == 0 ? 1 : 0);
    }

    ProgressBar1 = new QProgressBar(window);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // Flat and without a border, over the panel's own bevel.
    ProgressBar1->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                               "QProgressBar::chunk { background: palette(highlight); }"));
}

QString StatusPanels::text(int panel) const
{
    return (panel >= 1 && panel <= 4) ? m_panels[panel - 1]->text() : QString();
}

void StatusPanels::setText(int panel, const QString &text)
{
    if (panel >= 1 && panel <= 4)
        m_panels[panel - 1]->setText(text);
}

void StatusPanels::setTextNow(int panel, const QString &text)
{
    if (panel < 1 || panel > 4)
        return;
    m_panels[panel - 1]->setText(text);
    m_panels[panel - 1]->repaint(); // paints the text set last, shown or not yet
}

void StatusPanels::placeProgressBar()
{
    // The status bar lays its panels out lazily: bring their positions up to
    // date, then work in twips on them.
    if (QLayout *panels = StatusBar1->layout()) {
        panels->invalidate();
        panels->activate();
    }
    const QRect panel = m_panels[3]->geometry().translated(StatusBar1->pos());
    const QWidget *w = m_window;
    const QRect place = ProgressBarPlace(PixelsToTwipsX(panel.left(), w), PixelsToTwipsX(panel.width(), w),
                                         PixelsToTwipsY(StatusBar1->y(), w), PixelsToTwipsY(StatusBar1->height(), w));
    ProgressBar1->setGeometry(TwipsToPixelsX(place.left(), w), TwipsToPixelsY(place.top(), w),
                              qMax(0, TwipsToPixelsX(place.width(), w)), qMax(0, TwipsToPixelsY(place.height(), w)));
    ProgressBar1->raise();
}
