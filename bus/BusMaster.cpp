#include "bus/BusMaster.h"

#include "bus/Frame.h"
#include "bus/SerialLine.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcBus, "kelvimon.bus", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFrames, "kelvimon.bus.frames", QtWarningMsg)

// Each attempt decides its outcome from its own record, not from shared flags: a transaction
// that takes its turn on the line before the retry of another would otherwise overwrite what
// that one is about to read.
struct BusMaster::Attempt
{
    int address = 0;
    int function = 0;
    qint16 data = 0;
    QString code;
    int retry = 0; // failed attempts of its transaction before it
    CancelToken token;
    Counting counting = Counting::Line;
    qint64 sentAt = 0;
    Ending ending = Ending::Cancelled;
    std::coroutine_handle<> waiter;
};

// Queues its attempt when the transaction suspends; the transaction is resumed from the event
// loop once the attempt has ended, never from inside the handler that ended it. The attempt lives
// in the awaiter, which lives in the suspended transaction's frame.
struct BusMaster::AttemptAwaiter
{
    BusMaster &bus;
    Attempt attempt;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        attempt.waiter = waiter;
        bus.enqueue(attempt);
    }
    Ending await_resume() const noexcept { return attempt.ending; }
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

BusMaster::BusMaster(SerialLine &line, ControllerTable &table, LinkCounters &link, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_table(table)
    , m_link(link)
    , m_clock(line.clock() != nullptr ? *line.clock() : m_wallClock)
{
    connect(&m_clock, &BusClock::timedOut, this, &BusMaster::TimeOutTimer);
    connect(&m_clock, &BusClock::pauseOver, this, [this] {
        if (m_state == State::Pausing) {
            m_state = State::Idle;
        }
        next();
    });

    m_stray.setEnabled(true);
    connect(&m_line, &SerialLine::received, this,
            [this](const QByteArray &bytes) { onReceived(bytes); });
    connect(&m_line, &SerialLine::failed, this, [this] { lineDown(Ending::Lost); });
    connect(&m_line, &SerialLine::opened, this, &BusMaster::next);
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
    });
}

BusMaster::~BusMaster()
{
    // Every waiting transaction ends now, from here, so that no coroutine frame is left behind;
    // each sees Cancelled and returns without touching the bus, the table or the line.
    m_dying = true;
    m_clock.stopTimeOut();
    m_clock.stopPause();
    for (Attempt *attempt : m_queue) {
        attempt->ending = Ending::Cancelled;
        m_ended.push_back(attempt);
    }
    m_queue.clear();
    while (!m_ended.empty()) {
        Attempt *attempt = m_ended.front();
        m_ended.pop_front();
        std::exchange(attempt->waiter, {}).resume();
    }
}

QCoro::Task<TransactResult> BusMaster::Transact(int address, int function, qint16 data,
                                                QString code, CancelToken token, Counting counting)
{
    if (m_dying || m_stopped || token.cancelled()) {
        co_return TransactResult::Cancelled;
    }
    if (!IsBusAddress(address)) {
        qCWarning(lcBus) << "no controller can have address" << address;
        co_return TransactResult::Failed;
    }
    TransactResult result = TransactResult::Failed;
    for (int failed = 0;;) {
        const Ending ending =
            co_await attempt(address, function, data, code, failed, token, counting);
        if (ending == Ending::Cancelled) {
            co_return TransactResult::Cancelled; // the bus may be gone
        }
        if (token.cancelled()) {
            darkenLeds();
            co_return TransactResult::Cancelled;
        }
        if (ending == Ending::Valid) {
            m_table[address].Connect = true;
            result = TransactResult::Succeeded;
            break;
        }
        // A closed line cannot carry the retry.
        if (++failed >= 2 || ending == Ending::LineDown) {
            m_table[address].Connect = false;
            break;
        }
    }
    emit refreshStatus();
    darkenLeds();
    co_return result;
}

BusMaster::AttemptAwaiter BusMaster::attempt(int address, int function, qint16 data,
                                             const QString &code, int retry,
                                             const CancelToken &token, Counting counting)
{
    return {
        *this,
        Attempt{address, function, data, code, retry, token, counting, 0, Ending::Cancelled, {}}};
}

void BusMaster::enqueue(Attempt &attempt)
{
    m_queue.push_back(&attempt);
    next();
}

