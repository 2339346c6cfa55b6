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
    /// How long a request may still be answered after it was sent. A controller answers its
    /// requests in order; a reply is taken only when every request to that controller within
    /// this time asked for the register on the line, so only a reply later than this could be
    /// misplaced. Above the 1 s a late reply may take; below the 1.1 s (the time-out and the
    /// shortest sample period) between a controller's last unanswered request of a poll cycle and
    /// its first of the next, so that one unanswered request costs readings of its own cycle only.
    int lateWindowMs = 1010;
};

/// Where the bus takes its time from: the reply time-out and the pause before a request, both
/// ended from the event loop. A line may bring a clock of its own (a test line does, so that a
/// silent controller costs no real time); otherwise the bus runs on WallClock.
class BusClock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Milliseconds since an arbitrary fixed start.
    [[nodiscard]] virtual qint64 now() const = 0;
    /// (Re)starts the one pause; pauseOver() is emitted from the event loop when it ends.
    virtual void startPause(int ms) = 0;
    virtual void stopPause() = 0;
    [[nodiscard]] virtual bool pauseActive() const = 0;
    /// (Re)starts the one reply time-out; timedOut() is emitted from the event loop when it ends.
    virtual void startTimeOut(int ms) = 0;
    virtual void stopTimeOut() = 0;

signals:
    void timedOut();
    void pauseOver();
};

/// Real time: precise timers for the time-out and the pause. A precise timer never fires before
/// its interval has passed, so a pause started at the end of an exchange keeps the whole gap.
class WallClock : public BusClock
{
    Q_OBJECT
public:
    explicit WallClock(QObject *parent = nullptr);

    [[nodiscard]] qint64 now() const override;
    void startPause(int ms) override;
    void stopPause() override { m_pause.stop(); }
    [[nodiscard]] bool pauseActive() const override { return m_pause.isActive(); }
    void startTimeOut(int ms) override;
    void stopTimeOut() override { m_timeOut.stop(); }

private:
    QTimer m_timeOut;
    QTimer m_pause;
};
