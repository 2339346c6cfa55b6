#pragma once

#include "acquisition/ControllerView.h"
#include "acquisition/LinkHealth.h"
#include "acquisition/Row.h"
#include "bus/BusMaster.h"
#include "core/ControllerTable.h"
#include "core/Settings.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <functional>

class Chart;
class Prompt;
class RegisterGrid;

/// Active and enabled state of a power button ("Run", "Scan Red"). The widget mirrors it;
/// setting it from code runs no handler.
class ButtonState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] bool Active() const { return m_active; }
    [[nodiscard]] bool Enabled() const { return m_enabled; }
    void setActive(bool active);
    void setEnabled(bool enabled);

signals:
    void changed();

private:
    bool m_active = false;
    bool m_enabled = true;
};

/// The scan dialog fmScan, as the scan drives it.
class ScanProgress
{
public:
    virtual ~ScanProgress() = default;
    virtual void showProgress() = 0;
    virtual void closeProgress() = 0;
    virtual void setCaption(const QString &text) = 0;
    virtual void setAction1(const QString &text) = 0; // lAction1, the headline
    virtual void setAction2(const QString &text) = 0; // lAction2, the running count
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setPosition(int position) = 0;
    virtual void setStatusText(const QString &text) = 0; // the panel of StatusBar1
};

/// What the acquisition needs of the main window; TfmMain implements it.
class AcquisitionHost
{
public:
    virtual ~AcquisitionHost() = default;
    /// The controller windows in the frame's creation order.
    [[nodiscard]] virtual PollList controllerWindows() = 0;
    /// Creates and shows one more controller window.
    virtual ControllerView *createControllerWindow() = 0;
    virtual void RefreshStatus() = 0;
    /// Plays the alarm sound once without waiting; nothing when none is loaded.
    virtual void playAlarm() = 0;
    /// Hourglass cursor and the main window disabled while true.
    virtual void setBusy(bool busy) = 0;
    virtual ScanProgress &scanProgress() = 0;
    /// The current project file name, a full path.
    [[nodiscard]] virtual QString projectFileName() const = 0;
    /// Chart preparation of a new set of controllers; `title` is the project's file name.
    virtual void prepareChart(const QString &title) = 0;
    virtual void setMainCaption(const QString &caption) = 0;
};

/// What a station fixes when it builds its acquisition. The program keeps the defaults; a test
/// over a real line shortens what would cost it real time.
struct AcquisitionOptions
{
    /// Addresses below this are probed by a scan: each silent one costs two real time-outs.
    int scanCount = ControllerCount;
    /// While "Run" is on, a lost port is tried again this often.
    int reopenMs = 2000;
    /// When not 0, the poll and storage timers run this often instead of Ts and Ta: the same
    /// cycles, sooner.
    int tsMs = 0;
    int taMs = 0;
    /// Between cycles, one address the scan did not find is asked whether it answers now.
    bool probeBetweenCycles = true;
};

/// The display rule of a temperature: "Hi" above TempHi, "Lo" below TempLo, else the value.
[[nodiscard]] QString TemperatureText(const sParm &entry);

/// A temperature outside the band between the two set-points: a row is stored when it changes
/// so, the alarm sounds when it stays so.
[[nodiscard]] inline bool OutOfBand(const sParm &entry)
{
    return entry.Temp > qMax(entry.SP1, entry.SP2) || entry.Temp < qMin(entry.SP1, entry.SP2);
}

/// What the operator is told once of a controller that answers after the scan missed it.
[[nodiscard]] QString FoundAfterScanText(int address);

/// The main window's caption for a project file: "Kelvimon - v1.0.0.2  [path]".
[[nodiscard]] QString MainCaption(const QString &projectFileName);

