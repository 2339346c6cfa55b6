// A month of logging: 1,000,000 rows of 32 controllers (a month at Ta 5 s is 518,000 rows, at
// Ta 1 s 2.6 million; `--rows N` for another count), 8 of the 64 series plotted. Save of the grid
// file and Open (the reader with its message loop, as the main window reads it) against writing
// and reading the same lines with plain stdio, as the project benchmark does, in CPU time of
// this thread; the floor of large blocks is shown beside it. Then the chart rebuilt from the
// opened grid, a replot and the answer to a press on it, and one poll cycle of the real program
// against the simulator. The last line is the summary that scripts read.

#include "FakeControllerView.h"
#include "PollCycleBench.h"

#include "acquisition/Chart.h"
#include "acquisition/ChartRebuild.h"
#include "acquisition/PlotSwitch.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"
#include "core/ControllerTable.h"
#include "project/GridFile.h"
#include "ui/ChartView.h"
#include "ui/GridView.h"

#include "Measure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Controllers = 32;
constexpr int PlottedControllers = 4; // temperature and set-point: 8 series
constexpr int Runs = 3;
constexpr qsizetype PlainBlock = qsizetype(1) << 20;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of this thread: writing into and reading from the page cache is all CPU, and a
// neighbour's load on a shared machine does not count.
double cpuSeconds(const std::function<void()> &work)
{
    const double start = threadCpuSeconds();
    work();
    return threadCpuSeconds() - start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// CPU seconds of writing `bytes` to `path` line by line with buffered stdio, as the project
// benchmark's floor does, and flushing them to disk as a save must.
double plainWriteCpu(const QByteArray &bytes, const QString &path)
{
    return cpuSeconds([&] {
        FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!f) {
            fail(QStringLiteral("plain write: cannot open"));
        }
        const char *p = bytes.constData();
        const char *end = p + bytes.size();
        while (p < end) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *next = lf ? lf + 1 : end;
            std::fwrite(p, 1, size_t(next - p), f);
            p = next;
        }
        std::fflush(f);
        fdatasync(fileno(f));
        std::fclose(f);
    });
}

// The same bytes in blocks of 1 MiB: the least any writer can do.
double blockWriteCpu(const QByteArray &bytes, const QString &path)
{
    return cpuSeconds([&] {
        const int out =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (qsizetype at = 0; out >= 0 && at < bytes.size(); at += PlainBlock) {
            const auto size = size_t(qMin(PlainBlock, bytes.size() - at));
            if (::write(out, bytes.constData() + at, size) != ssize_t(size)) {
                fail(QStringLiteral("block write failed"));
            }
        }
        fdatasync(out);
        ::close(out);
    });
}

// CPU seconds of reading every line of `path` with getline; `lines` gets their count.
double plainReadCpu(const QString &path, long &lines)
{
    return cpuSeconds([&] {
        FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!f) {
            fail(QStringLiteral("plain read: cannot open"));
        }
        char *line = nullptr;
        size_t capacity = 0;
        lines = 0;
        while (getline(&line, &capacity, f) > 0) {
            ++lines;
        }
        std::free(line);
        std::fclose(f);
    });
}

// CPU seconds of reading `path` in blocks of 1 MiB; `bytes` gets its size.
double blockReadCpu(const QString &path, qint64 &bytes)
{
    std::vector<char> buffer(static_cast<size_t>(PlainBlock));
    bytes = 0;
    return cpuSeconds([&] {
        const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ssize_t got = 0;
        while (in >= 0 && (got = ::read(in, buffer.data(), buffer.size())) > 0) {
            bytes += got;
        }
        ::close(in);
    });
}

struct StoreFigures
{
    double firstUs = 0;
    double lastUs = 0;
    double freshUs = 0;
};

// Stores rows as the acquisition does, a row every 5 s, 32 controllers whose temperatures
// wander around their set-points.
class MonthRows
{
public:
    MonthRows()
    {
        ResetControllerTable(m_table);
        for (int a = 1; a <= Controllers; ++a) {
            m_table[a].Address = a;
            m_windows.push_back(
                std::make_unique<FakeControllerView>(QStringLiteral("Dirección: %1").arg(a)));
            m_polled.append(ControllerRef(m_windows.back().get()));
        }
    }

