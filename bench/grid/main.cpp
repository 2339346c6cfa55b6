// Cost of storing rows as an acquisition grows: the register grid, its view and the chart with
// 32 controllers, 200,000 rows, no drawing (the event loop never runs). Then the journal's cost
// of one row of 32 controllers until it is on the disk, beside the program as in a run. Then one
// poll cycle of 32 simulated controllers at 9600 baud against the line's theoretical minimum.
//
// Prints the CPU cost per row over the first and the last 10,000 rows (median of 1,000-row blocks)
// and the resident memory per stored row, chart points included, and of the grid alone, then the
// cycle's time, CPU and the event loop's worst lateness; the last line is the summary that
// scripts read.

#include "FakeControllerView.h"
#include "PollCycleBench.h"
#include "acquisition/Chart.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"
#include "project/Journal.h"
#include "ui/ChartView.h"
#include "ui/GridView.h"

#include "Measure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int Rows = 200000; // a multiple of Block
constexpr int Window = 10000;
constexpr int Controllers = 32;
// Each window is timed in blocks; the median block resists a busy machine's hiccups.
constexpr int Block = 1000;

// CPU time of this thread in microseconds: a busy machine's other work is not counted.
double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct JournalFigures
{
    double cpuMs = 0;
    double durableMs = 0;
};

