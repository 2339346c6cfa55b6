#include "acquisition/Chart.h"

double ChartKey(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime ChartDateTime(double key)
{
    return QDateTime::fromMSecsSinceEpoch(qRound64(key * 1000.0));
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
    return title.isEmpty() ? NotFound : chart.indexOfTitle(title);
}

void CreateSeries(Chart &chart, const sParm &entry)
{
    chart.addSeries(ReadingName(Reading::Temperature, entry.Address), entry.ColorTemp,
                    entry.GraphicTemp);
    chart.addSeries(ReadingName(Reading::SetPoint1, entry.Address), entry.ColorSP1,
                    entry.GraphicSP1);
}