void BusMaster::next()
{
    // Pausing and awaiting a reply each end by their own event, which comes back here.
    if (m_state != State::Idle) {
        return;
    }
    while (!m_queue.empty()) {
        Attempt &attempt = *m_queue.front();
        if (m_stopped || attempt.token.cancelled()) {
            end(attempt, Ending::Cancelled);
        } else if (m_line.opening()) {
            return; // the attempts wait for the line as for the pause: opened() or failed()
        } else if (!m_line.isOpen()) {
            // Nothing can go out: fail at once, without a pause, so that a cycle over a lost
            // port does not take one per request.
            end(attempt, Ending::LineDown);
        } else if (m_clock.pauseActive()) {
            m_state = State::Pausing;
            return;
        } else {
            send();
            return;
        }
    }
}

void BusMaster::send()
{
    Attempt &attempt = *m_queue.front();
    m_state = State::AwaitingReply;
    setLedTx(LedLit);
    m_lastCode = attempt.code;
    m_dp1.reset();
    m_stray.reset();
    m_dp1.setEnabled(true);
    forgetStale(attempt.address);

    const QByteArray frame =
        BuildRequest(attempt.address, attempt.function, attempt.data, attempt.code);
    // The time-out runs from handing the frame over, so wire time counts against it.
    const qint64 sentAt = m_clock.now();
    attempt.sentAt = sentAt;
    m_clock.startTimeOut(m_timings.replyTimeoutMs + m_line.replyAllowanceMs());
    qCDebug(lcFrames) << "tx" << frame.trimmed();
    ++m_requestsSent;
    if (attempt.counting == Counting::Apart) {
        ++m_requestsApart;
    }
    const bool sent = m_line.send(frame);
    if (m_state != State::AwaitingReply || m_queue.empty() || m_queue.front() != &attempt) {
        return; // the line failed while taking it, which ended the attempt and went on
    }
    if (!sent) {
        qCInfo(lcBus) << "the line refused the request:" << m_line.errorText();
        end(attempt, Ending::Lost);
        next();
        return;
    }
    m_unanswered[attempt.address].append({attempt.function, attempt.code, sentAt});
}

void BusMaster::end(Attempt &attempt, Ending ending)
{
    const bool onLine = m_state == State::AwaitingReply && m_queue.front() == &attempt;
    if (onLine) {
        m_clock.stopTimeOut();
        m_dp1.setEnabled(false);
        m_state = State::Idle;
        m_lastEnding = ending;
        // Consecutive exchanges keep their gap from here: the end of the reply or the time-out.
        m_clock.startPause(m_timings.pauseMs);
    }
    // A register keeps its last value while its request is out and is NoValue only once the
    // attempt failed: the live page, the metrics and every handler run meanwhile see what was
    // read, not a gap for each exchange.
    if (ending != Ending::Valid && ending != Ending::Cancelled) {
        const int position = RegisterPosition(attempt.code);
        if (position >= 0) {
            RegisterField(m_table[attempt.address], position) = NoValue;
        }
    }
    attempt.ending = ending;
    const auto queued = std::find(m_queue.begin(), m_queue.end(), &attempt);
    Q_ASSERT(queued != m_queue.end());
    m_queue.erase(queued);
    m_ended.push_back(&attempt);
    if (!m_resumePosted) {
        m_resumePosted = true;
        QMetaObject::invokeMethod(this, &BusMaster::resumeEnded, Qt::QueuedConnection);
    }
}

void BusMaster::resumeEnded()
{
    m_resumePosted = false;
    const QPointer<BusMaster> self(this);
    while (self && !m_ended.empty()) {
        Attempt *attempt = m_ended.front();
        m_ended.pop_front();
        std::exchange(attempt->waiter, {}).resume();
    }
}

