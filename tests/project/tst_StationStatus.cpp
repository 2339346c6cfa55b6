// The status texts as a pure function of the station: no window draws them here.
#include "StationOver.h"
#include "Sync.h"
#include "bus/BusMaster.h"
#include "project/HeadlessHost.h"
#include "project/StationStatus.h"

#include <QtTest>

namespace {

// A whole station over a simulated line and simulated controllers. A test drives it through acq(),
// line and controllers, then reads status(), which is worked out anew from the station at each
// call.
struct Fixture : StationOver<HeadlessHost>
{
    Acquisition &acq() { return station.acquisition(); }
    StationStatus status() const { return StatusOf(station); }
    /// Controllers at `addresses` found by a scan.
    void scan(const QList<int> &addresses)
    {
        // The values are set before the scan starts, so that the controllers are there to answer
        // it.
        for (int a : addresses) {
            for (auto [code, value] :
                 {std::pair{"0A20", 1300}, {"0A10", 25}, {"0110", 30}, {"0111", 10}}) {
                controllers.set(a, code, value);
            }
        }
        // Tests read the controllers right after this call, so the scan has to be over when it
        // returns.
        sync(acq().switchScan(true));
    }
};

// Keeps only address and link, in the status's own order, so that one comparison checks both the
// poll order and who is connected.
QList<std::pair<int, bool>> links(const StationStatus &s)
{
    QList<std::pair<int, bool>> list;
    for (const ControllerLink &c : s.controllers) {
        list.append({c.address, c.connected});
    }
    return list;
}

} // namespace

class tst_StationStatus : public QObject
{
    Q_OBJECT
private slots:
    void portPanel_data();
    void portPanel();
    void acquisitionStateAndAlarm();
    void periodsAndCounters();
    void controllersInPollOrderFollowEachTransaction();
    void cycleText_data();
    void cycleText();
    void cycleAgainstTs_data();
    void cycleAgainstTs();
    void aControllerFoundAfterTheScanIsTold();
    void linkDetails();
};

void tst_StationStatus::portPanel_data()
{
    // Picks the case in portPanel's switch; a new row needs its own case there, or it runs as the
    // plain opening in default.
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    QTest::newRow("open") << 0 << "Conectado: COM1  9600 [Baudios]";
    QTest::newRow("held by another program")
        << 1 << "Error: Puerto COM1. Abierto por otro programa";
    QTest::newRow("missing") << 2 << "Error: Puerto COM1. No existe";
    QTest::newRow("lost while running") << 3 << "Error: Puerto COM1. Desconectado";
    QTest::newRow("connecting") << 4 << "Conectando: COM1";
    QTest::newRow("connected later") << 5 << "Conectado: COM1  9600 [Baudios]";
    QTest::newRow("refused by the server")
        << 6 << "Error: Puerto COM1. El servidor no acepta COM-PORT-CONTROL";
    // While the line reopens after a loss the text stays "Desconectado"; "Conectando" is for a
    // first opening.
    QTest::newRow("lost while running, connecting again")
        << 7 << "Error: Puerto COM1. Desconectado";
}

void tst_StationStatus::portPanel()
{
    QFETCH(int, port);
    QFETCH(QString, text);
    Fixture f;
    switch (port) {
    case 1:
        f.line->setOpenFails(true);
        QVERIFY(!f.acq().OpenSerialPort());
        break;
    case 2:
        f.line->setPortMissing(true);
        QVERIFY(!f.acq().OpenSerialPort());
        break;
    case 3:
        // A loss while running needs a running acquisition first. The line is closed before it
        // reports the failure, as a device that has gone would be.
        f.scan({3});
        sync(f.acq().start());
        f.line->close();
        f.line->fail(QStringLiteral("device gone"));
        break;
    case 4:
    case 5:
    case 6:
        // The opening is accepted but left pending: case 4 reads the panel in that state, 5 ends
        // it well, and 6 ends it with a reason that must appear after the port's name.
        f.line->setOpensLater(true);
        QVERIFY(f.acq().OpenSerialPort()); // no box: how it ends is a matter of the line
        if (port == 5) {
            f.line->finishOpening(true);
        } else if (port == 6) {
            f.line->finishOpening(false, "El servidor no acepta COM-PORT-CONTROL");
        }
        break;
    case 7:
        f.scan({3});
        sync(f.acq().start());
        // Set only after start, so that the first opening ends at once and just the reopen stays
        // pending, which holds the state still for the check.
        f.line->setOpensLater(true);
        f.line->close();
        f.line->fail(QStringLiteral("connection closed"));
        QTRY_VERIFY(f.line->opening()); // the reopen, under way
        break;
    default:
        QVERIFY(f.acq().OpenSerialPort());
    }
    QCOMPARE(f.status().port, text);
    // An error may reach the host only when OpenSerialPort itself returned false. A loss or a late
    // refusal is told by the panel alone.
    QVERIFY(f.host.errors().isEmpty() || port == 1 || port == 2);
}

