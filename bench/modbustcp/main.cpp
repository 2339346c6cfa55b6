// kelvimon-bench-modbustcp: what the Modbus TCP server answers and what serving costs the poll.
//
//   build/bench/modbustcp/kelvimon-bench-modbustcp [--seconds 5] [--cycles 5] [--rate 200]
//
// One server on this process's event loop, as the program runs it, over a mirror that 32
// controllers of the simulator (9600 baud, pseudo-terminal) filled from the bus. First a client
// process (kelvimon-bench-modbustcp-client, beside this program) asks as fast as it is answered,
// one request outstanding, for one register (function 3) and then for the whole block
// (function 4): answers a second and this process's CPU per answer. Then poll cycles run as the
// acquisition runs them (the Ts timer restarted at each cycle's end), first with nobody asking,
// then while the client asks --rate times a second: how late each cycle starts against its
// timer, how late a 1 ms timer ever is, and the requests each cycle puts on the line.

#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "bus/SerialPortLine.h"
#include "modbustcp/ModbusTcpServer.h"
#include "tools/sim/SimLauncher.h"

#include "Measure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <list>
#include <numeric>
#include <vector>

namespace {

constexpr int Controllers = 32;

// The bus and the mirror fed from it as StationModbus feeds it.
struct Line
{
    SerialPortLine port;
    ControllerTable table;
    LinkState link;
    BusMaster bus{port, table, link};
    ModbusMirror mirror;
    QElapsedTimer mirrorClock;
    QList<int> addresses;

    Line()
    {
        mirrorClock.start();
        for (int a = 1; a <= Controllers; ++a) {
            addresses.append(a);
        }
        QObject::connect(&bus, &BusMaster::refreshStatus, [this] { mirror.takeReadings(table); });
        QObject::connect(&bus, &BusMaster::outcomeCounted,
                         [this](int address, LinkOutcome outcome, int, bool) {
                             if (outcome == LinkOutcome::Ok) {
                                 mirror.answered(address, mirrorClock.elapsed());
                             }
                         });
    }
    const ModbusMirror &current()
    {
        mirror.setListed(addresses, table);
        return mirror;
    }
};

QString clientPath()
{
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/kelvimon-bench-modbustcp-client");
}

// Runs the event loop for `ms` at most, or until `done` holds.
void runLoop(int ms, const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
}

struct ClientFigures
{
    long requests = 0;
    long errors = 0;
    double seconds = 0;
    double meanUs = 0;
    double worstUs = 0;
};

ClientFigures readClient(QProcess &client)
{
    ClientFigures f;
    const QByteArray out = client.readAllStandardOutput().trimmed();
    std::sscanf(out.constData(), "requests=%ld errors=%ld seconds=%lf mean_us=%lf worst_us=%lf",
                &f.requests, &f.errors, &f.seconds, &f.meanUs, &f.worstUs);
    return f;
}

bool startClient(QProcess &client, quint16 port, const char *function, int rate, double seconds)
{
    client.start(clientPath(), {QString::number(port), QString::fromLatin1(function),
                                QString::number(rate), QString::number(seconds)});
    if (!client.waitForStarted()) {
        std::fprintf(stderr, "kelvimon-bench-modbustcp: cannot start %s\n",
                     qPrintable(clientPath()));
        return false;
    }
    return true;
}

// A client asking as fast as it is answered for `seconds`: its answers a second and the CPU
// this process spent on them.
bool answerRate(ModbusTcpServer &server, const char *function, const char *what, double seconds)
{
    QProcess client;
    const qint64 before = server.requests();
    double system0 = 0;
    double system1 = 0;
    const double cpu0 = processCpuMs(&system0);
    if (!startClient(client, server.port(), function, 0, seconds)) {
        return false;
    }
    runLoop(int(seconds * 1000) + 10000, [&] { return client.state() == QProcess::NotRunning; });
    const double cpuMs = processCpuMs(&system1) - cpu0;
    if (client.state() != QProcess::NotRunning) {
        client.kill(); // by its own process id
        client.waitForFinished();
    }
    const ClientFigures f = readClient(client);
    const qint64 answered = server.requests() - before;
    const double perAnswer = answered > 0 ? 1000.0 / double(answered) : 0;
    std::printf("answers function %s (%s): answers_per_s=%.0f cpu_us_per_answer=%.1f "
                "(system %.1f) client_mean_us=%.1f client_worst_us=%.0f answers=%lld "
                "errors=%ld\n",
                function, what, f.seconds > 0 ? double(f.requests) / f.seconds : 0.0,
                cpuMs * perAnswer, (system1 - system0) * perAnswer, f.meanUs, f.worstUs,
                static_cast<long long>(answered), f.errors);
    std::fflush(stdout);
    return f.requests > 0 && f.errors == 0;
}

struct PhaseFigures
{
    std::vector<double> startDelayMs; // each cycle's start after its Ts timer was due
    std::vector<double> cycleMs;
    std::vector<int> lineRequests; // attempts each cycle put on the line
    int failed = 0;
    double latenessMs = 0;
    double cpuMs = 0;
    double seconds = 0;
    qint64 answers = 0;