/// The acquisition: "Run" with its polling cycle and timers, and "Scan Red" with the network
/// scan and the creation of the controller windows. A cycle and a scan are coroutines on the
/// event loop: while one waits for the line, clicks, timers and dialogs go on.
class Acquisition : public QObject
{
    Q_OBJECT
public:
    Acquisition(BusMaster &bus, ControllerTable &table, LinkState &link, LinkHealth &health,
                RegisterGrid &grid, Chart &chart, AcquisitionHost &host, Prompt &prompt,
                const AcquisitionOptions &options = {}, QObject *parent = nullptr);
    ~Acquisition() override;

    /// True while no poll cycle has run since the project was last saved or reset.
    bool ProjectSaved = true;

    /// "Run" and "Scan Red" as their buttons show them.
    [[nodiscard]] const ButtonState &vrOnOff() const { return m_run; }
    [[nodiscard]] const ButtonState &vrScan() const { return m_scan; }
    [[nodiscard]] bool running() const { return m_run.Active(); }
    [[nodiscard]] const QTimer &TimerTs() const { return m_timerTs; }
    [[nodiscard]] const QTimer &TimerTa() const { return m_timerTa; }
    [[nodiscard]] const QTimer &TimerAutoSave() const { return m_timerAutoSave; }

    /// "Run" switched on or off, as its click does. Done once the first cycle of a start is.
    QCoro::Task<> switchRun(bool on);
    QCoro::Task<> start() { return switchRun(true); }
    /// Stopping waits for nothing: a cycle under way ends at its next transaction.
    void stop();
    /// "Scan Red" switched, as its click does.
    QCoro::Task<> switchScan(bool on);
    /// Both buttons off; "Run" disabled, "Scan Red" enabled as given (a new or opened project).
    void resetButtons(bool scanEnabled);
    void setScanEnabled(bool enabled) { m_scan.setEnabled(enabled); }
    /// Only polling pauses: "Run" shows off and the sample timer stops, while the storage and
    /// autosave periods keep counting. True when it was running.
    [[nodiscard]] bool holdPolling();
    /// Starts a held acquisition again (one poll at once and one row) unless the operator has
    /// switched "Run" on meanwhile, or it cannot run any more.
    QCoro::Task<> resume();

    /// The settings in force: port, speed, periods and alarm switch.
    [[nodiscard]] const AcquisitionValues &settings() const { return m_settings; }
    /// Takes the values (the periods checked) and sets the timers; the port is not reopened.
    void setSettings(const AcquisitionValues &values);
    void setPeriods(const PeriodFields &periods);
    void setAlarm(bool on) { m_settings.Alarm = on; }

    void TimerTsTimer();
    /// Asks for a row; it is stored at the end of the next poll cycle.
    void TimerTaTimer();
    /// One poll of every controller window. A cycle still running when the acquisition stops
    /// ends at its next transaction and stores nothing: its readings would be older than the
    /// row a restart stores.
    QCoro::Task<> PollCycle();
    /// Probes the addresses and creates the windows; true when any answered.
    QCoro::Task<bool> ScanNetwork();
    /// Prepares the chart and creates a window for every enabled entry.
    void CreateControllerWindows();
    /// True while ScanNetwork runs.
    [[nodiscard]] bool scanning() const { return m_scanning; }
    /// True while a poll cycle waits for the line.
    [[nodiscard]] bool cycling() const { return m_cycles > 0; }
    /// A row is asked for: the next cycle's end stores it.
    [[nodiscard]] bool StoreNow() const { return m_storeNow; }
    /// Ends a running scan before its next address, as the program ends: it then creates no
    /// window and shows no message.
    void endScan() { m_endScan = m_scanning; }
    /// Reopens the port of the settings, then refreshes the status.
    bool OpenSerialPort();
    /// The port failed while open (a device unplugged) and has not been opened again since.
    /// While "Run" is on, it is tried again silently every reopenMs().
    [[nodiscard]] bool portLost() const { return m_portLost; }
    [[nodiscard]] int reopenMs() const { return m_reopen.interval(); }

