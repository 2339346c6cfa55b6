#pragma once

#include "tools/sim/Simulator.h"
#include "tools/sim/platform/Platform.h"

#include <QByteArray>
#include <QObject>

#include <cstdio>
#include <map>
#include <optional>

/// Runs a Simulator on a line: frames the requests, stamps when each began, and writes every
/// reply piece at the moment the line would have delivered it. On a pseudo-terminal, where
/// nothing physical stands between the two ends, it also plays what the wire would do: a client
/// whose speed or character framing differs from the controllers' is not understood, a request
/// that meets a reply on the half-duplex pair spoils both, and a reply arrives a few characters
/// at a time over its wire time.
class SimServer : public QObject
{
    Q_OBJECT
public:
    SimServer(sim::Simulator &simulator, platform::SimPort &port, bool verbose,
              QObject *parent = nullptr);

    /// Every write request received is logged to `file` (nullptr: none).
    void setWriteLog(std::FILE *file) { m_writeLog = file; }
    /// Requests spoilt by a reply on the line, which no controller saw.
    [[nodiscard]] quint64 collisions() const { return m_collisions; }

private:
    void onReceived(const QByteArray &bytes, qint64 atUs);
    void onFrame(const QByteArray &frame, qint64 beganUs);
    bool clientUnderstood();
    bool collides(qint64 startUs, qint64 endUs);
    void schedule(qint64 startUs, const QByteArray &bytes);
    void writeDue();
    void log(const QString &text) const;

    // Longer than any request; a longer run without CR LF is noise.
    static constexpr qsizetype MaxFrameSize = 600;
    // Characters per write of a reply on a pseudo-terminal: small enough that a reply arrives in
    // pieces, large enough not to wake the client for every character.
    static constexpr qsizetype PaceChars = 4;

    sim::Simulator &m_sim;
    platform::SimPort &m_port;
    platform::PreciseAlarm m_alarm;
    const bool m_verbose;
    const qint64 m_startUs;
    QByteArray m_frame; // being collected since its ':'
    qint64 m_frameBeganUs = 0;
    std::FILE *m_writeLog = nullptr;
    std::multimap<qint64, QByteArray> m_due; // write times on the monotonic clock
    quint64 m_collisions = 0;
    qint64 m_clientBusyUntilUs = 0; // when the client's last request left the wire
    qint64 m_lastWriteUs = 0;       // when the last reply byte was written
    QString m_refusedSettings;      // the client settings last reported as wrong
};
