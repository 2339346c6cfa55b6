#pragma once

#include "core/ControllerTable.h"

class Chart;
class RegisterGrid;

/// A controller's plot switch (temperature or set-point 1) turned on or off:
/// the entry keeps it, the series is plotted or not and its grid column shown or hidden. A
/// series switched off is emptied, and filled again from the grid when switched on, unless the
/// grid has no column for it (address 0): then it keeps its points.
void ApplyPlotSwitch(ControllerTable &table, Chart &chart, RegisterGrid &grid, int address,
                     Reading kind, bool on);
