#pragma once

// What the benchmarks measure alike: the process's CPU time, a field of its status (resident
// memory) and the worst lateness of a 1 ms timer.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>

/// CPU time of the whole process in milliseconds, user and system; the system part alone in
/// `systemMs` when given.
inline double processCpuMs(double *systemMs = nullptr)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (systemMs) {
        *systemMs = double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
    }
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

/// A field of /proc/self/status counted in kB ("VmRSS", "VmHWM"); -1 when there is none.
inline long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray key = QByteArray(field) + ':';
    // /proc files report no size: read them whole rather than testing for their end.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

/// Resident memory in MiB; 0 when unknown.
inline long residentMb()
{
    return std::max(0L, statusKb("VmRSS")) / 1024;
}

/// A 1 ms precise timer that keeps how late its ticks came at worst since start(). Its timer
/// is named "bench", so that an event filter can tell the benchmark's own events apart.
class LatenessProbe
{
public:
    LatenessProbe()
    {
        m_tick.setObjectName(QStringLiteral("bench"));
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) {
                m_worstMs = std::max(m_worstMs, double(now - m_last) / 1e6 - 1.0);
            }
            m_last = now;
        });
    }
    void start()
    {
        m_last = -1;
        m_worstMs = 0;
        m_clock.start();
        m_tick.start();
    }
    [[nodiscard]] double worstMs() const { return m_worstMs; }
    /// Milliseconds since start().
    [[nodiscard]] double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = -1;
    double m_worstMs = 0;
};
