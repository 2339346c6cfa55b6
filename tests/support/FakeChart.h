/*
 * Stands in for a real chart in tests by keeping in plain lists whatever is drawn on it. Series
 * are addressed by their index, which addSeries() returns and which must be valid in every other
 * call. Points, colours and labels grow together in appendPoint(), so one index fits all three
 * lists, while breaks holds indices into points.
 */
#pragma once

#include "acquisition/Chart.h"

#include <QList>

/// A chart that only remembers: series, points and the left axis.
class FakeChart : public Chart
{
public:
    struct Series
    {
        QString title;
        qint32 color = 0;
        bool active = false;
        QList<QPointF> points;
        QList<qint32> colors;
        QList<QString> labels;
        QList<int> breaks; // the points that start a line again after a break
    };
    QList<Series> series;
    double maximum = 100;
    double minimum = 0;

    int seriesCount() const override { return int(series.size()); }
    QString seriesTitle(int s) const override { return series[s].title; }
    qint32 seriesColor(int s) const override { return series[s].color; }
    bool seriesActive(int s) const override { return series[s].active; }
    int addSeries(const QString &title, qint32 color, bool active) override
    {
        // The braces fill the fields in the order they are declared, so a change to the order in
        // Series must be made here too.
        series.append({title, color, active, {}, {}, {}, {}});
        return int(series.size()) - 1;
    }
    void dropAllSeries() override { series.clear(); }
    void setSeriesColor(int s, qint32 color) override { series[s].color = color; }
    void setSeriesActive(int s, bool active) override { series[s].active = active; }
    void appendPoint(int s, double key, double y, const QString &label, qint32 color) override
    {
        series[s].points.append({key, y});
        series[s].colors.append(color);
        series[s].labels.append(label);
    }
    void appendBreak(int s, double) override
    {
        // A break is kept as the index of the point that will come next: after three points it is
        // 3, and lineBrokenBefore() is then true for point 3. A break before the first point is
        // dropped, and repeated breaks without a point between them count once.
        Series &t = series[s];
        const int next = int(t.points.size());
        if (next > 0 && (t.breaks.isEmpty() || t.breaks.last() != next)) {
            t.breaks.append(next);
        }
    }
    bool lineBrokenBefore(int s, int i) const override { return series[s].breaks.contains(i); }
    int pointCount(int s) const override { return int(series[s].points.size()); }
    QPointF point(int s, int i) const override { return series[s].points[i]; }
    qint32 pointColor(int s, int i) const override { return series[s].colors[i]; }
    void clearPoints(int s) override
    {
        // All four lists are emptied together, or old breaks would apply to new points. Title,
        // colour and active state stay.
        series[s].points.clear();
        series[s].colors.clear();
        series[s].labels.clear();
        series[s].breaks.clear();
    }
    double leftAxisMaximum() const override { return maximum; }
    void setLeftAxisMaximum(double m) override { maximum = m; }
    double leftAxisMinimum() const override { return minimum; }
    void setLeftAxisMinimum(double m) override { minimum = m; }

    /// Points of all series together.
    [[nodiscard]] int pointTotal() const
    {
        int n = 0;
        for (const Series &s : series) {
            n += int(s.points.size());
        }
        return n;
    }
};
