#pragma once

// Poll cycles of the real program (main window, serial port, 32 controller windows) against the
// simulator at 9600 baud, as the grid and month benchmarks measure them: the median time
// against the line's theoretical minimum and the least CPU time of the cycles, then the worst
// lateness of the event loop in one more cycle.

#include "Measure.h"
#include "acquisition/Acquisition.h"
#include "bus/BusMaster.h"
#include "tools/sim/SimLauncher.h"
#include "ui/KelvimonMain.h"
#include "ui/Windows.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

#include <cstdio>

// Counts the window repaints and the paint events of widgets while it is installed.
class PaintCounter : public QObject
{
public:
    int windowPasses = 0;
    int widgetPaints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow()) {
            ++windowPasses;
        } else if (event->type() == QEvent::Paint) {
            ++widgetPaints;
        }
        return false;
    }
};

struct CycleFigures
{
    double ratio = 0;
    double cpuMs = 0;
    double latenessMs = 0; // the worst lateness of a 1 ms timer during a further cycle
};

// One poll cycle of the real program (main window, serial port, 32 controller windows) against
// the simulator: 96 transactions, each at least the pause, both frames' wire time and the
// controller's turnaround.
inline CycleFigures MeasurePollCycle(int cycles = 3)
{
    constexpr int Baud = 9600;
    constexpr double TurnaroundMs = 2;
    SimLauncher sim;
    if (sim.start({"--addresses", "1-32", "--baud", QString::number(Baud), "--turnaround",
                   QString::number(TurnaroundMs), "--temp", "walk:60:1"}) !=
        SimLauncher::Start::Started) {
        std::printf("cycle: simulator not started: %s\n", qPrintable(sim.errorText()));
        return {};
    }
    QTemporaryDir dir;
    StationOptions options;
    options.programPath = dir.filePath("kelvimon");
    options.portOverride = sim.path();
    Station station(std::move(options));
    KelvimonWindows windows(station);
    TfmMain &main = *windows.fmMain;
    main.show();
    QCoro::waitFor(main.clickScan());
    const int found = int(main.controllerWindowList().size());
    if (found != 32) {
        std::printf("cycle: the scan found %d controllers, not 32\n", found);
        return {};
    }
    // Let the windows the scan made lay themselves out first: that happens once, not per cycle.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    const double charMs = 10.0 * 1000 / Baud; // 7E1: 10 bits a character
    const double minimumMs = 96 * (BusMaster::PauseMs + (17 + 15) * charMs + TurnaroundMs);
    std::vector<double> ratios;
    std::vector<double> cpus;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        PaintCounter paints;
        QCoreApplication::instance()->installEventFilter(&paints);
        QElapsedTimer wall;
        double sys0 = 0;
        double sys1 = 0;
        const double cpu0 = processCpuMs(&sys0);
        wall.start();
        QCoro::waitFor(main.acquisition().PollCycle());
        const double elapsedMs = double(wall.nsecsElapsed()) / 1e6;
        const double cpuMs = processCpuMs(&sys1) - cpu0;
        QCoreApplication::instance()->removeEventFilter(&paints);
        ratios.push_back(elapsedMs / minimumMs);
        cpus.push_back(cpuMs);
        std::printf("cycle_ms=%.1f cycle_minimum_ms=%.1f (96 transactions at %d baud) "
                    "cycle_cpu_ms=%.1f (system %.1f) rx_ok=%d timeouts=%d window_repaints=%d "
                    "widget_paints=%d\n",
                    elapsedMs, minimumMs, Baud, cpuMs, sys1 - sys0, main.link().RxOk,
                    main.link().TimeOut, paints.windowPasses, paints.widgetPaints);
        std::fflush(stdout);
    }
    // How long the thread is ever kept from its event loop, in a cycle of its own: the probe's
    // ticks would add to the CPU of the cycles measured above.
    LatenessProbe probe;
    probe.start();
    QCoro::waitFor(main.acquisition().PollCycle());
    const double latenessMs = probe.worstMs();
    std::printf("loop_latency_ms=%.2f (worst lateness of a 1 ms timer during a cycle)\n",
                latenessMs);
    std::fflush(stdout);
    std::sort(ratios.begin(), ratios.end());
    // A busy neighbour only ever adds to a cycle's CPU time: the least is the program's own.
    const CycleFigures figures{ratios[ratios.size() / 2],
                               *std::min_element(cpus.begin(), cpus.end()), latenessMs};
    main.hide();
    return figures;
}
