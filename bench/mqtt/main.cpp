// kelvimon-bench-mqtt: what publishing costs the one thread. The CPU per row of 32 controllers
// published to a local Mosquitto and acknowledged (the journal's own commit not counted), and
// the worst lateness of a 1 ms timer while rows are stored and the broker is down, unreachable
// or accepts connections and never answers.

#include "mqtt/MqttPublisher.h"
#include "project/Journal.h"

#include "Measure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <limits>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int Controllers = 32;

// Times every event the loop delivers: the longest one not of the benchmark's own (its row
// timer stores into the journal) tells what the publisher ever keeps the loop from.
class TimingApp : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    double longestMs = 0;
    QString longestWhat;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // The receiver may be gone once the event is handled (a single-shot's own object).
        const bool own = receiver->objectName() == QLatin1String("bench");
        const char *className = receiver->metaObject()->className();
        const int type = int(event->type());
        QElapsedTimer t;
        t.start();
        const bool result = QCoreApplication::notify(receiver, event);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (ms > longestMs && !own) {
            longestMs = ms;
            longestWhat =
                QStringLiteral("%1, event %2").arg(QString::fromLatin1(className)).arg(type);
        }
        return result;
    }
    void reset()
    {
        longestMs = 0;
        longestWhat.clear();
    }
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Broker
{
    QTemporaryDir dir;
    QProcess process;
    int port = freePort();

    bool start()
    {
        QFile config(dir.filePath("mosquitto.conf"));
        const passwd *self = getpwuid(geteuid());
        if (!config.open(QIODevice::WriteOnly)) {
            return false;
        }
        config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                    "persistence false\nuser %2\nlog_dest none\n")
                         .arg(port)
                         .arg(QString::fromLocal8Bit(self ? self->pw_name : "root"))
                         .toUtf8());
        config.close();
        process.start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", config.fileName()});
        if (!process.waitForStarted()) {
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (probe.waitForConnected(100)) {
                return true;
            }
            runFor(50);
        }
        return false;
    }
    void signal(int sig) { ::kill(pid_t(process.processId()), sig); }
    ~Broker()
    {
        if (process.state() != QProcess::NotRunning) {
            signal(SIGCONT);
            process.kill();
            process.waitForFinished();
        }
    }
};

struct Bench
{
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/kelvimon-bench-mqtt-XXXXXX")};
    Journal journal{dir.filePath("kelvimon.journal"), [](const QString &) {}};
    ControllerTable table;
    JournalSettings settings;
    std::unique_ptr<MqttPublisher> publisher;
    int number = 0;
    double longestRowMs = 0; // the longest the publisher took over a row handed to it

    explicit Bench(const QString &host, int port, int controllersMs = MqttTimings{}.controllersMs)
    {
        ResetControllerTable(table);
        for (int a = 1; a <= Controllers; ++a) {
            sParm &e = table[a];
            e.Enable = e.Connect = true;
            e.Address = a;
            e.Name = QStringLiteral("Horno %1").arg(a);
            e.Temp = qint16(200 + a);
            e.SP1 = 250;
            settings.controllers.append({a, e});
        }
        journal.beginProject(dir.filePath("Proyecto Nuevo.log"));
        MqttSettings s;
        s.host = host;
        s.port = port;
        s.station = QStringLiteral("bench");
        MqttTimings timings;
        timings.controllersMs = controllersMs;
        if (!host.isEmpty()) {
            publisher = std::make_unique<MqttPublisher>(journal, table, s, timings);
            publisher->start();
        }
    }
    Row nextRow()
    {
        Row row;
        row.time = QDateTime::currentDateTime();
        for (int a = 1; a <= Controllers; ++a) {
            row.readings.append({a, qint16(200 + (number + a) % 50), 250});
        }
        return row;
    }
    // Stores a row; the journal's commit is timed apart, in `journalMs`.
    void store(double *journalMs = nullptr)
    {
        const Row row = nextRow();
        ++number;
        const double before = processCpuMs();
        (void)journal.append(number, row, settings);
        if (journalMs) {
            *journalMs += processCpuMs() - before;
        }
        if (publisher) {
            QElapsedTimer t;
            t.start();
            publisher->rowJournaled(number, row);
            longestRowMs = std::max(longestRowMs, double(t.nsecsElapsed()) / 1e6);
        }
    }
};

// The worst lateness of a 1 ms timer over `ms`, a row stored every `rowMs`.
double lateness(Bench &bench, int ms, int rowMs)
{
    bench.longestRowMs = 0;
    LatenessProbe probe;
    QTimer rows;
    rows.setObjectName(QStringLiteral("bench"));
    rows.setInterval(rowMs);
    QObject::connect(&rows, &QTimer::timeout, [&] { bench.store(); });
    auto *app = static_cast<TimingApp *>(QCoreApplication::instance());
    app->reset();
    probe.start();
    rows.start();
    runFor(ms);
    std::printf("  longest event handled meanwhile, the benchmark's own apart: %.3f ms (%s); "
                "longest hand-over of a row to the publisher: %.3f ms\n",
                app->longestMs, qPrintable(app->longestWhat), bench.longestRowMs);
    return probe.worstMs();
}

// The CPU time the process `pid` has used, from /proc.
double cpuMsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

