#pragma once

#include "bus/BusClock.h"
#include "bus/PacketDetector.h"
#include "core/ControllerTable.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>

class SerialLine;

/// Colour slots of the two link LEDs: 1 is lit (red Tx, lime Rx), 4 is dark (maroon, olive).
inline constexpr int LedLit = 1;
inline constexpr int LedDark = 4;

/// The only way to talk to a controller: one request, the wait for its reply with a 100 ms
/// time-out and one retry, the checks, the link counters and the controller's Connect flag.
/// A transaction is a coroutine driven by the event loop: it never blocks the thread, and a
/// transaction asked for while another is on the line takes its turn after it.
class BusMaster : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReplyTimeoutMs = BusTimings{}.replyTimeoutMs;
    static constexpr int PauseMs = BusTimings{}.pauseMs;
    /// One reply in this many is looked at as soon as it can be whole, to learn the controllers'
    /// time.
    static constexpr int SampleEvery = 32;

    BusMaster(SerialLine &line, ControllerTable &table, LinkState &link, QObject *parent = nullptr);
    ~BusMaster() override;

    /// One transaction: true when the controller answered and its value is in the table;
    /// on failure the requested field is NoValue. Requests go out in the order they are asked
    /// for, one at a time.
    [[nodiscard]] QCoro::Task<bool> Transact(int address, int function, qint16 data, QString code);

    /// A complete packet from the detector.
    void dp1Packet(const QByteArray &packet, int length);
    /// The reply time-out expired.
    void TimeOutTimer();
    /// Clears the link state and the counters.
    void ResetLinkState();
    /// Shut-down: the time-out and the detector stop for good; a transaction in progress ends
    /// at once as failed and later ones fail without sending.
    void stopLine();
    /// Lets requests through again after stopLine() (a shut-down that did not go ahead).
    void resumeLine() { m_stopped = false; }
    [[nodiscard]] bool lineStopped() const { return m_stopped; }

    [[nodiscard]] SerialLine &Serie() const { return m_line; }
    [[nodiscard]] const PacketDetector &dp1() const { return m_dp1; }
    /// The reply time-out is running.
    [[nodiscard]] bool TimeOutActive() const { return m_clock.timeOutActive(); }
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
    /// After every attempt: where the main window rewrites its status texts.
    void refreshStatus();

private:
    struct Attempt;
    enum class Outcome { Succeeded, Failed, Stopped };
    // A request handed to the line and not answered yet.
    struct Unanswered
    {
        int function = 0;
        QString code;
        qint64 sentAt = 0;
    };

    struct Suspension;
    QCoro::Task<Outcome> runAttempt(int address, int function, qint16 data, QString code);
    /// Suspends until the line is this caller's: at once when it is free, else in turn.
    Suspension lineTurn();
    /// Hands the line to the next caller in turn, or leaves it free.
    void passLine();
    Suspension pauseEnded();
    Suspension attemptEnded(Attempt &attempt);
    void release(Attempt &attempt);
    void abortOnLine(bool stopped);
    /// Resumes `waiter` at once, when there is one: the attempt goes on inside the handler
    /// that ended its wait, which must be done with it by then.
    static void resume(std::coroutine_handle<> waiter);
    void setLedTx(int slot);
    void setLedRx(int slot);
    void onReceived(QByteArrayView bytes);
    void strayPacket(const QByteArray &packet);
    bool answersInTurn(int address, int function, const QString &code);
    void forgetStale(int address);
    void idleLine();

    SerialLine &m_line;
    ControllerTable &m_table;
    LinkState &m_link;
    WallClock m_wallClock;
    BusClock &m_clock;
    BusTimings m_timings;
    PacketDetector m_dp1;
    PacketDetector m_stray; // frames what arrives while no attempt waits, to keep the count
    std::array<QList<Unanswered>, ControllerCount> m_unanswered; // per address, oldest first
    Attempt *m_onLine = nullptr; // the attempt whose request is on the line, if any
    bool m_lineTaken = false;    // an attempt holds the line, from its pause to its end
    std::deque<std::coroutine_handle<>> m_turns; // attempts waiting for the line, in order
    std::coroutine_handle<> m_pausing;           // the attempt in its pause, if any
    bool m_stopped = false;
    bool m_dying = false; // the destructor resumes every wait; nothing outside is touched then
    quint64 m_requestsSent = 0; // since the counters were reset, for the log
    // The line is left unread until the reply could be whole: the request's and the reply's
    // characters, and the controller's time to answer as the last replies showed it.
    static constexpr qsizetype MaxLagChars = 16;
    qsizetype m_replySize = 0; // of the reply the request on the line asks for; 0 unknown
    qsizetype m_lagChars = 0;
    bool m_firstPiece = false; // nothing of the reply looked at yet
    // Most replies are first looked at a pause after they can be whole, so that the next request
    // goes out in the same wake-up of the program; the pause then lies behind it already. One
    // request in SampleEvery, and each after a reply found late, is looked at as soon as its
    // reply can be whole instead, to learn the controller's time to answer.
    static constexpr qsizetype JoinMarginChars = 1; // the lag steps down a character at a time
    static constexpr int WholeLooksToShorten = 4;
    int m_wholeLooks = 0;
    bool m_joined = false;   // the first look at the reply on the line comes after a pause
    qint64 m_joinEndsAt = 0; // when that look is due
    int m_sinceSample = 0;
    bool m_sampleNext = true;
    bool m_pauseServed = false; // the line has been quiet for a pause since the last reply
    bool m_inReceived = false;
    bool m_lineJustRead = false;
    std::coroutine_handle<> m_resumeAfter; // an attempt ended by bytes not all looked at yet
    bool sampleNow();
    int m_ledTx = LedDark;
    int m_ledRx = LedDark;
};
