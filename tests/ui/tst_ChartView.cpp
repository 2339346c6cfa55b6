/*
 * Drives a ChartView as the program and the mouse would, and checks its series, points, colours,
 * breaks, axes and drawing. Tests add series, known from then on by their index, store points by X
 * key (seconds counted from T0), and read the result back through the chart's accessors, its
 * signals, or red pixels counted in a rendered picture. Tests that depend on pixel positions use
 * ShownChart, and must set the ranges and replot before asking for positions. press, drag and
 * hover send mouse events straight to the widget.
 */
#include "acquisition/Chart.h"
#include "ui/ChartView.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

const QDateTime Start(QDate(2026, 12, 19), QTime(14, 22, 5));
// Axis keys count seconds, so T0 + 60 is one minute after Start.
const double T0 = ChartKey(Start);

// A shown chart of a known size, laid out so pixel positions mean something.
struct ShownChart
{
    ChartView chart;
    ShownChart()
    {
        // A fixed size keeps pixel distances steady from run to run; offsets used in the tests,
        // such as 30 or 40 pixels, count on it.
        chart.resize(800, 500);
        chart.show();
        chart.prepareForControllers(QStringLiteral("Proyecto Nuevo.log"));
    }
    void layout()
    {
        // unzoom comes first because it sets the ranges itself; the fixed range of 300 s then
        // replaces its time range, and replot brings the layout up to date so that pointPosition
        // answers for the picture on show.
        chart.unzoom();
        chart.xAxis->setRange(T0 - 100, T0 + 200);
        chart.replot();
    }
};

