/*
 * Runs a station without a window: it scans the line, starts polling and tells the service manager
 * and the journal how things stand. start() opens the station and launches scanAndRun(), which
 * repeats on a timer until some controller answers, then switches polling on. Signals from the bus
 * and the acquisition mark progress, and keepAlive() weighs that progress before each watchdog
 * message. The station's messages come back through the nested host into tell(), its status
 * changes into refreshed(). shutdown() sets m_stopping, which ends a waiting scan and silences
 * later refreshes.
 */
#include "service/HeadlessStation.h"

#include "acquisition/RegisterGrid.h"
#include "project/Station.h"
#include "project/StationStatus.h"
#include "service/ServiceLog.h"
#include "service/ServiceNotify.h"

#include <QPointer>

#include <cstdio>

bool LinePolledOnSchedule(bool polling, bool cycleDue, qint64 sinceProgressMs, qint64 stallMs)
{
    // False only when polling, with no next cycle waiting and no progress for stallMs or longer.
    // With stallMs 5000, 4999 ms of silence still passes and 5000 does not.
    return !polling || cycleDue || sinceProgressMs < stallMs;
}

class HeadlessStation::Host : public HeadlessHost
{
public:
    Host(Station &station, HeadlessStation &owner)
        : HeadlessHost(station)
        , m_owner(owner)
    {}
    void RefreshStatus() override { m_owner.refreshed(); }
    void playAlarm() override
    {
        // Both sound callbacks may be unset: the alarm is then silent, and loading answers with an
        // empty string.
        if (m_owner.m_sound.play) {
            m_owner.m_sound.play();
        }
    }
    void showError(const QString &text) override { m_owner.tell(text, true); }
    void showMessage(const QString &text) override { m_owner.tell(text, false); }
    QString loadAlarmSound(const QString &path) override
    {
        return m_owner.m_sound.load ? m_owner.m_sound.load(path) : QString();
    }

private:
    HeadlessStation &m_owner;
};

HeadlessStation::HeadlessStation(Station &station, HeadlessSound sound, HeadlessTimings timings)
    : m_station(station)
    , m_sound(std::move(sound))
    , m_timings(timings)
    , m_host(std::make_unique<Host>(station, *this))
{
    m_host->attach();
    m_rescan.setSingleShot(true);
    m_rescan.setInterval(m_timings.rescanMs);
    connect(&m_rescan, &QTimer::timeout, this, [this] { scanAndRun(); });
    connect(&m_watchdog, &QTimer::timeout, this, &HeadlessStation::keepAlive);
    // A poll cycle or a scan that goes on moves at every transaction, where a window would
    // rewrite its status.
    connect(&m_station.bus(), &BusMaster::refreshStatus, this, [this] {
        progressed();
        refreshed();
    });
    Acquisition &acquisition = m_station.acquisition();
    // The pause between cycles and a press of either button count as progress too, so the stall
    // time is not measured from before them.
    connect(&acquisition.TimerTs(), &QTimer::timeout, this, &HeadlessStation::progressed);
    connect(&acquisition.vrOnOff(), &ButtonState::changed, this, &HeadlessStation::progressed);
    connect(&acquisition.vrScan(), &ButtonState::changed, this, &HeadlessStation::progressed);
    m_progress.start();
}

HeadlessStation::~HeadlessStation()
{
    m_stopping = true;
}

HeadlessHost &HeadlessStation::host()
{
    return *m_host;
}

void HeadlessStation::start()
{
    m_started = true;
    m_station.start(*m_host);
    if (const int ms = WatchdogKeepAliveMs(); ms > 0) {
        m_watchdog.start(ms);
        // The first message goes out at once instead of one full interval later.
        keepAlive();
    }
    scanAndRun();
}