// CPU per row published and acknowledged one at a time, the journal's commit apart; negative
// when there is no connection.
double publishCost(int port, int rows, int controllersMs, qint64 brokerPid)
{
    Bench bench(QStringLiteral("127.0.0.1"), port, controllersMs);
    QEventLoop connected;
    QObject::connect(bench.publisher.get(), &MqttPublisher::connectedChanged, &connected,
                     &QEventLoop::quit);
    QTimer::singleShot(5000, &connected, &QEventLoop::quit);
    connected.exec();
    if (!bench.publisher->connected()) {
        std::fprintf(stderr, "kelvimon-bench-mqtt: no connection to the broker\n");
        return -1;
    }
    double journalMs = 0;
    const double brokerStart = cpuMsOf(brokerPid);
    const double start = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < rows; ++i) {
        bench.store(&journalMs);
        QEventLoop acknowledged;
        QObject::connect(bench.publisher.get(), &MqttPublisher::rowAcknowledged, &acknowledged,
                         &QEventLoop::quit);
        if (bench.publisher->unpublishedRows() > 0) {
            acknowledged.exec();
        }
    }
    runFor(300); // the last acknowledgements marked in the journal; waiting costs no CPU
    const double cpu = (processCpuMs() - start - journalMs) / rows;
    const double broker = (cpuMsOf(brokerPid) - brokerStart) / rows;
    std::printf("publish: %d rows of %d controllers acknowledged one by one, states every %s: "
                "cpu_ms_per_row=%.3f (journal commit apart: %.3f), wall_ms_per_row=%.3f, "
                "broker_cpu_ms_per_row=%.3f, row_message_bytes=%lld\n",
                rows, Controllers, controllersMs == 0 ? "row" : "never", cpu, journalMs / rows,
                double(wall.elapsed()) / rows, broker,
                qint64(RowMessageJson(QStringLiteral("bench"), bench.journal.currentPath(), rows,
                                      bench.nextRow(), bench.settings.controllers)
                           .size()));
    std::fflush(stdout);
    return cpu;
}

} // namespace

int main(int argc, char *argv[])
{
    TimingApp app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelvimon.*=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Publishing rows of 32 controllers to MQTT: CPU per row, and the event loop's worst "
        "lateness while the broker is down, unreachable or stalled.");
    parser.addHelpOption();
    parser.addOptions({
        {"rows", "Rows published for the CPU figure (default 2000).", "N", "2000"},
        {"seconds", "Seconds per lateness scenario (default 10).", "S", "10"},
        {"unreachable", "An address that never answers (default 10.255.255.1).", "IP",
         "10.255.255.1"},
    });
    parser.process(app);
    const int rows = qMax(1, parser.value("rows").toInt());
    const int ms = qMax(1, parser.value("seconds").toInt()) * 1000;

    Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "kelvimon-bench-mqtt: cannot start /usr/sbin/mosquitto\n");
        return 1;
    }
    std::printf("kelvimon-bench-mqtt: journal in %s\n", qPrintable(QDir::tempPath()));
    // The row's message alone, then with the 32 retained states each time (which go out at
    // most every controllersMs: at Ta 1 s with one row in ten).
    const double rowOnly =
        publishCost(broker.port, rows, std::numeric_limits<int>::max(), broker.process.processId());
    const double withStates = publishCost(broker.port, rows, 0, broker.process.processId());
    if (rowOnly < 0 || withStates < 0) {
        return 1;
    }
    const int every = MqttTimings{}.controllersMs / 1000;
    std::printf("publish_cpu_ms_per_row: row_only=%.3f row_and_32_states=%.3f "
                "at_ta_1s=%.3f (states every %d rows)\n",
                rowOnly, withStates, rowOnly + (withStates - rowOnly) / every, every);
    std::fflush(stdout);
    {
        // The same rows with nothing published: what the loop shows without us.
        Bench bench(QString(), 0);
        std::printf("lateness, no publisher (rows every 100 ms): worst_timer_lateness_ms=%.2f\n",
                    lateness(bench, ms, 100));
        std::fflush(stdout);
    }
    {
        Bench bench(QStringLiteral("127.0.0.1"), broker.port);
        runFor(500);
        const double base = lateness(bench, ms, 100);
        std::printf("lateness, broker up (rows every 100 ms): worst_timer_lateness_ms=%.2f\n",
                    base);
        std::fflush(stdout);
    }
    {
        // Down: nothing listens, every attempt is refused at once.
        Bench bench(QStringLiteral("127.0.0.1"), freePort());
        const double worst = lateness(bench, ms, 100);
        std::printf("lateness, broker down: worst_timer_lateness_ms=%.2f unpublished=%lld\n", worst,
                    bench.publisher->unpublishedRows());
        std::fflush(stdout);
    }
    {
        // Unreachable: the connection is never answered, nor refused.
        Bench bench(parser.value("unreachable"), 1883);
        const double worst = lateness(bench, ms, 100);
        std::printf("lateness, broker unreachable: worst_timer_lateness_ms=%.2f unpublished=%lld\n",
                    worst, bench.publisher->unpublishedRows());
        std::fflush(stdout);
    }
    {
        // Stalled: connected, then the broker stops answering (SIGSTOP) while rows go on.
        Bench bench(QStringLiteral("127.0.0.1"), broker.port);
        runFor(500);
        broker.signal(SIGSTOP);
        const double worst = lateness(bench, ms, 100);
        std::printf("lateness, broker stalled: worst_timer_lateness_ms=%.2f unpublished=%lld\n",
                    worst, bench.publisher->unpublishedRows());
        broker.signal(SIGCONT);
        std::fflush(stdout);
    }
    return 0;
}
