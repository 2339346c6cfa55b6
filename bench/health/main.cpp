// kelvimon-bench-health: what each controller's own counters add to the CPU of a poll cycle of
// 32 controllers: for each of its 96 transactions the bus's report, its count and the cycle's
// status text (what the main window's refresh adds); then, apart, the window's counters as a
// text, which is made only for a tool tip shown or a screen reader asking. Compare
// with `cycle_cpu_ms` of kelvimon-bench-grid --cycle-only, the whole cycle's CPU.

#include "acquisition/LinkHealth.h"
#include "bus/BusMaster.h"
#include "project/StationStatus.h"
#include "tests/support/FakeLine.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of this thread in microseconds.
double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    FakeLine line;
    ControllerTable table;
    LinkState link;
    BusMaster bus(line, table, link);
    LinkHealth health;
    // As the station joins them.
    QObject::connect(&bus, &BusMaster::outcomeCounted, &app,
                     [&health](int address, LinkOutcome outcome, int answerMs, bool apart) {
                         health.count(address, outcome, answerMs, apart,
                                      QDateTime::currentMSecsSinceEpoch());
                     });
    constexpr int Cycles = 2000;
    std::vector<double> perCycle;
    qsizetype chars = 0;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        const double t0 = threadCpuUs();
        for (int a = 1; a <= 32; ++a) {
            for (int read = 0; read < 3; ++read) {
                emit bus.outcomeCounted(a, LinkOutcome::Ok, 48 + read, false);
                chars += CycleText(5300 + cycle % 7, 1000).size();
            }
        }
        perCycle.push_back(threadCpuUs() - t0);
    }
    std::vector<double> perText;
    for (int i = 0; i < Cycles; ++i) {
        const double t0 = threadCpuUs();
        chars += LinkDetailsText(1 + i % 32, health[1 + i % 32]).size();
        perText.push_back(threadCpuUs() - t0);
    }
    std::sort(perText.begin(), perText.end());
    std::sort(perCycle.begin(), perCycle.end());
    std::printf("counting_cpu_us_per_cycle median=%.1f min=%.1f p90=%.1f (96 transactions, 32 "
                "controllers; %lld characters written)\n",
                perCycle[perCycle.size() / 2], perCycle.front(), perCycle[perCycle.size() * 9 / 10],
                static_cast<long long>(chars));
    std::printf("details_text_us median=%.2f (one window's counters as its tool tip tells them)\n",
                perText[perText.size() / 2]);
    return 0;
}