    // CPU microseconds per row of storing the next `count` rows into `grid`.
    double store(RegisterGrid &grid, int count)
    {
        static const QDateTime start(QDate(2026, 12, 1), QTime(0, 0));
        return 1e6 * cpuSeconds([&] {
                   for (int i = 0; i < count; ++i, ++m_stored) {
                       for (int a = 1; a <= Controllers; ++a) {
                           m_noise = m_noise * 1103515245u + 12345u;
                           m_table[a].SP1 = qint16(200 + 10 * a);
                           m_table[a].Temp =
                               qint16(m_table[a].SP1 - 15 + int((m_noise >> 16) % 31));
                       }
                       StoreRowInGrid(BuildRow(m_polled, m_table, start.addSecs(m_stored * 5),
                                               StoreReason::Period),
                                      grid);
                   }
               }) /
               count;
    }

private:
    ControllerTable m_table;
    std::vector<std::unique_ptr<FakeControllerView>> m_windows;
    PollList m_polled;
    quint32 m_noise = 12345;
    qint64 m_stored = 0;
};

// Fills `grid` with `rows` rows; CPU microseconds per row over the first and the last 10,000,
// each the median of 1,000-row blocks, and over the first 10,000 of a new grid timed block by
// block beside the last ones: the same machine at the same moment, so last / fresh shows growth
// and not a neighbour's load.
StoreFigures storeMonth(RegisterGrid &grid, int rows)
{
    constexpr int Block = 1000;
    constexpr int Window = 10000;
    MonthRows month;
    MonthRows besides;
    RegisterGrid fresh;
    grid.ResetGrid();
    fresh.ResetGrid();
    std::vector<double> first;
    std::vector<double> last;
    std::vector<double> alongside;
    for (int n = 0; n < rows; n += Block) {
        const double us = month.store(grid, qMin(Block, rows - n));
        if (n < Window) {
            first.push_back(us);
        } else if (n >= rows - Window) {
            last.push_back(us);
            alongside.push_back(besides.store(fresh, Block));
        }
    }
    const auto middle = [](const std::vector<double> &v) { return v.empty() ? 0 : median(v); };
    return {middle(first), middle(last), middle(alongside)};
}

