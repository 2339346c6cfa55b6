/*
 * Draws time series on a QCustomPlot, with zoom by wheel or dragged rectangle, a legend beside the
 * plot and hit tests for clicks and hovering. Points and breaks enter through appendPoint(),
 * appendBreak() or setPoints() and land in a SeriesGraph, which keeps colour runs and gaps by
 * point index, in step with the sorted data. Data changes do not draw at once: scheduleReplot()
 * starts a timer, and replotDue() fits the axes and draws, unless redraws are held or the widget
 * is hidden. While m_zoomed is set, new data and new limits leave the visible ranges alone.
 */
#include "ui/ChartView.h"

#include "acquisition/RowStore.h"
#include "ui/Colors.h"

#include <QFontMetrics>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// How close to a point or a line a press still counts, in pixels.
constexpr double PointReach = 2.0;
constexpr double LineReach = 3.0;
constexpr int HoverDelayMs = 50;

// Projects p on the line through a and b and clamps the foot to the segment. With a (0, 0) and b
// (10, 0), p (5, 3) gives t 0.5 and distance 3, while p (13, 4) gives t 1.3, clamped to 1, and
// distance 5 to b.
double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double length2 = ab.x() * ab.x() + ab.y() * ab.y();
    double t = 0;
    if (length2 > 0) {
        t = std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0);
    }
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

} // namespace

/// One series: a line graph whose points keep the colour they were stored with. Colours are
/// held as runs (first point, colour), so a colour change costs one entry, not one per point.
/// A break is kept beside the points, not as a point: no line is drawn into the point after it.
class SeriesGraph : public QCPGraph
{
public:
    // A run reaches up to the next run's first point, the last one up to the end of the data, so
    // runs must stay in ascending order of `first`.
    struct Run
    {
        int first;
        qint32 color;
    };
    // No line into point `before`; `key` is where the break was stored, which decides on which
    // side of it a point of the same place, stored later, goes.
    struct Gap
    {
        int before;
        double key;
    };

    SeriesGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
        : QCPGraph(keyAxis, valueAxis)
    {}

    void setSeriesColor(qint32 color)
    {
        // The pen and marks set here give the legend its colour; draw() replaces the colour with
        // that of each run, so points already stored keep theirs.
        const QColor c = colorOfValue(color);
        setPen(QPen(c, 1));
        QCPScatterStyle marks(QCPScatterStyle::ssSquare, 2);
        marks.setPen(Qt::NoPen);
        marks.setBrush(c);
        setScatterStyle(marks);
    }

    // Keeps the runs in step with a point inserted at `index`.
    void insertColor(int index, qint32 color)
    {
        // Must run before the point enters the container: the count is then the index an appended
        // point will get, and m_runs still describes the old indices.
        const int count = dataCount();
        if (index >= count) {
            if (m_runs.isEmpty() || m_runs.last().color != color) {
                m_runs.append({count, color});
            }
            return;
        }
        int k = runAt(index);
        if (m_runs[k].color == color) {
            shiftFrom(k + 1);
            return;
        }
        if (m_runs[k].first == index) {
            // At the border of two runs the point can join the one before: with red from 0 and
            // blue from 5, red inserted at 5 just needs blue moved to 6.
            if (k > 0 && m_runs[k - 1].color == color) {
                shiftFrom(k);
            } else {
                m_runs.insert(k, {index, color});
                shiftFrom(k + 1);
            }
            return;
        }
        // Inside a run of another colour: split it around the new point.
        m_runs.insert(k + 1, {index, color});
        // With red from 0 and blue from 5, green inserted at 2 gives red 0, green 2, red 2, blue
        // 5; the shift then moves the last two to 3 and 6.
        m_runs.insert(k + 2, {index, m_runs[k].color});
        shiftFrom(k + 2);
    }

    [[nodiscard]] qint32 colorAt(int index) const
    {
        return m_runs.isEmpty() ? 0 : m_runs[runAt(index)].color;
    }

