#pragma once

#include "bus/BusClock.h"
#include "bus/PacketDetector.h"
#include "core/ControllerTable.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>

class SerialLine;

/// Colour slots of the two link LEDs: 1 is lit (red Tx, lime Rx), 4 is dark (maroon, olive).
inline constexpr int LedLit = 1;
inline constexpr int LedDark = 4;

/// How a transaction ended. Cancelled: the caller called it off, the line was stopped for a
/// shut-down, or the bus went away; the caller touches nothing more and returns.
enum class TransactResult { Succeeded, Failed, Cancelled };

/// Lets its holder call off the transactions it asked for: copies share one state, so a caller
/// that stops or goes away cancels its token and every transaction that carries it ends as
/// Cancelled (one on the line once its exchange is over).
class CancelToken
{
public:
    void cancel() { *m_cancelled = true; }
    [[nodiscard]] bool cancelled() const { return *m_cancelled; }

private:
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
};

/// Whose counters a transaction goes to. Apart: a probe of an address nobody polls, whose
/// silence is no failure of the line; the link counters leave it out, and only
/// `BusMaster::outcomeCounted` reports it, flagged as apart.
enum class Counting { Line, Apart };

/// How an attempt on the line ended for its controller, or a reply refused while it waits on:
/// what the link counters count (Ok RxOk, BadLrc ErrLRC, Invalid DataInvalid, TimedOut TimeOut),
/// and Other for a reply they do not count (an exception, another function).
enum class LinkOutcome { Ok, BadLrc, Invalid, TimedOut, Other };

/// The link flags of the exchange machine as they stand: what is on the line and how its last
/// attempt ended.
struct LinkFlags
{
    bool LinkBusy = false;
    bool ReplyTimedOut = false;
    bool ReplyReceived = false;
    bool ReplyValid = false;
    qint32 RetryCount = 0;
    QString LastCodeSent = QStringLiteral("0");
};

/// The only way to talk to a controller: one request, the wait for its reply with a 100 ms
/// time-out and one retry, the checks, the link counters and the controller's Connect flag.
///
/// One exchange machine on the event loop: attempts queue in the order they are asked for and
/// go on the line one at a time, each through three states: the pause (a timer from the end of
/// the previous exchange, never skipped), the request handed to the port with its time-out, and
/// the wait for the reply read as its bytes arrive. Nothing blocks the thread.
class BusMaster : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReplyTimeoutMs = BusTimings{}.replyTimeoutMs;
    static constexpr int PauseMs = BusTimings{}.pauseMs;

    BusMaster(SerialLine &line, ControllerTable &table, LinkCounters &link,
              QObject *parent = nullptr);
    ~BusMaster() override;

    /// One transaction. Succeeded: the controller answered and its value is in the table;
    /// Failed: both attempts failed and the requested field is NoValue. Requests go out in the
    /// order they are asked for, one at a time.
    /// `counting` Apart keeps it out of the link counters (a probe).
    [[nodiscard]] QCoro::Task<TransactResult> Transact(int address, int function, qint16 data,
                                                       QString code, CancelToken token = {},
                                                       Counting counting = Counting::Line);

    /// A complete packet from the detector.
    void dp1Packet(const QByteArray &packet, int length);
    /// The reply time-out expired.
    void TimeOutTimer();
    /// Clears the link flags and the counters; linkStateReset() tells who keeps more of them.
    void ResetLinkState();
    /// Shut-down: every transaction waiting or on the line ends as Cancelled, its caller resumed
    /// before this returns, and later ones are cancelled without sending.
    void stopLine();
    /// Lets requests through again after stopLine() (a shut-down that did not go ahead).
    void resumeLine() { m_stopped = false; }
    [[nodiscard]] bool lineStopped() const { return m_stopped; }

    [[nodiscard]] SerialLine &Serie() const { return m_line; }
    /// Where the bus takes its time from: the line's own clock, or the wall clock.
    [[nodiscard]] BusClock &clock() const { return m_clock; }
    [[nodiscard]] LinkFlags linkFlags() const;
    [[nodiscard]] const BusTimings &timings() const { return m_timings; }
    /// Applies from the next attempt on.
    void setTimings(const BusTimings &timings) { m_timings = timings; }
    [[nodiscard]] int vrLedTx() const { return m_ledTx; }
    [[nodiscard]] int vrLedRx() const { return m_ledRx; }
    /// Both LEDs back to their dark slot (start-up).
    void darkenLeds();

signals:
    void vrLedTxChanged(int slot);
    void vrLedRxChanged(int slot);
    /// At the end of every transaction: where the main window rewrites its status texts.
    void refreshStatus();
    /// Everything the link counters count, and every other reply that ends an attempt, as it
    /// happens and for the controller at `address`: the sum over the addresses of what is not
    /// `apart` equals the counters. `answerMs`, from handing the request to the port to the
    /// reply complete, for a reply that ends the attempt; else -1. A listener must not call the
    /// bus back.
    void outcomeCounted(int address, LinkOutcome outcome, int answerMs, bool apart);
    /// ResetLinkState() has cleared the counters.
    void linkStateReset();

private:
    /// How one attempt ended. Rejected: a reply that failed its checks; Lost: the line failed or
    /// refused the request; LineDown: the line was closed before anything went out (no retry).
    enum class Ending { Valid, Rejected, TimedOut, Lost, LineDown, Cancelled };
    enum class State { Idle, Pausing, AwaitingReply };
    struct Attempt;
    struct AttemptAwaiter;
    // A request handed to the line and not answered yet.
    struct Unanswered
    {
        int function = 0;
        QString code;
        qint64 sentAt = 0;
    };

    AttemptAwaiter attempt(int address, int function, qint16 data, const QString &code, int retry,
                           const CancelToken &token, Counting counting);
    void enqueue(Attempt &attempt);
    /// Takes the next queued attempt onto the line, through its pause; idle when none is queued.
    void next();
    void send();
    void end(Attempt &attempt, Ending ending);
    void count(const Attempt &attempt, LinkOutcome outcome, bool answered);
    void resumeEnded();
    void lineDown(Ending ending);
    void onReceived(QByteArrayView bytes);
    void strayPacket(const QByteArray &packet);
    bool answersInTurn(int address, int function, const QString &code);
    void forgetStale(int address);
    void setLedTx(int slot);
    void setLedRx(int slot);

    SerialLine &m_line;
    ControllerTable &m_table;
    LinkCounters &m_link;
    WallClock m_wallClock;
    BusClock &m_clock;
    BusTimings m_timings;
    PacketDetector m_dp1;
    PacketDetector m_stray; // frames what arrives while no reply is awaited, to keep the count
    std::array<QList<Unanswered>, ControllerCount> m_unanswered; // per address, oldest first

    State m_state = State::Idle;
    std::deque<Attempt *> m_queue; // the first is on the line (pausing or awaiting) unless idle
    std::deque<Attempt *> m_ended; // ended, their callers resumed from the event loop next
    bool m_resumePosted = false;
    bool m_stopped = false;
    bool m_dying = false;
    Ending m_lastEnding = Ending::Cancelled; // of the last attempt that reached the line
    QString m_lastCode = QStringLiteral("0");
    quint64 m_requestsSent = 0;  // since the counters were reset, for the log
    quint64 m_requestsApart = 0; // of them, of transactions counted apart
    int m_ledTx = LedDark;
    int m_ledRx = LedDark;
};
