// The status texts as a pure function of the station: no window draws them here.
#include "StationOver.h"
#include "Sync.h"
#include "bus/BusMaster.h"
#include "project/HeadlessHost.h"
#include "project/StationStatus.h"

#include <QtTest>

namespace {

struct Fixture : StationOver<HeadlessHost>
{
    Acquisition &acq() { return station.acquisition(); }
    StationStatus status() const { return StatusOf(station); }
    /// Controllers at `addresses` found by a scan.
    void scan(const QList<int> &addresses)
    {
        for (int a : addresses) {
            for (auto [code, value] :
                 {std::pair{"0A20", 1300}, {"0A10", 25}, {"0110", 30}, {"0111", 10}}) {
                controllers.set(a, code, value);
            }
        }
        sync(acq().switchScan(true));
    }
};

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
};

void tst_StationStatus::portPanel_data()
{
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
        f.scan({3});
        sync(f.acq().start());
        f.line->close();
        f.line->fail(QStringLiteral("device gone"));
        break;
    case 4:
    case 5:
    case 6:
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
        f.line->setOpensLater(true);
        f.line->close();
        f.line->fail(QStringLiteral("connection closed"));
        QTRY_VERIFY(f.line->opening()); // the reopen, under way
        break;
    default:
        QVERIFY(f.acq().OpenSerialPort());
    }
    QCOMPARE(f.status().port, text);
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
    connect(&f.station.bus(), &BusMaster::refreshStatus, &f.station,
            [&] { whileScanning << f.status().state; });
    f.scan({3});
    QVERIFY(!whileScanning.isEmpty());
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
    f.acq().setPeriods({1, 2, 3, 0, 0, 0}); // Ta below Ts is raised to it
    QCOMPARE(f.status().ts, QStringLiteral("Ts =01:02:03"));
    QCOMPARE(f.status().ta, QStringLiteral("Ta =01:02:03"));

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
    QCOMPARE(links(f.status()), (Links{{1, true}, {3, true}, {4, true}}));

    f.controllers.refuse(3, "0A10");
    QList<Links> seen;
    connect(&f.station.bus(), &BusMaster::refreshStatus, &f.station,
            [&] { seen << links(f.status()); });
    sync(f.acq().PollCycle());
    QVERIFY(seen.contains(Links{{1, true}, {3, false}, {4, true}}));
    // Its set-points answered after it: connected again by the cycle's end.
    QCOMPARE(links(f.status()), (Links{{1, true}, {3, true}, {4, true}}));
}

QTEST_GUILESS_MAIN(tst_StationStatus)
#include "tst_StationStatus.moc"
