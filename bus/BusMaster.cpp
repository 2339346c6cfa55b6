#include "bus/BusMaster.h"

#include "bus/Frame.h"
#include "bus/SerialLine.h"

#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcBus, "kelvimon.bus", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFrames, "kelvimon.bus.frames", QtWarningMsg)

// Each attempt decides its outcome from its own record, not from the shared link flags: a
// transaction that takes its turn on the line before the retry of another would otherwise
// overwrite the flags that one is about to read.
struct BusMaster::Attempt
{
    int address = 0;
    int function = 0;
    QString code;
    bool done = false;
    bool valid = false;
    bool stopped = false;
    std::coroutine_handle<> waiter; // the attempt's coroutine, waiting for its end
};

namespace {

// A reply with wrong check digits whose address and function are those of the request: the
// controller answered, the line spoilt it. Other spoilt packets tell nothing of who sent them.
bool spoiltReply(QByteArrayView body, int address, int function)
{
    if (body.size() < 6) {
        return false;
    }
    const int from = ParseHex(body.first(2));
    const int answered = ParseHex(body.sliced(2, 2));
    return from == address && (answered == function || answered == (function | 0x80));
}

} // namespace

BusMaster::BusMaster(SerialLine &line, ControllerTable &table, LinkState &link, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_table(table)
    , m_link(link)
    , m_clock(line.clock() != nullptr ? *line.clock() : m_wallClock)
{
    connect(&m_clock, &BusClock::timedOut, this, &BusMaster::TimeOutTimer);
    connect(&m_clock, &BusClock::pauseOver, this, [this] {
        resume(std::exchange(m_pausing, {}));
        idleLine();
    });

    m_stray.setEnabled(true);
    connect(&m_line, &SerialLine::received, this,
            [this](const QByteArray &bytes) { onReceived(bytes); });
    connect(&m_line, &SerialLine::failed, this, [this] { abortOnLine(false); });
    // The settings dialog may close and reopen the port while a request waits: that request
    // keeps its time-out, and its retry goes out on the port as it is then. What was collected
    // from the old port is no part of any reply.
    connect(&m_line, &SerialLine::closed, this, [this] {
        m_dp1.reset();
        m_stray.reset();
        // Closing drops what the port holds, and a port opened again may lead to another
        // device: the requests sent before are counted as answered.
        for (QList<Unanswered> &list : m_unanswered) {
            list.clear();
        }
        m_pauseServed = false;
        m_sampleNext = true;
    });
}

void BusMaster::onReceived(QByteArrayView bytes)
{
    if (m_dying) {
        return;
    }
    const Attempt *waiting = m_firstPiece ? m_onLine : nullptr;
    // Read as it came: the look found nothing at all, the reply was late for it.
    const bool lookedTooSoon = waiting != nullptr && !m_line.inputHeld();
    // Looked at a pause after the reply could be whole: whole now, it lets the next request go
    // without a pause, now or later, unless something else comes first. An attempt these bytes
    // end goes on only once they have all been looked at, so that none of them is taken for the
    // answer to the next request.
    m_pauseServed =
        waiting != nullptr && !lookedTooSoon && m_joined && m_clock.now() >= m_joinEndsAt;
    m_inReceived = true;
    while (!bytes.isEmpty()) {
        if (!m_dp1.isEnabled()) {
            m_pauseServed = false; // something came after the reply: the line was not quiet
            m_stray.feed(bytes, [this](const QByteArray &packet) {
                m_stray.setEnabled(true);
                strayPacket(packet);
            });
            break;
        }
        bytes = bytes.sliced(m_dp1.feed(
            bytes, [this](const QByteArray &packet) { dp1Packet(packet, packet.size()); }));
    }
    const bool waits = m_onLine != nullptr && m_dp1.isEnabled();
    const qsizetype missing = waits && m_dp1.collecting() ? m_replySize - m_dp1.collected() : 0;
    if (waiting != nullptr && (m_onLine != waiting || m_dp1.collecting())) {
        // The first look at a reply tells whether the controller takes longer to answer than
        // the look allowed (a look a pause later tells only that). Every late look costs
        // wake-ups: the wait doubles until it is long enough, and a shorter one is tried only
        // after a few looks found the reply whole.
        m_firstPiece = false;
        if (missing > 0 || lookedTooSoon) {
            m_lagChars = qMin(m_lagChars + qMax<qsizetype>(2, m_lagChars), MaxLagChars);
            m_sampleNext = true;
            m_wholeLooks = 0;
        } else if (!m_joined && ++m_wholeLooks >= WholeLooksToShorten) {
            m_lagChars = qMax<qsizetype>(0, m_lagChars - 1);
            m_wholeLooks = 0;
        }
    }
    if (missing > 0) {
        // The rest of a reply comes at the line's pace: nothing to look at before it can be whole.
        m_line.holdInput(missing);
    } else if (waits) {
        m_line.releaseInput(); // the start of a reply, or more than told: as it comes
    }
    m_inReceived = false;
    // The line was read dry just now: an attempt that goes on from here has nothing to count off.
    m_lineJustRead = true;
    resume(std::exchange(m_resumeAfter, {}));
    m_lineJustRead = false;
    if (!waits) {
        idleLine();
    }
}

bool BusMaster::sampleNow()
{
    if (m_sampleNext || ++m_sinceSample >= SampleEvery) {
        m_sampleNext = false;
        m_sinceSample = 0;
        return true;
    }
    return false;
}

void BusMaster::idleLine()
{
    // Held from one request to the next; once nothing is asked for, the line is read as its bytes
    // come, and a device that goes away is seen at once.
    if (!m_lineTaken && !m_dying) {
        m_line.releaseInput();
    }
}

void BusMaster::forgetStale(int address)
{
    QList<Unanswered> &list = m_unanswered[address];
    const qint64 now = m_clock.now();
    while (!list.isEmpty() && now - list.first().sentAt > m_timings.lateWindowMs) {
        list.removeFirst();
    }
}

bool BusMaster::answersInTurn(int address, int function, const QString &code)
{
    // A controller answers its requests in order, each at most once, but some are never
    // answered (lost on the line) and some replies never reach us: this reply answers one of the
    // requests still listed, not always the oldest. Its value is the register's only when they
    // all asked for it. The oldest is done with either way.
    QList<Unanswered> &list = m_unanswered[address];
    if (list.isEmpty()) {
        return false;
    }
    const bool same = std::all_of(list.cbegin(), list.cend(), [&](const Unanswered &u) {
        return u.function == function && u.code == code;
    });
    list.removeFirst();
    return same;
}

void BusMaster::strayPacket(const QByteArray &packet)
{
    qCDebug(lcFrames) << "rx, no request waiting" << packet.trimmed();
    const int from = AnsweringAddress(QByteArrayView(packet).sliced(1, packet.size() - 3));
    if (from >= 0) {
        answersInTurn(from, -1, {});
    }
}

BusMaster::~BusMaster()
{
    // Every wait ends now, from here, so that no coroutine frame is left behind; each sees
    // m_dying and returns without touching the table, the link or the line.
    m_dying = true;
    m_stopped = true;
    m_clock.stopTimeOut();
    m_clock.stopPause();
    while (true) {
        std::coroutine_handle<> next;
        if (m_onLine != nullptr && m_onLine->waiter) {
            Attempt *attempt = m_onLine;
            m_onLine = nullptr;
            attempt->done = true;
            attempt->stopped = true;
            next = std::exchange(attempt->waiter, {});
        } else if (m_pausing) {
            next = std::exchange(m_pausing, {});
        } else if (!m_turns.empty()) {
            next = m_turns.front();
            m_turns.pop_front();
        } else {
            break;
        }
        next.resume();
    }
}

// A wait of one attempt: for its turn on the line, for the end of its pause, for its reply.
// Whoever ends the wait resumes it; the handler that did is done with the attempt by then.
struct BusMaster::Suspension
{
    bool ready = false;
    std::coroutine_handle<> *slot = nullptr;              // set to the waiter, when single
    std::deque<std::coroutine_handle<>> *queue = nullptr; // appended to, when in turn

    bool await_ready() const noexcept { return ready; }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        if (queue != nullptr) {
            queue->push_back(waiter);
        } else {
            *slot = waiter;
        }
    }
    void await_resume() const noexcept {}
};