void tst_StationStatus::acquisitionStateAndAlarm()
{
    Fixture f;
    QCOMPARE(f.status().state, QStringLiteral("Adquisición detenida"));
    QCOMPARE(f.status().alarm, QStringLiteral("Alarma: Desactivada"));
    f.acq().setAlarm(true);
    QCOMPARE(f.status().alarm, QStringLiteral("Alarma: Activada"));

    QStringList whileScanning;
    // The scan is over by the time f.scan returns, so its text can only be caught from the
    // refreshes sent while it runs.
    connect(&f.station.bus(), &BusMaster::refreshStatus, &f.station,
            [&] { whileScanning << f.status().state; });
    f.scan({3});
    QVERIFY(!whileScanning.isEmpty());
    // Only the first entry is checked: the connection stays, and later refreshes, those after
    // start included, go on adding to the list.
    QCOMPARE(whileScanning.first(), QStringLiteral("Buscando equipos conectados a la red ..."));
    QCOMPARE(f.status().state, QStringLiteral("Adquisición detenida"));
    sync(f.acq().start());
    QCOMPARE(f.status().state, QStringLiteral("Adquiriendo datos ..."));
    f.acq().stop();
    QCOMPARE(f.status().state, QStringLiteral("Adquisición detenida"));
}

void tst_StationStatus::periodsAndCounters()
{
    Fixture f;
    QCOMPARE(f.status().ta, QStringLiteral("Ta =00:30:00"));
    QCOMPARE(f.status().ts, QStringLiteral("Ts =00:01:00"));
    // The first three numbers become Ts, 01:02:03. Ta is given as zero here, so it ends up equal
    // to Ts.
    f.acq().setPeriods({1, 2, 3, 0, 0, 0}); // Ta below Ts is raised to it
    QCOMPARE(f.status().ts, QStringLiteral("Ts =01:02:03"));
    QCOMPARE(f.status().ta, QStringLiteral("Ta =01:02:03"));

    // A reference, so writing here changes the station's own counters without any traffic. The
    // values all differ, so swapped counters would show.
    LinkState &link = f.station.link();
    link.RxOk = 12;
    link.ErrLRC = 3;
    link.DataInvalid = 0;
    link.TimeOut = 1234;
    const StationStatus s = f.status();
    QCOMPARE(s.rxOk, QStringLiteral("RespOk: 12"));
    QCOMPARE(s.errLrc, QStringLiteral("ErrLRC: 3"));
    QCOMPARE(s.dataInvalid, QStringLiteral("DataInvalid: 0"));
    QCOMPARE(s.timeOut, QStringLiteral("TimeOut: 1234"));
}

// What each transaction's refresh would show: a failed read shows its controller disconnected
// at once, and only that one.
void tst_StationStatus::controllersInPollOrderFollowEachTransaction()
{
    Fixture f;
    QVERIFY(f.status().controllers.isEmpty());
    f.scan({1, 3, 4});
    using Links = QList<std::pair<int, bool>>;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(links(f.status()), (Links{{1, true}, {3, true}, {4, true}}));

    // Refuses one code only; controller 3 still answers its other reads, which is what connects it
    // again later in the same cycle.
    f.controllers.refuse(3, "0A10");
    // Every refresh is recorded, because the status at the end of the cycle no longer shows the
    // failure.
    QList<Links> seen;
    connect(&f.station.bus(), &BusMaster::refreshStatus, &f.station,
            [&] { seen << links(f.status()); });
    sync(f.acq().PollCycle());
    QVERIFY(seen.contains(Links{{1, true}, {3, false}, {4, true}}));
    // Its set-points answered after it: connected again by the cycle's end.
    QCOMPARE(links(f.status()), (Links{{1, true}, {3, true}, {4, true}}));
}

