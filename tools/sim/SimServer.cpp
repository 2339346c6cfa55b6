#include "tools/sim/SimServer.h"

#include <cmath>
#include <cstdio>

namespace {

QString settingsText(const platform::LineSettings &s)
{
    return QStringLiteral("%1 %2%3%4")
        .arg(s.baud == 0 ? QStringLiteral("(non-standard speed)") : QString::number(s.baud))
        .arg(s.dataBits == 0 ? QStringLiteral("?") : QString::number(s.dataBits))
        .arg(QChar::fromLatin1(s.parity))
        .arg(s.stopBits);
}

// What is left of a character when two transmitters drive the pair at once: never a hex digit,
// ':' or a line end, so a spoilt reply cannot pass for a frame.
char garbled(char c)
{
    return char('g' + quint8(c) % 20);
}

} // namespace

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
            if (m_verbose && m_lastWriteUs > 0) {
                // The line's turnaround as the controllers see it: from the last reply byte
                // written to the start of the next request.
                log(QStringLiteral("gap %1 ms")
                        .arg(double(atUs - m_lastWriteUs) / 1000.0, 0, 'f', 2));
            }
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
    if (!clientUnderstood()) {
        if (m_verbose) {
            log(QStringLiteral("rx %1 -> silence (not understood: line settings)")
                    .arg(QString::fromLatin1(frame.trimmed())));
        }
        return;
    }
    if (m_port.isPty()) {
        // The client's requests follow one another on the wire even when the pseudo-terminal
        // hands several over at once.
        beganUs = qMax(beganUs, m_clientBusyUntilUs);
        const qint64 endUs = beganUs + qint64(m_sim.wireUs(frame.size()));
        m_clientBusyUntilUs = endUs;
        if (collides(beganUs, endUs)) {
            ++m_collisions;
            if (m_verbose) {
                log(QStringLiteral("rx %1 -> collision with a reply on the line: both spoilt")
                        .arg(QString::fromLatin1(frame.trimmed())));
            }
            return;
        }
    }
    const sim::Exchange exchange = m_sim.answer(frame, beganUs - m_startUs);
    QByteArray shown;
    for (const sim::ReplyPiece &piece : exchange.pieces) {
        // A piece's time is that of its last character. A pseudo-terminal delivers at once, so
        // the piece is written over its line time; a real device spends that time itself.
        const qint64 startUs =
            beganUs + piece.dueUs - qint64(std::llround(m_sim.wireUs(piece.bytes.size())));
        if (m_port.isPty()) {
            schedule(startUs, piece.bytes);
        } else {
            m_due.emplace(startUs, piece.bytes);
        }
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

bool SimServer::clientUnderstood()
{
    const std::optional<platform::LineSettings> client = m_port.clientSettings();
    const platform::LineSettings own{m_sim.config().baud, 7, 'E', 1};
    if (!client || client->agreesWith(own)) {
        m_refusedSettings.clear();
        return true;
    }
    // A controller at another speed or framing sees only framing errors: no request at all.
    const QString text = settingsText(*client);
    if (text != m_refusedSettings) {
        m_refusedSettings = text;
        log(QStringLiteral("kelvimon-sim: the client's line is set to %1, the controllers' to %2: "
                           "its requests arrive as garbage and go unanswered")
                .arg(text, settingsText(own)));
    }
    return false;
}

bool SimServer::collides(qint64 startUs, qint64 endUs)
{
    // One pair of wires, one talker at a time: a request sent while a reply is on the line
    // reaches no controller whole, and the reply's characters from that moment on are lost.
    const double charUs = m_sim.wireUs(1);
    bool hit = false;
    for (auto &[dueUs, bytes] : m_due) {
        const qint64 fromUs = dueUs - qint64(std::llround(m_sim.wireUs(bytes.size())));
        if (fromUs >= endUs || dueUs <= startUs) {
            continue;
        }
        hit = true;
        const qsizetype intact = qsizetype(double(qMax<qint64>(0, startUs - fromUs)) / charUs);
        for (qsizetype i = intact; i < bytes.size(); ++i) {
            bytes[i] = garbled(bytes[i]);
        }
    }
    return hit;
}

void SimServer::schedule(qint64 startUs, const QByteArray &bytes)
{
    for (qsizetype from = 0; from < bytes.size(); from += PaceChars) {
        const qsizetype to = qMin(bytes.size(), from + PaceChars);
        m_due.emplace(startUs + qint64(std::llround(m_sim.wireUs(to))),
                      bytes.sliced(from, to - from));
    }
}

void SimServer::writeDue()
{
    const qint64 now = platform::monotonicUs();
    while (!m_due.empty() && m_due.begin()->first <= now) {
        const QByteArray bytes = m_due.begin()->second;
        m_due.erase(m_due.begin());
        // Stamped as the write begins: no byte reaches the client before then, and a stamp taken
        // after a write the simulator was held up in would make the next gap look short.
        m_lastWriteUs = platform::monotonicUs();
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
