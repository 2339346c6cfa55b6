#pragma once

#include <QPointF>
#include <QString>

#include <functional>

class Chart;
class RegisterGrid;
class ScanProgress;

/// What a press on a plotted point shows: the labels lTemp, lHour and lDate.
struct ReadOut
{
    QString temp; // "Temp_3 : 251 [ºC]"
    QString hour; // "Hora : 14:22:05"
    QString date; // "Fecha : 19/12/26"
};

/// The read-out of point `point` (chart key, value) of the series titled `title`, with the
/// system's decimal, date and time separators.
[[nodiscard]] ReadOut ReadOutTexts(const QString &title, const QPointF &point);

/// The instant of a grid row from its date ("dd/mm/yyyy") and time ("hh:nn:ss") texts, read as
/// one text with the system's separators: a date alone gives its midnight, a time alone that
/// time on 30 December 1899, and anything unreadable 30 December 1899 00:00.
[[nodiscard]] double RowKey(const QString &date, const QString &time);

/// The message that stops a rebuild at a reading that is no integer.
inline const QString NotIntegerMessage = QStringLiteral("Cell does not contain integer value");
/// NotIntegerMessage and where the cell is, in the grid's (and the grid file's) row and column
/// numbers and the column's heading: "...: fila 2, columna 3 (Temp_1)".
[[nodiscard]] QString NotIntegerText(int row, int column, const QString &heading);

/// Plots every row of `grid` into the series of `chart` again, as if each row had just been
/// stored: the series are emptied, every non-empty reading under a ReadingName heading goes to
/// the series of the same title ("-" counts as 0), an empty one in a row with readings breaks
/// that series' line there, and the left axis grows to stay 40 above the highest value. Only
/// plotted series take their points; the others are recorded as holding them, and FillSeries
/// gives them the same points when they are switched on. Points are in X order whatever the
/// order of the rows, rows of one instant in grid order. `progress` (may be null) gets the
/// range 0..row count and the rows done; `letLoopRun` is called after every 100 rows. Returns an
/// empty text, or NotIntegerText of the cell that stopped it (the points of the readings before
/// it stay).
[[nodiscard]] QString RebuildChart(const RegisterGrid &grid, Chart &chart, ScanProgress *progress,
                                   const std::function<void()> &letLoopRun = {});

/// Whether the grid holds the readings of `series` (its title heads a column, and it is the
/// series that title finds), so that it can be emptied while not plotted and filled again.
[[nodiscard]] bool SeriesFilledFromGrid(const RegisterGrid &grid, const Chart &chart, int series);
/// Gives `series` again, from `grid`, the points and breaks it took by the chart's PlotRecord
/// (stored rows, rows of a rebuild); nothing when the grid does not hold its readings.
void FillSeries(const RegisterGrid &grid, Chart &chart, int series);
