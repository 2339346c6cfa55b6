#include "acquisition/Acquisition.h"

#include "acquisition/Chart.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"
#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "bus/PortText.h"
#include "bus/SerialLine.h"
#include "bus/SerialPorts.h"
#include "core/Prompt.h"
#include "core/Version.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcAcquisition, "kelvimon.acquisition", QtWarningMsg)

namespace {
constexpr int AutoSaveMs = 600000;
constexpr int DesignTaMs = 86399000; // 23:59:59 until the settings are applied
const QString NoControllerMessage =
    QStringLiteral("Ningún control conectado a la red !!!\nPresione ScanRed.");
} // namespace

void ButtonState::setActive(bool active)
{
    if (m_active != active) {
        m_active = active;
        emit changed();
    }
}

void ButtonState::setEnabled(bool enabled)
{
    if (m_enabled != enabled) {
        m_enabled = enabled;
        emit changed();
    }
}

QString TemperatureText(const sParm &entry)
{
    if (entry.Temp > entry.TempHi) {
        return QStringLiteral("Hi");
    }
    if (entry.Temp < entry.TempLo) {
        return QStringLiteral("Lo");
    }
    return QString::number(entry.Temp);
}

QString FoundAfterScanText(int address)
{
    return QStringLiteral("El controlador %1 responde: Scan Red lo agrega").arg(address);
}

QString MainCaption(const QString &projectFileName)
{
    return QString::fromLatin1(ProductName) + QStringLiteral(" - v") +
           QString::fromLatin1(FileVersion) + QStringLiteral("  [") + projectFileName +
           QStringLiteral("]");
}

