// The live state of a station with no window: what the poll has read, the alarm of each
// controller, the rows stored.
#include "StationOver.h"
#include "Sync.h"
#include "project/HeadlessHost.h"
#include "web/LiveServer.h"

#include <QTest>

namespace {

// A station with no window over controllers whose values the test sets. play() adds a controller
// or changes its values.
struct Fixture : StationOver<HeadlessHost>
{
    // The test hands this to StationLive through a callback, so a change made halfway shows in the
    // next state().
    qint64 unpublished = 0;

    void play(int address, int temperature, int sp1, int sp2)
    {
        // The first two codes get the same values for every controller; the other three take the
        // arguments. The first element spells out std::pair so that the rest can be bare braces.
        for (auto [code, value] : {std::pair{"0A20", 1300},
                                   {"0A21", -50},
                                   {"0A10", temperature},
                                   {"0110", sp1},
                                   {"0111", sp2}}) {
            controllers.set(address, code, value);
        }
    }
};

// Points into the given state, so the result is valid only until that state is assigned again;
// null when the address is not in it.
const LiveController *find(const LiveState &state, int address)
{
    for (const LiveController &c : state.controllers) {
        if (c.address == address) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

class tst_StationLive : public QObject
{
    Q_OBJECT
private slots:
    void stateFollowsThePoll();
    void beforeAnyControllerThereIsNone();
};

void tst_StationLive::stateFollowsThePoll()
{
    Fixture f;
    f.play(2, 25, 30, 10); // in its band
    f.play(4, 95, 30, 10); // above it
    // The band is 10 to 30 whichever set-point is the higher, and 5 lies below it.
    f.play(5, 5, 10, 30);  // below it, the set-points the other way round
    f.station.table()[4].Name = QStringLiteral("Horno \"4\"");
    // Created before the start, so that the row stored at the start is among its rows.
    StationLive live(f.station, [&f] { return f.unpublished; });
    sync(f.station.acquisition().switchScan(true));
    sync(f.station.acquisition().start());

    LiveState s = live.state();
    QVERIFY(s.running);
    QCOMPARE(s.controllers.size(), 3);
    QCOMPARE(s.controllers[0].address, 2); // poll order
    const LiveController *hot = find(s, 4);
    QVERIFY(hot);
    QCOMPARE(hot->name, QStringLiteral("Horno \"4\""));
    QCOMPARE(hot->temperature, qint16(95));
    QCOMPARE(hot->setPoint1, qint16(30));
    QVERIFY(hot->connected);
    QVERIFY(hot->alarm);
    QVERIFY(!find(s, 2)->alarm);
    QVERIFY(find(s, 5)->alarm);
    QCOMPARE(s.counters.RxOk, f.station.link().RxOk);
    QVERIFY(s.counters.RxOk > 0);
    QCOMPARE(live.rows().total(), 1); // the start's row
    QCOMPARE(live.rows().entries().front().readings.size(), 3);

    // Controller 4 falls silent; the next row holds the two others.
    f.controllers.remove(4);
    f.unpublished = 7;
    // Called by hand so that the test need not wait for the storing period; the poll cycle after
    // it brings the total from 1 to 2.
    f.station.acquisition().TimerTaTimer();
    sync(f.station.acquisition().PollCycle());
    s = live.state();
    // A silent controller stays in the list and is only marked as not connected. It is looked up
    // again because the assignment above replaced the list that `hot` pointed into.
    QVERIFY(!find(s, 4)->connected);
    QCOMPARE(s.mqttUnpublishedRows, 7);
    QCOMPARE(live.rows().total(), 2);
    QCOMPARE(live.rows().lastTime().isValid(), true);

    // What the server answers is that state.
    const WebReply metrics = AnswerRequest({"GET", "/metrics", {}}, s, live.rows());
    QVERIFY(metrics.body.contains(
        "kelvimon_controller_connected{address=\"4\",name=\"Horno \\\"4\\\"\"} 0\n"));
    QVERIFY(metrics.body.contains("kelvimon_rows_stored_total 2\n"));
}

void tst_StationLive::beforeAnyControllerThereIsNone()
{
    Fixture f;
    // An empty callback is allowed; the count of unpublished rows is then 0.
    StationLive live(f.station, {});
    const LiveState s = live.state();
    QVERIFY(!s.running);
    QVERIFY(s.controllers.isEmpty());
    QCOMPARE(s.mqttUnpublishedRows, 0);
    QCOMPARE(live.rows().total(), 0);
    QVERIFY(s.project.endsWith(QStringLiteral("Proyecto Nuevo.log")));
}

QTEST_GUILESS_MAIN(tst_StationLive)
#include "tst_StationLive.moc"