void press(ChartView &chart, const QPointF &at)
{
    QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

void drag(ChartView &chart, QPoint from, QPoint to)
{
    // Qt reports button and buttons apart: a press carries left in both, a move has no button of
    // its own but left held, and a release has left as the button with none held.
    QMouseEvent down(QEvent::MouseButtonPress, from, chart.mapToGlobal(from), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &down);
    const QPoint mid = (from + to) / 2;
    QMouseEvent move(QEvent::MouseMove, mid, chart.mapToGlobal(mid), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
    QMouseEvent move2(QEvent::MouseMove, to, chart.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&chart, &move2);
    QMouseEvent up(QEvent::MouseButtonRelease, to, chart.mapToGlobal(to), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &up);
}

void hover(ChartView &chart, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
}

// Pixels of the series colour red in column `x` of the plot area, as the chart draws itself
// (on screen and into a print alike).
int redPixelsInColumn(ChartView &chart, int x)
{
    // Rendered at the chart's own size, so that a column number from coordToPixel means the same
    // column in the picture.
    const QImage image = chart.toPixmap(chart.width(), chart.height()).toImage();
    const QRect area = chart.axisRect()->rect();
    int red = 0;
    for (int y = area.top() + 1; y < area.bottom(); ++y) {
        const QColor c = image.pixelColor(x, y);
        // Red must exceed the stronger of green and blue by more than 60. Pure red leads by 255, a
        // faded edge of 255, 190, 190 by 65 and still counts, and white or grey leads by 0.
        red += c.red() - qMax(c.green(), c.blue()) > 60 ? 1 : 0;
    }
    return red;
}

QList<QString> legendTitles(const ChartView &chart)
{
    QList<QString> titles;
    for (int i = 0; i < chart.legend->itemCount(); ++i) {
        auto *item = qobject_cast<QCPPlottableLegendItem *>(chart.legend->item(i));
        titles << item->plottable()->name();
    }
    return titles;
}

} // namespace

class tst_ChartView : public QObject
{
    Q_OBJECT
private slots:
    void axesAsTheWindowShowsThem();
    void seriesLookAndLegend();
    void findSeriesByTitle();
    void colourChangeAffectsLaterPointsOnly();
    void earlierPointsKeepTheirColours();
    void pointsAreStoredInXOrder();
    void addingPointsDoesNotRedrawEachTime();
    void leftAxisIsUnderProgramControl();
    void pressOnAPointNamesIt();
    void pressOnTheLineNamesTheEarlierPoint();
    void pressElsewhereNamesNothing();
    void handCursorOverASeries();
    void rectangleZoomAndUnzoom();
    void breaksAreNoPoints();
    void noLineAcrossABreak_data();
    void noLineAcrossABreak();
    void pointsGivenAtOnceAsOneByOne();
    void denseSteadySeriesDrawnAsAllItsMarks_data();
    void denseSteadySeriesDrawnAsAllItsMarks();
};

void tst_ChartView::axesAsTheWindowShowsThem()
{
    ChartView chart;
    QCOMPARE(chart.xAxis->label(), QStringLiteral("Tiempo"));
    QCOMPARE(chart.yAxis->label(), QStringLiteral("Temperatura [C]"));
    // The cast gives null for a ticker of another kind, so this checks that the axis shows dates
    // and times instead of raw seconds.
    QVERIFY(chart.xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>());
    QCOMPARE(chart.yAxis->range().lower, 0.0);
    QCOMPARE(chart.yAxis->range().upper, 100.0);
    QCOMPARE(chart.leftAxisMinimum(), 0.0);
    QCOMPARE(chart.leftAxisMaximum(), 100.0);
    QVERIFY(chart.interactions().testFlag(QCP::iRangeZoom));
    QCOMPARE(chart.seriesCount(), 0);
    chart.setTitle(QStringLiteral("P.log"));
    QCOMPARE(chart.title(), QStringLiteral("P.log"));
}

void tst_ChartView::seriesLookAndLegend()
{
    ChartView chart;
    sParm e = DefaultEntry(4);
    e.Address = 4;
    e.ColorTemp = 0x0000FF; // red, as settings files keep it
    // Stored colours keep blue in the high byte and red in the low one: 0xFF8000 is blue 255,
    // green 128, red 0, the QColor(0, 128, 255) expected below.
    e.ColorSP1 = 0xFF8000;
    e.GraphicTemp = true;
    // An inactive series is still created: it takes index 1 and a graph of its own, but is hidden
    // and has no legend entry.
    e.GraphicSP1 = false;
    CreateSeries(chart, e);
    QCOMPARE(chart.seriesCount(), 2);

    QCPGraph *temp = chart.seriesGraph(0);
    QCOMPARE(temp->name(), QStringLiteral("Temp_4"));
    QCOMPARE(temp->pen().color(), QColor(255, 0, 0));
    QCOMPARE(temp->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(temp->scatterStyle().shape(), QCPScatterStyle::ssSquare);
    QCOMPARE(temp->scatterStyle().size(), 2.0);
    QCOMPARE(temp->scatterStyle().pen().style(), Qt::NoPen);
    QCOMPARE(temp->scatterStyle().brush().color(), QColor(255, 0, 0));
    QVERIFY(temp->visible());
    QCOMPARE(chart.seriesGraph(1)->pen().color(), QColor(0, 128, 255));
    QVERIFY(!chart.seriesGraph(1)->visible());
    QCOMPARE(chart.seriesActive(1), false);
    QCOMPARE(legendTitles(chart), QList<QString>({"Temp_4"}));

    // f copies e, so its temperature stays active; the new pair takes indexes 2 and 3.
    sParm f = e;
    f.Address = 9;
    f.GraphicSP1 = true;
    CreateSeries(chart, f);
    QCOMPARE(legendTitles(chart), QList<QString>({"Temp_4", "Temp_9", "SP1_9"}));

    // Switched on again, a series takes its place in list order, not at the end.
    chart.setSeriesActive(1, true);
    QVERIFY(chart.seriesGraph(1)->visible());
    QCOMPARE(legendTitles(chart), QList<QString>({"Temp_4", "SP1_4", "Temp_9", "SP1_9"}));
    chart.setSeriesActive(0, false);
    QCOMPARE(legendTitles(chart), QList<QString>({"SP1_4", "Temp_9", "SP1_9"}));

    // Index 2 is Temp_9: hiding Temp_4 changed the legend, but no index.
    chart.setSeriesColor(2, 0x00FF00);
    QCOMPARE(chart.seriesColor(2), 0x00FF00);
    QCOMPARE(chart.seriesGraph(2)->pen().color(), QColor(0, 255, 0));

    chart.removeAllSeries();
    QCOMPARE(chart.seriesCount(), 0);
    QCOMPARE(chart.graphCount(), 0);
    QCOMPARE(chart.legend->itemCount(), 0);
}

void tst_ChartView::findSeriesByTitle()
{
    ChartView chart;
    QCOMPARE(FindSeries(chart, 1, Reading::Temperature), NotFound);
    chart.addSeries("Temp_1", 0, true);
    chart.addSeries("SP1_1", 0, true);
    // A repeated title: the search returns the first match, 0, not this one at 2.
    chart.addSeries("Temp_1", 0, true);
    chart.addSeries("SP1_2", 0, false);
    QCOMPARE(FindSeries(chart, 1, Reading::Temperature), 0);
    QCOMPARE(FindSeries(chart, 1, Reading::SetPoint1), 1);
    QCOMPARE(FindSeries(chart, 2, Reading::SetPoint1), 3); // inactive series are found too
    // Address 2 has a set-point series alone, so its temperature is not found although the number
    // matches.
    QCOMPARE(FindSeries(chart, 2, Reading::Temperature), NotFound);
    QCOMPARE(FindSeries(chart, 1, Reading(3)), NotFound);
    chart.removeAllSeries();
    QCOMPARE(FindSeries(chart, 1, Reading::Temperature), NotFound);
    chart.addSeries("SP1_1", 0, true);
    QCOMPARE(FindSeries(chart, 1, Reading::SetPoint1), 0);
}

void tst_ChartView::colourChangeAffectsLaterPointsOnly()
{
    ChartView chart;
    const int s = chart.addSeries("Temp_1", 0x0000FF, true);
    for (int i = 0; i < 3; ++i) {
        chart.appendPoint(s, T0 + i, 20 + i, {}, chart.seriesColor(s));
    }
    chart.setSeriesColor(s, 0xFF0000);
    for (int i = 3; i < 5; ++i) {
        chart.appendPoint(s, T0 + i, 20 + i, {}, chart.seriesColor(s));
    }
    const QList<qint32> expected = {0x0000FF, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(chart.pointColor(s, i), expected[i]);
    }
    // Clearing must also forget the stored colours. Otherwise the first new point would show
    // 0x0000FF, the colour once kept for index 0.
    chart.clearPoints(s);
    QCOMPARE(chart.pointCount(s), 0);
    chart.appendPoint(s, T0, 1, {}, 0x00FF00);
    QCOMPARE(chart.pointColor(s, 0), 0x00FF00);
}

void tst_ChartView::earlierPointsKeepTheirColours()
{
    // Points whose X comes before others (a grid edited by hand, a clock set back) are placed
    // by X; every point must still show the colour it was stored with.
    ChartView chart;
    const int s = chart.addSeries("Temp_1", 0, true);
    QList<std::pair<double, qint32>> reference;
    QRandomGenerator random(4242);
    // 400 points over 50 whole-second keys give about eight to a key, so equal keys and
    // out-of-order inserts are both frequent. The fixed seed makes each run use the same sequence.
    for (int i = 0; i < 400; ++i) {
        const double key = T0 + random.bounded(50);
        const qint32 color = qint32(random.bounded(3)) * 0x100;
        chart.appendPoint(s, key, i, {}, color);
        // reference mirrors where the chart puts a point. lower_bound places it ahead of points
        // with an equal key, but a key not below the last one goes to the end. With keys 5 and 7
        // stored, another 5 goes before the first 5, and another 7 after the 7.
        auto at = std::lower_bound(reference.begin(), reference.end(), key,
                                   [](const auto &p, double k) { return p.first < k; });
        if (reference.isEmpty() || !(key < reference.last().first)) {
            at = reference.end();
        }
        reference.insert(at, {key, color});
    }
    QCOMPARE(chart.pointCount(s), 400);
    for (int i = 0; i < 400; ++i) {
        QCOMPARE(chart.point(s, i).x(), reference[i].first);
        QCOMPARE(chart.pointColor(s, i), reference[i].second);
    }
}

void tst_ChartView::pointsAreStoredInXOrder()
{
    ChartView chart;
    const int s = chart.addSeries("SP1_3", 0, false);
    chart.addPoint(s, Start.addSecs(10), 30, {}, 0);
    // Ten seconds earlier than the point before it, so it has to be placed at index 0.
    chart.addPoint(s, Start, 25, {}, 0);
    chart.addPoint(s, Start.addSecs(20), 35, {}, 0);
    QCOMPARE(chart.pointCount(s), 3);
    QCOMPARE(chart.point(s, 0), QPointF(T0, 25));
    QCOMPARE(chart.point(s, 1), QPointF(T0 + 10, 30));
    QCOMPARE(ChartDateTime(chart.point(s, 2).x()), Start.addSecs(20));
}

void tst_ChartView::addingPointsDoesNotRedrawEachTime()
{
    ShownChart shown;
    ChartView &chart = shown.chart;
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const int s = chart.addSeries("Temp_1", 0xFF, true);
    // Replots caused by showing the window and adding the series must be over before the spy
    // starts, or they would be counted as well.
    QTRY_VERIFY(!chart.isReplotPending());
    QTest::qWait(50);
    QSignalSpy replots(&chart, &QCustomPlot::afterReplot);
    // The event loop does not run during this loop, so a queued replot stays pending; a replot
    // counted by its end would have been made directly by appendPoint.
    for (int i = 0; i < 2000; ++i) {
        chart.appendPoint(s, T0 + i, i % 90, {}, 0xFF);
    }
    QCOMPARE(replots.count(), 0);
    QVERIFY(chart.isReplotPending());
    QTRY_VERIFY(replots.count() >= 1);
    QTRY_VERIFY(!chart.isReplotPending());
    QVERIFY(replots.count() <= 2);
    // The time axis follows the data while the user has not zoomed.
    QCOMPARE(chart.xAxis->range().lower, T0);
    // The last key is T0 + 1999, so the range fits the data exactly, with no margin.
    QCOMPARE(chart.xAxis->range().upper, T0 + 1999);
}

void tst_ChartView::leftAxisIsUnderProgramControl()
{
    ChartView chart;
    const int s = chart.addSeries("Temp_1", 0, true);
    // 500 lies far above the axis, which must not stretch to fit it.
    chart.appendPoint(s, T0, 500, {}, 0);
    chart.setLeftAxisMaximum(150);
    QCOMPARE(chart.leftAxisMaximum(), 150.0);
    QCOMPARE(chart.yAxis->range().upper, 150.0);
    QCOMPARE(chart.yAxis->range().lower, 0.0);
    chart.setLeftAxisMinimum(-20);
    QCOMPARE(chart.yAxis->range().lower, -20.0);
    chart.prepareForControllers("x.log");
    QCOMPARE(chart.leftAxisMaximum(), 100.0);
    QCOMPARE(chart.leftAxisMinimum(), 0.0);
    QCOMPARE(chart.yAxis->range(), QCPRange(0, 100));
}

void tst_ChartView::pressOnAPointNamesIt()
{
    ShownChart shown;
    ChartView &chart = shown.chart;
    const int temp = chart.addSeries("Temp_3", 0xFF, true);
    const int sp1 = chart.addSeries("SP1_3", 0xFF00, true);
    const int hidden = chart.addSeries("Temp_4", 0xFF0000, false);
    chart.appendPoint(temp, T0, 20, {}, 0xFF);
    chart.appendPoint(temp, T0 + 60, 80, {}, 0xFF);
    chart.appendPoint(sp1, T0, 20, {}, 0xFF00); // on top of the first temperature point
    chart.appendPoint(sp1, T0 + 60, 10, {}, 0xFF00);
    // Placed exactly where temp has its second point, to show that a hidden series cannot take the
    // press.
    chart.appendPoint(hidden, T0 + 60, 80, {}, 0);
    shown.layout();

    QSignalSpy pressed(&chart, &ChartView::chartPressed);
    QSignalSpy clicked(&chart, &ChartView::pointClicked);

    // Where points lie on each other, the series created last is named.
    const QPointF shared = chart.pointPosition(sp1, 0);
    press(chart, shared + QPointF(1, -1));
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), sp1);
    QCOMPARE(clicked.at(0).at(1).toInt(), 0);
    QCOMPARE(clicked.at(0).at(2).toPoint(), (shared + QPointF(1, -1)).toPoint());

    // The hidden series lies under the second temperature point and is ignored.
    const QPointF second = chart.pointPosition(temp, 1);
    press(chart, second);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(1).at(0).toInt(), temp);
    QCOMPARE(clicked.at(1).at(1).toInt(), 1);

    // A double click counts as a press.
    QTest::mouseDClick(&chart, Qt::RightButton, Qt::NoModifier, second.toPoint());
    // mouseDClick sends more than one event, and several may name the point, so the count has just
    // a lower bound.
    QVERIFY(clicked.count() >= 3);
    QCOMPARE(clicked.last().at(1).toInt(), 1);

    int series = -1;
    int point = -1;
    QVERIFY(chart.hitTest(second.toPoint(), &series, &point));
    QCOMPARE(series, temp);
    QCOMPARE(point, 1);
}

