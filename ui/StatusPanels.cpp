#include "ui/StatusPanels.h"
#include "ui/widgets/RepaintThrottle.h"

#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QtMath>

#include <cmath>

namespace {
// A panel is its width less 2 pixels between it and the next; its text keeps 3 more from each
// side and 1 from the top and the bottom.
constexpr int PanelGap = 2;
constexpr int TextInset = 3;
QRect TextRect(const QRect &panel)
{
    return panel.adjusted(TextInset, 1, -TextInset, -1);
}
} // namespace

// One panel: a sunken frame with a line of text or a picture. The counters change after every
// transaction, so it paints itself whole (nothing beneath is repainted), draws its frame as four
// one-pixel bars and its text as the font's glyphs side by side: the shaping a text layout runs
// would be most of the cost of a repaint, and a status text needs none of it.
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
    bool warning = false; // the text in the warning colour
    bool setText(const QString &text)
    {
        if (m_text == text) {
            return false;
        }
        // The glyphs the panel shows now, when it may draw again only a part.
        const bool inPart = !(m_alignment & Qt::AlignRight) && m_pixmap.isNull() && prepareGlyphs();
        const QGlyphRun shown = inPart ? m_glyphs : QGlyphRun();
        const qreal shownLeft = inPart ? textLeft() : 0;
        m_text = text;
        setAccessibleName(text);
        // A centred text that keeps its width (the clock) keeps its place too.
        const QRect changed =
            inPart && prepareGlyphs() && textLeft() == shownLeft ? changedSince(shown) : QRect();
        if (changed.isValid()) {
            RepaintThrottle::update(this, changed);
        } else {
            RepaintThrottle::update(this);
        }
        return true;
    }
    void setPixmap(const QPixmap &pixmap)
    {
        m_pixmap = pixmap;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        const QPalette &pal = palette();
        const QRect r = rect();
        p.fillRect(r, pal.window());
        // Sunken, one pixel: dark above and to the left, light below and to the right.
        p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), pal.dark());
        p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), pal.dark());
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), pal.light());
        p.fillRect(QRect(r.right(), r.top(), 1, r.height() - 1), pal.light());
        const QRect inner = textRect();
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
        p.setPen(pal.color(QPalette::WindowText));
        const QFontMetrics metrics = fontMetrics();
        const int baseline =
            inner.top() + (inner.height() + metrics.ascent() - metrics.descent()) / 2;
        if (!prepareGlyphs()) {
            int x = inner.left();
            if (m_alignment & Qt::AlignHCenter) {
                x = inner.left() + (inner.width() - metrics.horizontalAdvance(m_text)) / 2;
            }
            p.drawText(QPoint(x, baseline), m_text);
            return;
        }
        const qreal x = textLeft();
        // Each glyph costs about as much to draw as the pixels it covers: those that end a glyph
        // or more left of what is drawn again are left out.
        const QList<QPointF> positions = m_glyphs.positions();
        const qreal from = event->rect().left() - x - 2;
        qsizetype left = 0;
        while (left + 1 < positions.size() && positions[left + 1].x() < from) {
            ++left;
        }
        const qsizetype skipped = qMax<qsizetype>(0, left - 1);
        if (skipped == 0) {
            p.drawGlyphRun(QPointF(x, baseline), m_glyphs);
            return;
        }
        QGlyphRun tail = m_glyphs;
        tail.setGlyphIndexes(m_glyphs.glyphIndexes().sliced(skipped));
        tail.setPositions(positions.sliced(skipped));
        p.drawGlyphRun(QPointF(x, baseline), tail);
    }

