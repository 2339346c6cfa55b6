#pragma once

#include "bus/BusClock.h"

#include <QList>

#include <functional>

/// Time of a test's own: it stands still while code runs and jumps to the next thing due as soon
/// as the event loop runs, so a 100 ms time-out costs microseconds and the order of events is
/// fixed by their times alone.
class FakeClock : public BusClock
{
    Q_OBJECT
public:
    using BusClock::BusClock;

    [[nodiscard]] qint64 now() const override { return m_now; }
    void startPause(int ms) override;
    void stopPause() override;
    void startTimeOut(int ms) override;
    void stopTimeOut() override;
    [[nodiscard]] bool pauseActive() const override { return m_pauseId != 0; }

    /// Runs `action` from the event loop once the clock reaches `due`; returns its id.
    int at(qint64 due, std::function<void()> action);
    /// Runs `action` `ms` from now.
    int after(qint64 ms, std::function<void()> action) { return at(m_now + ms, std::move(action)); }
    void cancel(int id);
    /// Moves the clock on by `ms` without running anything.
    void pass(qint64 ms) { m_now += qMax<qint64>(0, ms); }

private:
    struct Event
    {
        qint64 due;
        int id;
        std::function<void()> action;
    };
    void kick();
    void step();
    /// (Re)starts the one event kept in `id` that emits `signal` once `ms` have passed.
    void startSingle(int &id, int ms, void (BusClock::*signal)());

    QList<Event> m_events; // by due time, then by order of scheduling
    qint64 m_now = 0;
    int m_lastId = 0;
    int m_timeOutId = 0;
    int m_pauseId = 0;
    bool m_kicked = false;
};
