// Saving and opening a project of a long acquisition: 100,000 rows of 32 controllers, every
// controller column filled. Save of the grid file against writing the same bytes with plain
// buffered stdio (both flushed to disk, as a save must be); Open (the reader with its message
// loop, then the chart rebuild of 64 series) against reading the same lines with plain stdio.
// The last line is the summary that scripts read.

#include "AcquisitionGrid.h"

#include "acquisition/Chart.h"
#include "acquisition/ChartRebuild.h"
#include "acquisition/RegisterGrid.h"
#include "core/ControllerTable.h"
#include "core/ProfileFile.h"
#include "core/Settings.h"
#include "project/GridFile.h"
#include "ui/ChartView.h"
#include "ui/GridView.h"

#include "Measure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Rows = 100000;
constexpr int Controllers = 32;
constexpr int Runs = 5;

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of this thread: reading from the page cache is all CPU, and a neighbour's load on a
// shared machine does not count.
double cpuSeconds(const std::function<void()> &work)
{
    const double start = threadCpuSeconds();
    work();
    return threadCpuSeconds() - start;
}

// The median of a few runs: a busy machine's hiccups do not decide the figure.
double median(const std::function<void()> &work)
{
    std::vector<double> runs;
    for (int i = 0; i < Runs; ++i) {
        runs.push_back(seconds(work));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The file's lines, each written with one buffered fwrite; flushed to disk when `sync`.
void plainWrite(const QByteArray &bytes, const QString &path, bool sync)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) {
        std::perror("plain write");
        std::exit(1);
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
    if (sync) {
        fdatasync(fileno(f));
    }
    std::fclose(f);
}

// Every line read with getline; returns the line count so that nothing is optimised away.
long plainRead(const QString &path)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) {
        std::perror("plain read");
        std::exit(1);
    }
    char *line = nullptr;
    size_t capacity = 0;
    long lines = 0;
    while (getline(&line, &capacity, f) > 0) {
        ++lines;
    }
    std::free(line);
    std::fclose(f);
    return lines;
}

void letLoopRun()
{
    QCoreApplication::processEvents();
}

// A settings file as a hand-edited one may grow: the program's sections among 500,000 lines.
double settingsLoadSeconds(const QString &path)
{
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i) {
        bytes += "[Extra_" + QByteArray::number(i) + "]\r\nA=1\r\nB=texto\r\n; nota\r\n\r\n";
    }
    bytes += "[General]\r\nTop=10\r\n";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::exit(1);
    }
    out.close();
    ControllerTable table;
    return median([&] {
        const ProfileFile file(path);
        (void)ReadSettings(file, table);
    });
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.log"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.log"));

    RegisterGrid grid;
    FillAcquisitionGrid(grid, Rows, Controllers);

    const double saveS = median([&] {
        if (const QString error = SaveGridFile(grid, path); !error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::exit(1);
        }
    });
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly)) {
        return 1;
    }
    const QByteArray bytes = saved.readAll();
    saved.close();
    const double plainWriteS = median([&] { plainWrite(bytes, plainPath, true); });
    const double plainWriteNoSyncS = median([&] { plainWrite(bytes, plainPath, false); });

    // Open as the main window does it: the grid with its view, the chart with a series pair
    // per controller, all plotted.
    ControllerTable table;
    ResetControllerTable(table);
    RegisterGrid opened;
    GridView view(&opened);
    view.resize(1000, 600);
    view.show();
    // The chart is not on screen while the grid is opened: its replots during the rebuild would
    // measure drawing, which replot_after_s shows apart.
    ChartView chart;
    chart.resize(1000, 600);
    chart.prepareForControllers(QStringLiteral("bench.log"));
    for (int a = 1; a <= Controllers; ++a) {
        sParm &e = table[a];
        e.Enable = true;
        e.Address = a;
        e.ColorTemp = 0x000080 + a;
        e.ColorSP1 = 0x008000 + a;
        e.GraphicTemp = e.GraphicSP1 = true;
        CreateSeries(chart, e);
    }
    std::vector<double> reads;
    std::vector<double> rebuilds;
    std::vector<double> plainReads;
    std::vector<double> loads;
    long lines = 0;
    // Floor and Open alternate, so that both see the machine in the same state.
    for (int i = 0; i < Runs; ++i) {
        plainReads.push_back(cpuSeconds([&] { lines = plainRead(path); }));
        double load = 0;
        reads.push_back(cpuSeconds([&] {
            opened.ResetGrid();
            opened.clearCells();
            opened.showAllColumns();
            load = cpuSeconds([&] {
                if (const QString error = LoadGridFile(opened, path, letLoopRun);
                    !error.isEmpty()) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                    std::exit(1);
                }
            });
            for (int c = 3; c < opened.columnCount(); ++c) {
                opened.setColumnHidden(c, true);
            }
            opened.sizeColumnsToContents();
        }));
        loads.push_back(load);
        rebuilds.push_back(cpuSeconds([&] {
            if (const QString error = RebuildChart(opened, chart, nullptr, letLoopRun);
                !error.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                std::exit(1);
            }
        }));
    }
    const auto middle = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double readS = middle(reads);
    const double loadS = middle(loads);
    const double rebuildS = middle(rebuilds);
    const double plainReadS = middle(plainReads);
    const double replotS = seconds([&] { chart.replot(); });
    const long rssMb = residentMb();
    const double settingsS = settingsLoadSeconds(dir.filePath(QStringLiteral("big.INI")));

    const bool same = opened.rowCount() == grid.rowCount() &&
                      opened.rowTexts(Rows / 2) == grid.rowTexts(Rows / 2) &&
                      chart.pointCount(0) == Rows;
    std::printf("file_mb=%.1f lines=%ld grid_rows=%d points=%d read_back_same=%s\n",
                double(bytes.size()) / 1e6, lines, opened.rowCount(),
                chart.pointCount(0) * chart.seriesCount(), same ? "yes" : "NO");
    std::printf("save_s=%.3f plain_write_s=%.3f (fdatasync in both; without it the plain write "
                "takes %.3f s)\n",
                saveS, plainWriteS, plainWriteNoSyncS);
    std::printf("read_s=%.3f (the reader alone %.3f) rebuild_s=%.3f plain_read_s=%.3f "
                "replot_after_s=%.3f (CPU of this thread)\n",
                readS, loadS, rebuildS, plainReadS, replotS);
    std::printf("settings_500000_lines_read_s=%.3f\n", settingsS);
    std::printf("rows=%d save_ratio=%.2f open_ratio=%.2f rebuild_s=%.3f rss_mb=%ld\n", Rows,
                saveS / plainWriteS, (readS + rebuildS) / plainReadS, rebuildS, rssMb);
    return same ? 0 : 1;
}