void tst_ChartView::pressOnTheLineNamesTheEarlierPoint()
{
    ShownChart shown;
    ChartView &chart = shown.chart;
    const int s = chart.addSeries("Temp_1", 0xFF, true);
    chart.appendPoint(s, T0, 20, {}, 0xFF);
    chart.appendPoint(s, T0 + 60, 80, {}, 0xFF);
    chart.appendPoint(s, T0 + 120, 30, {}, 0xFF);
    shown.layout();
    QSignalSpy clicked(&chart, &ChartView::pointClicked);

    const QPointF a = chart.pointPosition(s, 1);
    const QPointF b = chart.pointPosition(s, 2);
    // The middle is at T0 + 90 and 55 degrees, far from both marks, so the line itself is hit and
    // its earlier end, point 1, is named.
    press(chart, (a + b) / 2);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(1).toInt(), 1);

    const QPointF first = chart.pointPosition(s, 0);
    press(chart, first * 0.75 + a * 0.25);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(1).at(1).toInt(), 0);
}

void tst_ChartView::pressElsewhereNamesNothing()
{
    ShownChart shown;
    ChartView &chart = shown.chart;
    const int s = chart.addSeries("Temp_1", 0xFF, true);
    chart.appendPoint(s, T0, 20, {}, 0xFF);
    chart.appendPoint(s, T0 + 60, 20, {}, 0xFF);
    shown.layout();
    QSignalSpy pressed(&chart, &ChartView::chartPressed);
    QSignalSpy clicked(&chart, &ChartView::pointClicked);

    const QPointF p = chart.pointPosition(s, 0);
    press(chart, p + QPointF(0, -30));                                  // background above the line
    press(chart, QPointF(chart.yAxis->axisRect()->left() - 20, p.y())); // the left axis
    press(chart, QPointF(chart.legend->outerRect().center()));          // the legend
    press(chart, chart.pointPosition(s, 1) + QPointF(40, 0));           // beyond the last point
    QCOMPARE(pressed.count(), 4);
    QCOMPARE(clicked.count(), 0);
}

