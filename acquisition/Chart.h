#pragma once

#include "acquisition/PlotRecord.h"
#include "core/ControllerTable.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

/// X of a chart point for an instant: seconds since 1970-01-01 UTC, a date-time axis' key.
[[nodiscard]] double ChartKey(const QDateTime &instant);
/// The local date and time of a chart X.
[[nodiscard]] QDateTime ChartDateTime(double key);

/// The points of a series given at once, as a rebuild or a series switched on makes them.
struct SeriesPoints
{
    /// Point `first` and the ones after it were stored in `color`.
    struct ColorRun
    {
        int first;
        qint32 color;
    };
    /// No line joins point `before` - 1 to point `before`; the break was stored at chart X `key`.
    struct Break
    {
        int before;
        double key;
    };
    QList<QPointF> points; // ascending X
    QList<ColorRun> colors;
    QList<Break> breaks; // ascending, one per place, none before the first point
};

/// What the acquisition needs of the chart Chart1: an ordered list of line series plotted
/// against time, and a left axis under program control. Series are addressed by their index in
/// the list; an index must be valid.
class Chart
{
public:
    virtual ~Chart() = default;

    [[nodiscard]] virtual int seriesCount() const = 0;
    [[nodiscard]] virtual QString seriesTitle(int series) const = 0;
    /// 0x00BBGGRR.
    [[nodiscard]] virtual qint32 seriesColor(int series) const = 0;
    /// An active series is plotted and listed in the legend.
    [[nodiscard]] virtual bool seriesActive(int series) const = 0;
    /// Appends a series to the list; returns its index.
    virtual int addSeries(const QString &title, qint32 color, bool active) = 0;
    /// Takes every series off the chart, and forgets what they took from the grid.
    void removeAllSeries()
    {
        m_record.clear();
        dropAllSeries();
    }
    /// Points added from now on take the new colour; stored points keep theirs.
    virtual void setSeriesColor(int series, qint32 color) = 0;
    virtual void setSeriesActive(int series, bool active) = 0;
    /// Index of the first series titled exactly `title`, or NotFound.
    [[nodiscard]] virtual int indexOfTitle(const QString &title) const;

    /// Adds a point at chart X `key` (see ChartKey). Points keep ascending X within a series;
    /// `label` is the instant as "hh:nn:ss" and may be derived again from X by the chart.
    virtual void appendPoint(int series, double key, double y, const QString &label,
                             qint32 color) = 0;
    /// appendPoint at the chart X of `instant`.
    void addPoint(int series, const QDateTime &instant, double y, const QString &label,
                  qint32 color)
    {
        appendPoint(series, ChartKey(instant), y, label, color);
    }
    /// Ends the line of `series` at chart X `key`: no line joins the points on either side of
    /// it. A break before the first point, or beside another break, changes nothing. Breaks are
    /// no points: they are not counted, listed or hit.
    virtual void appendBreak(int series, double key) = 0;
    /// appendBreak at the chart X of `instant`.
    void addBreak(int series, const QDateTime &instant) { appendBreak(series, ChartKey(instant)); }
    /// No line joins point `index` - 1 to point `index`: a break lies between them.
    [[nodiscard]] virtual bool lineBrokenBefore(int series, int index) const = 0;
    [[nodiscard]] virtual int pointCount(int series) const = 0;
    /// X (chart key) and Y of point `index`, in ascending X order.
    [[nodiscard]] virtual QPointF point(int series, int index) const = 0;
    /// The colour the point was stored with, 0x00BBGGRR.
    [[nodiscard]] virtual qint32 pointColor(int series, int index) const = 0;
    /// Empties a series; it stays in the list.
    virtual void clearPoints(int series) = 0;
    /// Replaces the points and breaks of a series, as clearPoints() and appending them one by
    /// one would (labels made from X); a chart holding many points takes them in one piece.
    virtual void setPoints(int series, const SeriesPoints &points);

    /// The left axis never scales itself; it starts at 0..100.
    [[nodiscard]] virtual double leftAxisMaximum() const = 0;
    virtual void setLeftAxisMaximum(double maximum) = 0;
    [[nodiscard]] virtual double leftAxisMinimum() const = 0;
    virtual void setLeftAxisMinimum(double minimum) = 0;

    /// While held, changes are not drawn, also when the message loop runs; releasing draws them
    /// once. For bulk work, whose cost must not grow with the redraws of its growing result.
    virtual void holdRedraws(bool hold) { Q_UNUSED(hold) }

    /// What each series took from the grid, so that it can be emptied while not plotted and
    /// filled again (PlotRow, RebuildChart, FillSeries keep and read it).
    [[nodiscard]] PlotRecord &plotRecord() { return m_record; }
    [[nodiscard]] const PlotRecord &plotRecord() const { return m_record; }

protected:
    /// removeAllSeries() of the chart itself.
    virtual void dropAllSeries() = 0;

private:
    PlotRecord m_record;
};

/// Index of the first series titled ReadingName(kind, n), or NotFound.
[[nodiscard]] int FindSeries(const Chart &chart, int n, Reading kind);

/// Adds the temperature series, then the set-point-1 series of `entry`: titled by its address,
/// in its colours, active by its plot switches.
void CreateSeries(Chart &chart, const sParm &entry);
