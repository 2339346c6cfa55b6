/*
 * Tests the program's small widgets (button lamp, LED, segment display, status panels), its icons
 * and the placing of new windows through their public interfaces. Appearance is checked on pixels
 * in two ways: shot() renders a widget afresh at once, while onScreen() reads what earlier
 * repaints left and therefore needs a shown window and a turn of the event loop. Two event filters
 * record paint events, so that a test can wait for a repaint and then check its area, slot or
 * time. initTestCase() sets one shortened repaint interval for the whole run, and the LED timing
 * checks are measured against it.
 */
#include "ui/StatusPanels.h"
#include "ui/widgets/BlinkLed.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/LedLabel.h"
#include "ui/widgets/Placement.h"
#include "ui/widgets/PowerButton.h"
#include "ui/widgets/RepaintThrottle.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Whether some pixel of `rect` in `image` is within `tolerance` of `color` on every channel.
bool hasColor(const QImage &image, const QColor &color, int tolerance = 40, QRect rect = {})
{
    // A null rectangle, which is the default argument, stands for the whole image.
    if (rect.isNull()) {
        rect = image.rect();
    }
    // Clipping keeps pixelColor() inside the image. A rectangle wholly outside becomes empty, the
    // loops do not run and the answer is false.
    rect &= image.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel is compared by itself, not as a summed distance: with tolerance 30,
            // Lime (0, 255, 0) accepts (30, 225, 30) but not (31, 255, 0).
            if (qAbs(c.red() - color.red()) <= tolerance &&
                qAbs(c.green() - color.green()) <= tolerance &&
                qAbs(c.blue() - color.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

// grab() makes the widget paint itself into a pixmap, so this also works for widgets that were
// never shown and needs no waiting. The fixed format without alpha makes two shots comparable with
// ==.
QImage shot(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What a shown top-level widget has on the screen: its window's backing store as its last
// repaints left it, not a fresh rendering.
QImage onScreen(QWidget &w)
{
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The region of the last paint event of the object it watches.
class PaintRegion : public QObject
{
public:
    // Bounding rectangle of the painted region, in the watched widget's own coordinates; null
    // until the first paint.
    QRect last;
    // It only grows, so a test remembers the value and waits until it is exceeded.
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            last = static_cast<QPaintEvent *>(event)->rect();
            ++paints;
        }
        // False passes the event on to the widget; true would swallow it and the widget would not
        // be drawn.
        return false;
    }
};

// The slots an LED drew, in order, and when (on `clock`).
class LedPaints : public QObject
{
public:
    explicit LedPaints(BlinkLed &led)
        : m_led(led)
    {
        // Started before the filter is installed, so that no paint can read a clock that is not
        // running.
        clock.start();
        led.installEventFilter(this);
    }
    QElapsedTimer clock;
    QList<int> drawn;
    // Runs parallel to `drawn`: entry i is the time at which drawn[i] was painted. Both are
    // appended together and must stay equally long.
    QList<qint64> at;
    // When `slot` was first drawn after it was drawn lit; -1 when it was not.
    qint64 drawnAfterLit(int slot) const
    {
        // Slot 1 is the lit one. With drawn = {4, 1, 1, 4}, drawnAfterLit(4) finds lit = 1,
        // searches from index 2 and returns at[3]; the 4 drawn before the LED was lit does not
        // count.
        const qsizetype lit = drawn.indexOf(1);
        const qsizetype i = lit < 0 ? -1 : drawn.indexOf(slot, lit + 1);
        return i < 0 ? -1 : at[i];
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // The filter runs before the LED's own paint handler, so this is the slot the LED
            // shows as that paint begins.
            drawn.append(m_led.shownSlot());
            at.append(clock.elapsed());
        }
        return false;
    }

private:
    BlinkLed &m_led;
};

constexpr int Interval = 30; // ms between gathered repaints in these tests

const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);
const QColor Aqua(0, 255, 255);
const QColor Yellow(255, 255, 0);
const QColor Maroon(128, 0, 0);
const QColor Olive(128, 128, 0);

} // namespace

