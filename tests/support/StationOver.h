#pragma once

#include "FakeControllers.h"
#include "FakeLine.h"
#include "project/Station.h"

#include <QTemporaryDir>

/// What a test station is made with: its folder, the test line (the station's from then on),
/// and a scan of six addresses.
inline StationOptions TestStationOptions(const QTemporaryDir &dir, FakeLine *line)
{
    StationOptions options;
    options.programPath = dir.filePath("kelvimon");
    options.line = std::unique_ptr<SerialLine>(line);
    options.acquisition.scanCount = 6;
    return options;
}

/// A station with no window in a folder of its own, over a test line that simulated
/// controllers answer, with `Host` (a HeadlessHost or one of its own) attached.
template<typename Host> struct StationOver
{
    QTemporaryDir dir;
    FakeLine *line = new FakeLine; // the station's from the start
    FakeControllers controllers;
    Station station{TestStationOptions(dir, line)};
    Host host{station};

    StationOver()
    {
        controllers.attach(*line);
        host.attach();
    }
};