BusMaster::Suspension BusMaster::lineTurn()
{
    if (!m_lineTaken) {
        m_lineTaken = true;
        return {true};
    }
    return {false, nullptr, &m_turns};
}

void BusMaster::passLine()
{
    if (m_dying) {
        return;
    }
    if (m_turns.empty()) {
        m_lineTaken = false;
        return;
    }
    // The line stays taken: it belongs to the next in turn from now on.
    const std::coroutine_handle<> next = m_turns.front();
    m_turns.pop_front();
    resume(next);
}

BusMaster::Suspension BusMaster::pauseEnded()
{
    return {false, &m_pausing};
}

BusMaster::Suspension BusMaster::attemptEnded(Attempt &attempt)
{
    return {attempt.done, &attempt.waiter};
}

void BusMaster::resume(std::coroutine_handle<> waiter)
{
    if (waiter) {
        waiter.resume();
    }
}

QCoro::Task<bool> BusMaster::Transact(int address, int function, qint16 data, QString code)
{
    if (m_dying) {
        co_return false;
    }
    if (!IsBusAddress(address)) {
        qCWarning(lcBus) << "no controller can have address" << address;
        co_return false;
    }
    int failed = 0;
    int attempts = 0;
    bool result = false;
    while (true) {
        ++attempts;
        const Outcome outcome = co_await runAttempt(address, function, data, code);
        if (m_dying) {
            co_return false;
        }
        if (outcome == Outcome::Succeeded) {
            m_link.RetryCount = 0;
            m_table[address].Connect = true;
            result = true;
            break;
        }
        m_link.RetryCount = ++failed;
        if (failed >= 2 || outcome == Outcome::Stopped) {
            m_link.RetryCount = 0;
            m_table[address].Connect = false;
            break;
        }
    }
    // Once per attempt, as the status texts follow every attempt.
    for (int i = 0; i < attempts; ++i) {
        emit refreshStatus();
    }
    setLedTx(LedDark);
    setLedRx(LedDark);
    co_return result;
}

