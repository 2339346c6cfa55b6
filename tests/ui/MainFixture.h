#pragma once

#include "FakeControllers.h"
#include "FakeLine.h"
#include "ScriptedDialogs.h"
#include "Sync.h"
#include "project/Station.h"
#include "ui/Config.h"
#include "ui/Ctrl.h"
#include "ui/KelvimonMain.h"
#include "ui/Windows.h"

#include "core/ProfileFile.h"
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

/// The six windows over a scripted line, with the program's folder in a temporary directory
/// (settings file, projects folder, alarm sound).
struct MainFixture
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    FakeLine *line = new FakeLine;
    FakeControllers controllers;
    std::unique_ptr<Station> station;
    std::unique_ptr<KelvimonWindows> windows;
    TfmMain *main = nullptr;

    explicit MainFixture(bool show = true, const AcquisitionOptions &acquisition = {})
    {
        controllers.attach(*line);
        StationOptions options;
        options.programPath = dir.filePath("kelvimon");
        options.line = std::unique_ptr<SerialLine>(line);
        options.acquisition = acquisition;
        station = std::make_unique<Station>(std::move(options));
        windows = std::make_unique<KelvimonWindows>(*station);
        main = windows->fmMain;
        if (show) {
            main->show();
        }
    }
    QString programPath() const { return dir.filePath("kelvimon"); }
    TfmConfig &config() const { return *windows->fmConfig; }

    // Controllers that answer a scan and a poll.
    void controller(int a, int temp, int sp1, int sp2)
    {
        controllers.set(a, "0A20", 1300);
        controllers.set(a, "0A10", temp);
        controllers.set(a, "0110", sp1);
        controllers.set(a, "0111", sp2);
        controllers.set(a, "0210", 2);
        controllers.set(a, "0211", 3);
    }

    /// One controller on the line (temperature `temp`, set-points 30 and 10, hysteresis 2 and
    /// 3), found by "Scan Red"; its window, or null when the scan did not make exactly one.
    TfmCtrl *scanOne(int a = 5, int temp = 20)
    {
        controller(a, temp, 30, 10);
        sync(main->clickScan());
        const QList<TfmCtrl *> found = main->controllerWindowList();
        return found.size() == 1 ? found.first() : nullptr;
    }
};