    // Keeps the gaps in step with a point at `key` inserted at `index`.
    void insertIntoGaps(int index, double key)
    {
        // Gaps are sorted, so the walk starts at the end and stops at the first one below `index`.
        // A gap exactly at `index` moves when the new point is earlier than the break. Between
        // points at 10 and 30 with a break at 20, a point at 15 turns `before` from 1 into 2,
        // while one at 25 leaves it at 1 and starts the new stretch.
        for (auto it = m_gaps.rbegin(); it != m_gaps.rend() && it->before >= index; ++it) {
            if (it->before > index || key < it->key) {
                ++it->before;
            }
        }
    }

    void addGap(int before, double key)
    {
        // Nothing before it to end, or broken there already.
        if (before == 0 || isGapBefore(before)) {
            return;
        }
        // Inserting at the sorted place keeps the order that the binary searches in isGapBefore()
        // and draw() rely on.
        const auto at = std::lower_bound(m_gaps.begin(), m_gaps.end(), before,
                                         [](const Gap &g, int i) { return g.before < i; });
        m_gaps.insert(at, {before, key});
    }

    [[nodiscard]] bool isGapBefore(int index) const
    {
        const auto at = std::lower_bound(m_gaps.cbegin(), m_gaps.cend(), index,
                                         [](const Gap &g, int i) { return g.before < i; });
        return at != m_gaps.cend() && at->before == index;
    }

    void clearPoints()
    {
        data()->clear();
        m_runs.clear();
        m_gaps.clear();
    }

    // Every point at once, in ascending X: one copy into the container, no search per point.
    void assign(const SeriesPoints &points)
    {
        QVector<QCPGraphData> data(points.points.size());
        for (qsizetype i = 0; i < points.points.size(); ++i) {
            data[i] = QCPGraphData(points.points[i].x(), points.points[i].y());
        }
        mDataContainer->set(data, true);
        m_runs.clear();
        for (const SeriesPoints::ColorRun &run : points.colors) {
            m_runs.append({run.first, run.color});
        }
        m_gaps.clear();
        for (const SeriesPoints::Break &b : points.breaks) {
            addGap(b.before, b.key);
        }
    }

protected:
    // QCustomPlot thins out the marks of a dense stretch to about one every 4 pixels of the
    // values each pixel column spans, and its extremes; but a column whose values are all equal
    // (a set-point) spans no pixel, and then every mark of it is drawn: a million marks for a
    // month of a steady set-point. Here such a column gives its extremes alone, which cover the
    // same pixels.
    void getOptimizedScatterData(QVector<QCPGraphData> *scatterData,
                                 QCPGraphDataContainer::const_iterator begin,
                                 QCPGraphDataContainer::const_iterator end) const override
    {
        QCPAxis *keyAxis = mKeyAxis.data();
        QCPAxis *valueAxis = mValueAxis.data();
        const int count = int(end - begin);
        const double keySpan =
            count > 0
                ? qAbs(keyAxis->coordToPixel(begin->key) - keyAxis->coordToPixel((end - 1)->key))
                : 0;
        // The column walk below takes a larger key to mean a pixel further right, hence the
        // horizontal, unreversed, linear axis. The stretch must also be dense: over 500 pixels it
        // takes at least 1002 points, and fewer go to the base class.
        if (!mAdaptiveSampling || mScatterSkip > 0 || count < 2 * keySpan + 2 ||
            keyAxis->orientation() != Qt::Horizontal || keyAxis->rangeReversed() ||
            keyAxis->scaleType() != QCPAxis::stLinear) {
            QCPGraph::getOptimizedScatterData(scatterData, begin, end);
            return;
        }
        scatterData->clear();
        const QCPRange values = valueAxis->range();
        auto column = begin;
        while (column != end) {
            // Key at the right edge of this pixel: a point at pixel 123.4 opens a column that ends
            // at 124.
            const double limit =
                keyAxis->pixelToCoord(std::floor(keyAxis->coordToPixel(column->key)) + 1);
            auto lowest = column;
            auto highest = column;
            auto next = column + 1;
            for (; next != end && next->key < limit; ++next) {
                if (next->value < lowest->value) {
                    lowest = next;
                } else if (next->value > highest->value) {
                    highest = next;
                }
            }
            const double span = qAbs(valueAxis->coordToPixel(lowest->value) -
                                     valueAxis->coordToPixel(highest->value));
            const int inColumn = int(next - column);
            // One mark about every 4 pixels of height: 200 points spanning 40 pixels give 20, so
            // every twentieth is kept, while a flat column gives inColumn and keeps its first
            // point.
            const int every = span > 0 ? qMax(1, qRound(inColumn / (span / 4.0))) : inColumn;
            int c = 0;
            for (auto it = column; it != next; ++it, ++c) {
                if ((c % every == 0 || it == lowest || it == highest) && it->value > values.lower &&
                    it->value < values.upper) {
                    scatterData->append(*it);
                }
            }
            column = next;
        }
    }