void letLoopRun()
{
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int rows = 1000000;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--rows"));
        at >= 0 && at + 1 < args.size()) {
        rows = args.at(at + 1).toInt();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("month.log"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.log"));

    // Save: the grid as the acquisition left it, a row every 5 s.
    double saveS = 0;
    double plainWriteS = 0;
    double blockWriteS = 0;
    double saveWallS = 0; // what the acquisition's pause lasts: Save writes without letting it run
    StoreFigures store;
    QStringList middleRow;
    int savedRows = 0;
    {
        RegisterGrid grid;
        store = storeMonth(grid, rows);
        for (int c = 3; c < 3 + 2 * PlottedControllers; ++c) {
            grid.setColumnHidden(c, false);
        }
        middleRow = grid.rowTexts(rows / 2);
        savedRows = grid.rowCount();
        std::printf("grid of %d rows stored: rss_mb=%ld store_first_us=%.2f store_last_us=%.2f "
                    "store_fresh_alongside_us=%.2f store_cost_ratio=%.2f (CPU per row; ratio = "
                    "last / fresh alongside)\n",
                    rows, residentMb(), store.firstUs, store.lastUs, store.freshUs,
                    store.freshUs > 0 ? store.lastUs / store.freshUs : 0);
        std::fflush(stdout);
        std::vector<double> saves;
        std::vector<double> saveWalls;
        std::vector<double> plain;
        std::vector<double> blocks;
        // Save and floors alternate, so that they see the machine and the disk alike.
        for (int i = 0; i < Runs; ++i) {
            QElapsedTimer wall;
            wall.start();
            saves.push_back(cpuSeconds([&] {
                if (const QString error = SaveGridFile(grid, path); !error.isEmpty()) {
                    fail(error);
                }
            }));
            saveWalls.push_back(double(wall.nsecsElapsed()) / 1e9);
            QFile saved(path);
            if (!saved.open(QIODevice::ReadOnly)) {
                fail(QStringLiteral("saved file unreadable"));
            }
            const QByteArray bytes = saved.readAll();
            plain.push_back(plainWriteCpu(bytes, plainPath));
            blocks.push_back(blockWriteCpu(bytes, plainPath));
        }
        saveS = median(saves);
        saveWallS = median(saveWalls);
        plainWriteS = median(plain);
        blockWriteS = median(blocks);
    }
    QFile::remove(plainPath);

    // Open as the main window does it: the grid with its view, the chart with a series pair per
    // controller, 8 of them plotted.
    ControllerTable table;
    ResetControllerTable(table);
    RegisterGrid opened;
    GridView view(&opened);
    view.resize(1000, 600);
    view.show();
    ChartView chart;
    chart.resize(1000, 600);
    chart.show();
    chart.prepareForControllers(QStringLiteral("month.log"));
    for (int a = 1; a <= Controllers; ++a) {
        sParm &e = table[a];
        e.Enable = true;
        e.Address = a;
        e.ColorTemp = 0x000080 + a;
        e.ColorSP1 = 0x008000 + a;
        e.GraphicTemp = e.GraphicSP1 = a <= PlottedControllers;
        CreateSeries(chart, e);
    }
    qint64 fileBytes = 0;
    long lines = 0;
    std::vector<double> plainReads;
    std::vector<double> blockReads;
    for (int i = 0; i < Runs; ++i) {
        plainReads.push_back(plainReadCpu(path, lines));
        blockReads.push_back(blockReadCpu(path, fileBytes));
    }
    const double plainReadS = median(plainReads);
    const double blockReadS = median(blockReads);
    const double openS = cpuSeconds([&] {
        opened.clearCells();
        opened.showAllColumns();
        if (const QString error = LoadGridFile(opened, path, letLoopRun); !error.isEmpty()) {
            fail(error);
        }
        for (int c = 3; c < opened.columnCount(); ++c) {
            opened.setColumnHidden(c, c >= 3 + 2 * PlottedControllers);
        }
        opened.sizeColumnsToContents();
    });
    const long rssOpenedMb = residentMb();
    QElapsedTimer wall;
    wall.start();
    const double rebuildCpuS = cpuSeconds([&] {
        if (const QString error = RebuildChart(opened, chart, nullptr, letLoopRun);
            !error.isEmpty()) {
            fail(error);
        }
    });
    const double rebuildS = double(wall.nsecsElapsed()) / 1e9;
    chart.unzoom();
    std::vector<double> replots;
    for (int i = 0; i < Runs; ++i) {
        wall.restart();
        chart.replot();
        replots.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    const double replotMs = median(replots);

    // Presses spread over the plot a little above the highest curve: nothing is hit, so every
    // series is tried, the worst case.
    const QRect plot = chart.axisRect()->rect();
    const int y = int(chart.yAxis->coordToPixel(chart.leftAxisMaximum() - 5));
    std::vector<double> presses;
    int series = 0;
    int point = 0;
    for (int i = 0; i < 50; ++i) {
        const QPoint at(plot.left() + (plot.width() * i) / 50, y);
        wall.restart();
        (void)chart.hitTest(at, &series, &point);
        presses.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    const double pressMs = median(presses);
    const long rssMb = residentMb();

    // A series not plotted is switched on: filled from the grid, the last column the longest
    // way into a row; and off again.
    wall.restart();
    ApplyPlotSwitch(table, chart, opened, Controllers, Reading::SetPoint1, true);
    const double switchOnMs = double(wall.nsecsElapsed()) / 1e6;
    const int switchedPoints = chart.pointCount(FindSeries(chart, Controllers, Reading::SetPoint1));
    ApplyPlotSwitch(table, chart, opened, Controllers, Reading::SetPoint1, false);

    const bool same = opened.rowCount() == savedRows && opened.rowTexts(rows / 2) == middleRow &&
                      chart.pointCount(0) == rows;
    qint64 points = 0; // held by the plotted series only
    for (int s = 0; s < chart.seriesCount(); ++s) {
        points += chart.pointCount(s);
    }
    std::printf("file_mb=%.1f lines=%ld grid_rows=%d points=%lld read_back_same=%s\n",
                double(fileBytes) / 1e6, lines, opened.rowCount(), points, same ? "yes" : "NO");
    std::printf("save_cpu_s=%.3f save_wall_s=%.3f plain_write_cpu_s=%.3f (a line a buffered "
                "fwrite) block_write_cpu_s=%.3f (1 MiB a write), fdatasync in all\n",
                saveS, saveWallS, plainWriteS, blockWriteS);
    std::printf("open_cpu_s=%.3f plain_read_cpu_s=%.3f (getline) block_read_cpu_s=%.3f "
                "rss_mb_after_open=%ld\n",
                openS, plainReadS, blockReadS, rssOpenedMb);
    std::printf(
        "rebuild_s=%.3f (CPU %.3f) replot_ms=%.1f press_median_ms=%.3f press_worst_ms=%.3f\n",
        rebuildS, rebuildCpuS, replotMs, pressMs,
        *std::max_element(presses.begin(), presses.end()));
    std::printf("switch_on_ms=%.1f (a series not plotted switched on: %d points from the grid)\n",
                switchOnMs, switchedPoints);
    std::fflush(stdout);
    QFile::remove(path);

    const CycleFigures cycle = MeasurePollCycle();
    std::fflush(stdout);
    std::printf("rows=%d rss_mb=%ld save_ratio=%.2f open_ratio=%.2f rebuild_s=%.3f replot_ms=%.1f "
                "press_ms=%.3f cycle_cpu_ms=%.1f loop_latency_ms=%.2f\n",
                rows, rssMb, saveS / plainWriteS, openS / plainReadS, rebuildS, replotMs, pressMs,
                cycle.cpuMs, cycle.latenessMs);
    return same ? 0 : 1;
}
