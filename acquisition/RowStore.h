#pragma once

#include "acquisition/ControllerView.h"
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

/// Stores one row at `now`: the date and time go into the pending row of `grid`, then the
/// temperature and set-point 1 of every window in `windows` that has both readings go into
/// their columns and, for active series, into the chart. The row is kept (a new pending row
/// appended, rows numbered, columns sized) only when some window had data. Clears StoreNow.
void StoreRow(const PollList &windows, const ControllerTable &table, LinkState &link,
              RegisterGrid &grid, Chart &chart, const QDateTime &now);

/// Handler of the storage-period timer: the row is stored at the end of the next poll cycle.
inline void TimerTaTimer(LinkState &link)
{
    link.StoreNow = true;
}
