#pragma once

#include "ScriptedDialogs.h"
#include "TestPort.h"
#include "acquisition/Acquisition.h"
#include "acquisition/RegisterGrid.h"
#include "bus/BusClock.h"
#include "bus/BusMaster.h"
#include "project/Station.h"
#include "tools/sim/SimLauncher.h"
#include "ui/KelvimonMain.h"
#include "ui/Windows.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

/// The program's windows on the real serial port, the simulator's pseudo-terminal on the other
/// end, both at 115200 baud.
struct PtyProgram
{
    SimLauncher sim;
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    /// Fixed when the station is built: set before start().
    AcquisitionOptions acquisition;
    BusTimings timings = Fast;
    std::unique_ptr<Station> station;
    std::unique_ptr<KelvimonWindows> windows;
    TfmMain *main = nullptr;

    // At 115200 baud a reply is complete about 5 ms after its request, so a 70 ms time-out leaves
    // more room than the program's 100 ms at 9600, and a silent address costs less.
    static constexpr BusTimings Fast{.replyTimeoutMs = 70, .pauseMs = 5};

    /// The simulator's `arguments` at the line's baud rate.
    static QStringList simArguments(QStringList arguments)
    {
        return arguments << "--baud"
                         << "115200";
    }

    /// Starts the simulator with `arguments`, then the program on `port` (the simulator's own
    /// pseudo-terminal when empty, never a serial device of the machine); false when this machine
    /// cannot make a pseudo-terminal.
    bool start(const QStringList &arguments, const QString &port = {})
    {
        return start(arguments,
                     [port](const QString &simPath) { return port.isEmpty() ? simPath : port; });
    }

    /// The same with the port text made once the simulator runs, from its pseudo-terminal's
    /// path (a server put in front of it); an empty text ends the test.
    bool start(const QStringList &arguments, const std::function<QString(const QString &)> &portOf)
    {
        switch (sim.start(simArguments(arguments))) {
        case SimLauncher::Start::Started:
            break;
        case SimLauncher::Start::NoPty:
            return false;
        case SimLauncher::Start::Failed:
            qFatal("simulator: %s", qPrintable(sim.errorText()));
        }
        QFile settings(dir.filePath("kelvimon.INI"));
        if (!settings.open(QIODevice::WriteOnly) ||
            settings.write("[Puerto Serie]\r\nBaudrate=115200\r\n") < 0) {
            qFatal("cannot write the settings file");
        }
        settings.close();
        const QString line = portOf(sim.path());
        if (line.isEmpty()) {
            qFatal("no port in front of the simulator");
        }
        if (const QString refused = NotATestPort(line); !refused.isEmpty()) {
            qFatal("%s", qPrintable(refused));
        }
        StationOptions options;
        options.programPath = dir.filePath("kelvimon");
        options.portOverride = line;
        options.busTimings = timings;
        options.acquisition = acquisition;
        station = std::make_unique<Station>(std::move(options));
        windows = std::make_unique<KelvimonWindows>(*station);
        main = windows->fmMain;
        main->show();
        return true;
    }
    int storedRows() const { return main->grid().rowCount() - 2; }
    /// Runs the acquisition's timers every `tsMs` and `taMs` instead of the periods loaded: the
    /// same cycles, sooner. Before start().
    void runTimersEvery(int tsMs, int taMs)
    {
        acquisition.tsMs = tsMs;
        acquisition.taMs = taMs;
    }
};
