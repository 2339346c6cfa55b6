#pragma once

#include <QString>

#include <memory>

#include "bus/SerialLine.h"
class TfmAbout;
class TfmConfig;
class TfmHelp;
class TfmMain;
class TfmScan;
class TfmSet;

/// The program's six windows, created once in their order and alive until the end.
struct KelvimonWindows
{
    /// Creates fmMain, fmSet, fmScan, fmConfig, fmHelp and fmAbout, in this order.
    explicit KelvimonWindows(const QString &programPath,
                             std::unique_ptr<SerialLine> line = nullptr);
    ~KelvimonWindows();

    TfmMain *fmMain;
    TfmSet *fmSet;
    TfmScan *fmScan;
    TfmConfig *fmConfig;
    TfmHelp *fmHelp;
    TfmAbout *fmAbout;
};
