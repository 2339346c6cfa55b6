#pragma once

#include <QObject>
#include <QTimer>

/// The waits of one exchange. The program keeps the defaults; a test may shorten them.
struct BusTimings
{
    /// From handing the request to the line until the reply must be complete.
    int replyTimeoutMs = 100;
    /// Quiet gap before every request, so the controllers see consecutive exchanges apart.
    int pauseMs = 20;
    /// How long a request may still be answered after it was sent. A controller's replies come
    /// in the order of its requests; a reply is only taken when every request to that controller
    /// sent within this time asked for the same register, so a reply later than this could be
    /// misplaced. Above the longest late reply a controller gives (1 s), with room for a busy
    /// machine.
    int lateWindowMs = 1500;
};

/// Where the bus takes its time from: the reply time-out, the pause before a request and the
/// deadlines of its bounded port waits. A line may bring a clock of its own (a test line does, so
/// that a silent controller costs no real time); otherwise the bus runs on WallClock.
class BusClock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Milliseconds since an arbitrary fixed start.
    [[nodiscard]] virtual qint64 now() const = 0;
    /// Blocks for `ms` without running the event loop.
    virtual void pause(int ms) = 0;
    /// (Re)starts the one reply time-out; timedOut() is emitted from the event loop when it ends.
    virtual void startTimeOut(int ms) = 0;
    virtual void stopTimeOut() = 0;
    [[nodiscard]] virtual bool timeOutActive() const = 0;

signals:
    void timedOut();
};

/// Real time: a precise timer for the time-out, a sleep for the pause.
class WallClock : public BusClock
{
    Q_OBJECT
public:
    explicit WallClock(QObject *parent = nullptr);

    [[nodiscard]] qint64 now() const override;
    void pause(int ms) override;
    void startTimeOut(int ms) override;
    void stopTimeOut() override { m_timeOut.stop(); }
    [[nodiscard]] bool timeOutActive() const override { return m_timeOut.isActive(); }

private:
    QTimer m_timeOut;
};