void tst_ChartView::handCursorOverASeries()
{
    ShownChart shown;
    ChartView &chart = shown.chart;
    const int s = chart.addSeries("Temp_1", 0xFF, true);
    chart.appendPoint(s, T0, 20, {}, 0xFF);
    chart.appendPoint(s, T0 + 60, 60, {}, 0xFF);
    shown.layout();
    const QPoint on = chart.pointPosition(s, 0).toPoint();
    hover(chart, on);
    QTRY_COMPARE(chart.cursor().shape(), Qt::PointingHandCursor);
    // Forty pixels below the point is clear of the line, which rises from there.
    hover(chart, on + QPoint(0, 40));
    QTRY_COMPARE(chart.cursor().shape(), Qt::ArrowCursor);
}

void tst_ChartView::rectangleZoomAndUnzoom()
{
    ShownChart shown;
    ChartView &chart = shown.chart;
    const int s = chart.addSeries("Temp_1", 0xFF, true);
    chart.appendPoint(s, T0, 20, {}, 0xFF);
    chart.appendPoint(s, T0 + 600, 60, {}, 0xFF);
    chart.unzoom();
    chart.replot();
    const QRect area = chart.axisRect()->rect();
    const QCPRange wholeTime = chart.xAxis->range();

    // Dragging down and to the right zooms into the rectangle; the same drag backwards, up and to
    // the left, undoes the zoom.
    drag(chart, area.topLeft() + QPoint(100, 50), area.topLeft() + QPoint(300, 200));
    QVERIFY(chart.isZoomed());
    QVERIFY(chart.xAxis->range().size() < wholeTime.size());
    QVERIFY(chart.yAxis->range().size() < 100);
    // The program's axis maximum is not the zoomed view.
    chart.setLeftAxisMaximum(140);
    QCOMPARE(chart.leftAxisMaximum(), 140.0);
    // The new maximum is remembered while the view stays zoomed, and takes effect when the zoom
    // ends: the axis then shows 0 to 140.
    QVERIFY(chart.yAxis->range().upper < 100);

    drag(chart, area.topLeft() + QPoint(300, 200), area.topLeft() + QPoint(100, 50));
    QVERIFY(!chart.isZoomed());
    QCOMPARE(chart.xAxis->range(), wholeTime);
    QCOMPARE(chart.yAxis->range(), QCPRange(0, 140));
}