    /// Every address's counters and answer times, and the last cycle's length.
    [[nodiscard]] const LinkHealth &health() const { return m_health; }
    /// The idle time a probe needs before the next cycle is due: both its attempts at their
    /// worst, and the pause the cycle's first request keeps after them.
    [[nodiscard]] int probeBudgetMs() const;
    /// True while a probe waits for the line.
    [[nodiscard]] bool probing() const { return m_probing; }
    /// The longest a probe has held up a cycle's first request since the acquisition was
    /// built, by the bus's clock; 0 when none ever did.
    [[nodiscard]] qint64 longestProbeDelayMs() const { return m_longestProbeDelayMs; }

    /// Stops a running acquisition through the "Run" click handling, runs `work`, and starts
    /// it again the same way if it ran before (the restart polls at once and stores a row).
    /// `work` returns false to leave it stopped. A call nested in another's work finds the
    /// acquisition stopped, so only the outermost call restarts it.
    void pausedWhile(const std::function<bool()> &work);
    /// The same for work that waits for the line: the acquisition stays paused until `work`
    /// is done.
    QCoro::Task<> pausedDuring(std::function<QCoro::Task<bool>()> work);

signals:
    /// The autosave period has passed.
    void autoSaveDue();
    /// A poll cycle has honoured a request for a row. A row without readings is announced too:
    /// the grid keeps its instant in the pending row, and nothing else keeps it.
    void rowStored(const Row &row);
    /// A probe between cycles was answered by `address`, which the scan had not found; once
    /// per address until the counters are reset.
    void foundAfterScan(int address);

private:
    BusMaster &m_bus;
    ControllerTable &m_table;
    LinkState &m_link;
    LinkHealth &m_health;
    RegisterGrid &m_grid;
    Chart &m_chart;
    AcquisitionHost &m_host;
    Prompt &m_prompt;
    AcquisitionOptions m_options;
    AcquisitionValues m_settings;
    ButtonState m_run;  // "Run"
    ButtonState m_scan; // "Scan Red"
    QTimer m_timerTs;
    QTimer m_timerTa;
    QTimer m_timerAutoSave;
    bool m_scanning = false;
    bool m_endScan = false;
    bool m_portLost = false;
    // Called off when the acquisition goes: every wait of its own ends then.
    CancelToken m_alive;
    // Called off at every stop as well: a cycle of an earlier run stores nothing.
    CancelToken m_runToken;
    bool m_storeNow = false; // a row is asked for, stored at the end of the cycle
    StoreReason m_storeReason = StoreReason::Start; // why m_storeNow is set, while it is
    int m_cycles = 0;                               // poll cycles of this run under way
    QTimer m_reopen;
    // Probes between cycles: called off by a stop and by the next cycle's start.
    CancelToken m_probeToken;
    bool m_probing = false;
    int m_probeNext = 0;          // where the round of addresses goes on
    qint64 m_probeEndedAt = -1;   // by the bus's clock, until the next cycle starts
    qint64 m_cycleStartedAt = -1; // of the cycle under way or last run
    qint64 m_longestProbeDelayMs = 0;
    qint64 m_probesAsked = 0;

    /// "Run" was toggled (its state has already changed).
    QCoro::Task<> vrOnOffClick();
    /// "Scan Red" was toggled.
    QCoro::Task<> vrScanClick();
    void stopTimers();
    void requestRow(StoreReason reason);
    /// Asks one address the scan did not find whether it answers, if the line is idle long
    /// enough before the next cycle is due.
    QCoro::Task<> probeBetweenCycles();
    [[nodiscard]] int nextProbeAddress();
    void cycleStarts();

    /// Open, or connecting: requests wait for it.
    [[nodiscard]] bool lineInUse() const;
    void onLineFailed();
    void reopenLostPort();
    void portBack();
};

/// The register grid and the chart keep every row `acquisition` stores.
void ListenToRows(Acquisition &acquisition, RegisterGrid &grid, Chart &chart,
                  const ControllerTable &table);