private:
    // A counter's text changes in its last digits: only from there on is the panel drawn again,
    // which is most of the cost of its repaint. Where the glyphs `shown` and those of the text now
    // part, from the glyph before (its ink may reach into the next); invalid for the whole panel.
    [[nodiscard]] QRect changedSince(const QGlyphRun &shown) const
    {
        const QList<quint32> oldIndexes = shown.glyphIndexes();
        const QList<QPointF> oldPositions = shown.positions();
        const QList<quint32> newIndexes = m_glyphs.glyphIndexes();
        const QList<QPointF> newPositions = m_glyphs.positions();
        qsizetype same = 0;
        while (same < oldIndexes.size() && same < newIndexes.size() &&
               oldIndexes[same] == newIndexes[same] && oldPositions[same] == newPositions[same]) {
            ++same;
        }
        if (same < 2) {
            return {};
        }
        const QRect inner = textRect();
        const int from = int(std::floor(textLeft() + oldPositions[same - 1].x())) - 2;
        return QRect(QPoint(qMax(inner.left(), from), inner.top()), inner.bottomRight());
    }
    [[nodiscard]] QRect textRect() const { return TextRect(rect()); }
    // Where the glyphs of the text start.
    [[nodiscard]] qreal textLeft() const
    {
        const QRect inner = textRect();
        if (m_alignment & Qt::AlignHCenter) {
            return inner.left() + qRound((inner.width() - m_textWidth) / 2);
        }
        return inner.left();
    }

    // The glyphs of the text in the widget's font; false when the font lacks one of them, and
    // the text takes the full path with its fallback fonts.
    bool prepareGlyphs()
    {
        if (m_glyphsFor == m_text && m_fontFor == font()) {
            return m_glyphsOk;
        }
        if (m_fontFor != font() || !m_raw.isValid()) {
            m_fontFor = font();
            m_raw = QRawFont::fromFont(m_fontFor);
        }
        m_glyphsFor = m_text;
        m_glyphsOk = false;
        if (!m_raw.isValid() || m_text.size() > 256) {
            return false;
        }
        const QList<quint32> indexes = m_raw.glyphIndexesForString(m_text);
        if (indexes.size() != m_text.size() || indexes.contains(0)) {
            return false;
        }
        const QList<QPointF> advances =
            m_raw.advancesForGlyphIndexes(indexes, QRawFont::KernedAdvances);
        QList<QPointF> positions;
        positions.reserve(advances.size());
        qreal x = 0;
        for (const QPointF &advance : advances) {
            positions.append(QPointF(x, 0));
            x += advance.x();
        }
        m_textWidth = x;
        m_glyphs.setRawFont(m_raw);
        m_glyphs.setGlyphIndexes(indexes);
        m_glyphs.setPositions(positions);
        m_glyphsOk = true;
        return true;
    }

    QString m_text;
    QPixmap m_pixmap;
    Qt::Alignment m_alignment;
    QFont m_fontFor;
    QRawFont m_raw;
    QString m_glyphsFor; // the text m_glyphs were made for
    QGlyphRun m_glyphs;
    qreal m_textWidth = 0;
    bool m_glyphsOk = false;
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

int StatusPanels::widthFor(const QStringList &texts, int design) const
{
    const QFontMetricsF metrics(font());
    int width = design;
    for (const QString &text : texts) {
        // A pixel more than the text's advance: the glyphs are placed at fractions of one.
        const int needed = qCeil(metrics.horizontalAdvance(text)) + 1;
        width = qMax(width, needed + 2 * TextInset + PanelGap);
    }
    return width;
}

QRect StatusPanels::panelTextRect(int index) const
{
    const StatusPanel *panel = m_panels.value(index);
    if (!panel) {
        return {};
    }
    return panel->isVisibleTo(this) ? TextRect(panel->geometry())
                                    : TextRect(QRect(panel->x(), 0, 0, height()));
}

// Panels keep the widths they were given, left to right; they never widen the bar itself, so
// a width computed from the window's width cannot make the window grow. The last one reaches
// the bar's end, as the last part of a status bar does on the platform.
void StatusPanels::placePanels()
{
    int x = 0;
    for (int i = 0; i < m_panels.size(); ++i) {
        const bool last = i + 1 == m_panels.size();
        const int w = last ? qMax(m_widths[i], width() - x) : m_widths[i];
        m_panels[i]->setGeometry(x, 0, qMax(0, w - PanelGap), height());
        m_panels[i]->setVisible(w > PanelGap);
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

void StatusPanels::setPanelToolTip(int index, const QString &text)
{
    StatusPanel *panel = m_panels.value(index);
    if (panel && panel->toolTip() != text) {
        panel->setToolTip(text);
        panel->setAccessibleDescription(text);
    }
}

QString StatusPanels::panelToolTip(int index) const
{
    const StatusPanel *panel = m_panels.value(index);
    return panel ? panel->toolTip() : QString();
}

void StatusPanels::setPanelWarning(int index, bool on)
{
    StatusPanel *panel = m_panels.value(index);
    if (!panel || panel->warning == on) {
        return;
    }
    panel->warning = on;
    if (on) {
        QPalette warning = panel->palette();
        warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
        panel->setPalette(warning);
    } else {
        panel->setPalette(QPalette()); // the bar's own again
    }
    panel->update();
}

bool StatusPanels::panelWarning(int index) const
{
    const StatusPanel *panel = m_panels.value(index);
    return panel && panel->warning;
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