Acquisition::Acquisition(BusMaster &bus, ControllerTable &table, LinkState &link,
                         LinkHealth &health, RegisterGrid &grid, Chart &chart,
                         AcquisitionHost &host, Prompt &prompt, const AcquisitionOptions &options,
                         QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_table(table)
    , m_link(link)
    , m_health(health)
    , m_grid(grid)
    , m_chart(chart)
    , m_host(host)
    , m_prompt(prompt)
    , m_options(options)
{
    // Coarse timers may slip 5% of their period: minutes on a storage period of an hour.
    for (QTimer *timer : {&m_timerTs, &m_timerTa, &m_timerAutoSave}) {
        timer->setTimerType(Qt::PreciseTimer);
    }
    m_timerTs.setInterval(m_options.tsMs > 0 ? m_options.tsMs : 1000);
    m_timerTa.setInterval(m_options.taMs > 0 ? m_options.taMs : DesignTaMs);
    m_timerAutoSave.setInterval(AutoSaveMs);
    connect(&m_timerTs, &QTimer::timeout, this, &Acquisition::TimerTsTimer);
    connect(&m_timerTa, &QTimer::timeout, this, &Acquisition::TimerTaTimer);
    connect(&m_timerAutoSave, &QTimer::timeout, this, &Acquisition::autoSaveDue);
    m_options.scanCount = std::clamp(m_options.scanCount, 1, int(ControllerCount));
    m_reopen.setInterval(m_options.reopenMs);
    connect(&m_reopen, &QTimer::timeout, this, &Acquisition::reopenLostPort);
    connect(&m_bus.Serie(), &SerialLine::failed, this, &Acquisition::onLineFailed);
    connect(&m_bus.Serie(), &SerialLine::opened, this, &Acquisition::portBack);
}

Acquisition::~Acquisition()
{
    m_alive.cancel();
    m_runToken.cancel();
    m_probeToken.cancel();
}

void ListenToRows(Acquisition &acquisition, RegisterGrid &grid, Chart &chart,
                  const ControllerTable &table)
{
    QObject::connect(&acquisition, &Acquisition::rowStored, &acquisition,
                     [&grid](const Row &row) { StoreRowInGrid(row, grid); });
    QObject::connect(&acquisition, &Acquisition::rowStored, &acquisition,
                     [&chart, &table](const Row &row) { PlotRow(row, table, chart); });
}

void Acquisition::onLineFailed()
{
    if (m_bus.Serie().isOpen() || m_portLost) {
        return;
    }
    // No box: the operator may be away. The line has said why on standard error.
    m_portLost = true;
    qCInfo(lcAcquisition).noquote() << "port" << m_settings.Port << "lost; tried again every"
                                    << m_reopen.interval() << "ms while Run is on";
    m_reopen.start();
    m_host.RefreshStatus();
}

void Acquisition::reopenLostPort()
{
    if (m_bus.Serie().isOpen()) {
        portBack(); // opened meanwhile by other means
        return;
    }
    // A connection under way ends in opened() or failed(): the port is back only then.
    if (!m_portLost || !m_run.Active() || m_bus.Serie().opening()) {
        return;
    }
    if (m_bus.Serie().open(m_settings.Port, BaudOfText(m_settings.Baud)) &&
        m_bus.Serie().isOpen()) {
        portBack();
    }
}

void Acquisition::portBack()
{
    m_reopen.stop();
    if (m_portLost) {
        m_portLost = false;
        qCInfo(lcAcquisition).noquote() << "port" << m_settings.Port << "open again";
    }
    m_host.RefreshStatus();
}

bool Acquisition::lineInUse() const
{
    return m_bus.Serie().isOpen() || m_bus.Serie().opening();
}

bool Acquisition::OpenSerialPort()
{
    // Asked for by the operator or by the settings dialog: its own outcome, box and all.
    m_portLost = false;
    m_reopen.stop();
    const bool open = ::OpenSerialPort(m_bus.Serie(), m_settings.Port, m_settings.Baud, m_prompt);
    m_host.RefreshStatus();
    return open;
}

QCoro::Task<> Acquisition::vrOnOffClick()
{
    if (m_run.Active() && m_portLost) {
        // A start (or a restart after a pause) over a lost port: one silent try now, and the
        // cycles go on, unanswered, until the port is back.
        reopenLostPort();
    }
    if (m_run.Active() && (lineInUse() || m_portLost)) {
        requestRow(StoreReason::Start);
        const CancelToken run = m_runToken;
        co_await PollCycle();
        // A cycle that found no window has switched "Run" off: nothing left to store or save.
        // Periods a pause did not stop keep their phase: a save every few seconds must not
        // keep putting off the next periodic row.
        if (!run.cancelled() && m_run.Active()) {
            for (QTimer *timer : {&m_timerTa, &m_timerAutoSave}) {
                if (!timer->isActive()) {
                    timer->start();
                }
            }
        }
    } else if (!m_run.Active()) {
        stopTimers();
        m_host.RefreshStatus();
    } else if (OpenSerialPort()) {
        m_run.setActive(true);
        co_await vrOnOffClick();
    } else {
        m_run.setActive(false);
    }
}

QCoro::Task<> Acquisition::switchRun(bool on)
{
    m_run.setActive(on);
    co_await vrOnOffClick();
}

void Acquisition::stop()
{
    // The stopping path of the click suspends nowhere: done when the call returns.
    m_run.setActive(false);
    vrOnOffClick();
}

QCoro::Task<> Acquisition::switchScan(bool on)
{
    m_scan.setActive(on);
    co_await vrScanClick();
}

void Acquisition::resetButtons(bool scanEnabled)
{
    m_run.setActive(false);
    m_run.setEnabled(false);
    m_scan.setActive(false);
    m_scan.setEnabled(scanEnabled);
}

bool Acquisition::holdPolling()
{
    if (!m_run.Active()) {
        return false;
    }
    m_run.setActive(false);
    m_timerTs.stop();
    return true;
}

void Acquisition::setSettings(const AcquisitionValues &values)
{
    m_settings = values;
    setPeriods(values.Periods);
    m_bus.Serie().setReplyAllowanceMs(ReplyAllowanceMs(values.NetDelayMs, values.Port));
}

void Acquisition::setPeriods(const PeriodFields &periods)
{
    m_settings.Periods = CheckedPeriods(periods);
    m_timerTs.setInterval(m_options.tsMs > 0 ? m_options.tsMs : TsMs(m_settings.Periods));
    m_timerTa.setInterval(m_options.taMs > 0 ? m_options.taMs : TaMs(m_settings.Periods));
}

void Acquisition::stopTimers()
{
    // The cycles under way are called off: they end at their next transaction, touching nothing.
    m_runToken.cancel();
    m_runToken = CancelToken();
    m_probeToken.cancel();
    if (m_probesAsked > 0) {
        qCInfo(lcAcquisition).nospace()
            << m_probesAsked
            << " probes between cycles so far; the longest a cycle waited for one: "
            << m_longestProbeDelayMs << " ms";
    }
    m_cycles = 0;
    m_storeNow = false;
    m_timerTs.stop();
    m_timerTa.stop();
    m_timerAutoSave.stop();
}

QCoro::Task<> Acquisition::resume()
{
    // The operator may have switched "Run" on again meanwhile, or a cycle that found no window
    // may have disabled it: a second start would poll twice, a start then would only complain.
    if (!m_run.Active() && m_run.Enabled()) {
        m_run.setActive(true);
        co_await vrOnOffClick();
    }
}

void Acquisition::pausedWhile(const std::function<bool()> &work)
{
    const bool restart = m_run.Active();
    if (restart) {
        stop();
    }
    bool again = false;
    try {
        again = work() && restart;
    } catch (...) {
        // An error shown by the application must not leave the logging stopped behind it.
        if (restart) {
            resume();
        }
        throw;
    }
    if (again) {
        resume();
    }
}

QCoro::Task<> Acquisition::pausedDuring(std::function<QCoro::Task<bool>()> work)
{
    const bool restart = m_run.Active();
    if (restart) {
        stop();
    }
    const CancelToken alive = m_alive;
    const bool again = co_await work();
    if (!alive.cancelled() && again && restart) {
        co_await resume();
    }
}

void Acquisition::TimerTsTimer()
{
    PollCycle();
}

void Acquisition::TimerTaTimer()
{
    requestRow(StoreReason::Period);
}

void Acquisition::requestRow(StoreReason reason)
{
    if (!m_storeNow || reason < m_storeReason) {
        m_storeReason = reason;
    }
    m_storeNow = true;
}

QCoro::Task<> Acquisition::PollCycle()
{
    ProjectSaved = false;
    m_timerTs.stop();
    cycleStarts();
    // Every transaction waits for the line, and a box runs its own loop: the acquisition may be
    // stopped or gone after either.
    const CancelToken alive = m_alive;
    const CancelToken run = m_runToken;
    ++m_cycles;
    const auto done = qScopeGuard([&] {
        if (!run.cancelled()) {
            --m_cycles;
        }
    });

    const PollList windows = m_host.controllerWindows();
    if (windows.isEmpty()) {
        m_run.setActive(false);
        m_prompt.showMessage(NoControllerMessage);
        if (alive.cancelled()) {
            co_return;
        }
        m_run.setEnabled(false);
        if (m_scan.Enabled()) {
            m_scan.setActive(false);
        }
        co_return;
    }

    bool alarm = false;
    for (const ControllerRef &window : windows) {
        // Handlers run while a transaction waits may destroy a window: look it up every time.
        ControllerView *view = window.view();
        if (view == nullptr) {
            continue;
        }
        const int a = AddressOfCaption(view->gbNameCaption());
        // An address from a project file may name no entry at all; it has nothing to poll.
        if (a == NoValue || !IsBusAddress(a)) {
            continue;
        }
        sParm &e = m_table[a];
        const auto read = [&](Register r) {
            return m_bus.Transact(a, ReadRegisters, 1, RegisterCode(r), run);
        };
        const TransactResult temperature = co_await read(Register::Temp);
        if (temperature == TransactResult::Cancelled) {
            co_return;
        }
        if (temperature == TransactResult::Succeeded && (view = window.view()) != nullptr) {
            view->showTemperature(TemperatureText(e));
        }
        const TransactResult setPoint = co_await read(Register::SP1);
        if (setPoint == TransactResult::Cancelled) {
            co_return;
        }
        if (setPoint == TransactResult::Succeeded && (view = window.view()) != nullptr) {
            view->showSetPoint1(QString::number(e.SP1));
        }
        if (co_await read(Register::SP2) == TransactResult::Cancelled) {
            co_return;
        }

        if (OutOfBand(e)) {
            if (e.Temp == e.LastTemp) {
                alarm = true;
            } else {
                requestRow(StoreReason::OutOfBand);
            }
        }
        e.LastTemp = e.Temp;
    }

    if (alarm && m_settings.Alarm) {
        m_host.playAlarm();
    }
    if (m_storeNow) {
        m_storeNow = false;
        const int number = m_grid.rowCount() - 1; // the pending row it goes into
        const Row row = BuildRow(m_host.controllerWindows(), m_table, QDateTime::currentDateTime(),
                                 m_storeReason);
        emit rowStored(row);
        if (alive.cancelled()) {
            co_return;
        }
        if (!row.isEmpty()) {
            // With its readings, so that a run can be checked value by value from the log.
            qCInfo(lcAcquisition).noquote() << "row" << number << "stored:" << ReadingsText(row);
        }
    }
    const qint64 length = m_bus.clock().now() - m_cycleStartedAt;
    const bool shownChanges = (length + 50) / 100 != (m_health.cycleMs() + 50) / 100;
    m_health.setCycleMs(length);
    if (m_run.Active()) {
        m_timerTs.start();
        probeBetweenCycles();
    }
    if (shownChanges) {
        m_host.RefreshStatus(); // the cycle's length, to the tenth of a second
    }
}

void Acquisition::cycleStarts()
{
    // A probe never holds a cycle up: one still queued gives way now, one on the line ends
    // with its exchange.
    m_probeToken.cancel();
    const qint64 now = m_bus.clock().now();
    m_cycleStartedAt = now;
    if (!m_probing && m_probeEndedAt >= 0) {
        m_longestProbeDelayMs =
            qMax(m_longestProbeDelayMs, m_probeEndedAt + m_bus.timings().pauseMs - now);
    }
    m_probeEndedAt = -1;
}

int Acquisition::probeBudgetMs() const
{
    const BusTimings &t = m_bus.timings();
    return 2 * (t.pauseMs + t.replyTimeoutMs) + t.pauseMs;
}

int Acquisition::nextProbeAddress()
{
    QList<int> polled;
    for (const ControllerRef &window : m_host.controllerWindows()) {
        if (const ControllerView *view = window.view()) {
            polled.append(AddressOfCaption(view->gbNameCaption()));
        }
    }
    // The scan's own range: an address it never asked was not found missing either.
    const int count = m_options.scanCount;
    for (int i = 0; i < count; ++i) {
        const int a = (m_probeNext + i) % count;
        if (!polled.contains(a) && !m_health[a].foundAfterScan) {
            m_probeNext = (a + 1) % count;
            return a;
        }
    }
    return -1;
}

QCoro::Task<> Acquisition::probeBetweenCycles()
{
    if (!m_options.probeBetweenCycles || m_probing || !m_timerTs.isActive() ||
        !m_bus.Serie().isOpen() || m_timerTs.remainingTime() < probeBudgetMs()) {
        co_return;
    }
    const int a = nextProbeAddress();
    if (a < 0) {
        co_return;
    }
    m_probing = true;
    ++m_probesAsked;
    m_probeToken = CancelToken();
    const CancelToken alive = m_alive;
    const CancelToken probe = m_probeToken;
    // The scan's request; counted apart, so that an address nobody polls adds no time-out to
    // the line's counters.
    const TransactResult answered = co_await m_bus.Transact(
        a, ReadRegisters, 1, RegisterCode(Register::TempHi), probe, Counting::Apart);
    if (alive.cancelled()) {
        co_return;
    }
    m_probing = false;
    const qint64 now = m_bus.clock().now();
    if (m_cycles > 0) {
        // Started while this was still out.
        m_longestProbeDelayMs =
            qMax(m_longestProbeDelayMs, now + m_bus.timings().pauseMs - m_cycleStartedAt);
    } else {
        m_probeEndedAt = now;
    }
    if (answered != TransactResult::Succeeded || m_health[a].foundAfterScan) {
        co_return;
    }
    m_health.markFoundAfterScan(a);
    qCWarning(lcAcquisition).noquote() << FoundAfterScanText(a);
    emit foundAfterScan(a);
    if (!alive.cancelled()) {
        m_host.RefreshStatus();
    }
}

QCoro::Task<> Acquisition::vrScanClick()
{
    stop();
    m_run.setEnabled(false);
    const CancelToken alive = m_alive;
    if (m_scan.Active() && lineInUse()) {
        const bool found = co_await ScanNetwork();
        if (alive.cancelled()) {
            co_return;
        }
        if (found) {
            m_scan.setActive(false);
            m_scan.setEnabled(false);
            m_run.setActive(false);
            m_run.setEnabled(true);
        } else {
            m_scan.setActive(false);
            if (!m_endScan) {
                m_prompt.showMessage(NoControllerMessage);
                if (alive.cancelled()) {
                    co_return;
                }
            }
        }
    } else if (!lineInUse()) {
        if (OpenSerialPort()) {
            m_scan.setActive(true);
            co_await vrScanClick();
        } else {
            m_scan.setActive(false);
        }
    }
    if (!alive.cancelled()) {
        m_host.RefreshStatus();
    }
}

QCoro::Task<bool> Acquisition::ScanNetwork()
{
    ScanProgress &dialog = m_host.scanProgress();
    const CancelToken alive = m_alive;
    m_scanning = true;
    m_endScan = false;
    dialog.showProgress();
    m_host.setBusy(true);

    dialog.setCaption(QStringLiteral("Buscando equipos..."));
    dialog.setAction1(QStringLiteral("Equipos encontrados"));
    dialog.setAction2(QStringLiteral("0 de 32"));
    dialog.setRange(0, ControllerCount);
    dialog.setPosition(0);
    dialog.setStatusText(QStringLiteral("Equipos encontrados:  0/32"));

    int found = 0;
    bool result = false;
    for (int a = 0; a < m_options.scanCount && !m_endScan; ++a) {
        dialog.setPosition(a + 1);
        const TransactResult answered =
            co_await m_bus.Transact(a, ReadRegisters, 1, RegisterCode(Register::TempHi), alive);
        if (answered == TransactResult::Cancelled) {
            if (!alive.cancelled()) {
                // The line was stopped for a shut-down: the scan ends as the program does.
                m_endScan = true;
                break;
            }
            co_return false;
        }
        sParm &e = m_table[a];
        if (answered == TransactResult::Succeeded) {
            e.Enable = true;
            e.Connect = true;
            e.Address = a;
            e.TempLo = -11;
            ++found;
            dialog.setStatusText(QStringLiteral("Equipos encontrados:  %1/32").arg(found));
            dialog.setAction2(QStringLiteral("%1/32").arg(found));
            result = true;
        } else {
            e.Enable = false;
            e.Connect = false;
            e.Address = NoValue;
        }
    }

    m_scanning = false;
    m_host.setBusy(false);
    dialog.closeProgress();
    if (m_endScan) {
        co_return false;
    }
    CreateControllerWindows();
    co_return result;
}

void Acquisition::CreateControllerWindows()
{
    const QString project = m_host.projectFileName();
    m_host.prepareChart(QFileInfo(project).fileName());
    m_host.setMainCaption(MainCaption(project));

    QList<ControllerView *> unplaced;
    for (int i = 0; i < ControllerCount; ++i) {
        const sParm &e = m_table[i];
        if (!e.Enable) {
            continue;
        }
        ControllerView *window = m_host.createControllerWindow();
        window->setGbNameCaption(QStringLiteral("Dirección: %1").arg(e.Address));
        window->setWindowCaption(e.Name);
        ShowLinkState(*window, e.Connect); // a new window's displays read "-SE-"
        window->setPanelColours(e.ColorTemp, e.ColorSP1);
        window->setPlotSwitches(e.GraphicTemp, e.GraphicSP1);
        if (e.placeSaved) {
            window->moveTo(e.Top, e.Left);
        } else {
            unplaced.append(window);
        }
        CreateSeries(m_chart, m_table[i]);
    }
    // Once the saved places are taken: a free place is then free of them too.
    for (ControllerView *window : std::as_const(unplaced)) {
        window->moveToFreePlace();
    }
}
