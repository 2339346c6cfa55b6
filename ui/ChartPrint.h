#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

class ChartView;
class QPrinter;

/// Share of the page's width and height left blank on each side of a printed chart.
inline constexpr double ChartPrintMargin = 0.15;

/// Where a chart of `chartSize` lands on a page of `paperSize`: as large as fits inside the
/// margins with its proportions kept, centred across the page and at the top margin.
[[nodiscard]] QRectF ChartPrintRect(const QSizeF &paperSize, const QSizeF &chartSize);

/// Prints `chart` as it is shown (zoom, series shown or hidden, legend, title) on one portrait
/// page of `printer`, in one job titled "Chart1". The printer's orientation is restored
/// afterwards, also on failure. Returns an empty string, or the reason printing failed.
[[nodiscard]] QString PrintChart(ChartView &chart, QPrinter &printer);