void tst_ChartView::breaksAreNoPoints()
{
    ChartView chart;
    const int s = chart.addSeries("Temp_1", 0xFF, true);
    chart.appendBreak(s, T0 - 10); // before the first point: nothing to end
    chart.appendPoint(s, T0, 20, {}, 0xFF);
    chart.appendBreak(s, T0 + 10);
    chart.appendBreak(s, T0 + 20); // beside another: one break
    chart.appendPoint(s, T0 + 30, 25, {}, 0xFF);
    chart.appendPoint(s, T0 + 40, 26, {}, 0xFF);
    QCOMPARE(chart.pointCount(s), 3);
    QCOMPARE(chart.point(s, 1), QPointF(T0 + 30, 25));
    // The break asked for ahead of the first point left no trace.
    QVERIFY(!chart.lineBrokenBefore(s, 0));
    QVERIFY(chart.lineBrokenBefore(s, 1));
    QVERIFY(!chart.lineBrokenBefore(s, 2));

    // A point stored later goes on its own side of the break, by X.
    chart.appendPoint(s, T0 + 5, 21, {}, 0xFF);  // before it: joined to the first point
    chart.appendPoint(s, T0 + 15, 22, {}, 0xFF); // after it: the line starts again there
    QCOMPARE(chart.pointCount(s), 5);
    QCOMPARE(chart.point(s, 2), QPointF(T0 + 15, 22));
    // In X order the points are now at 0, 5, 15, 30 and 40 s. The two break requests merged into
    // one at 10 s, so the point at 15 s is past it and starts the new line, and the point at 30 s,
    // which started it before, is now joined to that one.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(chart.lineBrokenBefore(s, i), i == 2);
    }
    // Clearing drops the breaks too, so the second point below is joined to the first.
    chart.clearPoints(s);
    chart.appendPoint(s, T0, 20, {}, 0xFF);
    chart.appendPoint(s, T0 + 30, 25, {}, 0xFF);
    QVERIFY(!chart.lineBrokenBefore(s, 1));
}

