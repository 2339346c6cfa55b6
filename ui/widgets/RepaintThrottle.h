#pragma once

#include <functional>

class QObject;
class QRect;
class QWidget;

/// Repaints of widgets that change after every transaction (the link LEDs, the status panels,
/// the controllers' displays), gathered and done together in one tick with the work asked for
/// meanwhile, at least ten times a second. What a widget shows is set at once; only its drawing
/// waits, never longer than one interval.
namespace RepaintThrottle {

/// The least time between two gathered repaints: a window's repaint pass costs more than the
/// rest of a transaction, and the eye sees nothing shorter than this.
inline constexpr int IntervalMs = 100;

/// The interval in force; IntervalMs unless a test has set another.
[[nodiscard]] int intervalMs();
/// A test's own interval, so that it waits for repaints without waiting the program's time.
void setIntervalMs(int ms);

/// `widget` is repainted at the next tick.
void update(QWidget *widget);
/// Only `rect` of `widget` (in its own coordinates) is repainted at the next tick, with what
/// else of it was asked for meanwhile.
void update(QWidget *widget, const QRect &rect);
/// `work` runs at the next tick, before its repaints, unless `context` is gone by then. Work
/// asked for while a tick runs its work waits for the tick after.
void later(QObject *context, std::function<void()> work);

} // namespace RepaintThrottle
