#include "FakeClock.h"

#include <QTimer>

#include <algorithm>
#include <utility>

void FakeClock::startTimeOut(int ms)
{
    startSingle(m_timeOutId, ms, &BusClock::timedOut);
}

void FakeClock::stopTimeOut()
{
    cancel(std::exchange(m_timeOutId, 0));
}

void FakeClock::startPause(int ms)
{
    startSingle(m_pauseId, ms, &BusClock::pauseOver);
}

void FakeClock::stopPause()
{
    cancel(std::exchange(m_pauseId, 0));
}

void FakeClock::startSingle(int &id, int ms, void (BusClock::*signal)())
{
    cancel(id);
    // The id is cleared before the signal, so a slot finds the time-out inactive and may start it
    // again.
    id = after(ms, [this, &id, signal] {
        id = 0;
        emit(this->*signal)();
    });
}

int FakeClock::at(qint64 due, std::function<void()> action)
{
    const int id = ++m_lastId;
    const auto place = std::upper_bound(m_events.begin(), m_events.end(), due,
                                        [](qint64 d, const Event &e) { return d < e.due; });
    m_events.insert(place, Event{due, id, std::move(action)});
    kick();
    return id;
}

void FakeClock::cancel(int id)
{
    m_events.removeIf([id](const Event &e) { return e.id == id; });
}

void FakeClock::kick()
{
    // A fresh zero timer each time: one that is running its own slot would not fire again in a
    // nested loop, and an action may well wait in one.
    if (!m_kicked && !m_events.isEmpty()) {
        m_kicked = true;
        QTimer::singleShot(0, this, [this] {
            m_kicked = false;
            step();
        });
    }
}

void FakeClock::step()
{
    if (m_events.isEmpty()) {
        return;
    }
    Event next = m_events.takeFirst();
    m_now = qMax(m_now, next.due);
    kick();
    next.action();
}