void tst_ChartView::noLineAcrossABreak_data()
{
    QTest::addColumn<int>("perSide"); // points on either side of the gap
    QTest::newRow("a few points") << 2;
    QTest::newRow("more points than pixels, thinned out to draw") << 20000;
}

void tst_ChartView::noLineAcrossABreak()
{
    QFETCH(int, perSide);
    ShownChart shown;
    ChartView &chart = shown.chart;
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const int s = chart.addSeries("Temp_1", 0x0000FF, true); // red
    // 60 s of readings, a silent minute, 60 s more; every reading on one height.
    for (int i = 0; i < perSide; ++i) {
        // With 2 per side the readings fall at -60 and -30 s, then at 60 and 90 s; with 20000 they
        // are 3 ms apart.
        chart.appendPoint(s, T0 - 60 + 60.0 * i / perSide, 50, {}, 0x0000FF);
    }
    chart.appendBreak(s, T0 + 30);
    for (int i = 0; i < perSide; ++i) {
        chart.appendPoint(s, T0 + 60 + 60.0 * i / perSide, 50, {}, 0x0000FF);
    }
    chart.unzoom();
    chart.xAxis->setRange(T0 - 70, T0 + 130);
    chart.replot();

    const int gap = qRound(chart.xAxis->coordToPixel(T0 + 30));
    // T0 - 45 is midway between the first two readings of the short case, so the red found there
    // is line and not a mark.
    const int drawn = qRound(chart.xAxis->coordToPixel(T0 - 45));
    QVERIFY(redPixelsInColumn(chart, drawn) > 0);
    QCOMPARE(redPixelsInColumn(chart, gap), 0);

    // Where no line is drawn, a press names nothing; on a drawn line it names its point.
    int series = -1;
    int point = -1;
    const int y = qRound(chart.yAxis->coordToPixel(50));
    QVERIFY(!chart.hitTest(QPoint(gap, y), &series, &point));
    // Point numbers are checked in the short case, where each tested spot lies midway between two
    // readings: T0 - 45 after point 0, T0 + 75 after point 2. In the dense case other points lie
    // there.
    if (perSide == 2) {
        QVERIFY(
            chart.hitTest(QPoint(qRound(chart.xAxis->coordToPixel(T0 - 45)), y), &series, &point));
        QCOMPARE(point, 0);
        QVERIFY(
            chart.hitTest(QPoint(qRound(chart.xAxis->coordToPixel(T0 + 75)), y), &series, &point));
        QCOMPARE(point, 2);
    }
}

