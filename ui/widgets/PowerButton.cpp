/*
 * Paints a round switch with a caption and turns mouse and keyboard input into toggles. The input
 * handlers track a press in m_pressed, which paintEvent() shows as a pushed-in face. A completed
 * left click, a Space release or Return ends in userClick(), which flips m_active and then emits
 * clicked(); setActive() changes the same flag silently. Disabling the button drops a press in
 * progress.
 */
#include "ui/widgets/PowerButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Shared by sizeHint() and the two rectangle methods, so the requested width and the drawn
// positions change together.
constexpr int Margin = 3;
constexpr int Gap = 5;
} // namespace

PowerButton::PowerButton(QWidget *parent)
    : PowerButton(QString(), parent)
{}

PowerButton::PowerButton(const QString &caption, QWidget *parent)
    : QWidget(parent)
    , m_caption(caption)
{
    setCursor(Qt::PointingHandCursor);
    // Like a tool button: reachable with Tab, but a mouse click does not steal the focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(caption);
}

void PowerButton::setActive(bool active)
{
    if (m_active != active) {
        m_active = active;
        update();
    }
}

void PowerButton::setCaption(const QString &caption)
{
    m_caption = caption;
    setAccessibleName(caption);
    // The preferred width depends on the caption, so the layout has to ask for it again; a repaint
    // alone would leave the old width.
    updateGeometry();
    update();
}

QColor PowerButton::offLampColor()
{
    return QColor(0, 128, 0);
}

QColor PowerButton::onLampColor()
{
    return QColor(0, 255, 0);
}

QSize PowerButton::sizeHint() const
{
    // The knob's diameter at the hinted height: 38 less two margins of 3. A caption 60 pixels wide
    // asks for 3 + 32 + 5 + 60 + 3 + 2 = 105; without a caption the sum is 40 and the minimum of
    // 70 applies.
    const int side = 32;
    const int text = fontMetrics().horizontalAdvance(m_caption);
    return {qMax(70, Margin + side + (text > 0 ? Gap + text : 0) + Margin + 2), 38};
}

QSize PowerButton::minimumSizeHint() const
{
    return {38, 38};
}

QRectF PowerButton::captionRect() const
{
    const qreal left = knobRect().right() + Gap;
    return {left, 0, width() - left - 1, qreal(height())};
}

QRectF PowerButton::knobRect() const
{
    // Capped at 32, so a taller button keeps the same knob and centres it: at height 50 its top is
    // at 9. A lower button shrinks it.
    const qreal side = qMin(height(), 38) - 2.0 * Margin;
    return {Margin + 0.5, (height() - side) / 2.0, side, side};
}

void PowerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF knob = knobRect();
    const QPointF c = knob.center();
    const qreal r = knob.width() / 2.0;

    // Bezel: a dark ring with a soft drop so the button reads as raised.
    QRadialGradient bezel(c.x(), c.y() - r * 0.3, r * 1.3);
    bezel.setColorAt(0.0, QColor(110, 116, 122));
    bezel.setColorAt(1.0, QColor(38, 42, 46));
    p.setPen(QPen(QColor(20, 22, 24), 1.0));
    p.setBrush(enabled ? QBrush(bezel) : QBrush(QColor(150, 150, 150)));
    p.drawEllipse(knob);

    // Face: pressed shifts the highlight to the bottom.
    const qreal fr = r * 0.78;
    // Halo and glyph are placed from this centre too, so the whole face moves down together when
    // pressed.
    const QPointF fc = c + QPointF(0, m_pressed ? 0.8 : 0.0);
    QLinearGradient face(fc.x(), fc.y() - fr, fc.x(), fc.y() + fr);
    face.setColorAt(0.0, m_pressed ? QColor(44, 48, 52) : QColor(92, 98, 104));
    face.setColorAt(1.0, m_pressed ? QColor(78, 84, 90) : QColor(40, 44, 48));
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? QBrush(face) : QBrush(QColor(175, 175, 175)));
    p.drawEllipse(fc, fr, fr);

    // Lamp: the power glyph itself, with a halo while active.
    QColor lamp = m_active ? onLampColor() : offLampColor();
    // Grey replaces either lamp colour while disabled; m_active itself is kept and shows again
    // once the button is enabled.
    if (!enabled) {
        lamp = QColor(120, 120, 120);
    }
    const qreal gr = fr * 0.52;
    if (m_active && enabled) {
        QRadialGradient halo(fc, fr);
        QColor glow = lamp;
        glow.setAlpha(110);
        halo.setColorAt(0.0, glow);
        glow.setAlpha(0);
        halo.setColorAt(1.0, glow);
        p.setBrush(halo);
        p.drawEllipse(fc, fr, fr);
    }
    QPen glyph(lamp, qMax(1.6, fr * 0.17), Qt::SolidLine, Qt::RoundCap);
    p.setPen(glyph);
    p.setBrush(Qt::NoBrush);
    const QRectF arc(fc.x() - gr, fc.y() - gr, 2 * gr, 2 * gr);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at 120
    // and sweeping 300 ends at 60, which leaves a gap of 60 degrees at the top for the upright
    // line.
    p.drawArc(arc, 120 * 16, 300 * 16);
    p.drawLine(QPointF(fc.x(), fc.y() - gr * 1.25), QPointF(fc.x(), fc.y() - gr * 0.1));

    if (!m_caption.isEmpty()) {
        p.setPen(
            palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(captionRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_caption);
    }

    if (hasFocus() && m_showFocus) {
        QPen focus(palette().color(QPalette::Highlight), 1.0, Qt::DotLine);
        p.setPen(focus);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void PowerButton::setPressed(bool pressed)
{
    if (m_pressed != pressed) {
        m_pressed = pressed;
        update();
    }
}

void PowerButton::userClick()
{
    setPressed(false);
    m_active = !m_active;
    update();
    // Emitted last, with the state settled: a handler may call setActive() to undo the toggle
    // without causing a second clicked().
    emit clicked();
}

void PowerButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_mouseDown = true;
    setPressed(true);
}

void PowerButton::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mouseDown) {
        // Dragging off the button raises it and dragging back pushes it in again. m_mouseDown
        // stays set meanwhile, so the release position decides whether it was a click.
        setPressed(rect().contains(event->position().toPoint()));
    }
}

void PowerButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_mouseDown) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before userClick(), so a handler that moves the focus or disables the button finds
    // no mouse press under way.
    m_mouseDown = false;
    if (rect().contains(event->position().toPoint())) {
        userClick();
    } else {
        setPressed(false);
    }
}

void PowerButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        // A held key repeats its press events; only the first counts. Space clicks on release,
        // like a mouse button, while Return and Enter click at once.
        if (!event->isAutoRepeat()) {
            setPressed(true);
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat()) {
            userClick();
        }
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PowerButton::keyReleaseEvent(QKeyEvent *event)
{
    // Without m_pressed the release belongs to a press that began elsewhere or was cancelled by
    // losing focus, and must not toggle.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_pressed) {
        userClick();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PowerButton::focusInEvent(QFocusEvent *event)
{
    // The window hands its first focus to the first tool bar item; mark only keyboard focus.
    m_showFocus =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(event);
}

void PowerButton::focusOutEvent(QFocusEvent *event)
{
    // Cancels a held Space, whose release may go to another widget. During a mouse press the mouse
    // handlers decide the look instead.
    if (!m_mouseDown) {
        setPressed(false);
    }
    QWidget::focusOutEvent(event);
}

void PowerButton::changeEvent(QEvent *event)
{
    // Forgetting the press here means that a release arriving after the button is enabled again
    // does not toggle it.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_mouseDown = false;
        m_pressed = false;
    }
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
