#pragma once

#include "tools/sim/Simulator.h"
#include "tools/sim/platform/Platform.h"

#include <QByteArray>
#include <QObject>

#include <cstdio>
#include <map>

/// Runs a Simulator on a line: frames the requests, stamps when each began, and writes every
/// reply piece at the moment the line would have delivered it.
class SimServer : public QObject
{
    Q_OBJECT
public:
    SimServer(sim::Simulator &simulator, platform::SimPort &port, bool verbose,
              QObject *parent = nullptr);

    /// Every write request received is logged to `file` (nullptr: none).
    void setWriteLog(std::FILE *file) { m_writeLog = file; }

private:
    void onReceived(const QByteArray &bytes, qint64 atUs);
    void onFrame(const QByteArray &frame, qint64 beganUs);
    void writeDue();
    void log(const QString &text) const;

    // Longer than any request; a longer run without CR LF is noise.
    static constexpr qsizetype MaxFrameSize = 600;

    sim::Simulator &m_sim;
    platform::SimPort &m_port;
    platform::PreciseAlarm m_alarm;
    const bool m_verbose;
    const qint64 m_startUs;
    QByteArray m_frame; // being collected since its ':'
    qint64 m_frameBeganUs = 0;
    std::FILE *m_writeLog = nullptr;
    std::multimap<qint64, QByteArray> m_due; // write times on the monotonic clock
};
