#include "ui/StatusPanels.h"
#include "ui/widgets/RepaintThrottle.h"

#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <qdrawutil.h>

// One panel: a sunken frame with a line of text or a picture. The counters change after every
// transaction, so it paints itself whole (nothing beneath is repainted) and draws its text on
// the painter's plain path, without the text layout a label would run on each repaint.
class StatusPanel : public QWidget
{
public:
    StatusPanel(Qt::Alignment alignment, QWidget *parent)
        : QWidget(parent)
        , m_alignment(alignment)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    [[nodiscard]] const QString &text() const { return m_text; }
    bool setText(const QString &text)
    {
        if (m_text == text) {
            return false;
        }
        m_text = text;
        m_shaped.setText(text);
        setAccessibleName(text);
        RepaintThrottle::update(this);
        return true;
    }
    void setPixmap(const QPixmap &pixmap)
    {
        m_pixmap = pixmap;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        qDrawShadePanel(&p, rect(), palette(), true, 1);
        const QRect inner = rect().adjusted(3, 1, -3, -1);
        if (!m_pixmap.isNull()) {
            const QSize size = m_pixmap.deviceIndependentSize().toSize();
            const QRect target =
                QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, size, inner);
            p.drawPixmap(target.topLeft(), m_pixmap);
        }
        if (m_text.isEmpty()) {
            return;
        }
        p.setClipRect(inner);
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics = fontMetrics();
        int x = inner.left();
        if (m_alignment & Qt::AlignHCenter) {
            x = inner.left() + (inner.width() - metrics.horizontalAdvance(m_text)) / 2;
        }
        const int baseline =
            inner.top() + (inner.height() + metrics.ascent() - metrics.descent()) / 2;
        // Shaped once per text, not once per repaint.
        p.drawStaticText(QPoint(x, baseline - metrics.ascent()), m_shaped);
    }

private:
    QString m_text;
    QStaticText m_shaped;
    QPixmap m_pixmap;
    Qt::Alignment m_alignment;
};

StatusPanels::StatusPanels(QWidget *parent)
    : QFrame(parent)
{
    setFixedHeight(19);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Barra de estado")); // until a panel shows a text
}

void StatusPanels::addPanel(Kind kind, int width, Qt::Alignment alignment)
{
    m_panels.append(new StatusPanel(alignment, this));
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
    StatusPanel *panel = m_panels.value(index);
    if (!panel || !panel->setText(text) || m_clocks.contains(index)) {
        return;
    }
    // The bar is spoken as its texts; the clock, which changes every second, is left out.
    QStringList texts;
    for (int i = 0; i < m_panels.size(); ++i) {
        if (!m_clocks.contains(i) && !m_panels[i]->text().isEmpty()) {
            texts << m_panels[i]->text();
        }
    }
    setAccessibleName(texts.isEmpty() ? QStringLiteral("Barra de estado")
                                      : texts.join(QStringLiteral(", ")));
}

QString StatusPanels::panelText(int index) const
{
    const StatusPanel *panel = m_panels.value(index);
    return panel ? panel->text() : QString();
}

void StatusPanels::setPanelPixmap(int index, const QPixmap &pixmap)
{
    if (StatusPanel *panel = m_panels.value(index)) {
        panel->setPixmap(pixmap);
    }
}

void StatusPanels::tick()
{
    const QString now = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    for (int index : m_clocks) {
        setPanelText(index, now);
    }
}