// Qt Test runs the private slots in the order of declaration, initTestCase() first. A slot ending
// in _data fills a table, and the test of the same name then runs once for each row. The tests
// build their own widgets, so they do not depend on what an earlier one left behind.
class tst_Widgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void powerButton_userClickTogglesBeforeHandler_data();
    void powerButton_userClickTogglesBeforeHandler();
    void powerButton_keyboardClick_data();
    void powerButton_keyboardClick();
    void powerButton_setActiveFromCodeEmitsNothing();
    void powerButton_handlerMaySetStateBack();
    void powerButton_releaseOutsideIsNoClick();
    void powerButton_disabledIgnoresClicks();
    void powerButton_lampShowsState();

    void blinkLed_presets_data();
    void blinkLed_presets();
    void blinkLed_slotOutOfRangeIgnored();
    void blinkLed_paintsCurrentSlot();
    void blinkLed_litAndDarkenedInOnePassIsDrawnLitForAnInterval();
    void blinkLed_litAgainDuringTheHoldHoldsLonger();

    void ledLabel_keepsAndPaintsText_data();
    void ledLabel_keepsAndPaintsText();
    void ledLabel_glyphsDistinct();
    void ledLabel_shortTextRightAligned();
    void ledLabel_longTextNotCut();
    void ledLabel_changeShowsAsNew_data();
    void ledLabel_changeShowsAsNew();
    void ledLabel_newTextOnScreenByTheNextTick();

    void statusPanel_changedTextShowsAsWhole_data();
    void statusPanel_changedTextShowsAsWhole();

    void icons_everyIndexDrawn();
    void icons_indexMatchesName_data();
    void icons_indexMatchesName();
    void icons_statusAndApplication();

    void freePlace_data();
    void freePlace();
};

void tst_Widgets::initTestCase()
{
    // Done before any test asks for an icon.
    initKelvimonResources();
    // The repaints' own pace, shortened: what a test waits for is a tick, not the program's time.
    RepaintThrottle::setIntervalMs(Interval);
}

// Both starting states are needed: a click that merely switched the button on would pass the first
// row and fail only the second.
void tst_Widgets::powerButton_userClickTogglesBeforeHandler_data()
{
    QTest::addColumn<bool>("initial");
    QTest::newRow("inactive to active") << false;
    QTest::newRow("active to inactive") << true;
}

void tst_Widgets::powerButton_userClickTogglesBeforeHandler()
{
    QFETCH(bool, initial);
    PowerButton b(QStringLiteral("Run"));
    // No layout sizes this button, so it gets its size here, before its centre is used as the
    // click point.
    b.resize(b.sizeHint());
    b.setActive(initial);
    QList<bool> seen;
    connect(&b, &PowerButton::clicked, &b, [&] { seen << b.isActive(); });

    QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());

    // The handler notes the state it sees while it runs. For initial = true the list must be
    // exactly {false}: one signal, sent after the state had changed. A signal sent before the
    // change would leave {true}, a doubled one two entries.
    QCOMPARE(seen, QList<bool>{!initial});
    QCOMPARE(b.isActive(), !initial);
}

// The keys travel as int because that is the column's type; the test casts them back to Qt::Key.
void tst_Widgets::powerButton_keyboardClick_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void tst_Widgets::powerButton_keyboardClick()
{
    QFETCH(int, key);
    PowerButton b(QStringLiteral("Scan Red"));
    QList<bool> seen;
    connect(&b, &PowerButton::clicked, &b, [&] { seen << b.isActive(); });

    QTest::keyClick(&b, Qt::Key(key));

    // A single entry also rules out one click for the press and another for the release of the
    // key.
    QCOMPARE(seen, QList<bool>{true});
}

