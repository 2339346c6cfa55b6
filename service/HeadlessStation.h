#pragma once

#include "project/HeadlessHost.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class Station;

/// The alarm sound of a station with no screen; both empty where no audio device exists, and
/// the alarm is then silently absent.
struct HeadlessSound
{
    /// Loads the sound file: why it cannot be played, or empty.
    std::function<QString(const QString &path)> load;
    std::function<void()> play;
};

/// The waits of a station with no screen; tests shorten them.
struct HeadlessTimings
{
    /// A scan that found nobody is made again this much later.
    int rescanMs = 60000;
    /// A transaction that has not ended this long after the last one (or the start of a poll
    /// cycle or a scan) has hung: one takes well under a second, retry and all.
    int stallMs = 10000;
};

/// Whether the line is served on schedule: nothing polls it (no "Run", no scan), the next poll
/// cycle waits for its timer, or the last step of a cycle or scan was less than `stallMs` ago.
/// A line that is merely unplugged is on schedule: its requests fail at once.
[[nodiscard]] bool LinePolledOnSchedule(bool polling, bool cycleDue, qint64 sinceProgressMs,
                                        qint64 stallMs);

/// A station with no window: it starts as the main window would start it, scans (again every
/// rescanMs while nobody answers), runs, and says what happens on standard error and to the
/// service manager: "READY=1" once the first scan has ended, "STATUS=" with the status bar's
/// state, port and rows stored, "WATCHDOG=1" while the event loop turns and the line is polled
/// on schedule, "STOPPING=1" at the end.
class HeadlessStation : public QObject
{
    Q_OBJECT
public:
    /// Attaches `station`, which must outlive it, to its host.
    HeadlessStation(Station &station, HeadlessSound sound = {}, HeadlessTimings timings = {});
    ~HeadlessStation() override;

    /// Starts the station and its first scan.
    void start();
    /// Ends as a system shutdown asks (Station::shutdown); the errors, in order.
    [[nodiscard]] QStringList shutdown();

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] HeadlessHost &host();
    /// What "STATUS=" says now.
    [[nodiscard]] QString statusText() const;

signals:
    /// The first scan has ended and the manager was told.
    void readied();

private:
    class Host;
    QCoro::Task<> scanAndRun();
    void refreshed();
    void progressed() { m_progress.restart(); }
    void keepAlive();
    void tell(const QString &text, bool error);

    Station &m_station;
    HeadlessSound m_sound;
    HeadlessTimings m_timings;
    std::unique_ptr<Host> m_host;
    QTimer m_rescan;
    QTimer m_watchdog;
    QElapsedTimer m_progress;
    QString m_status;
    QString m_lastTold;
    QMap<int, bool> m_links; // each polled controller's link as last told
    bool m_started = false;
    bool m_ready = false;
    bool m_stopping = false;
};
