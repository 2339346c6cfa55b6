// The chart after a large project has been opened: a grid of 100,000 rows for 32 controllers is
// rebuilt into 64 shown series, then presses on the chart are answered (a press on the
// background tries every series, the worst case). The same rows in a shuffled order (a clock set
// back, a grid edited by hand) are rebuilt too: rows out of time order must cost about the same.
// Prints the rebuild times and the median and worst answer to a press; the last line is the
// summary that scripts read.

#include "acquisition/ChartRebuild.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"
#include "ui/ChartView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace {
int Rows = 100000;
constexpr int Controllers = 32;
constexpr int Presses = 200;
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1) {
        Rows = QByteArray(argv[1]).toInt();
    }
    const bool loop = !qEnvironmentVariableIsSet("NOLOOP");
    // Row r of the grid holds instant `order[r - 1]`: in time order, or shuffled.
    const auto fillGrid = [](RegisterGrid &grid, const std::vector<int> &order) {
        grid.ResetGrid();
        grid.setRowCount(Rows + 2);
        const QDateTime start({2026, 12, 19}, {0, 0});
        for (int r = 1; r <= Rows; ++r) {
            const int i = order[size_t(r - 1)];
            const QDateTime at = start.addSecs(10LL * i);
            grid.setCell(1, r, GridDateText(at));
            grid.setCell(2, r, GridTimeText(at));
            for (int n = 1; n <= Controllers; ++n) {
                grid.setCell(2 * n + 1, r, QString::number(20 + (i + n) % 60));
                grid.setCell(2 * n + 2, r, QString::number(50 + n));
            }
        }
        grid.numberRows();
    };
    std::vector<int> order(static_cast<size_t>(Rows));
    std::iota(order.begin(), order.end(), 1);
    RegisterGrid grid;
    fillGrid(grid, order);
    std::shuffle(order.begin(), order.end(), std::mt19937(19));
    RegisterGrid shuffled;
    fillGrid(shuffled, order);

    ChartView chart;
    chart.resize(1000, 600);
    chart.show();
    chart.prepareForControllers(QStringLiteral("bench.log"));
    for (int n = 1; n <= Controllers; ++n) {
        chart.addSeries(ReadingName(Reading::Temperature, n), 0x0000FF, true);
        chart.addSeries(ReadingName(Reading::SetPoint1, n), 0x00FF00, true);
    }

    QElapsedTimer timer;
    const auto rebuild = [&](const RegisterGrid &rows) {
        timer.restart();
        const QString error = RebuildChart(rows, chart, nullptr, [loop] {
            if (loop) {
                QCoreApplication::processEvents();
            }
        });
        if (!error.isEmpty()) {
            std::fprintf(stderr, "rebuild stopped: %s\n", qPrintable(error));
            std::exit(1);
        }
        return double(timer.nsecsElapsed()) / 1e9;
    };
    const double shuffledS = rebuild(shuffled);
    const double rebuildS = rebuild(grid);
    chart.unzoom();
    chart.replot();

    // Presses spread over the plot, a little above the highest curve: nothing is hit.
    std::vector<double> ms;
    const QRect plot = chart.axisRect()->rect();
    const int y = int(chart.yAxis->coordToPixel(chart.leftAxisMaximum() - 5));
    int series = 0;
    int point = 0;
    int hits = 0;
    for (int i = 0; i < Presses; ++i) {
        const QPoint at(plot.left() + (plot.width() * i) / Presses, y);
        timer.restart();
        hits += chart.hitTest(at, &series, &point) ? 1 : 0;
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("rebuild of %d rows into %d series: %.3f s in time order, %.3f s shuffled\n", Rows,
                2 * Controllers, rebuildS, shuffledS);
    std::printf("press answered: median %.3f ms, worst %.3f ms (%d of %d hit a point)\n",
                ms[ms.size() / 2], ms.back(), hits, Presses);
    std::printf("rows=%d rebuild_s=%.3f rebuild_shuffled_s=%.3f shuffled_ratio=%.2f "
                "press_median_ms=%.3f press_worst_ms=%.3f\n",
                Rows, rebuildS, shuffledS, shuffledS / rebuildS, ms[ms.size() / 2], ms.back());
    return 0;
}
