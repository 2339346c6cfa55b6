#pragma once

#include "acquisition/ControllerView.h"
#include "acquisition/Row.h"
#include "core/ControllerTable.h"

#include <QChar>
#include <QDateTime>
#include <QString>

class Chart;
class RegisterGrid;

/// The system's date separator (the "/" of "dd/mm/yyyy"), from the system locale.
[[nodiscard]] QChar DateSeparator();
/// The system's time separator (the ":" of "hh:nn:ss"), from the system locale.
[[nodiscard]] QChar TimeSeparator();
/// `instant` as "dd/mm/yyyy" with the system's date separator.
[[nodiscard]] QString GridDateText(const QDateTime &instant);
/// `instant` as "hh:nn:ss" (24-hour clock) with the system's time separator.
[[nodiscard]] QString GridTimeText(const QDateTime &instant);

/// The row stored at `now` for `reason`: the temperature and set-point 1 of every window in
/// `windows` that is still there, carries an address of the table and has both readings.
[[nodiscard]] Row BuildRow(const PollList &windows, const ControllerTable &table,
                           const QDateTime &now, StoreReason reason);

/// Writes `row` into the pending row of `grid`: its date and time, then each reading into the
/// column of its heading. A row with readings is kept: a new pending row is appended, the rows
/// numbered and the columns sized. An empty one leaves its date and time for the next to
/// overwrite.
void StoreRowInGrid(const Row &row, RegisterGrid &grid);

/// Adds the readings of `row` to the active series of their controllers, labelled with its time
/// and in the colours the controllers have in `table` now; every other series (no reading of
/// its controller in `row`, or not active) gets a break at the row's time. The left axis grows
/// to stay 40 above every point added. The chart's PlotRecord keeps what each series took (a
/// row with readings is the grid's next stored row, as StoreRowInGrid keeps it), so that a
/// series switched off and on again gets the same points back from the grid.
void PlotRow(const Row &row, const ControllerTable &table, Chart &chart);

/// The readings of `row` as the log shows them: " Temp_5=20 SP1_5=30" and so on.
[[nodiscard]] QString ReadingsText(const Row &row);