    [[nodiscard]] double worstDelay() const
    {
        return *std::max_element(startDelayMs.begin(), startDelayMs.end());
    }
    [[nodiscard]] double meanDelay() const
    {
        return std::accumulate(startDelayMs.begin(), startDelayMs.end(), 0.0) /
               double(startDelayMs.size());
    }
};

// `cycles` poll cycles of three reads per controller, each started by a precise single-shot
// timer of `tsMs` restarted at the end of the cycle before, as the acquisition's Ts timer is.
PhaseFigures pollCycles(Line &line, ModbusTcpServer &server, int cycles, int tsMs)
{
    PhaseFigures f;
    QElapsedTimer clock;
    clock.start();
    QTimer ts;
    ts.setTimerType(Qt::PreciseTimer);
    ts.setSingleShot(true);
    ts.setInterval(tsMs);
    qint64 dueNs = 0;
    int attempts = 0;
    const QMetaObject::Connection counting = QObject::connect(
        &line.bus, &BusMaster::outcomeCounted, [&](int, LinkOutcome, int, bool) { ++attempts; });
    QEventLoop loop;
    const auto schedule = [&] {
        ts.start();
        dueNs = clock.nsecsElapsed() + qint64(tsMs) * 1000000;
    };
    const auto cycle = [&]() -> QCoro::Task<> {
        const qint64 started = clock.nsecsElapsed();
        const int before = attempts;
        for (int a = 1; a <= Controllers; ++a) {
            for (const Register r : {Register::Temp, Register::SP1, Register::SP2}) {
                if (co_await line.bus.Transact(a, ReadRegisters, 1, RegisterCode(r)) !=
                    TransactResult::Succeeded) {
                    ++f.failed;
                }
            }
        }
        f.cycleMs.push_back(double(clock.nsecsElapsed() - started) / 1e6);
        f.lineRequests.push_back(attempts - before);
        if (int(f.cycleMs.size()) == cycles) {
            loop.quit();
        } else {
            schedule();
        }
    };
    std::list<QCoro::Task<>> running; // kept until each has run to its end
    QObject::connect(&ts, &QTimer::timeout, [&] {
        f.startDelayMs.push_back(double(clock.nsecsElapsed() - dueNs) / 1e6);
        running.push_back(cycle());
    });
    LatenessProbe probe;
    const qint64 answers0 = server.requests();
    const double cpu0 = processCpuMs();
    probe.start();
    schedule();
    loop.exec();
    f.latenessMs = probe.worstMs();
    f.cpuMs = processCpuMs() - cpu0;
    f.seconds = double(clock.nsecsElapsed()) / 1e9;
    f.answers = server.requests() - answers0;
    QObject::disconnect(counting);
    return f;
}

QString requestsText(const std::vector<int> &counts)
{
    const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
    return *low == *high ? QString::number(*low) : QStringLiteral("%1..%2").arg(*low).arg(*high);
}

void printPhase(const char *title, const PhaseFigures &f, int tsMs)
{
    const auto [shortest, longest] = std::minmax_element(f.cycleMs.begin(), f.cycleMs.end());
    std::printf("%s: %d cycles ts_ms=%d worst_start_delay_ms=%.2f mean_start_delay_ms=%.2f "
                "cycle_ms=%.1f..%.1f line_requests_per_cycle=%s worst_timer_lateness_ms=%.2f "
                "failures=%d",
                title, int(f.cycleMs.size()), tsMs, f.worstDelay(), f.meanDelay(), *shortest,
                *longest, qPrintable(requestsText(f.lineRequests)), f.latenessMs, f.failed);
}

// Why reads failed: the line's own error, and what the simulator said last.
void lineTrouble(const Line &line, SimLauncher &sim)
{
    std::printf("line: open=%s error=\"%s\" simulator_log_tail=\"%s\"\n",
                line.port.isOpen() ? "yes" : "no", qPrintable(line.port.errorText()),
                qPrintable(sim.log().right(400).simplified()));
    std::fflush(stdout);
}

// The other processes that have `device` open: a reader there takes bytes meant for us.
QString holdersOf(const QString &device)
{
    QStringList holders;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || !pid.front().isDigit()) {
            continue;
        }
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System)) {
            if (fd.symLinkTarget() == device) {
                QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
                const QByteArray name =
                    cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0').value(0) : "";
                holders << QStringLiteral("%1 %2").arg(pid, QString::fromLocal8Bit(name));
                break;
            }
        }
    }
    return holders.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelvimon.*=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The Modbus TCP server's answers a second and CPU per answer for one client, and how "
        "late 32-controller poll cycles start with and without a client asking.");
    parser.addHelpOption();
    parser.addOptions({
        {"seconds", "Seconds the client asks as fast as it can, per function (default 5).", "N",
         "5"},
        {"cycles", "Poll cycles per phase, with and without the client (default 5).", "N", "5"},
        {"rate", "Requests a second the client makes during the poll (default 200).", "N", "200"},
        {"ts", "Milliseconds from a cycle's end to the next one's start (default 1000).", "MS",
         "1000"},
    });
    parser.process(app);
    const double seconds = qMax(0.1, parser.value("seconds").toDouble());
    const int cycles = qMax(1, parser.value("cycles").toInt());
    const int rate = qMax(1, parser.value("rate").toInt());
    const int tsMs = qMax(1, parser.value("ts").toInt());

    SimLauncher sim;
    Line line;
    if (sim.start({"--addresses", "1-32", "--baud", "9600", "--turnaround", "2", "--temp",
                   "walk:60:1"}) != SimLauncher::Start::Started ||
        !line.port.open(sim.path(), 9600)) {
        std::fprintf(stderr, "kelvimon-bench-modbustcp: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    QElapsedTimer runClock;
    runClock.start();
    QObject::connect(&line.port, &SerialLine::failed, [&](const QString &reason) {
        std::printf("line failed after %.1f s: \"%s\"; device also open in: %s\n",
                    double(runClock.elapsed()) / 1000.0, qPrintable(reason),
                    qPrintable(holdersOf(QFileInfo(sim.path()).canonicalFilePath())));
        std::fflush(stdout);
    });
    ModbusTcpServer server([&line]() -> const ModbusMirror & { return line.current(); },
                           [&line] { return line.mirrorClock.elapsed(); });
    const QString error = server.listen({QHostAddress::LocalHost, 0});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kelvimon-bench-modbustcp: %s\n", qPrintable(error));
        return 1;
    }
    // Every controller read once, so that every request is answered with a reading.
    const PhaseFigures first = pollCycles(line, server, 1, 1);
    if (first.failed > 0) {
        std::fprintf(stderr, "kelvimon-bench-modbustcp: %d reads failed\n", first.failed);
        return 1;
    }

    bool ok = answerRate(server, "3", "one register, units 1..32 in turn", seconds);
    ok = answerRate(server, "4", "the 123-register block", seconds) && ok;

    const PhaseFigures idle = pollCycles(line, server, cycles, tsMs);
    printPhase("poll without client", idle, tsMs);
    std::printf("\n");
    if (idle.failed > 0) {
        lineTrouble(line, sim);
    }
    std::fflush(stdout);

    // Function 3 and 4 in turn, paced; asking before the first cycle is due.
    QProcess client;
    if (!startClient(client, server.port(), "mix", rate, 1e6)) {
        return 1;
    }
    const qint64 before = server.requests();
    runLoop(5000, [&] { return server.requests() - before >= rate / 10; });
    const PhaseFigures busy = pollCycles(line, server, cycles, tsMs);
    client.terminate(); // by its own process id; it prints its figures and ends
    // Still answered meanwhile: a request left unanswered would be the client's error.
    runLoop(5000, [&] { return client.state() == QProcess::NotRunning; });
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
    }
    const ClientFigures asked = readClient(client);
    // What the poll alone costs in that time is taken away: the rest is the serving.
    const double servingMs = busy.cpuMs - idle.cpuMs / idle.seconds * busy.seconds;
    printPhase("poll with client", busy, tsMs);
    std::printf(" client_rate=%d/s (functions 3 and 4 in turn) answers_per_s=%.0f "
                "cpu_us_per_answer=%.1f client_worst_us=%.0f client_errors=%ld\n",
                rate, double(busy.answers) / busy.seconds,
                busy.answers > 0 ? servingMs * 1000.0 / double(busy.answers) : 0.0, asked.worstUs,
                asked.errors);
    if (busy.failed > 0) {
        lineTrouble(line, sim);
    }
    const bool sameRequests = idle.lineRequests == busy.lineRequests;
    const double worst = busy.worstDelay();
    std::printf("cycle start with client: worst_start_delay_ms=%.2f (without %.2f, difference "
                "%+.2f) worst_timer_lateness_ms=%.2f (without %.2f, difference %+.2f) "
                "line_requests_equal=%s goal=%s (worst start delay <= 5 ms)\n",
                worst, idle.worstDelay(), worst - idle.worstDelay(), busy.latenessMs,
                idle.latenessMs, busy.latenessMs - idle.latenessMs, sameRequests ? "yes" : "no",
                worst <= 5.0 ? "met" : "missed");
    ok = ok && sameRequests && idle.failed == 0 && busy.failed == 0 && asked.errors == 0;
    return ok ? 0 : 1;
}