void tst_ChartView::pointsGivenAtOnceAsOneByOne()
{
    ChartView oneByOne;
    ChartView atOnce;
    const int a = oneByOne.addSeries("Temp_1", 0xFF, true);
    const int b = atOnce.addSeries("Temp_1", 0xFF, true);
    SeriesPoints points;
    for (int i = 0; i < 12; ++i) {
        if (i == 4 || i == 9) {
            oneByOne.appendBreak(a, T0 + i - 0.5);
            // A break is stored with the number of points before it and its X: at i = 4 it is {4,
            // T0 + 3.5}, added ahead of point 4.
            points.breaks.append({int(points.points.size()), T0 + i - 0.5});
        }
        const qint32 color = i < 6 ? 0xFF : 0xFF00;
        oneByOne.appendPoint(a, T0 + i, 20 + i, {}, color);
        points.points.append({T0 + i, 20.0 + i});
        if (i == 0 || i == 6) {
            // Colours are given as runs, each with its first point: {0, 0xFF} covers points 0 to 5
            // and {6, 0xFF00} the rest.
            points.colors.append({i, color});
        }
    }
    oneByOne.appendBreak(a, T0 + 20); // after the last point: the next one starts a new line
    points.breaks.append({12, T0 + 20});
    atOnce.appendPoint(b, T0 + 99, 0, {}, 0); // replaced
    atOnce.setPoints(b, points);
    for (ChartView *chart : {&oneByOne, &atOnce}) {
        chart->appendPoint(0, T0 + 30, 50, {}, 0xFF0000);
        chart->appendPoint(0, T0 + 2.5, 51, {}, 0xFF0000); // by X, among the others
    }
    QCOMPARE(atOnce.pointCount(b), oneByOne.pointCount(a));
    for (int i = 0; i < oneByOne.pointCount(a); ++i) {
        QCOMPARE(atOnce.point(b, i), oneByOne.point(a, i));
        QCOMPARE(atOnce.pointColor(b, i), oneByOne.pointColor(a, i));
        QCOMPARE(atOnce.lineBrokenBefore(b, i), oneByOne.lineBrokenBefore(a, i));
    }
    // Twelve points plus the one put in at T0 + 2.5 fill indexes 0 to 12, so 13 is the point at T0
    // + 30, the first after the break at T0 + 20.
    QVERIFY(atOnce.lineBrokenBefore(b, 13));
}

