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

int FindSeries(const Chart &chart, int n, int kind)
{
    if (kind == 0) {
        return chart.indexOfTitle(QStringLiteral("Temp_") + QString::number(n));
    }
    if (kind == 1) {
        return chart.indexOfTitle(QStringLiteral("SP1_") + QString::number(n));
    }
    return NotFound;
}

void CreateSeries(Chart &chart, const sParm &entry)
{
    const QString address = QString::number(entry.Address);
    chart.addSeries(QStringLiteral("Temp_") + address, entry.ColorTemp, entry.GraphicTemp);
    chart.addSeries(QStringLiteral("SP1_") + address, entry.ColorSP1, entry.GraphicSP1);
}
