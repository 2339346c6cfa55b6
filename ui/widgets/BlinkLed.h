#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>

/// A round indicator LED on a coloured plate. It shows one of four colour slots (1..4); the
/// link code lights slot 1 and returns to slot 4 when idle. A lit slot is drawn at once and
/// stays drawn for one repaint interval at least, however soon the idle slot follows (a reply
/// lights Rx and the end of its transaction darkens it in the same pass); a slot lit again
/// meanwhile holds it longer. The hint is the tool tip.
class BlinkLed : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int slot READ slot WRITE setSlot)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
public:
    static constexpr int SlotCount = 4;

    explicit BlinkLed(QWidget *parent = nullptr);

    /// Transmit LED: slots red, aqua, yellow, maroon; hint "Tx"; showing slot 4.
    static BlinkLed *makeTx(QWidget *parent = nullptr);
    /// Receive LED: slots lime, aqua, yellow, olive; hint "Rx"; showing slot 4.
    static BlinkLed *makeRx(QWidget *parent = nullptr);

    /// The colour of `slot` (1..4); an invalid colour for another slot.
    QColor slotColor(int slot) const;
    /// Sets the colour of `slot`; other slot numbers are ignored.
    void setSlotColor(int slot, const QColor &color);

    /// The slot last set.
    int slot() const { return m_slot; }
    /// Shows `slot`; other slot numbers are ignored. The idle slot (4) waits until a lit one has
    /// been drawn for its interval.
    void setSlot(int slot);
    /// The slot drawn now: the one last set, or a lit one still held.
    int shownSlot() const { return m_shown; }
    /// The colour drawn now.
    QColor color() const { return slotColor(m_shown); }

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render(QPainter &p, const QColor &lamp) const;
    void forgetPictures();
    void askTick();
    void tick();

    std::array<QColor, SlotCount> m_colors;
    // The LED flips twice per transaction: each slot is drawn once and then only copied.
    mutable std::array<QPixmap, SlotCount> m_pictures;

    QColor m_background;
    int m_slot = SlotCount;
    int m_shown = SlotCount;
    int m_paintedSlot = 0;   // the slot the last paint showed, 0 before the first
    bool m_litFresh = false; // lit since the last tick: no tick has drawn it yet
    bool m_tickAsked = false;
};
