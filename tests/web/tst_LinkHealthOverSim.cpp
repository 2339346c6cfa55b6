// Each controller's own counters over the real port and the simulator, faults on some
// addresses only; the metrics that carry them; a controller the scan missed, found by the
// probes between cycles without a request inside a cycle.
#include "HttpExchange.h"
#include "Sync.h"
#include "project/HeadlessHost.h"
#include "project/Station.h"
#include "project/StationStatus.h"
#include "tools/sim/SimLauncher.h"
#include "web/LiveServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 3 and 5 answer well, 7 misses some requests, 9 spoils some replies, 11 is silent through the
// scan's two requests and answers after them, 10 is nothing at all; every other address of the
// scan's range answers with an exception, which costs no time-out.
const QList<int> Played = {3, 5, 7, 9, 11};

QStringList simArguments()
{
    QStringList refusing;
    for (int a = 0; a <= 32; ++a) {
        if (a != 10 && !Played.contains(a)) {
            refusing << QString::number(a);
        }
    }
    return {"--addresses",  "0-9,11-32",     "--baud",
            "115200",       "--fault",       refusing.join(u',') + "=exception@1",
            "--fault",      "7=timeout@0.3", "--fault",
            "9=badlrc@0.2", "--fault",       "11=timeout#1",
            "--fault",      "11=timeout#2"};
}

QByteArray sample(const QByteArray &metrics, const QByteArray &name, const QByteArray &labels)
{
    const QByteArray head = name + '{' + labels + "} ";
    const qsizetype at = metrics.indexOf('\n' + head);
    if (at < 0) {
        return {};
    }
    const qsizetype from = at + 1 + head.size();
    return metrics.mid(from, metrics.indexOf('\n', from) - from);
}

} // namespace

class tst_LinkHealthOverSim : public QObject
{
    Q_OBJECT
private slots:
    void eachControllerCarriesItsOwnFaultsAndALateOneIsFound();
};

