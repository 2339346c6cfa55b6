#pragma once

#include "acquisition/ControllerView.h"
#include "acquisition/Row.h"
#include "core/ControllerTable.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <functional>

class BusMaster;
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
    /// The alarm switch cbAlarm of the settings dialog.
    [[nodiscard]] virtual bool alarmChecked() const = 0;
    /// Texts of cbPorts and cbBaud: the one place the port and speed are held.
    [[nodiscard]] virtual QString portText() const = 0;
    [[nodiscard]] virtual QString baudText() const = 0;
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

/// The display rule of a temperature: "Hi" above TempHi, "Lo" below TempLo, else the value.
[[nodiscard]] QString TemperatureText(const sParm &entry);

/// The main window's caption for a project file: "Kelvimon - v1.0.0.2  [path]".
[[nodiscard]] QString MainCaption(const QString &projectFileName);

/// The acquisition: "Run" with its polling cycle and timers, and "Scan Red" with the network
/// scan and the creation of the controller windows. A cycle and a scan are coroutines on the
/// event loop: while one waits for the line, clicks, timers and dialogs go on.
class Acquisition : public QObject
{
    Q_OBJECT
public:
    Acquisition(BusMaster &bus, ControllerTable &table, LinkState &link, RegisterGrid &grid,
                Chart &chart, AcquisitionHost &host, Prompt &prompt, QObject *parent = nullptr);

    ButtonState vrOnOff; // "Run"
    ButtonState vrScan;  // "Scan Red"
    QTimer TimerTs;
    QTimer TimerTa;
    QTimer TimerAutoSave;
    /// True while no poll cycle has run since the project was last saved or reset.
    bool ProjectSaved = true;

    /// "Run" was toggled (its Active state has already changed). Done once the first cycle of a
    /// start is.
    QCoro::Task<> vrOnOffClick();
    void TimerTsTimer();
    /// Asks for a row; it is stored at the end of the next poll cycle.
    void TimerTaTimer();
    /// One poll of every controller window. A cycle still running when the acquisition stops
    /// ends at its next transaction and stores nothing: its readings would be older than the
    /// row a restart stores.
    QCoro::Task<> PollCycle();
    /// "Scan Red" was toggled.
    QCoro::Task<> vrScanClick();
    /// Probes addresses 0..32 and creates the windows; true when any answered.
    QCoro::Task<bool> ScanNetwork();
    /// Prepares the chart and creates a window for every enabled entry.
    void CreateControllerWindows();
    /// Tests over a real line whose controllers sit at low addresses probe only the addresses
    /// below `count`: each silent address costs two real time-outs. The program probes all.
    void setScanCount(int count) { m_scanCount = std::clamp(count, 1, int(ControllerCount)); }
    /// True while ScanNetwork runs.
    [[nodiscard]] bool scanning() const { return m_scanning; }
    /// True while a poll cycle waits for the line.
    [[nodiscard]] bool cycling() const { return m_cycles > 0; }
    /// Ends a running scan before its next address, as the program ends: it then creates no
    /// window and shows no message.
    void endScan() { m_endScan = m_scanning; }
    /// Reopens the port from the settings dialog's texts, then refreshes the status.
    bool OpenSerialPort();
    /// The port failed while open (a device unplugged) and has not been opened again since.
    /// While "Run" is on, it is tried again silently every reopenMs().
    [[nodiscard]] bool portLost() const { return m_portLost; }
    static constexpr int ReopenMs = 2000;
    [[nodiscard]] int reopenMs() const { return m_reopen.interval(); }
    /// A test over a real line need not wait the program's period for a device to come back.
    void setReopenMs(int ms) { m_reopen.setInterval(ms); }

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

private:
    BusMaster &m_bus;
    ControllerTable &m_table;
    LinkState &m_link;
    RegisterGrid &m_grid;
    Chart &m_chart;
    AcquisitionHost &m_host;
    Prompt &m_prompt;
    int m_scanCount = ControllerCount;
    bool m_scanning = false;
    bool m_endScan = false;
    bool m_portLost = false;
    quint64 m_runs = 0; // counts the stops: a cycle of an earlier run is not stored
    StoreReason m_storeReason = StoreReason::Start; // why StoreNow is set, while it is
    int m_cycles = 0;                               // poll cycles under way
    QTimer m_reopen;

    void stopTimers();
    void requestRow(StoreReason reason);
    QCoro::Task<> resume();

    void onLineFailed();
    void reopenLostPort();
    void portBack();
};
