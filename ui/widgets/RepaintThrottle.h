#pragma once

#include <functional>

class QObject;
class QRect;
class QWidget;

/// Repaints of widgets that change after every transaction (the link LEDs, the status panels,
/// the controllers' displays), gathered and done together at most twice a second, in one
/// tick with the refreshes asked for meanwhile. What a widget shows is set at once; only its
/// drawing waits.
namespace RepaintThrottle {

/// The least time between two gathered repaints: a window's repaint pass costs more than the
/// rest of a transaction, and a counter or a reading that changes faster than this is not read
/// off the screen anyway.
inline constexpr int IntervalMs = 500;

/// `widget` is repainted at the next tick.
void update(QWidget *widget);
/// Only `rect` of `widget` (in its own coordinates) is repainted at the next tick, with what
/// else of it was asked for meanwhile.
void update(QWidget *widget, const QRect &rect);
/// `work` runs at the next tick, before its repaints, unless `context` is gone by then.
void later(QObject *context, std::function<void()> work);

} // namespace RepaintThrottle
