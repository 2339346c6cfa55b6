// kelvimon-bench-web: what the live page costs the poll. The answers are built for 32
// controllers and an hour of rows (one a second); then 32-controller poll cycles run through the
// simulator at 9600 baud while a 1 ms timer measures how late the event loop ever is, first with
// nobody fetching, then while curl fetches the page, the JSON and the metrics without pause.

#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "bus/SerialPortLine.h"
#include "tools/sim/SimLauncher.h"
#include "web/LiveServer.h"

#include "Measure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Controllers = 32;

struct Line
{
    SerialPortLine port;
    ControllerTable table;
    LinkState link;
    BusMaster bus{port, table, link};
};

LiveState stateOf(const Line &line)
{
    LiveState s;
    s.time = QDateTime::currentDateTime();
    s.running = true;
    s.counters = line.link;
    for (int a = 1; a <= Controllers; ++a) {
        const sParm &e = line.table[a];
        s.controllers.append(LiveController{a, e.Name, e.Temp, e.SP1, e.Connect, false});
    }
    return s;
}

void fillHour(RecentRows &rows)
{
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < 3600; ++i) {
        Row row{start.addSecs(i), StoreReason::Period, {}};
        for (int a = 1; a <= Controllers; ++a) {
            row.readings.append({a, qint16(200 + (i + a) % 50), 250});
        }
        rows.append(row);
    }
}

// Microseconds per answer and its size, the best of a few rounds.
void answerCost(const LiveState &state, const RecentRows &rows)
{
    for (const QByteArray path : {"/", "/api/now", "/api/rows", "/metrics"}) {
        double best = 1e12;
        qsizetype bytes = 0;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer t;
            t.start();
            constexpr int N = 20;
            for (int i = 0; i < N; ++i) {
                bytes = AnswerRequest({"GET", path, {}}, state, rows).body.size();
            }
            best = std::min(best, double(t.nsecsElapsed()) / 1e3 / N);
        }
        std::printf("answer %-10s us=%.0f bytes=%lld\n", path.constData(), best,
                    static_cast<long long>(bytes));
    }
}

// The worst lateness of a 1 ms timer over `cycles` poll cycles (three reads per controller).
double pollLateness(Line &line, int cycles, int &failed)
{
    LatenessProbe probe;
    const auto poll = [&]() -> QCoro::Task<> {
        for (int c = 0; c < cycles; ++c) {
            for (int a = 1; a <= Controllers; ++a) {
                for (const Register r : {Register::Temp, Register::SP1, Register::SP2}) {
                    if (co_await line.bus.Transact(a, ReadRegisters, 1, RegisterCode(r)) !=
                        TransactResult::Succeeded) {
                        ++failed;
                    }
                }
            }
        }
    };
    probe.start();
    QCoro::waitFor(poll());
    return probe.worstMs();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelvimon.*=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The live page's answers for 32 controllers and an hour of rows, and the worst lateness "
        "of a 1 ms timer during poll cycles with and without the page being fetched.");
    parser.addHelpOption();
    parser.addOptions({
        {"cycles", "32-controller poll cycles per phase (default 3).", "N", "3"},
        {"fetchers", "curl processes per route fetching at once (default 1).", "N", "1"},
        {"rate",
         "Requests per second of each curl (curl --rate); 0, the default, fetches "
         "without pause.",
         "N", "0"},
        {"route", "Fetch only this route (\"/\", \"/api/now\", \"/api/rows\", \"/metrics\").",
         "PATH"},
    });
    parser.process(app);
    const int cycles = qMax(1, parser.value("cycles").toInt());
    const int fetchers = qMax(1, parser.value("fetchers").toInt());
    const int rate = qMax(0, parser.value("rate").toInt());

    SimLauncher sim;
    Line line;
    if (sim.start({"--addresses", "1-32", "--baud", "9600", "--turnaround", "2"}) !=
            SimLauncher::Start::Started ||
        !line.port.open(sim.path(), 9600)) {
        std::fprintf(stderr, "kelvimon-bench-web: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    for (int a = 1; a <= Controllers; ++a) {
        line.table[a].Name = QStringLiteral("Horno \"%1\"").arg(a);
    }
    RecentRows rows;
    fillHour(rows);
    int failed = 0;
    pollLateness(line, 1, failed); // every controller read once
    answerCost(stateOf(line), rows);

    LiveServer server([&line] { return stateOf(line); }, rows);
    const QString error = server.listen({QHostAddress::LocalHost, 0});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kelvimon-bench-web: %s\n", qPrintable(error));
        return 1;
    }
    const double idleCpu = processCpuMs();
    QElapsedTimer idleWall;
    idleWall.start();
    const double idle = pollLateness(line, cycles, failed);
    const double idleCpuPerS = (processCpuMs() - idleCpu) / double(idleWall.elapsed()) * 1000.0;
    std::printf("poll without fetches: %d cycles worst_timer_lateness_ms=%.2f\n", cycles, idle);
    std::fflush(stdout);

    // Each route fetched over and over by curl processes of its own, one connection each; the
    // page's rows from the start of the hour every time, the heaviest answer there is.
    std::vector<std::unique_ptr<QProcess>> curls;
    QStringList routes{"/", "/api/now", "/api/rows", "/metrics"};
    if (parser.isSet("route")) {
        routes = QStringList{parser.value("route")};
    }
    for (const QString &route : routes) {
        const QString url =
            QStringLiteral("http://127.0.0.1:%1%2?n=[1-1000000]").arg(server.port()).arg(route);
        for (int i = 0; i < fetchers; ++i) {
            auto &curl = curls.emplace_back(std::make_unique<QProcess>());
            curl->setStandardOutputFile(QProcess::nullDevice());
            QStringList arguments{QStringLiteral("-s"), url};
            if (rate > 0) {
                arguments << QStringLiteral("--rate") << QStringLiteral("%1/s").arg(rate);
            }
            curl->start(QStringLiteral("curl"), arguments);
            if (!curl->waitForStarted()) {
                std::fprintf(stderr, "kelvimon-bench-web: cannot start curl\n");
                return 1;
            }
        }
    }
    const qint64 before = server.answered();
    const double busyCpu = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    const double busy = pollLateness(line, cycles, failed);
    const double seconds = double(wall.elapsed()) / 1000.0;
    const qint64 answered = server.answered() - before;
    // What the poll alone costs in that time is taken away: the rest is the serving.
    const double servingCpu = processCpuMs() - busyCpu - idleCpuPerS * seconds;
    for (auto &curl : curls) {
        curl->kill(); // by its own process id
        curl->waitForFinished();
    }
    std::printf("poll while fetched: %d cycles, %d curl per route at %s, answers_per_s=%.0f "
                "worst_timer_lateness_ms=%.2f longest_answer_ms=%.2f cpu_ms_per_answer=%.3f "
                "failures=%d\n",
                cycles, fetchers,
                rate > 0 ? qPrintable(QStringLiteral("%1/s").arg(rate)) : "full speed",
                double(answered) / seconds, busy, server.longestAnswerMs(),
                answered > 0 ? servingCpu / double(answered) : 0.0, failed);
    return 0;
}
