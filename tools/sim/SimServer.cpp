#include "tools/sim/SimServer.h"

#include <cstdio>

SimServer::SimServer(sim::Simulator &simulator, platform::SimPort &port, bool verbose,
                     QObject *parent)
    : QObject(parent)
    , m_sim(simulator)
    , m_port(port)
    , m_verbose(verbose)
    , m_startUs(platform::monotonicUs())
{
    connect(&m_port, &platform::SimPort::received, this, &SimServer::onReceived);
    connect(&m_alarm, &platform::PreciseAlarm::fired, this, &SimServer::writeDue);
}

void SimServer::onReceived(const QByteArray &bytes, qint64 atUs)
{
    for (char c : bytes) {
        if (c == ':') {
            // On a pseudo-terminal the whole request arrives at once, so its ':' stands for the
            // moment the client handed it over; line time is added from there.
            m_frame = ":";
            m_frameBeganUs = atUs;
            continue;
        }
        if (m_frame.isEmpty()) {
            continue;
        }
        m_frame.append(c);
        if (m_frame.endsWith("\r\n")) {
            const QByteArray frame = m_frame;
            m_frame.clear();
            onFrame(frame, m_frameBeganUs);
        } else if (m_frame.size() > MaxFrameSize) {
            m_frame.clear();
        }
    }
}

void SimServer::onFrame(const QByteArray &frame, qint64 beganUs)
{
    const sim::Exchange exchange = m_sim.answer(frame, beganUs - m_startUs);
    QByteArray shown;
    for (const sim::ReplyPiece &piece : exchange.pieces) {
        // A pseudo-terminal delivers at once, so a piece waits until the line would have carried
        // its last byte; a real device spends the line time itself after the write.
        const qint64 lineUs = m_port.isPty() ? 0 : qint64(m_sim.wireUs(piece.bytes.size()));
        m_due.emplace(beganUs + qMax<qint64>(0, piece.dueUs - lineUs), piece.bytes);
        shown += piece.bytes;
    }
    if (m_verbose) {
        log(QStringLiteral("rx %1 -> %2 (%3)")
                .arg(QString::fromLatin1(frame.trimmed()),
                     exchange.pieces.isEmpty() ? QStringLiteral("silence")
                                               : QString::fromLatin1(shown.toPercentEncoding(":")),
                     exchange.note));
    }
    if (m_writeLog != nullptr && !exchange.written.isEmpty()) {
        std::fprintf(m_writeLog, "write %s\n", qPrintable(exchange.written));
        std::fflush(m_writeLog);
    }
    if (!m_due.empty()) {
        m_alarm.armAt(m_due.begin()->first);
    }
}

void SimServer::writeDue()
{
    const qint64 now = platform::monotonicUs();
    while (!m_due.empty() && m_due.begin()->first <= now) {
        const QByteArray bytes = m_due.begin()->second;
        m_due.erase(m_due.begin());
        if (!m_port.write(bytes) && m_verbose) {
            log(QStringLiteral("nobody reads the line: reply dropped"));
        }
    }
    if (!m_due.empty()) {
        m_alarm.armAt(m_due.begin()->first);
    }
}

void SimServer::log(const QString &text) const
{
    const double ms = double(platform::monotonicUs() - m_startUs) / 1000.0;
    std::fprintf(stderr, "%10.3f %s\n", ms, qPrintable(text));
    std::fflush(stderr);
}