void tst_Widgets::powerButton_setActiveFromCodeEmitsNothing()
{
    PowerButton b(QStringLiteral("Run"));
    QSignalSpy clicks(&b, &PowerButton::clicked);
    b.setActive(true);
    QVERIFY(b.isActive());
    // Setting the state it already has must be as silent as a real change.
    b.setActive(true);
    b.setActive(false);
    QVERIFY(!b.isActive());
    QCOMPARE(clicks.count(), 0);
}

// A start that fails turns the button off again from inside its own handler.
void tst_Widgets::powerButton_handlerMaySetStateBack()
{
    PowerButton b(QStringLiteral("Run"));
    b.resize(b.sizeHint());
    int calls = 0;
    connect(&b, &PowerButton::clicked, &b, [&] {
        ++calls;
        // Runs while the click is still being handled. If setActive() emitted clicked, this would
        // call the handler again, and if the button set its state after the signal, the final
        // check would find it active.
        b.setActive(false);
    });
    QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
    QCOMPARE(calls, 1);
    QVERIFY(!b.isActive());
}

void tst_Widgets::powerButton_releaseOutsideIsNoClick()
{
    PowerButton b(QStringLiteral("Run"));
    b.resize(b.sizeHint());
    QSignalSpy clicks(&b, &PowerButton::clicked);
    QTest::mousePress(&b, Qt::LeftButton, {}, b.rect().center());
    // Ten pixels beyond the lower right corner: the press was on the button, but the release no
    // longer is.
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(b.width() + 10, b.height() + 10));
    QCOMPARE(clicks.count(), 0);
    QVERIFY(!b.isActive());
}