void tst_StationStatus::cycleText_data()
{
    QTest::addColumn<qint64>("cycleMs");
    QTest::addColumn<int>("tsMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tooLong");
    // The casts matter: a row's values must have exactly the column's type, and a plain -1 would
    // be an int. No cycle gives an empty text and no warning.
    QTest::newRow("no cycle yet") << qint64(-1) << 1000 << QString() << false;
    QTest::newRow("32 controllers at 9600 baud, Ts 10 s")
        << qint64(5300) << 10000 << "Ciclo 5,3 s" << false;
    // 6349 ms is cut to tenths by rounding, 6,3, and a whole Ts is shown without decimals.
    QTest::newRow("32 controllers at 9600 baud, Ts 1 s")
        << qint64(6349) << 1000 << "Ciclo 6,3 s > Ts 1 s" << true;
    QTest::newRow("as long as Ts") << qint64(1000) << 1000 << "Ciclo 1,0 s" << false;
    // The warning follows the figures as shown: 1049 ms rounds to 1,0 s, which is not above 1 s,
    // whereas 1050 ms rounds to 1,1 s and is. The text thus never claims that 1,0 is more than 1.
    QTest::newRow("longer, but not as shown") << qint64(1049) << 1000 << "Ciclo 1,0 s" << false;
    QTest::newRow("longer as shown") << qint64(1050) << 1000 << "Ciclo 1,1 s > Ts 1 s" << true;
    // Ts is rounded too: 250 ms shows as 0,3 s, and 0,4 is above it.
    QTest::newRow("a test's period") << qint64(400) << 250 << "Ciclo 0,4 s > Ts 0,3 s" << true;
}

void tst_StationStatus::cycleText()
{
    QFETCH(qint64, cycleMs);
    QFETCH(int, tsMs);
    QFETCH(QString, text);
    QFETCH(bool, tooLong);
    // Starts as the opposite of the expected value, so the check passes only if CycleText writes
    // the flag in both cases.
    bool warning = !tooLong;
    QCOMPARE(CycleText(cycleMs, tsMs, &warning), text);
    QCOMPARE(warning, tooLong);
}

void tst_StationStatus::cycleAgainstTs_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<bool>("tooLong");
    // Each reply 80 ms after its request, every request after the 20 ms pause but the first:
    // 80 + 100 ms for each further read.
    QTest::newRow("one controller, shorter than Ts 1 s") << QList<int>{1} << "Ciclo 0,3 s" << false;
    // One controller takes three reads, 80 + 2 x 100 = 280 ms, shown as 0,3 s. Four take twelve,
    // 80 + 11 x 100 = 1180 ms, shown as 1,2 s and above Ts.
    QTest::newRow("four controllers, longer than Ts 1 s")
        << QList<int>{1, 2, 3, 4} << "Ciclo 1,2 s > Ts 1 s" << true;
}

void tst_StationStatus::cycleAgainstTs()
{
    QFETCH(QList<int>, addresses);
    QFETCH(QString, cycle);
    QFETCH(bool, tooLong);
    Fixture f;
    f.controllers.delayMs = 80;
    f.scan(addresses);
    QCOMPARE(f.status().cycle, QString()); // before the first cycle
    // The rows' texts and warnings rest on this period of 1 s.
    QCOMPARE(f.acq().TimerTs().interval(), 1000);
    sync(f.acq().start());
    // Stopped right after the first cycle, so that the last reply received is that cycle's last.
    f.acq().stop();
    // From its start, which may wait for the scan's last pause, to its last reply.
    const QList<QByteArray> &sent = f.line->sent();
    // Characters 5 to 8 of a request hold the code it reads. The first request for 0A10 is taken
    // as the start of the first cycle, which holds as long as the scan asks for other codes.
    const qsizetype firstPoll =
        std::distance(sent.begin(), std::find_if(sent.begin(), sent.end(), [](const QByteArray &r) {
                          return r.mid(5, 4) == "0A10";
                      }));
    // Without a match the index equals the size, and reading sentAt() there would run past its
    // end.
    QVERIFY(firstPoll < sent.size());
    const qint64 first = f.line->sentAt()[firstPoll];
    const qint64 replies = f.line->receivedAt().last() - first;
    // The cycle may count up to one 20 ms pause before its first request. That does not alter the
    // text: 280 to 300 ms still rounds to 0,3 s, and 1180 to 1200 ms to 1,2 s.
    QVERIFY2(f.station.linkHealth().cycleMs() >= replies &&
                 f.station.linkHealth().cycleMs() <= replies + 20,
             qPrintable(QString::number(f.station.linkHealth().cycleMs())));
    QCOMPARE(f.status().cycle, cycle);
    QCOMPARE(f.status().cycleTooLong, tooLong);
}

