#include "ui/StatusPanels.h"

#include <QLabel>
#include <QTime>
#include <QTimer>

StatusPanels::StatusPanels(QWidget *parent)
    : QFrame(parent)
{
    setFixedHeight(19);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatusPanels::addPanel(Kind kind, int width, Qt::Alignment alignment)
{
    auto *label = new QLabel(this);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(alignment);
    m_panels.append(label);
    m_widths.append(qMax(0, width));
    placePanels();
    if (kind == Kind::Clock) {
        m_clocks.append(int(m_panels.size()) - 1);
        if (!m_clock) {
            m_clock = new QTimer(this);
            m_clock->setInterval(1000);
            connect(m_clock, &QTimer::timeout, this, &StatusPanels::tick);
            m_clock->start();
        }
        tick();
    }
}

void StatusPanels::setPanelWidth(int index, int width)
{
    if (index >= 0 && index < m_widths.size()) {
        m_widths[index] = qMax(0, width);
        placePanels();
    }
}

int StatusPanels::panelWidth(int index) const
{
    return m_widths.value(index);
}

QSize StatusPanels::minimumSizeHint() const
{
    return {0, 19};
}

QSize StatusPanels::sizeHint() const
{
    int total = 0;
    for (int w : m_widths) {
        total += w;
    }
    return {total, 19};
}

void StatusPanels::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placePanels();
}

// Panels keep the widths they were given, left to right; they never widen the bar itself, so
// a width computed from the window's width cannot make the window grow.
void StatusPanels::placePanels()
{
    int x = 0;
    for (int i = 0; i < m_panels.size(); ++i) {
        const int w = m_widths[i];
        m_panels[i]->setGeometry(x, 0, qMax(0, w - 2), height());
        m_panels[i]->setVisible(w > 2);
        x += w;
    }
}

void StatusPanels::setPanelText(int index, const QString &text)
{
    if (QLabel *label = m_panels.value(index)) {
        if (label->text() != text) {
            label->setText(text);
        }
    }
}

QString StatusPanels::panelText(int index) const
{
    const QLabel *label = m_panels.value(index);
    return label ? label->text() : QString();
}

void StatusPanels::setPanelPixmap(int index, const QPixmap &pixmap)
{
    if (QLabel *label = m_panels.value(index)) {
        label->setPixmap(pixmap);
    }
}

void StatusPanels::tick()
{
    const QString now = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    for (int index : m_clocks) {
        setPanelText(index, now);
    }
}