void tst_Widgets::powerButton_disabledIgnoresClicks()
{
    QWidget window;
    auto *b = new PowerButton(QStringLiteral("Run"), &window);
    b->resize(b->sizeHint());
    b->setEnabled(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(b, &PowerButton::clicked);

    // Mouse, Space and Return are each tried, since a button may handle keys apart from the mouse.
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    QTest::keyClick(b, Qt::Key_Space);
    QTest::keyClick(b, Qt::Key_Return);

    QCOMPARE(clicks.count(), 0);
    QVERIFY(!b->isActive());
    QVERIFY(!b->grab().isNull());
}

void tst_Widgets::powerButton_lampShowsState()
{
    PowerButton b(QStringLiteral("Run"));
    b.resize(b.sizeHint());
    QVERIFY(!hasColor(shot(b), PowerButton::onLampColor(), 30));
    QVERIFY(hasColor(shot(b), PowerButton::offLampColor(), 30));
    b.setActive(true);
    QVERIFY(hasColor(shot(b), PowerButton::onLampColor(), 30));
    b.setEnabled(false);
    // The button is still active here, only disabled. In a negative check the wider tolerance is
    // the stricter one: every pixel must be more than 60 away from the lit colour on some channel.
    QVERIFY(!hasColor(shot(b), PowerButton::onLampColor(), 60));
}

void tst_Widgets::blinkLed_presets_data()
{
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QList<QColor>>("colors");
    // The colours are listed from slot 1 to slot 4, so slot s is found at index s - 1.
    QTest::newRow("Tx") << true << "Tx" << QList<QColor>{Red, Aqua, Yellow, Maroon};
    QTest::newRow("Rx") << false << "Rx" << QList<QColor>{Lime, Aqua, Yellow, Olive};
}

void tst_Widgets::blinkLed_presets()
{
    QFETCH(bool, tx);
    QFETCH(QString, hint);
    QFETCH(QList<QColor>, colors);
    QWidget parent;
    BlinkLed *led = tx ? BlinkLed::makeTx(&parent) : BlinkLed::makeRx(&parent);
    QCOMPARE(led->parentWidget(), &parent);
    QCOMPARE(led->toolTip(), hint);
    // A new LED starts in slot 4, the dark one, before any setSlot().
    QCOMPARE(led->slot(), 4);
    QCOMPARE(led->backgroundColor(), Maroon);
    for (int s = 1; s <= 4; ++s) {
        QCOMPARE(led->slotColor(s), colors[s - 1]);
    }
    led->setSlot(1);
    QCOMPARE(led->color(), colors[0]);
}

void tst_Widgets::blinkLed_slotOutOfRangeIgnored()
{
    std::unique_ptr<BlinkLed> led(BlinkLed::makeRx());
    // Slot 2 is neither end of the range, so clamping would show: 0 turned into 1, or 5 into 4,
    // would both fail the comparison below.
    led->setSlot(2);
    led->setSlot(0);
    led->setSlot(5);
    QCOMPARE(led->slot(), 2);
    led->setSlotColor(0, Qt::blue);
    led->setSlotColor(5, Qt::blue);
    for (int s = 1; s <= 4; ++s) {
        QVERIFY(led->slotColor(s) != QColor(Qt::blue));
    }
    // Reading a slot outside 1 to 4 gives an invalid colour instead of that of some neighbouring
    // slot.
    QVERIFY(!led->slotColor(0).isValid());
}

void tst_Widgets::blinkLed_paintsCurrentSlot()
{
    std::unique_ptr<BlinkLed> led(BlinkLed::makeRx());
    led->resize(led->sizeHint());
    // Dark Rx is Olive (128, 128, 0), whose red is 128 away from Lime's and so well outside the
    // tolerance of 50.
    QVERIFY(!hasColor(shot(*led), Lime, 50));
    led->setSlot(1);
    QVERIFY(hasColor(shot(*led), Lime, 50));
    // Recolouring the slot in use must show without another setSlot().
    led->setSlotColor(1, Qt::blue);
    QVERIFY(!hasColor(shot(*led), Lime, 50));
    QVERIFY(hasColor(shot(*led), Qt::blue, 50));

    led->setBackgroundColor(QColor(0, 0, 128));
    const QImage image = shot(*led);
    // Looks only at the four pixels from (2, 2) to (3, 3), near the corner, where the background
    // has to show.
    QVERIFY(hasColor(image, QColor(0, 0, 128), 4, QRect(2, 2, 2, 2)));
}

// A reply lights Rx and the end of its transaction darkens it before the loop draws anything:
// the operator must still see it lit, for an interval at least, and then dark.
void tst_Widgets::blinkLed_litAndDarkenedInOnePassIsDrawnLitForAnInterval()
{
    std::unique_ptr<BlinkLed> led(BlinkLed::makeRx());
    led->resize(led->sizeHint());
    led->show();
    QVERIFY(QTest::qWaitForWindowExposed(led.get()));
    LedPaints paints(*led);

    // No event is processed between the two calls, so nothing can be painted in between. slot()
    // follows at once, while shownSlot() stays at 1 until the hold is over.
    led->setSlot(1);
    led->setSlot(4);
    const qint64 darkened = paints.clock.elapsed();
    QCOMPARE(led->slot(), 4);
    QCOMPARE(led->shownSlot(), 1);
    // QTRY_VERIFY processes events between its checks, so once it passes, the recorded paint has
    // finished and the screen can be read.
    QTRY_VERIFY(paints.drawn.contains(1));
    QVERIFY(hasColor(onScreen(*led), Lime, 30));
    QTRY_VERIFY(paints.drawnAfterLit(4) >= 0);
    QCOMPARE(led->shownSlot(), 4);
    QVERIFY(hasColor(onScreen(*led), Olive, 30));
    QVERIFY(!hasColor(onScreen(*led), Lime, 30));
    // Held for an interval (a timer may end a little early).
    QVERIFY(paints.drawnAfterLit(4) - darkened >= Interval - 5);
}

// Replies one after the other keep the LED lit: it goes dark an interval after the last.
void tst_Widgets::blinkLed_litAgainDuringTheHoldHoldsLonger()
{
    std::unique_ptr<BlinkLed> led(BlinkLed::makeTx());
    led->resize(led->sizeHint());
    led->show();
    QVERIFY(QTest::qWaitForWindowExposed(led.get()));
    LedPaints paints(*led);

    led->setSlot(1);
    led->setSlot(4);
    QTRY_VERIFY(paints.drawn.contains(1));
    QCOMPARE(led->shownSlot(), 1); // held
    // Relit while the first hold still runs. Suppose the first darkening came at 0 ms and this one
    // at 20: dark is then due at 50. A hold still counted from the first would end at 30, only 10
    // ms after `relit`, and fail the 25 ms bound.
    led->setSlot(1);
    led->setSlot(4);
    const qint64 relit = paints.clock.elapsed();
    QTRY_VERIFY(paints.drawnAfterLit(4) >= 0);
    QVERIFY(paints.drawnAfterLit(4) - relit >= Interval - 5);
    QVERIFY(hasColor(onScreen(*led), Maroon, 30));
    QVERIFY(!hasColor(onScreen(*led), Red, 30));
}

void tst_Widgets::ledLabel_keepsAndPaintsText_data()
{
    // `lit` tells whether any segment must light up; the text itself has to be kept either way.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lit");
    for (const char *t : {"Hi", "Lo", "Desc", "-SE-", "23", "-11", "-1234", "16383", "0"}) {
        QTest::newRow(t) << QString::fromLatin1(t) << true;
    }
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("unknown characters are blank") << QStringLiteral("x?.") << false;
}

void tst_Widgets::ledLabel_keepsAndPaintsText()
{
    QFETCH(QString, text);
    QFETCH(bool, lit);
    // Starting from a text with lit segments makes the blank rows meaningful: the old glyphs must
    // be gone, not just no new ones added.
    LedLabel l(QStringLiteral("-SE-"));
    l.resize(l.sizeHint());
    l.setText(text);
    QCOMPARE(l.text(), text);
    const QImage image = shot(l);
    QVERIFY(!image.isNull());
    QCOMPARE(hasColor(image, l.litColor(), 12), lit);
}

void tst_Widgets::ledLabel_glyphsDistinct()
{
    QSet<int> digits;
    for (char c = '0'; c <= '9'; ++c) {
        // Equal patterns would merge in the set, so ten entries mean ten different digits.
        digits << LedLabel::segmentsOf(QLatin1Char(c));
    }
    QCOMPARE(digits.size(), 10);
    // 0x7F has seven bits set: an 8 lights every segment.
    QCOMPARE(LedLabel::segmentsOf(QLatin1Char('8')), 0x7F);
    QVERIFY(!digits.contains(0));

    for (char c : QByteArray("HiLoDescSE-")) {
        QVERIFY2(LedLabel::segmentsOf(QLatin1Char(c)) != 0, QByteArray(1, c).constData());
    }
    // The letters must not pass for digits, or "Lo" and "Desc" would read as numbers.
    for (char c : QByteArray("HLoDecE")) {
        // i, s, S and the minus sign are missing from this list, so for them the test asks only
        // that they are not blank.
        QVERIFY2(!digits.contains(LedLabel::segmentsOf(QLatin1Char(c))),
                 QByteArray(1, c).constData());
    }
    for (char c : QByteArray(" x?.+Zh")) {
        QCOMPARE(LedLabel::segmentsOf(QLatin1Char(c)), 0);
    }
}

void tst_Widgets::ledLabel_shortTextRightAligned()
{
    LedLabel l(QStringLiteral("23"));
    l.resize(88, 34);
    const QImage image = shot(l);
    // Taken from the image, not the widget, so it also holds on a scaled screen. At a ratio of 1,
    // 88 pixels give 44: columns 0 to 41 must be free of lit pixels, and 44 to 87 must hold some.
    const int half = image.width() / 2;
    QVERIFY(!hasColor(image, l.litColor(), 12, QRect(0, 0, half - 2, image.height())));
    QVERIFY(hasColor(image, l.litColor(), 12, QRect(half, 0, half, image.height())));
}

void tst_Widgets::ledLabel_longTextNotCut()
{
    LedLabel l(QStringLiteral("16383"));
    l.resize(88, 34);
    const QImage image = shot(l);
    // Five glyphs: the first one lies in the leftmost fifth.
    QVERIFY(hasColor(image, l.litColor(), 12, QRect(0, 0, image.width() / 5, image.height())));
}

// A display keeps its frame and digits drawn: whatever it is changed in, it must not show what
// it drew before.
void tst_Widgets::ledLabel_changeShowsAsNew_data()
{
    // The number selects a case of the switch in the test. A row without a matching case would
    // change nothing and fail at `expected != before`.
    QTest::addColumn<int>("change");
    QTest::newRow("text") << 0;
    QTest::newRow("longer text") << 1;
    QTest::newRow("lit colour") << 2;
    QTest::newRow("dim colour") << 3;
    QTest::newRow("background") << 4;
    QTest::newRow("disabled") << 5;
    QTest::newRow("size") << 6;
}

void tst_Widgets::ledLabel_changeShowsAsNew()
{
    QFETCH(int, change);
    const auto apply = [change](LedLabel &l) {
        switch (change) {
        case 0:
            l.setText(QStringLiteral("-187"));
            break;
        case 1:
            l.setText(QStringLiteral("12345"));
            break;
        case 2:
            l.setLitColor(Qt::green);
            break;
        case 3:
            l.setDimColor(Qt::blue);
            break;
        case 4:
            l.setBackgroundColor(Qt::darkCyan);
            break;
        case 5:
            l.setEnabled(false);
            break;
        case 6:
            l.resize(120, 40);
            break;
        }
    };
    LedLabel changed(QStringLiteral("23.4"));
    changed.resize(88, 34);
    // Must come before the change: it makes the display draw its old state, so that anything it
    // keeps drawn is filled and could wrongly be used again.
    const QImage before = shot(changed);
    apply(changed);

    LedLabel fresh(QStringLiteral("23.4"));
    fresh.resize(88, 34);
    apply(fresh);
    const QImage expected = shot(fresh);
    // Guards the comparison below, which would also pass if the change had no visible effect at
    // all.
    QVERIFY(expected != before);
    QCOMPARE(shot(changed), expected);
}

// A new reading is on the screen by the next tick, as a display made with it shows it.
void tst_Widgets::ledLabel_newTextOnScreenByTheNextTick()
{
    LedLabel changed(QStringLiteral("20"));
    changed.resize(88, 34);
    changed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&changed));
    LedLabel fresh(QStringLiteral("Desc"));
    fresh.resize(88, 34);
    fresh.move(changed.pos());
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    const QImage before = onScreen(changed);

    changed.setText(QStringLiteral("Desc"));
    // Waits for the first difference only; the comparison after it then demands the complete new
    // text, so the digits must not arrive over several repaints.
    QTRY_VERIFY(onScreen(changed) != before);
    QCOMPARE(onScreen(changed), onScreen(fresh));
}