QCoro::Task<BusMaster::Outcome> BusMaster::runAttempt(int address, int function, qint16 data,
                                                      QString code)
{
    // One request on the line at a time, in the order they were asked for.
    co_await lineTurn();
    if (m_dying) {
        co_return Outcome::Stopped;
    }
    const auto noValue = [&] {
        const int position = RegisterPosition(code);
        if (position >= 0) {
            RegisterField(m_table[address], position) = NoValue;
        }
    };
    if (m_stopped) {
        passLine();
        co_return Outcome::Stopped;
    }
    if (!m_line.isOpen()) {
        // Nothing can go out: fail at once, without the pause, so that a cycle over a lost port
        // does not take a pause per request.
        noValue();
        passLine();
        co_return Outcome::Stopped;
    }

    // Consecutive exchanges keep at least this gap on the line. Replies still arriving from an
    // earlier attempt are counted off meanwhile.
    bool justRead = std::exchange(m_lineJustRead, false);
    if (m_pauseServed && !justRead) {
        m_line.readHeld(); // what came since counts against it
    }
    if (!std::exchange(m_pauseServed, false)) {
        justRead = false;
        m_clock.startPause(m_timings.pauseMs);
        co_await pauseEnded();
        if (m_dying) {
            co_return Outcome::Stopped;
        }
    }
    if (m_stopped || !m_line.isOpen()) {
        if (!m_stopped) {
            noValue();
        }
        passLine();
        co_return Outcome::Stopped;
    }

    Attempt attempt;
    attempt.address = address;
    attempt.function = function;
    attempt.code = code;
    m_onLine = &attempt;
    m_link.LinkBusy = true;
    setLedTx(LedLit);
    m_link.LastCodeSent = code;

    // Whatever is still on the line answers an attempt that is over; it must not be taken as
    // the answer to this one. What the line kept during the pause is counted off first.
    if (!justRead) {
        m_line.readHeld();
    }
    m_dp1.setEnabled(false);
    if (!justRead) {
        m_line.clearInput();
    }
    m_dp1.reset();
    m_stray.reset();
    // Only now, with everything that has arrived counted off: a reply read late because the
    // program was busy is still older than its arrival.
    forgetStale(address);

    // The register keeps its last value while the request is out, and is NoValue only once the
    // attempt failed: the live page, the metrics and every handler run meanwhile see what was
    // read, not a gap for each exchange.
    const QByteArray frame = BuildRequest(address, function, data, code);
    m_link.ReplyTimedOut = false;
    m_link.ReplyReceived = false;
    m_link.ReplyValid = false;

    // The window opens before the frame is handed over, so wire time counts against it.
    const qint64 sentAt = m_clock.now();
    m_clock.startTimeOut(m_timings.replyTimeoutMs);
    m_dp1.setEnabled(true);
    qCDebug(lcFrames) << "tx" << frame.trimmed();
    ++m_requestsSent;
    if (m_line.send(frame)) {
        m_unanswered[address].append({function, code, sentAt});
        m_replySize = ReplySize(function, data);
        const qsizetype chars = frame.size() + m_replySize + m_lagChars;
        m_joined = m_replySize > 0 && !sampleNow();
        const int holdMs = m_joined ? m_line.holdInput(chars + JoinMarginChars, m_timings.pauseMs)
                                    : m_line.holdInput(chars);
        // Only a look the line made after its hold tells anything of the controller's time.
        m_firstPiece = m_replySize > 0 && holdMs > 0;
        m_joined = m_joined && m_firstPiece;
        m_joinEndsAt = sentAt + holdMs;
    } else {
        qCInfo(lcBus) << "the line refused the request:" << m_line.errorText();
        abortOnLine(false);
    }

    co_await attemptEnded(attempt);
    if (m_dying) {
        co_return Outcome::Stopped;
    }
    if (!attempt.valid) {
        noValue();
    }
    passLine();
    if (attempt.stopped) {
        co_return Outcome::Stopped;
    }
    co_return attempt.valid ? Outcome::Succeeded : Outcome::Failed;
}

