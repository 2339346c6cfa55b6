// kelvimon-bench-bus: how close the bus transaction comes to what the line allows, and what
// it costs in CPU, through the real serial port and the simulator on a pseudo-terminal.

#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "bus/SerialPortLine.h"
#include "tools/sim/SimLauncher.h"

#include "Measure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Wire characters of one read: 17 out and 15 back make 32, the length the theoretical time in main
// is built from.
constexpr int RequestChars = 17;
constexpr int ReplyChars = 15; // one register
// Transactions run and thrown away before each measured run, so that first-use costs stay out of
// its figures.
constexpr int WarmUp = 5;

// Totals of one series of transactions. Failed ones count in done and in every time as well, so a
// single time-out raises both the mean and maxMs.
struct Run
{
    int done = 0;
    int failed = 0;
    double wallMs = 0;
    // Starts far above any real time, so the first transaction replaces it.
    double minMs = 1e9;
    double maxMs = 0;
    double cpuMs = 0;
};

struct Line
{
    SerialPortLine port;
    ControllerTable table;
    LinkState link;
    // Members are built in order and destroyed in reverse: bus is given the three above and must
    // stay declared after them.
    BusMaster bus{port, table, link};
};

// Runs the transactions one after another, each waited for in an event loop of its own. The
// callers divide by done, so count must be at least 1.
Run transact(Line &line, int address, int count)
{
    Run run;
    QElapsedTimer wall;
    const double cpuStart = processCpuMs();
    wall.start();
    for (int i = 0; i < count; ++i) {
        const qint64 before = wall.nsecsElapsed();
        if (QCoro::waitFor(
                line.bus.Transact(address, ReadRegisters, 1, RegisterCode(Register::Temp))) !=
            TransactResult::Succeeded) {
            ++run.failed;
        }
        const double ms = double(wall.nsecsElapsed() - before) / 1e6;
        run.minMs = std::min(run.minMs, ms);
        run.maxMs = std::max(run.maxMs, ms);
        ++run.done;
    }
    run.wallMs = double(wall.nsecsElapsed()) / 1e6;
    run.cpuMs = processCpuMs() - cpuStart;
    return run;
}

// Starts a simulator that answers at address 1 alone, then opens its pseudo-terminal. The order
// matters: the path to open comes from the running simulator.
bool startLine(SimLauncher &sim, Line &line, qint32 baud, double turnaroundMs)
{
    const SimLauncher::Start started =
        sim.start({"--addresses", "1", "--baud", QString::number(baud), "--turnaround",
                   QString::number(turnaroundMs)});
    if (started != SimLauncher::Start::Started) {
        std::fprintf(stderr, "kelvimon-bench-bus: %s\n", qPrintable(sim.errorText()));
        return false;
    }
    if (!line.port.open(sim.path(), baud)) {
        std::fprintf(stderr, "kelvimon-bench-bus: cannot open %s: %s\n", qPrintable(sim.path()),
                     qPrintable(line.port.errorText()));
        return false;
    }
    return true;
}

// The worst lateness of a 1 ms timer while `cycles` poll cycles of 32 controllers (three reads
// each) run at 9600 baud: how long the thread is ever kept from its event loop.
struct Latency
{
    double worstMs = 0;
    // Mean time of one cycle, 96 transactions.
    double cycleMs = 0;
    // Transactions that failed, or -1 when the simulator or the port could not be opened; the
    // times are then 0.
    int failed = 0;
};