void tst_StationStatus::aControllerFoundAfterTheScanIsTold()
{
    Fixture f;
    f.scan({1});
    QCOMPARE(f.status().notice, QString());
    f.controllers.set(3, "0A20", 1300); // switched on after the scan
    // The addresses that were silent in the scan may already have counted here, so the later check
    // compares with this number and not with zero.
    const int scanTimeOuts = f.station.link().TimeOut;
    // Has to come before the message is sent; the test also fails if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "El controlador 3 responde: Scan Red lo agrega");
    sync(f.acq().start());
    // Probes go 0, 2, 3: one an idle period.
    for (int cycle = 0; cycle < 3; ++cycle) {
        // Each cycle waits for the probe under way to end, so that the probes move on one address
        // at a time until 3 is reached.
        QVERIFY(waitUntil([&] { return !f.acq().probing(); }));
        sync(f.acq().PollCycle());
    }
    QVERIFY(waitUntil([&] { return !f.acq().probing(); }));
    f.acq().stop();
    QVERIFY(f.station.linkHealth()[3].foundAfterScan);
    QCOMPARE(f.status().notice, QStringLiteral("El controlador 3 responde: Scan Red lo agrega"));
    QCOMPARE(links(f.status()), (QList<std::pair<int, bool>>{{1, true}})); // nothing added
    QCOMPARE(f.station.link().TimeOut, scanTimeOuts); // the silent ones were probes
    // A silent probe has a counter of its own, apart from the line's TimeOut.
    QVERIFY(f.station.linkHealth()[0].probesSilent > 0);
    // The line's counters reset (a new project) take these and the notice with them.
    f.station.bus().ResetLinkState();
    QCOMPARE(f.status().notice, QString());
    QVERIFY(!f.station.linkHealth()[3].foundAfterScan);
    QCOMPARE(f.station.linkHealth()[1].RxOk, 0);
}

void tst_StationStatus::linkDetails()
{
    ControllerHealth h;
    // A controller that has never answered well gets a single sentence in place of the date and
    // the times.
    QCOMPARE(LinkDetailsText(7, h),
             QStringLiteral("Dirección 7\nRespOk: 0  ErrLRC: 0  DataInvalid: 0  TimeOut: 0\n"
                            "Sin respuesta buena"));
    h.RxOk = 3;
    h.TimeOut = 2;
    // Built from local time, so the text is the same in any time zone. The date reads day first: 3
    // January is 03/01.
    h.lastGoodMs = QDateTime(QDate(2027, 1, 3), QTime(10, 22, 59)).toMSecsSinceEpoch();
    h.answerLastMs = 48;
    h.answerMaxMs = 61;
    // The mean is this sum over the good replies: 159 / 3 = 53 ms. The two timeouts must not count
    // in the divisor.
    h.answerSumMs = 48 + 61 + 50;
    QCOMPARE(LinkDetailsText(7, h),
             QStringLiteral("Dirección 7\nRespOk: 3  ErrLRC: 0  DataInvalid: 0  TimeOut: 2\n"
                            "Última respuesta buena: 03/01/2027 10:22:59\n"
                            "Tiempo de respuesta: último 48 ms, medio 53 ms, máximo 61 ms"));
}

QTEST_GUILESS_MAIN(tst_StationStatus)
#include "tst_StationStatus.moc"