void BusMaster::release(Attempt &attempt)
{
    attempt.done = true;
    if (m_onLine == &attempt) {
        m_onLine = nullptr;
    }
    m_link.LinkBusy = false;
    const std::coroutine_handle<> waiter = std::exchange(attempt.waiter, {});
    if (m_inReceived) {
        m_resumeAfter = waiter;
    } else {
        resume(waiter);
    }
}

void BusMaster::dp1Packet(const QByteArray &packet, int length)
{
    const qsizetype size = qMin<qsizetype>(length, packet.size());
    // Every check reads the body in any case.
    const QByteArrayView body =
        size >= 3 ? QByteArrayView(packet).sliced(1, size - 3) : QByteArrayView();
    qCDebug(lcFrames) << "rx" << packet.trimmed();
    Attempt *attempt = m_onLine;
    const int from = AnsweringAddress(body);
    if (from < 0 && attempt != nullptr && spoiltReply(body, attempt->address, attempt->function)) {
        answersInTurn(attempt->address, -1, {}); // counted off; the check below fails it
    } else if (from >= 0 && (attempt == nullptr || from != attempt->address)) {
        answersInTurn(from, -1, {});
    } else if (from >= 0 && !answersInTurn(from, attempt->function, attempt->code)) {
        // A late answer to an earlier request for another register: its value would land in
        // the wrong field. The attempt goes on waiting for its own reply within its time-out.
        ++m_link.DataInvalid;
        qCInfo(lcBus).noquote() << "reply" << packet.trimmed() << "may answer an earlier request"
                                << "to" << from << "for another register: not stored";
        m_dp1.setEnabled(true);
        return;
    }

    m_clock.stopTimeOut();
    m_dp1.setEnabled(false);
    if (attempt == nullptr) {
        return; // nothing on the line asked for it
    }
    m_link.ReplyTimedOut = false;
    m_link.ReplyReceived = true;
    m_link.ReplyValid = false;
    setLedRx(LedLit);

    switch (CheckReply(body, attempt->address, attempt->code, m_table)) {
    case ReplyCheck::Valid:
        m_link.ReplyValid = true;
        attempt->valid = true;
        ++m_link.RxOk;
        break;
    case ReplyCheck::WrongLRC:
        ++m_link.ErrLRC;
        break;
    case ReplyCheck::Invalid:
        ++m_link.DataInvalid;
        break;
    case ReplyCheck::OtherFunction:
        break;
    }
    release(*attempt);
}