QCoro::Task<> HeadlessStation::scanAndRun()
{
    // The station object may be destroyed while the scan is awaited, so self must be tested before
    // any member, m_stopping included, is read.
    const QPointer<HeadlessStation> self(this);
    Acquisition &acquisition = m_station.acquisition();
    progressed();
    co_await acquisition.switchScan(true);
    if (!self || m_stopping) {
        co_return;
    }
    const QList<int> found = m_station.controllerAddresses();
    if (found.isEmpty()) {
        qCInfo(lcService).noquote()
            << "nobody answered the scan; scanning again in" << m_timings.rescanMs / 1000 << "s";
        // Single shot, started only after an empty scan has ended, so these retries never overlap.
        m_rescan.start();
    } else {
        QStringList addresses;
        // Starts afresh from this scan's result, so refreshed() logs only changes from here on.
        m_links.clear();
        for (const int a : found) {
            addresses << QString::number(a);
            m_links.insert(a, m_station.table()[a].Connect);
        }
        qCInfo(lcService).noquote() << "the scan found controllers at" << addresses.join(u',');
        // After a successful scan, a message told before it may be written again.
        m_lastTold.clear();
    }
    // Readiness is told once, after the first scan, even if nobody answered it.
    if (!m_ready) {
        m_ready = true;
        m_status = statusText();
        NotifyService("READY=1\nSTATUS=" + m_status.toUtf8());
        emit readied();
    }
    if (!found.isEmpty() && acquisition.vrOnOff().Enabled()) {
        co_await acquisition.switchRun(true);
    }
}

QString HeadlessStation::statusText() const
{
    const StationStatus s = StatusOf(m_station);
    // Two rows are not counted: 12 grid rows give 10, and a grid with fewer than two gives 0
    // rather than a negative count.
    const int rows = qMax(0, m_station.grid().rowCount() - 2);
    return QStringLiteral("%1 %2, %3 filas").arg(s.state, s.port).arg(rows);
}

void HeadlessStation::refreshed()
{
    if (m_stopping) {
        return;
    }
    const StationStatus s = StatusOf(m_station);
    for (const ControllerLink &c : s.controllers) {
        // An address not seen before is recorded without a log line; only a later change of its
        // state is logged.
        const auto known = m_links.find(c.address);
        if (known == m_links.end()) {
            m_links.insert(c.address, c.connected);
        } else if (*known != c.connected) {
            *known = c.connected;
            if (c.connected) {
                qCInfo(lcService) << "controller" << c.address << "answers again";
            } else {
                qCWarning(lcService) << "controller" << c.address << "lost";
            }
        }
    }
    if (!m_ready) {
        return; // told with READY=1
    }
    if (const QString status = statusText(); status != m_status) {
        m_status = status;
        NotifyService("STATUS=" + status.toUtf8());
    }
}

void HeadlessStation::keepAlive()
{
    const Acquisition &acquisition = m_station.acquisition();
    const bool polling = acquisition.running() || acquisition.scanning();
    // While a stall lasts the message is withheld, so the service manager's watchdog can run out.
    if (LinePolledOnSchedule(polling, acquisition.TimerTs().isActive(), m_progress.elapsed(),
                             m_timings.stallMs)) {
        NotifyService("WATCHDOG=1");
    }
}

void HeadlessStation::tell(const QString &text, bool error)
{
    // A scan made again every minute over a missing port would say the same each time; a
    // running station says each failure (an autosave every ten minutes at most).
    if (text == m_lastTold && !m_station.acquisition().running()) {
        return;
    }
    // Only the latest text is kept: with the station not running, A, A, B, A is written as A, B,
    // A.
    m_lastTold = text;
    const QString line =
        error ? JournalError(text)
              : JournalLine(QtWarningMsg, nullptr,
                            QCoreApplication::applicationName() + QStringLiteral(": ") + text);
    std::fputs(qPrintable(line + u'\n'), stderr);
    std::fflush(stderr);
}

QStringList HeadlessStation::shutdown()
{
    // Set before the timers stop, so a scan that resumes later returns without starting the rescan
    // timer again.
    m_stopping = true;
    m_rescan.stop();
    m_watchdog.stop();
    NotifyService("STOPPING=1");
    // Ended before it started: it has read no settings, so it must write none.
    if (!m_started) {
        return {};
    }
    return m_station.shutdown(*m_host);
}