void tst_Widgets::statusPanel_changedTextShowsAsWhole_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("alignment");
    // `partly` is true where the repaint has to be narrower than the panel, false where it must
    // span the whole width.
    QTest::addColumn<bool>("partly");
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    const int centre = Qt::AlignHCenter | Qt::AlignVCenter;
    // Only the last digit differs, so "RespOk: 123" may stay as drawn. In the carry row below,
    // 1299 to 1300, the shared start is just "RespOk: 1".
    QTest::newRow("counter steps") << "RespOk: 1234"
                                   << "RespOk: 1235" << left << true;
    QTest::newRow("counter carries") << "RespOk: 1299"
                                     << "RespOk: 1300" << left << true;
    // The new text ends before the old one did, so the repaint must also wipe the leftover digits
    // to its right.
    QTest::newRow("text gets shorter") << "TimeOut: 100"
                                       << "TimeOut: 7" << left << true;
    QTest::newRow("text gets longer") << "ErrLRC: 9"
                                      << "ErrLRC: 10000" << left << true;
    QTest::newRow("first letter differs") << "Alarma: Activada"
                                          << "Blarma: Activada" << left << false;
    QTest::newRow("centred, same width") << "12:00:01"
                                         << "12:00:02" << centre << true;
    // A wider centred text starts further left, so even its unchanged characters move and nothing
    // drawn before can be kept.
    QTest::newRow("centred, wider") << "12:00:01"
                                    << "12:00:01 x" << centre << false;
    QTest::newRow("centred, first letter differs") << "12:00:01"
                                                   << "13:00:01" << centre << false;
}