void printSummary(double rowCostRatio, long bytesPerRow, long gridBytesPerRow,
                  const CycleFigures &cycle, const JournalFigures &journal)
{
    std::printf("row_cost_ratio=%.2f bytes_per_row=%ld grid_bytes_per_row=%ld cycle_ratio=%.2f "
                "cycle_cpu_ms=%.3f journal_cpu_ms=%.3f journal_durable_ms=%.3f "
                "loop_latency_ms=%.2f\n",
                rowCostRatio, bytesPerRow, gridBytesPerRow, cycle.ratio, cycle.cpuMs, journal.cpuMs,
                journal.durableMs, cycle.latenessMs);
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One main window's records: 32 controllers whose windows all plot, the grid with its view and
// the chart. Nothing is drawn: the event loop never runs.
struct Rig
{
    ControllerTable table;
    RegisterGrid grid;
    ChartView chart;
    GridView view{&grid};
    std::vector<std::unique_ptr<FakeControllerView>> windows;
    PollList polled;
    int stored = 0;

    Rig()
    {
        ResetControllerTable(table);
        chart.resize(1000, 600);
        view.resize(1000, 600);
        grid.ResetGrid();
        chart.prepareForControllers(QStringLiteral("bench.log"));
        for (int a = 1; a <= Controllers; ++a) {
            sParm &e = table[a];
            e.Enable = true;
            e.Address = a;
            e.ColorTemp = 0x000080 + a;
            e.ColorSP1 = 0x008000 + a;
            e.GraphicTemp = true;
            e.GraphicSP1 = true;
            CreateSeries(chart, e);
            grid.setColumnHidden(grid.FindColumn(a, Reading::Temperature), false);
            grid.setColumnHidden(grid.FindColumn(a, Reading::SetPoint1), false);
            windows.push_back(
                std::make_unique<FakeControllerView>(QStringLiteral("Dirección: %1").arg(a)));
            polled.append(ControllerRef(windows.back().get()));
        }
    }

    // CPU microseconds per row over the next `count` rows.
    double storeRows(int count)
    {
        static const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
        const double begin = threadCpuUs();
        for (int n = 0; n < count; ++n, ++stored) {
            for (int a = 1; a <= Controllers; ++a) {
                table[a].Temp = qint16(20 + (stored * 7 + a * 3) % 70);
                table[a].SP1 = qint16(30 + a + (stored / 1000) % 5);
            }
            if (stored % 50000 == 25000) {
                // Now and then the operator picks another colour.
                chart.setSeriesColor(0, 0x00FF00 + stored % 7);
            }
            const Row row = BuildRow(polled, table, start.addSecs(stored), StoreReason::Period);
            StoreRowInGrid(row, grid);
            PlotRow(row, table, chart);
        }
        return (threadCpuUs() - begin) / count;
    }
};

// Resident bytes per stored row of the register grid alone, rows stored as the acquisition
// stores them: no view, no chart.
long gridBytesPerRow()
{
    ControllerTable table;
    ResetControllerTable(table);
    std::vector<std::unique_ptr<FakeControllerView>> windows;
    PollList polled;
    for (int a = 1; a <= Controllers; ++a) {
        table[a].Address = a;
        windows.push_back(
            std::make_unique<FakeControllerView>(QStringLiteral("Dirección: %1").arg(a)));
        polled.append(ControllerRef(windows.back().get()));
    }
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    const long before = statusKb("VmRSS") * 1024;
    long after = before;
    {
        RegisterGrid grid;
        grid.ResetGrid();
        for (int n = 0; n < Rows; ++n) {
            for (int a = 1; a <= Controllers; ++a) {
                table[a].Temp = qint16(200 + (n * 7 + a * 3) % 150);
                table[a].SP1 = qint16(250 + a + (n / 1000) % 5);
            }
            StoreRowInGrid(BuildRow(polled, table, start.addSecs(n), StoreReason::Period), grid);
        }
        after = statusKb("VmRSS") * 1024;
    }
    const long bytes = (after - before) / Rows;
    std::printf("grid alone: %d rows, %ld bytes per row\n", Rows, bytes);
    return bytes;
}

struct RowFigures
{
    double ratio = 0;
    long bytesPerRow = 0;
};

RowFigures measureRows()
{
    Rig rig;
    // A second, new record timed block by block beside the last rows: the same machine at the
    // same moment, so the ratio shows growth, not a neighbour's load.
    Rig fresh;
    std::vector<double> firstBlocks;
    std::vector<double> lastBlocks;
    std::vector<double> freshBlocks;
    long freshGrowth = 0;
    const long before = statusKb("VmRSS") * 1024;
    for (int row = 0; row < Rows; row += Block) {
        const double us = rig.storeRows(Block);
        if (row < Window) {
            firstBlocks.push_back(us);
        } else if (row >= Rows - Window) {
            lastBlocks.push_back(us);
            const long freshBefore = statusKb("VmRSS") * 1024;
            freshBlocks.push_back(fresh.storeRows(Block));
            freshGrowth += statusKb("VmRSS") * 1024 - freshBefore;
        }
    }
    const long after = statusKb("VmRSS") * 1024 - freshGrowth;

    RowFigures figures;
    const double firstUs = median(firstBlocks);
    const double lastUs = median(lastBlocks);
    const double freshUs = median(freshBlocks);
    figures.ratio = freshUs > 0 ? lastUs / freshUs : 0;
    figures.bytesPerRow = (after - before) / Rows;
    std::printf("rows=%d controllers=%d grid_rows=%d points=%d\n", Rows, Controllers,
                rig.grid.rowCount(), rig.chart.pointCount(0) * rig.chart.seriesCount());
    std::printf("row_cost_first_us=%.2f row_cost_last_us=%.2f row_cost_first_alongside_us=%.2f "
                "(CPU per row, median of %d-row blocks; ratio = last / first alongside; "
                "last / first at start = %.2f)\n",
                firstUs, lastUs, freshUs, Block, firstUs > 0 ? lastUs / firstUs : 0);
    std::printf("rss_before_kib=%ld rss_after_kib=%ld\n", before / 1024, after / 1024);
    return figures;
}

// What the station does for each stored row: the settings its project would save, gathered from
// the table and the windows' places, and the row committed with them.
JournalFigures measureJournal()
{
    constexpr int JournalRows = 1000;
    // Beside the program, on the disk a run would write to (a temporary folder may be in memory).
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/journal-XXXXXX"));
    Journal journal(dir.filePath(QStringLiteral("kelvimon.journal")),
                    [](const QString &text) { std::printf("journal: %s\n", qPrintable(text)); });
    journal.beginProject(dir.filePath(QStringLiteral("Proyecto Nuevo.log")));
    ControllerTable table;
    ResetControllerTable(table);
    QList<WindowPlace> places;
    for (int a = 1; a <= Controllers; ++a) {
        table[a].Enable = table[a].Connect = true;
        table[a].Address = a;
        table[a].Name = QStringLiteral("Control: %1").arg(a);
        places.append({a, QPoint(20 * a, 10 * a)});
    }
    std::vector<double> cpu;
    std::vector<double> wall;
    const QDateTime start = QDateTime::currentDateTime();
    for (int n = 1; n <= JournalRows; ++n) {
        Row row{start.addSecs(n), StoreReason::Period, {}};
        for (int a = 1; a <= Controllers; ++a) {
            row.readings.append({a, qint16(20 + (n * 7 + a * 3) % 70), qint16(30 + a)});
        }
        QElapsedTimer elapsed;
        elapsed.start();
        const double cpu0 = threadCpuUs();
        JournalSettings settings;
        settings.values.Counters.RxOk = 96 * n;
        for (const WindowPlace &w : places) {
            JournalController &c =
                settings.controllers.emplace_back(JournalController{w.address, table[w.address]});
            c.entry.Top = w.topLeft.y();
            c.entry.Left = w.topLeft.x();
        }
        if (!journal.append(n, row, settings)) {
            return {};
        }
        cpu.push_back((threadCpuUs() - cpu0) / 1e3);
        wall.push_back(double(elapsed.nsecsElapsed()) / 1e6);
    }
    const JournalFigures figures{median(cpu), median(wall)};
    std::sort(wall.begin(), wall.end());
    std::printf("journal_rows=%d journal_cpu_ms=%.3f journal_durable_ms=%.3f "
                "journal_durable_p95_ms=%.3f journal_durable_max_ms=%.3f (per row of %d "
                "controllers, median; durable = committed with fsync)\n",
                JournalRows, figures.cpuMs, figures.durableMs, wall[wall.size() * 95 / 100],
                wall.back(), Controllers);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // --cycle-only skips the rows, to look at the cycle alone; --cycles N runs N of them.
    const QStringList args = QCoreApplication::arguments();
    const bool cycleOnly = args.contains(QStringLiteral("--cycle-only"));
    int cycles = 3;
    if (const qsizetype at = args.indexOf(QStringLiteral("--cycles"));
        at >= 0 && at + 1 < args.size()) {
        cycles = qMax(1, args.at(at + 1).toInt());
    }
    const long gridBytes = cycleOnly ? 0 : gridBytesPerRow();
    const RowFigures rows = cycleOnly ? RowFigures{} : measureRows();
    std::fflush(stdout);
    const JournalFigures journal = cycleOnly ? JournalFigures{} : measureJournal();
    std::fflush(stdout);
    const CycleFigures cycle = MeasurePollCycle(cycles);
    std::fflush(stdout);
    printSummary(rows.ratio, rows.bytesPerRow, gridBytes, cycle, journal);
    return 0;
}