void BusMaster::TimeOutTimer()
{
    // What the line holds back may be the reply, complete in time.
    const quint64 sent = m_requestsSent;
    const Attempt *waiting = m_onLine;
    m_line.readHeld();
    if (waiting != nullptr && (m_requestsSent != sent || m_onLine != waiting)) {
        return; // answered
    }
    m_dp1.setEnabled(false);
    m_clock.stopTimeOut();
    Attempt *attempt = m_onLine;
    if (attempt == nullptr) {
        idleLine();
        return;
    }
    m_link.ReplyTimedOut = true;
    m_link.ReplyReceived = false;
    m_link.ReplyValid = false;
    ++m_link.TimeOut;
    release(*attempt);
    idleLine();
}

void BusMaster::abortOnLine(bool stopped)
{
    m_pauseServed = false;
    m_clock.stopTimeOut();
    m_dp1.setEnabled(false);
    if (m_onLine != nullptr) {
        m_onLine->stopped = stopped;
        release(*m_onLine);
    } else if (stopped && m_pausing) {
        // An attempt in its pause sends nothing once the line is stopped.
        m_clock.stopPause();
        resume(std::exchange(m_pausing, {}));
    }
    idleLine();
}

void BusMaster::stopLine()
{
    if (!m_stopped) {
        qCInfo(lcBus).nospace() << "line stopped after " << m_requestsSent << " requests: RxOk "
                                << m_link.RxOk << " ErrLRC " << m_link.ErrLRC << " DataInvalid "
                                << m_link.DataInvalid << " TimeOut " << m_link.TimeOut;
    }
    m_stopped = true;
    abortOnLine(true);
}

void BusMaster::ResetLinkState()
{
    m_requestsSent = 0;
    m_link.RetryCount = 0;
    m_link.ReplyTimedOut = false;
    m_link.ReplyReceived = false;
    m_link.ReplyValid = false;
    m_link.LinkBusy = false;
    m_link.LastCodeSent = QStringLiteral("0");
    m_link.RxOk = 0;
    m_link.ErrLRC = 0;
    m_link.DataInvalid = 0;
    m_link.TimeOut = 0;
    m_link.StoreNow = false;
}

void BusMaster::darkenLeds()
{
    setLedTx(LedDark);
    setLedRx(LedDark);
}

void BusMaster::setLedTx(int slot)
{
    if (m_ledTx != slot) {
        m_ledTx = slot;
        emit vrLedTxChanged(slot);
    }
}

void BusMaster::setLedRx(int slot)
{
    if (m_ledRx != slot) {
        m_ledRx = slot;
        emit vrLedRxChanged(slot);
    }
}