// A panel whose text changes only at its end is drawn again from there on; what it shows then
// is what a panel given the new text at once shows.
void tst_Widgets::statusPanel_changedTextShowsAsWhole()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, alignment);
    QFETCH(bool, partly);
    // Shown with `text` drawn and no repaint left to come.
    const auto showBar = [alignment](StatusPanels &bar, PaintRegion &region, const QString &text) {
        bar.addPanel(StatusPanels::Kind::Text, 150, Qt::Alignment(alignment));
        bar.resize(150, bar.sizeHint().height());
        bar.show();
        QWidget *panel = bar.findChildren<QWidget *>().value(0);
        // Returns false instead of using QVERIFY, which returns without a value and cannot stand
        // in a lambda that yields bool. value(0) gives null when there is no child.
        if (!QTest::qWaitForWindowExposed(&bar) || !panel) {
            return false;
        }
        // The filter goes on the panel, not on the bar, so the recorded rectangle can be compared
        // with the panel's width.
        panel->installEventFilter(&region);
        const int shown = region.paints;
        bar.setPanelText(0, text);
        return QTest::qWaitFor([&] { return region.paints > shown; });
    };
    StatusPanels changed;
    PaintRegion region;
    QVERIFY(showBar(changed, region, before));
    const int paintsBefore = region.paints;
    changed.setPanelText(0, after);
    QTRY_VERIFY(region.paints > paintsBefore);
    const QWidget *panel = changed.findChildren<QWidget *>().value(0);
    // Checked right after the one repaint that the new text caused, since `last` keeps only the
    // latest rectangle.
    QCOMPARE(region.last.width() < panel->width(), partly);

    StatusPanels fresh;
    fresh.move(changed.pos());
    PaintRegion freshRegion;
    QVERIFY(showBar(fresh, freshRegion, after));
    // A partial repaint that started too late or left old pixels standing shows up here as a
    // difference from the panel drawn in one go.
    QCOMPARE(onScreen(changed), onScreen(fresh));
}

