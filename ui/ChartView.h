#pragma once

#include "acquisition/Chart.h"

#include <QHash>
#include <QList>
#include <QTimer>

#include <qcustomplot.h>

class SeriesGraph;

/// The chart Chart1: the controllers' line series against time on QCustomPlot. Each series is
/// one graph that remembers the colour every stretch of its points was stored with. Adding
/// points never draws: redraws are gathered and done at most a few times a second.
class ChartView : public QCustomPlot, public Chart
{
    Q_OBJECT
public:
    /// Time between a change and the redraw that shows it, in milliseconds.
    static constexpr int ReplotDelayMs = 250;

    explicit ChartView(QWidget *parent = nullptr);
    ~ChartView() override;

    [[nodiscard]] int seriesCount() const override;
    [[nodiscard]] QString seriesTitle(int series) const override;
    [[nodiscard]] qint32 seriesColor(int series) const override;
    [[nodiscard]] bool seriesActive(int series) const override;
    int addSeries(const QString &title, qint32 color, bool active) override;
    void setSeriesColor(int series, qint32 color) override;
    void setSeriesActive(int series, bool active) override;
    [[nodiscard]] int indexOfTitle(const QString &title) const override;

    void appendPoint(int series, double key, double y, const QString &label, qint32 color) override;
    void appendBreak(int series, double key) override;
    [[nodiscard]] bool lineBrokenBefore(int series, int index) const override;
    [[nodiscard]] int pointCount(int series) const override;
    [[nodiscard]] QPointF point(int series, int index) const override;
    [[nodiscard]] qint32 pointColor(int series, int index) const override;
    void clearPoints(int series) override;
    void setPoints(int series, const SeriesPoints &points) override;

    [[nodiscard]] double leftAxisMaximum() const override;
    void setLeftAxisMaximum(double maximum) override;
    [[nodiscard]] double leftAxisMinimum() const override;
    void setLeftAxisMinimum(double minimum) override;
    void holdRedraws(bool hold) override;

    /// Ready for a new set of controllers: left axis 0..100, zoom undone, `title` as the
    /// chart's one-line title.
    void prepareForControllers(const QString &title);
    void setTitle(const QString &title);
    [[nodiscard]] QString title() const;
    /// Back to the whole time span and the program's left-axis range.
    void unzoom();
    /// The axes as the next redraw would set them, now (for painting elsewhere, as a print).
    void applyPendingChanges();
    [[nodiscard]] bool isZoomed() const { return m_zoomed; }

    /// The point a press at `pos` hits: the active series are tried from the last added to
    /// the first, each from its first point; a point is hit within 2 pixels of it, or on the
    /// line to the next point away from that next point (where a break leaves no line, nothing
    /// is hit). False when nothing is hit.
    bool hitTest(const QPoint &pos, int *series, int *point) const;
    /// Widget position of a point.
    [[nodiscard]] QPointF pointPosition(int series, int index) const;
    /// The graph drawing a series (for printing and tests).
    [[nodiscard]] QCPGraph *seriesGraph(int series) const;
    /// A redraw is waiting for its timer.
    [[nodiscard]] bool isReplotPending() const { return m_replotTimer.isActive(); }

signals:
    /// Any press or double click of any button on the chart; sent before pointClicked.
    void chartPressed(const QPoint &pos, Qt::MouseButton button);
    /// A press hit point `point` of series `series`.
    void pointClicked(int series, int point, const QPoint &pos);

protected:
    void dropAllSeries() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Series
    {
        QString title;
        qint32 color = 0;
        bool active = false;
        SeriesGraph *graph = nullptr;
    };

    void scheduleReplot();
    void replotDue();
    void applyRanges();
    void setAxisRange(QCPAxis *axis, double lower, double upper);
    void rebuildLegend();
    void fitLegendRows();
    void rectangleDone(const QRect &rect);
    void pressed(QMouseEvent *event);
    void hoverDue();

    QList<Series> m_series;
    QHash<QString, int> m_firstOfTitle;
    QTimer m_replotTimer;
    QTimer m_hoverTimer;
    QPoint m_hoverPos;
    QCPTextElement *m_title = nullptr;
    double m_leftMin = 0;
    double m_leftMax = 100;
    bool m_zoomed = false;
    bool m_settingRange = false;
    bool m_replotOnShow = false;
    bool m_held = false;
};