void BusMaster::onReceived(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (m_state == State::AwaitingReply && m_dp1.isEnabled()) {
            bytes = bytes.sliced(m_dp1.feed(
                bytes, [this](const QByteArray &packet) { dp1Packet(packet, packet.size()); }));
            continue;
        }
        // Bytes with no request waiting for them: the line is not quiet, and the gap before the
        // next request counts from them.
        m_clock.startPause(m_timings.pauseMs);
        m_stray.feed(bytes, [this](const QByteArray &packet) {
            m_stray.setEnabled(true);
            strayPacket(packet);
        });
        return;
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

void BusMaster::dp1Packet(const QByteArray &packet, int length)
{
    if (m_state != State::AwaitingReply) {
        return; // nothing on the line asked for it
    }
    Attempt &attempt = *m_queue.front();
    const qsizetype size = qMin<qsizetype>(length, packet.size());
    const QByteArrayView body =
        size >= 3 ? QByteArrayView(packet).sliced(1, size - 3) : QByteArrayView();
    qCDebug(lcFrames) << "rx" << packet.trimmed();
    const int from = AnsweringAddress(body);
    if (from < 0 && spoiltReply(body, attempt.address, attempt.function)) {
        answersInTurn(attempt.address, -1, {}); // counted off; the check below fails it
    } else if (from >= 0 && from != attempt.address) {
        answersInTurn(from, -1, {});
    } else if (from >= 0 && !answersInTurn(from, attempt.function, attempt.code)) {
        // A late answer to an earlier request for another register: its value would land in
        // the wrong field. The attempt goes on waiting for its own reply within its time-out.
        count(attempt, LinkOutcome::Invalid, false);
        qCInfo(lcBus).noquote() << "reply" << packet.trimmed() << "may answer an earlier request"
                                << "to" << from << "for another register: not stored";
        m_dp1.setEnabled(true);
        return;
    }

    setLedRx(LedLit);
    Ending ending = Ending::Rejected;
    switch (CheckReply(body, attempt.address, attempt.code, m_table)) {
    case ReplyCheck::Valid:
        ending = Ending::Valid;
        count(attempt, LinkOutcome::Ok, true);
        break;
    case ReplyCheck::WrongLRC:
        count(attempt, LinkOutcome::BadLrc, true);
        break;
    case ReplyCheck::Invalid:
        count(attempt, LinkOutcome::Invalid, true);
        break;
    case ReplyCheck::OtherFunction:
        count(attempt, LinkOutcome::Other, true);
        break;
    }
    end(attempt, ending);
    next();
}

void BusMaster::TimeOutTimer()
{
    if (m_state != State::AwaitingReply) {
        return;
    }
    count(*m_queue.front(), LinkOutcome::TimedOut, false);
    end(*m_queue.front(), Ending::TimedOut);
    next();
}

void BusMaster::count(const Attempt &attempt, LinkOutcome outcome, bool answered)
{
    const bool apart = attempt.counting == Counting::Apart;
    if (!apart) {
        switch (outcome) {
        case LinkOutcome::Ok:
            ++m_link.RxOk;
            break;
        case LinkOutcome::BadLrc:
            ++m_link.ErrLRC;
            break;
        case LinkOutcome::Invalid:
            ++m_link.DataInvalid;
            break;
        case LinkOutcome::TimedOut:
            ++m_link.TimeOut;
            break;
        case LinkOutcome::Other:
            break;
        }
    }
    emit outcomeCounted(attempt.address, outcome,
                        answered ? int(m_clock.now() - attempt.sentAt) : -1, apart);
}

void BusMaster::lineDown(Ending ending)
{
    if (m_state == State::AwaitingReply) {
        end(*m_queue.front(), ending);
    }
    next();
}

void BusMaster::stopLine()
{
    if (!m_stopped) {
        qCInfo(lcBus).nospace() << "line stopped after " << m_requestsSent << " requests: RxOk "
                                << m_link.RxOk << " ErrLRC " << m_link.ErrLRC << " DataInvalid "
                                << m_link.DataInvalid << " TimeOut " << m_link.TimeOut << "; "
                                << m_requestsApart << " of the requests counted apart";
    }
    m_stopped = true;
    if (m_state == State::Pausing) {
        m_state = State::Idle; // the gap itself goes on
    }
    lineDown(Ending::Cancelled);
    darkenLeds();
    // A shut-down goes on at once: every caller has returned by the time this does.
    resumeEnded();
}

LinkFlags BusMaster::linkFlags() const
{
    LinkFlags flags;
    flags.LinkBusy = m_state == State::AwaitingReply;
    if (!flags.LinkBusy) {
        flags.ReplyTimedOut = m_lastEnding == Ending::TimedOut;
        flags.ReplyReceived = m_lastEnding == Ending::Valid || m_lastEnding == Ending::Rejected;
        flags.ReplyValid = m_lastEnding == Ending::Valid;
    }
    flags.RetryCount = m_state == State::Idle || m_queue.empty() ? 0 : m_queue.front()->retry;
    flags.LastCodeSent = m_lastCode;
    return flags;
}

void BusMaster::ResetLinkState()
{
    m_requestsSent = 0;
    m_requestsApart = 0;
    m_lastEnding = Ending::Cancelled;
    m_lastCode = QStringLiteral("0");
    m_link = LinkCounters{};
    emit linkStateReset();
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