void tst_Widgets::icons_everyIndexDrawn()
{
    for (int i = 0; i < KelvimonIcons::Count; ++i) {
        const QIcon icon = kelvimonIcon(i);
        QVERIFY2(!icon.isNull(), qPrintable(QString::number(i)));
        const QImage image = icon.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) {
                // An icon can be non-null and still render to nothing, so at least one pixel that
                // is not fully transparent is required.
                drawn = qAlpha(image.pixel(x, y)) > 0;
            }
        }
        QVERIFY2(drawn, qPrintable(QString::number(i)));
    }
    // -1 and Count lie just outside the valid range on either side.
    QVERIFY(kelvimonIcon(-1).isNull());
    QVERIFY(kelvimonIcon(KelvimonIcons::Count).isNull());
    QVERIFY(kelvimonIcon(QStringLiteral("no-such-icon")).isNull());
}

void tst_Widgets::icons_indexMatchesName_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // The rows tie fixed numbers to names, so inserting or reordering icons before these positions
    // breaks them.
    QTest::newRow("actExport 4") << 4 << "export";
    QTest::newRow("actPrint 5") << 5 << "print";
    QTest::newRow("actClose 6") << 6 << "exit";
    QTest::newRow("actConfig 7") << 7 << "config";
    QTest::newRow("actHelp 10") << 10 << "help";
    QTest::newRow("actAbout 11") << 11 << "about";
    QTest::newRow("actTile 12") << 12 << "tile";
}