void tst_ChartView::denseSteadySeriesDrawnAsAllItsMarks_data()
{
    QTest::addColumn<int>("spread"); // values span 0 (a steady set-point) or a few degrees
    QTest::newRow("steady") << 0;
    QTest::newRow("wandering") << 7;
}

void tst_ChartView::denseSteadySeriesDrawnAsAllItsMarks()
{
    // Thinned out to draw, a stretch of far more points than pixels must cover the pixels that
    // all its marks and lines would.
    QFETCH(int, spread);
    ShownChart shown;
    ChartView &chart = shown.chart;
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const int s = chart.addSeries("SP1_1", 0x0000FF, true); // red
    SeriesPoints points;
    for (int i = 0; i < 50000; ++i) {
        // Points are 10 ms apart over 500 s, more than 60 for each pixel of an 800-pixel chart.
        // 7919 leaves 2 when divided by 7, so the wandering values cycle through 50, 52, 54, 56,
        // 51, 53, 55.
        points.points.append({T0 + i * 0.01, 50.0 + (spread > 0 ? (i * 7919) % spread : 0)});
    }
    points.colors.append({0, 0x0000FF});
    chart.setPoints(s, points);
    chart.unzoom();
    chart.replot();
    const QRect area = chart.axisRect()->rect();
    QList<int> thinned;
    for (int x = area.left() + 20; x < area.right() - 20; x += 37) {
        thinned.append(redPixelsInColumn(chart, x));
    }
    // Adaptive sampling is QCustomPlot's thinning; with it off every point is drawn, which gives
    // the picture to compare with.
    chart.seriesGraph(s)->setAdaptiveSampling(false);
    chart.replot();
    // Visits the same columns as the loop above, so that thinned[i] belongs to column x; both must
    // keep the same start, end and step.
    for (int i = 0, x = area.left() + 20; x < area.right() - 20; x += 37, ++i) {
        const int all = redPixelsInColumn(chart, x);
        // all > 0 keeps two empty columns from passing as equal.
        QVERIFY2(all > 0 && qAbs(thinned[i] - all) <= 1,
                 qPrintable(QStringLiteral("column %1: %2 red pixels thinned out, %3 with every "
                                           "mark")
                                .arg(x)
                                .arg(thinned[i])
                                .arg(all)));
    }
}

QTEST_MAIN(tst_ChartView)
#include "tst_ChartView.moc"
