// kelvimon-bench-netline: the 32-controller poll cycle on a line through Debian's ser2net on a
// loopback port, raw and with COM-PORT-CONTROL, against the same cycle on the local
// pseudo-terminal, with the network's default allowance; and the CPU each costs.

#include "Ser2net.h"
#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "bus/PortLine.h"
#include "bus/PortText.h"
#include "tools/sim/SimLauncher.h"

#include "Measure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>
#include <unistd.h>

namespace {

// The times and CPU figures are averages, while failed counts failed transactions over all the
// measured cycles; -1 there means the port could not be opened and nothing was measured.
struct Cycle
{
    double cycleMs = 0;
    double cpuMsPerTx = 0;
    double serverCpuMsPerTx = 0;
    int failed = 0;
};

// User and system time of another process, in milliseconds.
double processCpuMsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A pid of 0 marks a line with no server process; both readings are then 0, and so is their
    // difference.
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // The command name may itself hold spaces or parentheses, so the split starts after the last
    // one, skipping ") ". That makes f[0] the state, and f[11] and f[12] the user and system times
    // in clock ticks.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13) {
        return 0;
    }
    return double(f[11].toLongLong() + f[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Opens the port, runs one unmeasured cycle, then times `cycles` more between two readings of wall
// clock and CPU. `cycles` must be at least 1, as the averages divide by it.
Cycle poll(const QString &port, qint32 baud, int cycles, qint64 serverPid)
{
    Cycle result;
    PortLine line;
    ControllerTable table;
    LinkState link;
    BusMaster bus{line, table, link};
    line.setReplyAllowanceMs(DefaultReplyAllowanceMs(port));
    if (!line.open(port, baud)) {
        std::fprintf(stderr, "kelvimon-bench-netline: cannot open %s: %s\n", qPrintable(port),
                     qPrintable(line.errorText()));
        result.failed = -1;
        return result;
    }
    // The coroutine uses bus through the lambda's captures, so both must outlive it; waitFor
    // returns only once it has finished. Each transaction is awaited before the next, so just one
    // is on the line at a time.
    const auto run = [&](int count) -> QCoro::Task<int> {
        int failed = 0;
        for (int c = 0; c < count; ++c) {
            for (int a = 1; a <= 32; ++a) {
                for (const Register r : {Register::Temp, Register::SP1, Register::SP2}) {
                    // The comparison yields 0 or 1, so each transaction that does not succeed adds
                    // one and the cycle carries on.
                    failed += co_await bus.Transact(a, ReadRegisters, 1, RegisterCode(r)) !=
                              TransactResult::Succeeded;
                }
            }
        }
        co_return failed;
    };
    (void)QCoro::waitFor(run(1)); // the connection made, the first of everything done
    const double cpuStart = processCpuMs();
    const double serverStart = processCpuMsOf(serverPid);
    QElapsedTimer wall;
    wall.start();
    result.failed = QCoro::waitFor(run(cycles));
    // Must match the loops in run: 96 transactions a cycle, so 288 for the default 3 cycles.
    const int transactions = cycles * 32 * 3;
    result.cycleMs = double(wall.nsecsElapsed()) / 1e6 / cycles;
    result.cpuMsPerTx = (processCpuMs() - cpuStart) / transactions;
    // The server's time comes in whole clock ticks: at 100 ticks a second, one tick over 288
    // transactions is about 0.035 ms, so more cycles give a finer figure.
    result.serverCpuMsPerTx = (processCpuMsOf(serverPid) - serverStart) / transactions;
    line.close();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Keeps the program's own log output out of the measured CPU time.
    QLoggingCategory::setFilterRules(QStringLiteral("kelvimon.*=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "32-controller poll cycles (three reads each) on the local pseudo-terminal and through "
        "ser2net on 127.0.0.1, raw and RFC 2217, at 9600 and 115200 baud.");
    parser.addHelpOption();
    parser.addOptions({{"cycles", "Cycles per line and speed (default 3).", "N", "3"}});
    parser.process(app);
    // Text that is not a number converts to 0 and is raised to 1 here.
    const int cycles = qMax(1, parser.value("cycles").toInt());
    if (Ser2net::program().isEmpty()) {
        std::fprintf(stderr, "kelvimon-bench-netline: ser2net is not installed\n");
        return 1;
    }
    std::printf("kelvimon-bench-netline: %d cycles of 32 controllers per line, allowance %d ms "
                "on the network lines\n",
                cycles, DefaultReplyAllowanceMs(QStringLiteral("tcp://x:1")));
    // One simulator serves all five lines of a speed, so the ratios compare like with like.
    for (const qint32 baud : {9600, 115200}) {
        SimLauncher sim;
        if (sim.start({"--addresses", "1-32", "--baud", QString::number(baud)}) !=
            SimLauncher::Start::Started) {
            std::fprintf(stderr, "kelvimon-bench-netline: %s\n", qPrintable(sim.errorText()));
            return 1;
        }
        // Runs first because its figures are the divisor of every ratio below; poll closes the
        // line before ser2net is given the same path.
        const Cycle local = poll(sim.path(), baud, cycles, 0);
        std::printf("baud=%d line=local cycle_ms=%.1f cpu_ms_per_tx=%.3f failures=%d\n", baud,
                    local.cycleMs, local.cpuMsPerTx, local.failed);
        std::fflush(stdout);
        // Raw then RFC 2217 with chardelay off, then the same two with it on, each through a new
        // server.
        for (const auto &[rfc2217, charDelay] :
             {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            Ser2net server;
            // For 9600 baud the text is "9600e71": seven data bits, even parity, one stop bit.
            if (!server.start(sim.path(), QStringLiteral("%1e71").arg(baud), rfc2217, 0,
                              charDelay)) {
                std::fprintf(stderr, "kelvimon-bench-netline: %s\n",
                             qPrintable(server.errorText()));
                return 1;
            }
            const QString port = QStringLiteral("%1://127.0.0.1:%2")
                                     .arg(rfc2217 ? "rfc2217" : "tcp")
                                     .arg(server.port());
            const Cycle net = poll(port, baud, cycles, server.pid());
            // A ratio above 1 means the network line costs more: 2200 ms against 2000 ms locally
            // prints 1.100.
            std::printf("baud=%d line=%s chardelay=%s cycle_ms=%.1f ratio=%.3f "
                        "cpu_ms_per_tx=%.3f cpu_ratio=%.2f ser2net_cpu_ms_per_tx=%.3f "
                        "failures=%d\n",
                        baud, rfc2217 ? "rfc2217" : "tcp", charDelay ? "on" : "off", net.cycleMs,
                        net.cycleMs / local.cycleMs, net.cpuMsPerTx,
                        net.cpuMsPerTx / local.cpuMsPerTx, net.serverCpuMsPerTx, net.failed);
            std::fflush(stdout);
        }
    }
    return 0;
}