    // The series' marks are filled squares without outline: drawn in one call, not one each.
    void drawScatterPlot(QCPPainter *painter, const QVector<QPointF> &scatters,
                         const QCPScatterStyle &style) const override
    {
        if (style.shape() != QCPScatterStyle::ssSquare || style.pen().style() != Qt::NoPen) {
            QCPGraph::drawScatterPlot(painter, scatters, style);
            return;
        }
        applyScattersAntialiasingHint(painter);
        const double size = style.size();
        QVector<QRectF> squares;
        squares.reserve(scatters.size());
        for (const QPointF &p : scatters) {
            squares.append(QRectF(p.x() - size / 2, p.y() - size / 2, size, size));
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(style.brush());
        painter->drawRects(squares);
    }

    void draw(QCPPainter *painter) override
    {
        if (!mKeyAxis || !mValueAxis || mKeyAxis.data()->range().size() <= 0 ||
            mDataContainer->isEmpty()) {
            return;
        }
        QVector<QPointF> lines;
        QVector<QPointF> scatters;
        const int count = dataCount();
        // Eight points with red from 0, blue from 5 and a gap before 3 are drawn as points 0 to 2
        // and 3 to 4 in red, then 5 to 7 in blue with a line from point 4.
        for (int r = 0; r < m_runs.size(); ++r) {
            const int end = r + 1 < m_runs.size() ? m_runs[r + 1].first : count;
            QPen pen = mPen;
            pen.setColor(colorOfValue(m_runs[r].color));
            QCPScatterStyle marks = mScatterStyle;
            marks.setBrush(pen.color());
            // Each stretch between breaks is drawn on its own: even thinned out for a wide time
            // span, no line can then cross a break.
            for (int first = m_runs[r].first; first < end;) {
                // Searches for a gap strictly after `first`. One at `first` itself already ended
                // the previous stretch, and finding it again would make `last` equal `first` and
                // the loop never end.
                auto gap = std::upper_bound(m_gaps.cbegin(), m_gaps.cend(), first,
                                            [](int i, const Gap &g) { return i < g.before; });
                const int last = gap != m_gaps.cend() && gap->before < end ? gap->before : end;
                // The line into a run's first point already takes the run's colour.
                const bool joined = first > 0 && !isGapBefore(first);
                // Ranges exclude their end. Starting one point earlier adds the joining line; the
                // marks below start at `first`, so the previous point's mark is not drawn again in
                // this colour.
                getLines(&lines, QCPDataRange(joined ? first - 1 : first, last));
                painter->setPen(pen);
                painter->setBrush(Qt::NoBrush);
                drawLinePlot(painter, lines);
                getScatters(&scatters, QCPDataRange(first, last));
                drawScatterPlot(painter, scatters, marks);
                first = last;
            }
        }
    }

private:
    [[nodiscard]] int runAt(int index) const
    {
        // Finds the last run starting at or before `index`: with runs from 0, 2 and 3, index 2
        // gives 1. With no runs it gives 0, which colorAt() guards against.
        auto it = std::upper_bound(m_runs.cbegin(), m_runs.cend(), index,
                                   [](int i, const Run &run) { return i < run.first; });
        return it == m_runs.cbegin() ? 0 : int(it - m_runs.cbegin()) - 1;
    }

    void shiftFrom(int k)
    {
        for (int i = k; i < m_runs.size(); ++i) {
            ++m_runs[i].first;
        }
    }

    QList<Run> m_runs;
    QList<Gap> m_gaps; // in order of `before`, one per place
};

ChartView::ChartView(QWidget *parent)
    : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("Chart1"));
    setNoAntialiasingOnDrag(true);
    setAutoAddPlottableToLegend(false);

    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(
        QStringLiteral("hh%1mm%1ss\ndd%2MM%2yy").arg(TimeSeparator()).arg(DateSeparator()));
    xAxis->setTicker(ticker);
    xAxis->setLabel(QStringLiteral("Tiempo"));
    yAxis->setLabel(QStringLiteral("Temperatura [C]"));
    const double now = ChartKey(QDateTime::currentDateTime());
    m_settingRange = true;
    xAxis->setRange(now - 60, now);
    yAxis->setRange(m_leftMin, m_leftMax);
    m_settingRange = false;

    m_title = new QCPTextElement(this, QString());
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, m_title);

    // The legend sits beside the plot: up to 66 entries must not cover the curves.
    legend->setVisible(true);
    legend->setIconSize(35, 16);
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst);
    axisRect()->insetLayout()->take(legend);
    auto *side = new QCPLayoutGrid;
    plotLayout()->addElement(1, 1, side);
    plotLayout()->setColumnStretchFactor(1, 0.001);
    side->addElement(0, 0, legend);
    side->addElement(1, 0, new QCPLayoutElement(this)); // keeps the entries packed at the top
    side->setRowStretchFactor(0, 0.001);
    side->setMargins(QMargins(0, 0, 0, 0));
    legend->setLayer(QStringLiteral("legend"));

    setInteractions(QCP::iRangeZoom);
    axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    // In the custom mode QCustomPlot draws the rectangle but does not zoom by itself;
    // rectangleDone() decides what the drag means.
    setSelectionRectMode(QCP::srmCustom);
    connect(selectionRect(), &QCPSelectionRect::accepted, this,
            [this](const QRect &rect, QMouseEvent *) { rectangleDone(rect); });
    for (QCPAxis *axis : {xAxis, yAxis}) {
        connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
            // rangeChanged also fires for ranges the program sets; m_settingRange tells those
            // apart from the wheel, which must stop the automatic fitting.
            if (!m_settingRange) {
                m_zoomed = true;
            }
        });
    }

    connect(this, &QCustomPlot::mousePress, this, &ChartView::pressed);
    // The second press of a double click arrives as a double click event, not as a press, so it is
    // handled alike.
    connect(this, &QCustomPlot::mouseDoubleClick, this, &ChartView::pressed);
    connect(this, &QCustomPlot::mouseMove, this, [this](QMouseEvent *event) {
        // Later moves update the position but do not restart the timer, so the hit test runs at
        // most once per HoverDelayMs and uses the latest position.
        m_hoverPos = event->position().toPoint();
        if (!m_hoverTimer.isActive()) {
            m_hoverTimer.start();
        }
    });
    setMouseTracking(true);

    m_replotTimer.setSingleShot(true);
    m_replotTimer.setInterval(ReplotDelayMs);
    connect(&m_replotTimer, &QTimer::timeout, this, &ChartView::replotDue);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(HoverDelayMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &ChartView::hoverDue);
}

