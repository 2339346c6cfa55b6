// Cost of exporting a long acquisition: the 100,000-row grid of 32 controllers (`--rows N` for
// another count) with every column shown, written as a workbook and, in the same run, saved as
// its grid file. Each is timed five times, alternating (`--rounds N`), and the medians
// compared. Memory: the resident set's peak while the workbook is written, against what the
// grid itself takes.
//
// The last line is the summary that scripts read.

#include "AcquisitionGrid.h"

#include "acquisition/RegisterGrid.h"
#include "project/GridFile.h"
#include "project/XlsWriter.h"

#include "Measure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Controllers = 32;

// Resident set now and its peak, in kB, from the kernel's own account.
// From here on the peak counts anew.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto option = [&args](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? qMax(1, args.at(at + 1).toInt()) : fallback;
    };
    const int Rows = option(QStringLiteral("--rows"), 100000);
    const int Rounds = option(QStringLiteral("--rounds"), 5);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    const long before = statusKb("VmRSS");
    RegisterGrid grid;
    FillAcquisitionGrid(grid, Rows, Controllers);
    grid.showAllColumns();
    const long gridKb = statusKb("VmRSS") - before;

    const QString log = dir.filePath(QStringLiteral("bench.log"));
    const QString xls = dir.filePath(QStringLiteral("bench.xls"));
    std::vector<double> saves;
    std::vector<double> exports;
    long peakKb = 0;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QString saveError = SaveGridFile(grid, log);
        saves.push_back(clock.nsecsElapsed() / 1e9);

        resetPeak();
        const long atStart = statusKb("VmRSS");
        clock.start();
        const QString exportError = WriteWorkbook(grid, xls);
        exports.push_back(clock.nsecsElapsed() / 1e9);
        peakKb = std::max(peakKb, statusKb("VmHWM"));
        if (!saveError.isEmpty() || !exportError.isEmpty()) {
            std::fprintf(stderr, "%s%s\n", qPrintable(saveError), qPrintable(exportError));
            return 1;
        }
        std::printf("round %d: save %.3f s, export %.3f s, resident at start %.1f MB\n", round + 1,
                    saves.back(), exports.back(), atStart / 1024.0);
    }

    const double ratio = median(exports) / median(saves);
    const double xlsMb = QFileInfo(xls).size() / 1e6;
    const double logMb = QFileInfo(log).size() / 1e6;
    const long extraKb = peakKb - before - gridKb;
    std::printf("grid: %d rows x %d columns, %.1f MB resident; grid file %.1f MB\n",
                grid.rowCount(), grid.columnCount(), gridKb / 1024.0, logMb);
    std::printf("median save %.3f s, median export %.3f s (goal: export at most 2 x save)\n",
                median(saves), median(exports));
    std::printf("peak while exporting %.1f MB: %.1f MB beyond the program and its grid "
                "(goal: the export's peak under 2 x the grid's own, %.1f MB)\n",
                peakKb / 1024.0, extraKb / 1024.0, 2 * gridKb / 1024.0);
    std::printf("rows=%d export_vs_save=%.2f xls_mb=%.1f peak_rss_mb=%.1f\n", Rows, ratio, xlsMb,
                peakKb / 1024.0);
    return 0;
}
