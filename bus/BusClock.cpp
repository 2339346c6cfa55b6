#include "bus/BusClock.h"

#include <QDeadlineTimer>
#include <QThread>

WallClock::WallClock(QObject *parent)
    : BusClock(parent)
{
    m_timeOut.setSingleShot(true);
    m_timeOut.setTimerType(Qt::PreciseTimer);
    connect(&m_timeOut, &QTimer::timeout, this, &BusClock::timedOut);
}

qint64 WallClock::now() const
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

void WallClock::pause(int ms)
{
    QThread::msleep(quint64(qMax(0, ms)));
}

void WallClock::startTimeOut(int ms)
{
    m_timeOut.start(qMax(0, ms));
}
