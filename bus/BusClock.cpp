/*
 * Runs the bus's reply time-out and pause on two single-shot timers, each forwarding its expiry as
 * a BusClock signal.
 */
#include "bus/BusClock.h"

#include <QDeadlineTimer>

WallClock::WallClock(QObject *parent)
    : BusClock(parent)
{
    m_timeOut.setSingleShot(true);
    m_timeOut.setTimerType(Qt::PreciseTimer);
    connect(&m_timeOut, &QTimer::timeout, this, &BusClock::timedOut);
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &BusClock::pauseOver);
}

qint64 WallClock::now() const
{
    // Monotonic, so setting the system clock does not disturb differences between two readings.
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

void WallClock::startPause(int ms)
{
    // A negative length counts as 0: -5 still ends from the event loop, not inside this call.
    m_pause.start(qMax(0, ms));
}

void WallClock::startTimeOut(int ms)
{
    m_timeOut.start(qMax(0, ms));
}
