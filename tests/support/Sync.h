#pragma once

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

/// Runs the event loop until `task` is done and gives its result: a test's way to wait for a
/// transaction or a command that the program runs as a coroutine.
template<typename T> T sync(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

inline void sync(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}

/// Runs the event loop until `done` holds, at most `ms` of real time; false when it never did.
/// For commands that run on their own once a button is pressed.
inline bool waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

/// Waits until `main` has no command, cycle or scan waiting for the line.
template<typename Main> [[nodiscard]] bool settle(Main &main)
{
    return waitUntil([&main] { return main.idle(); });
}