ChartView::~ChartView() = default;

int ChartView::seriesCount() const
{
    return int(m_series.size());
}

QString ChartView::seriesTitle(int series) const
{
    return m_series.at(series).title;
}

qint32 ChartView::seriesColor(int series) const
{
    return m_series.at(series).color;
}

bool ChartView::seriesActive(int series) const
{
    return m_series.at(series).active;
}

int ChartView::addSeries(const QString &title, qint32 color, bool active)
{
    auto *graph = new SeriesGraph(xAxis, yAxis);
    graph->setName(title);
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setSeriesColor(color);
    graph->setVisible(active);
    const int index = int(m_series.size());
    m_series.append({title, color, active, graph});
    if (!m_firstOfTitle.contains(title)) {
        m_firstOfTitle.insert(title, index);
    }
    if (active) {
        graph->addToLegend();
    }
    scheduleReplot();
    return index;
}

void ChartView::dropAllSeries()
{
    for (const Series &s : std::as_const(m_series)) {
        // removeGraph() deletes the graph and its legend entry, so the pointers in m_series are
        // dead until the clear() below.
        removeGraph(s.graph);
    }
    m_series.clear();
    m_firstOfTitle.clear();
    scheduleReplot();
}

void ChartView::setSeriesColor(int series, qint32 color)
{
    Series &s = m_series[series];
    s.color = color;
    s.graph->setSeriesColor(color);
    scheduleReplot();
}