// Needs cycles of at least 1, because the mean divides by it.
Latency loopLatency(int cycles, double turnaroundMs)
{
    Latency result;
    SimLauncher sim;
    Line line;
    if (sim.start({"--addresses", "1-32", "--baud", "9600", "--turnaround",
                   QString::number(turnaroundMs)}) != SimLauncher::Start::Started ||
        !line.port.open(sim.path(), 9600)) {
        std::fprintf(stderr, "kelvimon-bench-bus: %s\n", qPrintable(sim.errorText()));
        result.failed = -1;
        return result;
    }
    LatenessProbe probe;
    // The captures live in the lambda object, not in the coroutine's frame, so the lambda must be
    // named and outlive the wait below.
    const auto poll = [&]() -> QCoro::Task<> {
        for (int c = 0; c < cycles; ++c) {
            for (int a = 1; a <= 32; ++a) {
                for (const Register r : {Register::Temp, Register::SP1, Register::SP2}) {
                    if (co_await line.bus.Transact(a, ReadRegisters, 1, RegisterCode(r)) !=
                        TransactResult::Succeeded) {
                        ++result.failed;
                    }
                }
            }
        }
    };
    probe.start();
    // One wait spans all the cycles: the probe's timer ticks in the same event loop that resumes
    // the coroutine, so whatever holds up the thread shows as a late tick.
    QCoro::waitFor(poll());
    result.cycleMs = probe.elapsedMs() / cycles;
    result.worstMs = probe.worstMs();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Logging would cost more CPU than the transaction itself.
    QLoggingCategory::setFilterRules(QStringLiteral("kelvimon.*=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Bus transactions (read 0A10) through the simulator on a pseudo-terminal at 9600 and "
        "115200 baud: rate, mean time against the line's minimum, CPU per transaction.");
    parser.addHelpOption();
    parser.addOptions({
        {"count", "Transactions per speed (default 200).", "N", "200"},
        {"timeouts", "Transactions to a silent address for the CPU of a wait (default 8).", "N",
         "8"},
        {"turnaround", "The simulator's turnaround (default 2).", "MS", "2"},
        {"latency-cycles", "32-controller cycles for the loop-latency probe (default 2).", "N",
         "2"},
    });
    parser.process(app);
    // Text that is no number converts to 0; the floor of 1 keeps the divisions by the number of
    // transactions valid.
    const int count = qMax(1, parser.value("count").toInt());
    const int timeouts = qMax(1, parser.value("timeouts").toInt());
    const double turnaround = parser.value("turnaround").toDouble();

    std::printf("kelvimon-bench-bus: %d transactions per speed, simulator turnaround %.1f ms\n",
                count, turnaround);
    double ratios[2] = {0, 0};
    double worstCpu = 0;
    int failures = 0;
    const qint32 speeds[2] = {9600, 115200};
    for (int s = 0; s < 2; ++s) {
        const qint32 baud = speeds[s];
        // Declared before the line, so that the port is closed before the simulator goes away.
        SimLauncher sim;
        Line line;
        if (!startLine(sim, line, baud, turnaround)) {
            return 1;
        }
        transact(line, 1, WarmUp);
        const Run run = transact(line, 1, count);
        // Ten bits a character: 32 characters take 320 bits, 33.3 ms at 9600 baud and 2.8 ms at
        // 115200.
        const double lineMs = double(RequestChars + ReplyChars) * 10.0 * 1000.0 / double(baud);
        // The least a transaction can take: the master's pause, both frames on the wire and the
        // simulated turnaround. A ratio of 1.0 would mean that nothing is lost beyond these.
        const double theoryMs = BusMaster::PauseMs + lineMs + turnaround;
        const double meanMs = run.wallMs / run.done;
        const double cpuPerTx = run.cpuMs / run.done;
        ratios[s] = meanMs / theoryMs;
        worstCpu = std::max(worstCpu, cpuPerTx);
        // Warm-up failures and the expected time-outs of the silent address below are left out, so
        // the closing warning speaks of the measured reads.
        failures += run.failed;
        std::printf("baud=%d tx_per_s=%.2f mean_ms=%.3f min_ms=%.3f max_ms=%.3f "
                    "theory_ms=%.3f ratio=%.3f cpu_ms_per_tx=%.3f failures=%d\n",
                    baud, 1000.0 / meanMs, meanMs, run.minMs, run.maxMs, theoryMs, ratios[s],
                    cpuPerTx, run.failed);
        std::fflush(stdout);

        // Waits are measured at the first speed alone.
        if (baud == speeds[0]) {
            // Nobody at address 2: two full time-outs each, spent waiting in the event loop.
            const Run silent = transact(line, 2, timeouts);
            std::printf("timeout: %d transactions to a silent address, mean_ms=%.1f "
                        "cpu_ms_per_timeout=%.3f\n",
                        silent.done, silent.wallMs / silent.done, silent.cpuMs / silent.done);
            std::fflush(stdout);
        }
    }
    if (failures > 0) {
        std::printf("warning: %d transactions failed\n", failures);
    }
    // Runs after the loop, when both speeds' simulators and ports are gone. Its failures are
    // printed with its own figures and do not change the exit code.
    const Latency latency =
        loopLatency(qMax(1, parser.value("latency-cycles").toInt()), turnaround);
    std::printf("loop latency: %d cycles of 32 controllers at 9600 baud, cycle_ms=%.0f "
                "worst_timer_lateness_ms=%.2f failures=%d\n",
                qMax(1, parser.value("latency-cycles").toInt()), latency.cycleMs, latency.worstMs,
                latency.failed);
    // The summary's CPU figure is the higher of the two speeds' means, not an average.
    std::printf("ratio_9600=%.3f ratio_115200=%.3f cpu_ms_per_tx=%.3f\n", ratios[0], ratios[1],
                worstCpu);
    return 0;
}
