/*
 * Carries a plot switch through to the table entry, the chart series and the grid column, each
 * step skipped when its target does not exist; a series loses its points only if the grid can
 * supply them again.
 */
#include "acquisition/PlotSwitch.h"

#include "acquisition/Chart.h"
#include "acquisition/ChartRebuild.h"
#include "acquisition/RegisterGrid.h"

void ApplyPlotSwitch(ControllerTable &table, Chart &chart, RegisterGrid &grid, int address,
                     Reading kind, bool on)
{
    if (address == NoValue) {
        return;
    }
    if (IsBusAddress(address)) {
        (kind == Reading::Temperature ? table[address].GraphicTemp : table[address].GraphicSP1) =
            on;
    }
    const int s = FindSeries(chart, address, kind);
    if (s != NotFound) {
        chart.setSeriesActive(s, on);
        // A series holds points only while it is plotted; the grid keeps its readings.
        if (on) {
            FillSeries(grid, chart, s);
        } else if (SeriesFilledFromGrid(grid, chart, s)) {
            chart.clearPoints(s);
        }
    }
    const int column = grid.FindColumn(address, kind);
    // Equal values mean out of step, as hidden is the opposite of on.
    if (column != NotFound && grid.isColumnHidden(column) == on) {
        grid.setColumnHidden(column, !on);
    }
}