void ChartView::setSeriesActive(int series, bool active)
{
    Series &s = m_series[series];
    if (s.active == active) {
        return;
    }
    s.active = active;
    s.graph->setVisible(active);
    // Adding one entry would put it at the end; the rebuild keeps the legend in the order of the
    // series.
    rebuildLegend();
    scheduleReplot();
}

int ChartView::indexOfTitle(const QString &title) const
{
    return m_firstOfTitle.value(title, NotFound);
}

namespace {
// Where the container puts a point at `key`: appended unless its X is earlier than the last.
int insertionIndex(const QCPGraphDataContainer &data, double key)
{
    // Must give the place the container itself picks. With keys 1, 2, 2, 3, a new 2 goes to index
    // 1, ahead of its equals, while a new 3 is not earlier than the last and goes to index 4.
    if (!data.isEmpty() && key < (data.constEnd() - 1)->key) {
        const auto it = std::lower_bound(data.constBegin(), data.constEnd(), key,
                                         [](const QCPGraphData &d, double k) { return d.key < k; });
        return int(it - data.constBegin());
    }
    return data.size();
}
} // namespace

void ChartView::appendPoint(int series, double key, double y, const QString &label, qint32 color)
{
    Q_UNUSED(label) // always the time of X, formatted again when it is shown
    SeriesGraph *graph = m_series.at(series).graph;
    // The index and both bookkeeping calls refer to the data before the insertion, so addData()
    // has to come last.
    const int index = insertionIndex(*graph->data(), key);
    graph->insertColor(index, color);
    graph->insertIntoGaps(index, key);
    graph->addData(key, y);
    scheduleReplot();
}

void ChartView::appendBreak(int series, double key)
{
    SeriesGraph *graph = m_series.at(series).graph;
    graph->addGap(insertionIndex(*graph->data(), key), key);
    scheduleReplot();
}

bool ChartView::lineBrokenBefore(int series, int index) const
{
    return m_series.at(series).graph->isGapBefore(index);
}

int ChartView::pointCount(int series) const
{
    return m_series.at(series).graph->dataCount();
}

QPointF ChartView::point(int series, int index) const
{
    // `index` must be below pointCount(series): the iterator is dereferenced without a check.
    const auto it = m_series.at(series).graph->data()->at(index);
    return {it->key, it->value};
}

qint32 ChartView::pointColor(int series, int index) const
{
    return m_series.at(series).graph->colorAt(index);
}

void ChartView::setPoints(int series, const SeriesPoints &points)
{
    m_series.at(series).graph->assign(points);
    scheduleReplot();
}

void ChartView::clearPoints(int series)
{
    m_series.at(series).graph->clearPoints();
    scheduleReplot();
}

double ChartView::leftAxisMaximum() const
{
    return m_leftMax;
}

