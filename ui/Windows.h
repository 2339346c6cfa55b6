#pragma once

#include <QString>

class Station;
class TfmAbout;
class TfmConfig;
class TfmHelp;
class TfmMain;
class TfmScan;
class TfmSet;

/// The program's six windows, created once in their order and alive until the end.
struct KelvimonWindows
{
    /// Creates fmMain, fmSet, fmScan, fmConfig, fmHelp and fmAbout, in this order, over
    /// `station`, which must outlive them.
    explicit KelvimonWindows(Station &station);
    ~KelvimonWindows();

    TfmMain *fmMain;
    TfmSet *fmSet;
    TfmScan *fmScan;
    TfmConfig *fmConfig;
    TfmHelp *fmHelp;
    TfmAbout *fmAbout;
};
