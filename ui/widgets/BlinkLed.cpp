/*
 * Paints a small indicator lamp that stays visible even when it is lit and put out faster than the
 * eye could follow. Setting a slot only records the request and asks for a throttled tick; the
 * tick decides which slot is shown and requests a repaint if that differs from the one last
 * painted. Painting draws one cached picture per slot, and these pictures are dropped whenever
 * size, colours, palette or enabled state change.
 */
#include "ui/widgets/BlinkLed.h"
#include "ui/widgets/RepaintThrottle.h"

#include <QEvent>

#include <QPainter>

namespace {
const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);
const QColor Aqua(0, 255, 255);
const QColor Yellow(255, 255, 0);
const QColor Maroon(128, 0, 0);
const QColor Olive(128, 128, 0);

BlinkLed *makeLed(QWidget *parent, const QString &hint, const QColor &lit, const QColor &idle)
{
    auto *led = new BlinkLed(parent);
    led->setSlotColor(1, lit);
    led->setSlotColor(2, Aqua);
    led->setSlotColor(3, Yellow);
    led->setSlotColor(4, idle);
    led->setToolTip(hint);
    led->setAccessibleName(hint);
    led->setSlot(4);
    return led;
}
} // namespace

BlinkLed::BlinkLed(QWidget *parent)
    : QWidget(parent)
    , m_colors{Red, Aqua, Yellow, Maroon}
    , m_background(Maroon)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent); // its picture covers it: nothing beneath to repaint
}

BlinkLed *BlinkLed::makeTx(QWidget *parent)
{
    return makeLed(parent, QStringLiteral("Tx"), Red, Maroon);
}

BlinkLed *BlinkLed::makeRx(QWidget *parent)
{
    return makeLed(parent, QStringLiteral("Rx"), Lime, Olive);
}

QColor BlinkLed::slotColor(int slot) const
{
    if (slot < 1 || slot > SlotCount) {
        return {};
    }
    return m_colors[slot - 1];
}

void BlinkLed::setSlotColor(int slot, const QColor &color)
{
    if (slot < 1 || slot > SlotCount) {
        return;
    }
    m_colors[slot - 1] = color;
    // Only this slot's picture is stale; the others stay cached.
    m_pictures[slot - 1] = QPixmap();
    if (slot == m_shown) {
        update();
    }
}

// The last slot means dark and the lower ones lit. A lit slot becomes the shown one at once, while
// going dark is left to tick(). With 1 then 4 set before a tick, m_shown stays 1 and m_litFresh
// holds it for that tick; the next tick shows 4. With 1 then 2, only 2 is seen.
void BlinkLed::setSlot(int slot)
{
    if (slot < 1 || slot > SlotCount || slot == m_slot) {
        return;
    }
    m_slot = slot;
    if (slot != SlotCount) {
        m_shown = slot;
        m_litFresh = true;
    }
    // Drawn at the pace of the eye, not of the line.
    askTick();
}

void BlinkLed::askTick()
{
    if (!m_tickAsked) {
        m_tickAsked = true;
        RepaintThrottle::later(this, [this] { tick(); });
    }
}

void BlinkLed::tick()
{
    // Cleared first, because askTick() below would otherwise find a tick still pending and the
    // lamp would stay lit.
    m_tickAsked = false;
    if (m_shown != m_slot && m_litFresh) {
        // The lit slot is drawn in this tick: it goes dark at the next one, an interval on.
        askTick();
    } else {
        m_shown = m_slot;
    }
    m_litFresh = false;
    if (m_shown != m_paintedSlot) {
        update();
    }
}

void BlinkLed::setBackgroundColor(const QColor &color)
{
    m_background = color;
    forgetPictures();
}

QSize BlinkLed::sizeHint() const
{
    return {26, 26};
}

QSize BlinkLed::minimumSizeHint() const
{
    return {12, 12};
}

void BlinkLed::paintEvent(QPaintEvent *)
{
    // Slots count from 1 and the array from 0, so m_shown must stay within 1 to SlotCount.
    QPixmap &picture = m_pictures[m_shown - 1];
    if (picture.isNull()) {
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels for a sharp picture: 26 x 26 at a ratio of 2 gives 52 x 52, still
        // drawn as 26 x 26.
        picture = QPixmap(size() * dpr);
        picture.setDevicePixelRatio(dpr);
        // The plate's rounded corners leave pixels uncovered, and an opaque widget must paint them
        // itself.
        picture.fill(palette().color(QPalette::Window));
        QPainter p(&picture);
        render(p, isEnabled() ? color() : QColor(128, 128, 128));
    }
    QPainter(this).drawPixmap(0, 0, picture);
    m_paintedSlot = m_shown;
}

void BlinkLed::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    forgetPictures();
}

void BlinkLed::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) {
        forgetPictures();
    }
}

void BlinkLed::forgetPictures()
{
    for (QPixmap &picture : m_pictures) {
        picture = QPixmap();
    }
    update();
}

void BlinkLed::render(QPainter &p, const QColor &lamp) const
{
    p.setRenderHint(QPainter::Antialiasing);

    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_background.darker(160), 1.0));
    p.setBrush(m_background);
    p.drawRoundedRect(plate, 3, 3);

    // The shorter side sets the lamp's size, so it stays round: 26 gives a bezel 19.24 across.
    const qreal side = qMin(width(), height()) * 0.74;
    const QPointF c = plate.center();
    const qreal r = side / 2.0;

    // A black bezel keeps a dark LED visible on a plate of nearly its own colour.
    QLinearGradient bezel(c.x(), c.y() - r, c.x(), c.y() + r);
    bezel.setColorAt(0.0, QColor(0, 0, 0));
    bezel.setColorAt(1.0, QColor(70, 70, 70));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(c, r, r);

    const qreal lr = r * 0.78;
    QRadialGradient body(c.x() - lr * 0.3, c.y() - lr * 0.35, lr * 1.4);
    body.setColorAt(0.0, lamp.lighter(150));
    body.setColorAt(0.55, lamp);
    body.setColorAt(1.0, lamp.darker(170));
    p.setBrush(body);
    p.drawEllipse(c, lr, lr);

    // Specular highlight.
    QRadialGradient shine(c.x() - lr * 0.35, c.y() - lr * 0.4, lr * 0.55);
    shine.setColorAt(0.0, QColor(255, 255, 255, 200));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawEllipse(QPointF(c.x() - lr * 0.35, c.y() - lr * 0.4), lr * 0.55, lr * 0.55);
}