void ChartView::setLeftAxisMaximum(double maximum)
{
    m_leftMax = maximum;
    // While zoomed the limit is just remembered; unzoom() applies it through applyRanges().
    if (!m_zoomed) {
        setAxisRange(yAxis, m_leftMin, m_leftMax);
    }
    scheduleReplot();
}

double ChartView::leftAxisMinimum() const
{
    return m_leftMin;
}

void ChartView::setLeftAxisMinimum(double minimum)
{
    m_leftMin = minimum;
    if (!m_zoomed) {
        setAxisRange(yAxis, m_leftMin, m_leftMax);
    }
    scheduleReplot();
}

void ChartView::holdRedraws(bool hold)
{
    // While held the timer still runs out but replotDue() draws nothing; the release schedules one
    // redraw for the changes made meanwhile.
    m_held = hold;
    if (!hold) {
        scheduleReplot();
    }
}

void ChartView::prepareForControllers(const QString &title)
{
    m_leftMin = 0;
    m_leftMax = 100;
    setTitle(title);
    unzoom();
}

void ChartView::setTitle(const QString &title)
{
    m_title->setText(title);
    scheduleReplot();
}

QString ChartView::title() const
{
    return m_title->text();
}

void ChartView::unzoom()
{
    m_zoomed = false;
    applyRanges();
    scheduleReplot();
}

void ChartView::setAxisRange(QCPAxis *axis, double lower, double upper)
{
    m_settingRange = true;
    axis->setRange(lower, upper);
    m_settingRange = false;
}

void ChartView::applyRanges()
{
    setAxisRange(yAxis, m_leftMin, m_leftMax);
    bool any = false;
    double first = 0;
    double last = 0;
    for (const Series &s : std::as_const(m_series)) {
        const auto data = s.graph->data();
        // Hidden series do not stretch the time axis, and with no visible points its range stays
        // as it was.
        if (!s.active || data->isEmpty()) {
            continue;
        }
        const double a = data->constBegin()->key;
        const double b = (data->constEnd() - 1)->key;
        first = any ? qMin(first, a) : a;
        last = any ? qMax(last, b) : b;
        any = true;
    }
    if (!any) {
        return;
    }
    // Less than a second of data, such as a single point, would give a range with next to no
    // width: one point at 1000 is shown from 970 to 1030.
    if (last - first < 1) {
        first -= 30;
        last += 30;
    }
    setAxisRange(xAxis, first, last);
}

void ChartView::scheduleReplot()
{
    // A running timer is not restarted: points arriving steadily faster than the delay would
    // otherwise postpone the drawing without end.
    if (!m_replotTimer.isActive()) {
        m_replotTimer.start();
    }
}

void ChartView::replotDue()
{
    if (m_held) {
        return; // drawn once when released
    }
    if (!isVisible()) {
        // Nothing is drawn while hidden; showEvent() schedules the redraw that was skipped.
        m_replotOnShow = true;
        return;
    }
    if (!m_zoomed) {
        applyRanges();
    }
    replot(rpQueuedReplot);
}

void ChartView::applyPendingChanges()
{
    // Does the fitting of replotDue() at once, so PrintChart() prints points whose redraw is still
    // pending; a zoomed view is kept.
    if (!m_zoomed) {
        applyRanges();
    }
}

void ChartView::showEvent(QShowEvent *event)
{
    QCustomPlot::showEvent(event);
    if (m_replotOnShow) {
        m_replotOnShow = false;
        scheduleReplot();
    }
}

void ChartView::resizeEvent(QResizeEvent *event)
{
    QCustomPlot::resizeEvent(event);
    fitLegendRows();
}

void ChartView::rebuildLegend()
{
    legend->clearItems();
    for (const Series &s : std::as_const(m_series)) {
        if (s.active) {
            s.graph->addToLegend();
        }
    }
    fitLegendRows();
}

