#include "bus/BusMaster.h"

#include "bus/Frame.h"
#include "bus/SerialLine.h"

#include <QEventLoop>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBus, "kelvimon.bus", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFrames, "kelvimon.bus.frames", QtWarningMsg)

// Each attempt decides its outcome from its own record, not from the shared link flags: a
// transaction started by a handler running inside another's wait would otherwise overwrite the
// flags the outer one is about to read.
struct BusMaster::Attempt
{
    int address = 0;
    QString code;
    bool done = false;
    bool valid = false;
    bool stopped = false;
};

BusMaster::BusMaster(SerialLine &line, ControllerTable &table, LinkState &link, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_table(table)
    , m_link(link)
    , m_clock(line.clock() != nullptr ? *line.clock() : m_wallClock)
{
    connect(&m_clock, &BusClock::timedOut, this, &BusMaster::TimeOutTimer);

    connect(&m_line, &SerialLine::received, this, [this](const QByteArray &bytes) {
        m_dp1.feed(bytes, [this](const QByteArray &packet) { dp1Packet(packet, packet.size()); });
    });
    connect(&m_line, &SerialLine::failed, this, [this] { abortOnLine(false); });
    // The settings dialog may close and reopen the port while a request waits: that request
    // keeps its time-out, and its retry goes out on the port as it is then. What was collected
    // from the old port is no part of any reply.
    connect(&m_line, &SerialLine::closed, this, [this] { m_dp1.reset(); });
}

BusMaster::~BusMaster()
{
    m_stopped = true;
    abortOnLine(true);
}

template<typename Done> void BusMaster::waitUntil(Done done)
{
    while (!done()) {
        QEventLoop loop;
        connect(this, &BusMaster::lineReleased, &loop, &QEventLoop::quit);
        if (loop.exec() < 0) {
            // The application is quitting and no loop runs any more: waiting would spin.
            stopLine();
        }
    }
}

bool BusMaster::Transact(int address, int function, qint16 data, const QString &code)
{
    if (!IsBusAddress(address)) {
        qCWarning(lcBus) << "no controller can have address" << address;
        return false;
    }
    return transactFrom(address, function, data, code, 0);
}

bool BusMaster::transactFrom(int address, int function, qint16 data, const QString &code,
                             int failedBefore)
{
    const Outcome outcome = runAttempt(address, function, data, code);
    bool result = false;
    if (outcome == Outcome::Succeeded) {
        m_link.RetryCount = 0;
        m_table[address].Connect = true;
        result = true;
    } else {
        const int failed = failedBefore + 1;
        m_link.RetryCount = failed;
        if (failed < 2 && outcome != Outcome::Stopped) {
            result = transactFrom(address, function, data, code, failed);
        } else {
            m_link.RetryCount = 0;
            m_table[address].Connect = false;
        }
    }
    emit refreshStatus();
    setLedTx(LedDark);
    setLedRx(LedDark);
    return result;
}

BusMaster::Outcome BusMaster::runAttempt(int address, int function, qint16 data,
                                         const QString &code)
{
    // One request on the line at a time: wait for the one outstanding to end.
    waitUntil([this] { return m_onLine == nullptr || m_stopped; });
    if (m_stopped) {
        return Outcome::Stopped;
    }

    // Consecutive exchanges keep at least this gap on the line; the message loop does not run.
    m_clock.pause(m_timings.pauseMs);

    Attempt attempt;
    attempt.address = address;
    attempt.code = code;
    m_onLine = &attempt;
    m_link.LinkBusy = true;
    setLedTx(LedLit);
    m_link.LastCodeSent = code;

    const qint64 settle = m_clock.now() + m_timings.replyTimeoutMs;
    while (m_dp1.collecting() && m_clock.now() < settle) {
        m_line.processPortEvents(int(settle - m_clock.now()));
    }
    m_dp1.setEnabled(false);
    // Whatever is still on the line answers an attempt that is over; it must not be taken as
    // the answer to this one.
    m_line.clearInput();
    m_dp1.reset();

    const int position = RegisterPosition(code);
    if (position >= 0) {
        RegisterField(m_table[address], position) = NoValue;
    }
    const QByteArray frame = BuildRequest(address, function, data, code);
    m_link.ReplyTimedOut = false;
    m_link.ReplyReceived = false;
    m_link.ReplyValid = false;

    // The window opens before the frame is handed over, so wire time counts against it.
    const qint64 window = m_clock.now() + m_timings.replyTimeoutMs;
    m_clock.startTimeOut(m_timings.replyTimeoutMs);
    m_dp1.setEnabled(true);
    qCDebug(lcFrames) << "tx" << frame.trimmed();
    if (!m_line.isOpen()) {
        abortOnLine(true);
    } else {
        ++m_requestsSent;
        if (!m_line.send(frame)) {
            qCInfo(lcBus) << "the line refused the request:" << m_line.errorText();
            abortOnLine(false);
        }
    }

    while (!attempt.done && m_line.bytesToWrite() > 0 && m_clock.now() < window) {
        m_line.processPortEvents(int(qMax<qint64>(1, window - m_clock.now())));
    }

    waitUntil([&attempt] { return attempt.done; });

    if (attempt.stopped) {
        return Outcome::Stopped;
    }
    return attempt.valid ? Outcome::Succeeded : Outcome::Failed;
}

void BusMaster::release(Attempt &attempt)
{
    attempt.done = true;
    if (m_onLine == &attempt) {
        m_onLine = nullptr;
    }
    m_link.LinkBusy = false;
    emit lineReleased();
}

void BusMaster::dp1Packet(const QByteArray &packet, int length)
{
    m_clock.stopTimeOut();
    m_dp1.setEnabled(false);
    Attempt *attempt = m_onLine;
    if (attempt == nullptr) {
        return; // nothing on the line asked for it
    }
    m_link.ReplyTimedOut = false;
    m_link.ReplyReceived = true;
    m_link.ReplyValid = false;
    setLedRx(LedLit);

    const qsizetype size = qMin<qsizetype>(length, packet.size());
    const QByteArray body = size >= 3 ? packet.mid(1, size - 3).toUpper() : QByteArray();
    qCDebug(lcFrames) << "rx" << packet.trimmed();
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
    m_dp1.setEnabled(false);
    m_clock.stopTimeOut();
    Attempt *attempt = m_onLine;
    if (attempt == nullptr) {
        return;
    }
    m_link.ReplyTimedOut = true;
    m_link.ReplyReceived = false;
    m_link.ReplyValid = false;
    ++m_link.TimeOut;
    release(*attempt);
}

void BusMaster::abortOnLine(bool stopped)
{
    m_clock.stopTimeOut();
    m_dp1.setEnabled(false);
    if (m_onLine != nullptr) {
        m_onLine->stopped = stopped;
        release(*m_onLine);
    } else if (stopped) {
        emit lineReleased();
    }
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
