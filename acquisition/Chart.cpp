/*
 * Converts instants to chart X and back, and builds the default bulk fill and title search on the
 * chart's virtual calls. CreateSeries and FindSeries both take titles from ReadingName, which is
 * how a series is found again.
 */
#include "acquisition/Chart.h"

#include "acquisition/RowStore.h"

double ChartKey(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime ChartDateTime(double key)
{
    // Rounded because the product can land just under a whole millisecond, which truncation would
    // lose.
    return QDateTime::fromMSecsSinceEpoch(qRound64(key * 1000.0));
}

void Chart::setPoints(int series, const SeriesPoints &points)
{
    clearPoints(series);
    qsizetype b = 0;
    qsizetype c = 0;
    qint32 color = 0;
    for (qsizetype i = 0; i < points.points.size(); ++i) {
        for (; b < points.breaks.size() && points.breaks[b].before <= i; ++b) {
            appendBreak(series, points.breaks[b].key);
        }
        // The last run starting at or before point i wins; points ahead of the first run get
        // colour 0.
        for (; c < points.colors.size() && points.colors[c].first <= i; ++c) {
            color = points.colors[c].color;
        }
        const QPointF &p = points.points[i];
        appendPoint(series, p.x(), p.y(), GridTimeText(ChartDateTime(p.x())), color);
    }
    // Breaks after the last point, such as before = 3 with 3 points, are still pending here.
    for (; b < points.breaks.size(); ++b) {
        appendBreak(series, points.breaks[b].key);
    }
}

int Chart::indexOfTitle(const QString &title) const
{
    const int count = seriesCount();
    for (int i = 0; i < count; ++i) {
        if (seriesTitle(i) == title) {
            return i;
        }
    }
    return NotFound;
}

int FindSeries(const Chart &chart, int n, Reading kind)
{
    const QString title = ReadingName(kind, n);
    // An empty name would otherwise match an untitled series.
    return title.isEmpty() ? NotFound : chart.indexOfTitle(title);
}

void CreateSeries(Chart &chart, const sParm &entry)
{
    chart.addSeries(ReadingName(Reading::Temperature, entry.Address), entry.ColorTemp,
                    entry.GraphicTemp);
    chart.addSeries(ReadingName(Reading::SetPoint1, entry.Address), entry.ColorSP1,
                    entry.GraphicSP1);
}