void ChartView::fitLegendRows()
{
    const int rowHeight = qMax(QFontMetrics(legend->font()).height(), legend->iconSize().height()) +
                          legend->rowSpacing();
    const int available = height() - 2 * QFontMetrics(font()).height() - 40;
    // For a height of 600, a font 15 high and rows of 20, 600 - 30 - 40 = 530 gives 26 rows, and
    // 66 entries fill 3 columns. One row is kept even when the widget is too low for it.
    const int rows = qMax(1, available / qMax(1, rowHeight));
    legend->setWrap(rows);
}

void ChartView::rectangleDone(const QRect &rect)
{
    // A click that moved a pixel or two neither zooms nor undoes the zoom.
    if (qAbs(rect.width()) < 3 && qAbs(rect.height()) < 3) {
        return;
    }
    // Dragged towards the left or upwards: undo the zoom.
    if (rect.right() < rect.left() || rect.bottom() < rect.top()) {
        unzoom();
        return;
    }
    axisRect()->zoom(QRectF(rect.normalized()));
    m_zoomed = true;
    replot(rpQueuedReplot);
}

void ChartView::pressed(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    emit chartPressed(pos, event->button());
    int series = 0;
    int index = 0;
    if (hitTest(pos, &series, &index)) {
        emit pointClicked(series, index, pos);
    }
}

void ChartView::hoverDue()
{
    int series = 0;
    int index = 0;
    if (hitTest(m_hoverPos, &series, &index)) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

bool ChartView::hitTest(const QPoint &pos, int *series, int *point) const
{
    if (!axisRect()->rect().contains(pos)) {
        return false;
    }
    const QPointF at(pos);
    double from = xAxis->pixelToCoord(pos.x() - LineReach);
    double to = xAxis->pixelToCoord(pos.x() + LineReach);
    if (from > to) {
        std::swap(from, to);
    }
    // From last to first: later series are drawn on top, so where curves cross the topmost one is
    // hit.
    for (int s = int(m_series.size()) - 1; s >= 0; --s) {
        if (!m_series.at(s).active) {
            continue;
        }
        const SeriesGraph *graph = m_series.at(s).graph;
        const auto data = graph->data();
        if (data->isEmpty()) {
            continue;
        }
        // Only points near the press can be hit, and the lines leaving the one before them.
        const auto begin = data->findBegin(from, true);
        // The `true` widens the search by one point on each side, so a line that crosses the strip
        // with both ends outside it is still found.
        const auto end = data->findEnd(to, true);
        for (auto it = begin; it != end; ++it) {
            const QPointF p(xAxis->coordToPixel(it->key), yAxis->coordToPixel(it->value));
            bool hit = qAbs(p.x() - at.x()) < PointReach && qAbs(p.y() - at.y()) < PointReach;
            const auto next = it + 1;
            const int index = int(it - data->constBegin());
            // A line belongs to the point it leaves, whose index is returned; across a gap there
            // is no line to hit.
            if (!hit && next != data->constEnd() && !graph->isGapBefore(index + 1)) {
                // Near the next point the press belongs to that point, not to this line.
                const QPointF q(xAxis->coordToPixel(next->key), yAxis->coordToPixel(next->value));
                // With points at pixels 100 and 110 on a level line, a press at 109 is 1 pixel
                // from the second, so the next pass reports that one.
                const bool onNext =
                    qAbs(q.x() - at.x()) < PointReach && qAbs(q.y() - at.y()) < PointReach;
                hit = !onNext && distanceToSegment(at, p, q) <= LineReach;
            }
            if (hit) {
                *series = s;
                *point = index;
                return true;
            }
        }
    }
    return false;
}

QPointF ChartView::pointPosition(int series, int index) const
{
    const QPointF p = point(series, index);
    return {xAxis->coordToPixel(p.x()), yAxis->coordToPixel(p.y())};
}

QCPGraph *ChartView::seriesGraph(int series) const
{
    // The chart keeps ownership; the pointer is dead after dropAllSeries().
    return m_series.at(series).graph;
}