void tst_LinkHealthOverSim::eachControllerCarriesItsOwnFaultsAndALateOneIsFound()
{
    SimLauncher sim;
    const SimLauncher::Start started = sim.start(simArguments());
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QVERIFY2(started == SimLauncher::Start::Started, qPrintable(sim.errorText()));

    QTemporaryDir dir;
    QFile settings(dir.filePath("kelvimon.INI"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Puerto Serie]\r\nBaudrate=115200\r\n");
    settings.close();
    StationOptions options;
    options.programPath = dir.filePath("kelvimon");
    options.portOverride = sim.path();
    options.acquisition.scanCount = 12;
    options.acquisition.tsMs = 600; // the cycle's 0.3 to 0.5 s leave the probes' 0.26 s
    Station station(std::move(options));
    HeadlessHost host(station);
    host.attach();
    (void)station.loadSettings();
    Acquisition &acq = station.acquisition();
    QVERIFY2(acq.OpenSerialPort(), qPrintable(host.errors().join(u'\n')));
    station.bus().ResetLinkState();
    sync(acq.switchScan(true));
    QCOMPARE(station.controllerAddresses(), (QList<int>{3, 5, 7, 9}));

    QList<bool> probedInsideACycle;
    connect(&station.bus(), &BusMaster::outcomeCounted, this,
            [&](int, LinkOutcome, int, bool apart) {
                if (apart) {
                    probedInsideACycle.append(acq.cycling());
                }
            });
    QSignalSpy found(&acq, &Acquisition::foundAfterScan);
    const LinkHealth &health = station.linkHealth();
    // The scan's own time-outs are the line's: 10 and 11 twice each.
    QCOMPARE(health[10].TimeOut, 2);
    QCOMPARE(health[11].TimeOut, 2);
    QTest::ignoreMessage(QtWarningMsg, "El controlador 11 responde: Scan Red lo agrega");
    sync(acq.start());
    // Eight addresses nobody polls, one an idle period: 11 is the eighth; two cycles more.
    QVERIFY2(waitUntil([&] { return health[11].foundAfterScan && health[3].RxOk >= 30; }, 90000),
             qPrintable(sim.log()));
    acq.stop();
    QVERIFY(waitUntil([&] { return !acq.probing(); }));

    // The faults are where they were made, and nowhere else.
    QVERIFY(health[7].TimeOut > 0);
    QVERIFY(health[9].ErrLRC > 0);
    for (const int a : {3, 5, 7}) {
        QCOMPARE(health[a].ErrLRC, 0);
    }
    for (const int a : {3, 5, 9}) {
        QVERIFY2(health[a].TimeOut < health[7].TimeOut, qPrintable(QString::number(a)));
        QVERIFY(health[a].answerMeasured());
        QVERIFY(health[a].answerMaxMs >= health[a].answerLastMs);
        QVERIFY(health[a].lastGoodMs > 0);
    }
    // What the addresses carry adds up to the line's counters; the probes are in neither.
    const LinkCounters sum = health.sum();
    const LinkState &link = station.link();
    QCOMPARE(sum.RxOk, link.RxOk);
    QCOMPARE(sum.ErrLRC, link.ErrLRC);
    QCOMPARE(sum.DataInvalid, link.DataInvalid);
    QCOMPARE(sum.TimeOut, link.TimeOut);
    QVERIFY(health[10].probesSilent > 0);
    QCOMPARE(health[10].TimeOut, 2);
    QCOMPARE(health[11].probesAnswered, 1);
    QCOMPARE(health[11].TimeOut, 2);

    // Told once, added nowhere; no probe inside a cycle, none holding one up.
    QCOMPARE(found.size(), 1);
    QCOMPARE(StatusOf(station).notice,
             QStringLiteral("El controlador 11 responde: Scan Red lo agrega"));
    QCOMPARE(station.controllerAddresses(), (QList<int>{3, 5, 7, 9}));
    QVERIFY(!probedInsideACycle.isEmpty());
    QVERIFY(!probedInsideACycle.contains(true));
    QCOMPARE(acq.longestProbeDelayMs(), 0);

    // The metrics carry them, and the checker takes them.
    StationLive live(station, {});
    const WebReply reply = AnswerRequest({"GET", "/metrics", {}}, live.state(), live.rows());
    QCOMPARE(reply.status, 200);
    const QByteArray &metrics = reply.body;
    QCOMPARE(sample(metrics, "kelvimon_controller_replies_total",
                    R"(address="7",name="Control: 7",outcome="timeout")"),
             QByteArray::number(health[7].TimeOut));
    QCOMPARE(sample(metrics, "kelvimon_controller_replies_total",
                    R"(address="9",name="Control: 9",outcome="lrc")"),
             QByteArray::number(health[9].ErrLRC));
    QCOMPARE(sample(metrics, "kelvimon_controller_replies_total",
                    R"(address="3",name="Control: 3",outcome="lrc")"),
             QByteArray("0"));
    QVERIFY(!sample(metrics, "kelvimon_controller_answer_seconds",
                    R"(address="5",name="Control: 5",stat="max")")
                 .isEmpty());
    QVERIFY(metrics.contains("\nkelvimon_poll_cycle_seconds "));
    QCOMPARE(sample(metrics, "kelvimon_controller_found_after_scan", R"(address="11")"),
             QByteArray("1"));
    if (const std::optional<PromtoolVerdict> verdict = checkWithPromtool(metrics)) {
        QVERIFY2(verdict->accepted, verdict->said.constData());
        QVERIFY2(verdict->said.trimmed().isEmpty(), verdict->said.constData());
    } else {
        QSKIP("promtool is not installed (Debian package prometheus)");
    }
}

QTEST_GUILESS_MAIN(tst_LinkHealthOverSim)
#include "tst_LinkHealthOverSim.moc"