void tst_Widgets::icons_indexMatchesName()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    // Two null images would compare equal too; icons_everyIndexDrawn() excludes that for the
    // indexes below Count.
    QCOMPARE(kelvimonIcon(index).pixmap(24).toImage(), kelvimonIcon(name).pixmap(24).toImage());
}

void tst_Widgets::icons_statusAndApplication()
{
    const QImage connected = controllerStatusIcon(0).pixmap(16).toImage();
    const QImage disconnected = controllerStatusIcon(1).pixmap(16).toImage();
    QVERIFY(!connected.isNull());
    QVERIFY(!disconnected.isNull());
    QVERIFY(connected != disconnected);
    // 2 is the first index past the two states and must give a null icon, not repeat one of them.
    QVERIFY(controllerStatusIcon(2).isNull());
    QVERIFY(!applicationIcon().isNull());
    QVERIFY(!kelvimonIcon(QStringLiteral("cascade")).isNull());
}

void tst_Widgets::freePlace_data()
{
    // Windows of 100 x 80 in an area of 350 x 200: three to a row, two rows.
    QTest::addColumn<QList<QRect>>("taken");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QPoint>("place");
    const QSize area(350, 200);
    const auto at = [](int x, int y) { return QRect(x, y, 100, 80); };
    QTest::newRow("nothing there") << QList<QRect>{} << area << QPoint(0, 0);
    // A fourth window in the row would reach x = 400, past the width of 350, so the first row has
    // places at 0, 100 and 200 only.
    QTest::newRow("beside the first") << QList<QRect>{at(0, 0)} << area << QPoint(100, 0);
    QTest::newRow("row full: the next row")
        << QList<QRect>{at(0, 0), at(100, 0), at(200, 0)} << area << QPoint(0, 80);
    QTest::newRow("a hole in the row")
        << QList<QRect>{at(0, 0), at(200, 0)} << area << QPoint(100, 0);
    // The window covers x from 50 to 149 and so blocks the places at 0 and at 100; the first free
    // one is at 200.
    QTest::newRow("a saved place across two places")
        << QList<QRect>{at(50, 0)} << area << QPoint(200, 0);
    QTest::newRow("area full: over the first, a step down and right")
        << QList<QRect>{at(0, 0), at(100, 0), at(200, 0), at(0, 80), at(100, 80), at(200, 80)}
        << area << QPoint(20, 20);
    // The first place moved by the step, (20, 20), is taken, so the second is moved instead: (100,
    // 0) + (20, 20) = (120, 20).
    QTest::newRow("area full, first moved place taken")
        << QList<QRect>{at(0, 0),    at(100, 0),  at(200, 0), at(0, 80),
                        at(100, 80), at(200, 80), at(20, 20)}
        << area << QPoint(120, 20);
    // A window of 100 x 80 does not fit into 90 x 50, yet (0, 0) still counts as a place. It is
    // taken, so the result is that place moved by 20.
    QTest::newRow("area smaller than a window: its one place, then moved")
        << QList<QRect>{at(0, 0)} << QSize(90, 50) << QPoint(20, 20);
}

void tst_Widgets::freePlace()
{
    QFETCH(QList<QRect>, taken);
    QFETCH(QSize, area);
    QFETCH(QPoint, place);
    // The last argument is the step by which places are moved once the area is full.
    QCOMPARE(FreePlace(area, QSize(100, 80), taken, 20), place);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(tst_Widgets)
#include "tst_Widgets.moc"
