/*
 * Drives the poll cycle, the "Run" and scan switches, the storage tick and the probes over a
 * scripted serial line, with no hardware and no window. A test fills registers in `controllers`,
 * starts an operation on `acq`, waits for it with sync() or waitUntil(), then compares what came
 * out: window texts, grid rows, alarm counts, timers and the raw requests in `line.sent()`.
 * Fixture is itself the host that Acquisition calls back, so windows, alarms and refreshes land in
 * its own fields. Each test, and each data row, builds a new Fixture, so no state passes from one
 * to the next.
 */
#include "FakeChart.h"
#include "FakeControllerView.h"
#include "FakeControllers.h"
#include "FakeLine.h"
#include "Sync.h"
#include "acquisition/Acquisition.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"
#include "bus/BusMaster.h"
#include "core/Prompt.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps the last value given to each setter, so a test sees the state in which a scan left the
// dialog; showing and closing are counted instead, since a repeated call would otherwise go
// unnoticed.
class FakeProgress : public ScanProgress
{
public:
    QString caption, action1, action2, status;
    int minimum = 0, maximum = 0, position = 0, shown = 0, closed = 0;
    void showProgress() override { ++shown; }
    void closeProgress() override { ++closed; }
    void setCaption(const QString &t) override { caption = t; }
    void setAction1(const QString &t) override { action1 = t; }
    void setAction2(const QString &t) override { action2 = t; }
    void setRange(int lo, int hi) override
    {
        minimum = lo;
        maximum = hi;
    }
    void setPosition(int p) override { position = p; }
    void setStatusText(const QString &t) override { status = t; }
};

// Errors and messages are kept apart, so that a port that fails to open can be told from the
// notice that no controller was found.
class Recorder : public Prompt
{
public:
    QStringList errors, messages;
    void showError(const QString &t) override { errors << t; }
    void showMessage(const QString &t) override { messages << t; }
};

// The order of the members matters: `bus` and `acq` are built from references to members declared
// above them, and `options` must hold its value before `acq` is constructed with it. Destruction
// runs the other way, so `acq` goes before all that it refers to.
struct Fixture : AcquisitionHost
{
    FakeLine line;
    FakeControllers controllers;
    ControllerTable table;
    LinkState link;
    LinkHealth health;
    BusMaster bus{line, table, link};
    RegisterGrid grid;
    FakeChart chart;
    Recorder prompt;
    FakeProgress progress;
    QList<FakeControllerView *> views;
    AcquisitionOptions options;
    Acquisition acq{bus, table, link, health, grid, chart, *this, prompt, options};
    int alarms = 0;
    int refreshes = 0;
    bool busy = false;

    explicit Fixture(const AcquisitionOptions &o = {})
        : options(o)
    {
        // Request outcomes reach `health` through this connection, which is what lets the probe
        // tests read `probesSilent` and `probesAnswered`. The lambda may use `health` without a
        // context object because `health` is declared before `bus` and so outlives it.
        QObject::connect(&bus, &BusMaster::outcomeCounted,
                         [this](int address, LinkOutcome outcome, int ms, bool apart) {
                             health.count(address, outcome, ms, apart, 1);
                         });
        ResetControllerTable(table);
        grid.ResetGrid();
        ListenToRows(acq, grid, chart, table);
        controllers.attach(line);
        // The alarm is on unless a test switches it off, as bandTest() does for one of its rows.
        acq.setAlarm(true);
    }
    // The windows are owned by `views` as plain pointers: a test that deletes one must take it out
    // of the list first, or it is deleted twice.
    ~Fixture() override { qDeleteAll(views); }

    // A window for address `a`, as a scan would leave it.
    FakeControllerView *window(int a, int temp, int sp1, int sp2)
    {
        // Of the view only the caption is set, and the address stands in it; the range and the
        // enable flag go to the table entry at index `a`, the readings to the registers 0A10
        // (temperature), 0110 and 0111 (set-points).
        auto *v = new FakeControllerView;
        v->caption = QStringLiteral("Dirección: %1").arg(a);
        views.append(v);
        table[a].Address = a;
        table[a].Enable = true;
        table[a].TempHi = 1300;
        table[a].TempLo = -11;
        controllers.set(a, "0A10", temp);
        controllers.set(a, "0110", sp1);
        controllers.set(a, "0111", sp2);
        return v;
    }
    // An empty grid has two rows, the heading and the pending row that the next stored row will
    // fill, so a row count of 3 means one row stored.
    int storedRows() const { return grid.rowCount() - 2; }

    PollList controllerWindows() override
    {
        // Built anew from `views` at each call and in the order the windows were made, which is
        // also the order in which they are polled.
        PollList list;
        for (FakeControllerView *v : views) {
            list.append(ControllerRef(v));
        }
        return list;
    }
    ControllerView *createControllerWindow() override
    {
        // The caller gets a plain pointer, while the window stays in `views` and is deleted with
        // the Fixture.
        views.append(new FakeControllerView);
        return views.last();
    }
    void RefreshStatus() override { ++refreshes; }
    void playAlarm() override { ++alarms; }
    void setBusy(bool b) override { busy = b; }
    ScanProgress &scanProgress() override { return progress; }
    QString projectFileName() const override { return "/p/Proyectos/Proyecto Nuevo.log"; }
    void prepareChart(const QString &) override {}
    void setMainCaption(const QString &) override {}
};

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot once for each row of the
// `_data` function of the same name.
class tst_Acquisition : public QObject
{
    Q_OBJECT
private slots:
    void temperatureText_data();
    void temperatureText();
    void bandTest_data();
    void bandTest();
    void failedReadsAndTheBand();
    void cycleWithoutWindows();
    void runStoresAFirstRowAndArmsTimers();
    void runOffStopsEverything();
    void runWithClosedPortOpensItOrGivesUp();
    void windowDestroyedDuringCycleIsSkipped();
    void storageTickStoresAtNextCycle();
    void storedRowCarriesReadingsAndReason_data();
    void storedRowCarriesReadingsAndReason();
    void scanFindsControllersInOrder();
    void scanWithNothingOnTheLine();
    void scanOpensAClosedPortFirst();
    void probesAskTheUnfoundAddressesInTurnBetweenCycles();
    void noProbeWithoutIdleTimeOrRun_data();
    void noProbeWithoutIdleTimeOrRun();
};

// Both ends of the range belong to it: 800 with TempHi 800 is shown as a number, and only a value
// beyond an end becomes "Hi" or "Lo".
void tst_Acquisition::temperatureText_data()
{
    QTest::addColumn<int>("temp");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<QString>("text");
    QTest::newRow("850 above 800") << 850 << 800 << -11 << "Hi";
    QTest::newRow("-20 below -11") << -20 << 800 << -11 << "Lo";
    QTest::newRow("equal to TempHi") << 800 << 800 << -11 << "800";
    QTest::newRow("equal to TempLo") << -11 << 800 << -11 << "-11";
    QTest::newRow("inside") << 23 << 1300 << -11 << "23";
    QTest::newRow("no reading is above any range") << NoValue << 1300 << -11 << "Hi";
}

void tst_Acquisition::temperatureText()
{
    QFETCH(int, temp);
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(QString, text);
    sParm e;
    // The columns are int because NoValue is one; it has to keep its value through the narrowing
    // to 16 bits for the last row to hold.
    e.Temp = qint16(temp);
    e.TempHi = qint16(hi);
    e.TempLo = qint16(lo);
    QCOMPARE(TemperatureText(e), text);
}

// `rows` and `alarms` are running totals after each cycle, not what that cycle added. Out of the
// band, a temperature that changed asks for a row and one that stayed the same sounds the alarm:
// 49, 49, 48 stores, sounds, stores, giving rows 1, 1, 2 and alarms 0, 1, 1.
void tst_Acquisition::bandTest_data()
{
    QTest::addColumn<int>("sp1");
    QTest::addColumn<int>("sp2");
    QTest::addColumn<QList<int>>("temps"); // one per cycle
    QTest::addColumn<bool>("alarmSwitch");
    QTest::addColumn<QList<int>>("rows");   // stored rows after each cycle
    QTest::addColumn<QList<int>>("alarms"); // alarm sounds after each cycle
    using L = QList<int>;
    QTest::newRow("101 twice: a row, then the alarm")
        << 100 << 50 << L{101, 101} << true << L{1, 1} << L{0, 1};
    // The band runs from the smaller set-point to the larger, whichever of the two is set-point 1.
    QTest::newRow("set-points either way round")
        << 50 << 100 << L{101, 101} << true << L{1, 1} << L{0, 1};
    QTest::newRow("below the band")
        << 100 << 50 << L{49, 49, 48} << true << L{1, 1, 2} << L{0, 1, 1};
    // A temperature equal to a set-point is still inside, so neither edge stores or sounds.
    QTest::newRow("on the upper edge") << 100 << 50 << L{100, 100} << true << L{0, 0} << L{0, 0};
    QTest::newRow("on the lower edge") << 100 << 50 << L{50, 50} << true << L{0, 0} << L{0, 0};
    QTest::newRow("alarm switch off still stores")
        << 100 << 50 << L{101, 101, 102} << false << L{1, 1, 2} << L{0, 0, 0};
}

void tst_Acquisition::bandTest()
{
    QFETCH(int, sp1);
    QFETCH(int, sp2);
    QFETCH(QList<int>, temps);
    QFETCH(bool, alarmSwitch);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, alarms);

    Fixture f;
    f.acq.setAlarm(alarmSwitch);
    FakeControllerView *v = f.window(5, 0, sp1, sp2);
    for (int i = 0; i < temps.size(); ++i) {
        // The register is changed before the cycle reads it, so the 0 given to window() above is
        // not seen by any cycle.
        f.controllers.set(5, "0A10", temps[i]);
        sync(f.acq.PollCycle());
        QCOMPARE(f.storedRows(), rows[i]);
        QCOMPARE(f.alarms, alarms[i]);
        QCOMPARE(v->temp, QString::number(temps[i]));
        QCOMPARE(v->sp1, QString::number(sp1));
    }
    // A row stored for leaving the band uses up its own request; one left over would store a
    // further row in the next cycle.
    QVERIFY(!f.acq.StoreNow());
    QVERIFY(!f.acq.ProjectSaved);
    QVERIFY(!f.acq.TimerTs().isActive()); // "Run" is off: the cycle leaves the timer off
}

void tst_Acquisition::failedReadsAndTheBand()
{
    Fixture f;
    // The band is 50..100. The first cycle puts a real 60 into the table, so the refused read that
    // follows counts as a change to NoValue, and only the one after that as unchanged.
    FakeControllerView *v = f.window(5, 60, 100, 50);
    sync(f.acq.PollCycle()); // inside the band: nothing
    QCOMPARE(v->temp, QStringLiteral("60"));
    // Temperature refused, set-points known. (An unanswered temperature request would cost the
    // set-points of the same cycle too: their replies could be its late answers.)
    f.controllers.refuse(5, "0A10");
    sync(f.acq.PollCycle());
    QCOMPARE(int(f.table[5].Temp), NoValue);
    QCOMPARE(v->temp, QStringLiteral("60")); // a failed read keeps the text
    QCOMPARE(f.storedRows(), 0);             // a row was asked for but holds nothing
    QVERIFY(!f.grid.cell(1, 1).isEmpty());   // its date waits in the pending row
    QCOMPARE(f.alarms, 0);
    sync(f.acq.PollCycle());
    QCOMPARE(f.alarms, 1); // NoValue again: unchanged and out of band

    // With the set-points unread as well, both edges of the band are NoValue, and a temperature of
    // NoValue lies on the edge, which counts as inside. That is why the alarm stays silent here
    // although it sounded one cycle earlier.
    f.controllers.remove(5); // nothing answers: every field NoValue, inside the "band"
    const int before = f.alarms;
    sync(f.acq.PollCycle());
    sync(f.acq.PollCycle());
    QCOMPARE(f.alarms, before);
    QCOMPARE(f.storedRows(), 0);
}

void tst_Acquisition::cycleWithoutWindows()
{
    Fixture f;
    f.acq.resetButtons(true);
    sync(f.acq.start());
    QCOMPARE(f.prompt.messages,
             QStringList{"Ningún control conectado a la red !!!\nPresione ScanRed."});
    // "Run" springs back and is disabled while the scan stays available, the one step that can
    // help the operator now.
    QVERIFY(!f.acq.vrOnOff().Active());
    QVERIFY(!f.acq.vrOnOff().Enabled());
    QVERIFY(!f.acq.vrScan().Active());
    QVERIFY(f.acq.vrScan().Enabled());
    // An empty line shows that the missing windows are noticed before any request is made.
    QVERIFY(f.line.sent().isEmpty());
    QVERIFY(!f.acq.TimerTs().isActive());
}

void tst_Acquisition::runStoresAFirstRowAndArmsTimers()
{
    Fixture f;
    // 23 lies within 10..30, so the row below can come only from the start itself and not from a
    // temperature out of its band.
    f.window(5, 23, 30, 10); // inside its band
    sync(f.acq.start());
    QCOMPARE(f.storedRows(), 1);
    QCOMPARE(f.grid.cell(f.grid.FindColumn(5, Reading::Temperature), 1), QStringLiteral("23"));
    QCOMPARE(f.grid.cell(f.grid.FindColumn(5, Reading::SetPoint1), 1), QStringLiteral("30"));
    QVERIFY(f.acq.TimerTs().isActive());
    QVERIFY(f.acq.TimerTa().isActive());
    QVERIFY(f.acq.TimerAutoSave().isActive());
    QCOMPARE(f.acq.TimerAutoSave().interval(), 600000);
    // The cycle, then, in the idle time before the next, the scan's request to the first
    // address it did not find.
    QCOMPARE(f.line.sent().size(), 4);
    // A request starts with a colon, two hex digits of address, two of function and four of
    // register: ":05030A10" asks address 5, function 03, for register 0A10. The fourth request
    // goes to address 0, and its retry is still to come when sync() returns.
    QVERIFY(f.line.sent()[0].startsWith(":05030A10"));
    QVERIFY(f.line.sent()[1].startsWith(":05030110"));
    QVERIFY(f.line.sent()[2].startsWith(":05030111"));
    QVERIFY(f.line.sent()[3].startsWith(":00030A20"));
}

void tst_Acquisition::runOffStopsEverything()
{
    Fixture f;
    f.window(5, 23, 30, 10);
    sync(f.acq.start());
    // The tick leaves a request for a row open; stop() has to drop it, or the next run would begin
    // with a request from the run before.
    f.acq.TimerTaTimer();
    QVERIFY(f.acq.StoreNow());
    f.acq.stop();
    QVERIFY(!f.acq.StoreNow());
    QVERIFY(!f.acq.TimerTs().isActive());
    QVERIFY(!f.acq.TimerTa().isActive());
    QVERIFY(!f.acq.TimerAutoSave().isActive());
    QVERIFY(f.refreshes > 0);
}

void tst_Acquisition::runWithClosedPortOpensItOrGivesUp()
{
    {
        Fixture f;
        f.window(5, 23, 30, 10);
        // The port is closed after window() has set up its controller, so start() meets a
        // configured station whose line is merely shut.
        f.line.close();
        sync(f.acq.start());
        QVERIFY(f.line.isOpen());
        // The fixture sets neither port nor speed, so these are the values that apply by default.
        QCOMPARE(f.line.openedPort(), QStringLiteral("COM1"));
        QCOMPARE(f.line.openedBaud(), 9600);
        QVERIFY(f.acq.vrOnOff().Active());
        QCOMPARE(f.storedRows(), 1);
    }
    {
        Fixture f;
        f.window(5, 23, 30, 10);
        f.line.close();
        f.line.setOpenFails(true);
        sync(f.acq.start());
        // A failed opening releases the "Run" button again and is reported once, through
        // showError(), with the reason the line gave.
        QVERIFY(!f.acq.vrOnOff().Active());
        QCOMPARE(f.prompt.errors, QStringList{"Error al abrir el puerto: COM1: Permission denied"});
        QVERIFY(f.line.sent().isEmpty());
    }
}

void tst_Acquisition::windowDestroyedDuringCycleIsSkipped()
{
    Fixture f;
    FakeControllerView *first = f.window(3, 20, 30, 10);
    FakeControllerView *second = f.window(4, 21, 30, 10);
    // A handler run during the first window's temperature read destroys it.
    f.line.clock()->after(2, [&] {
        f.views.removeOne(first);
        delete first;
    });
    sync(f.acq.PollCycle());
    // The cycle outlives the window it was busy with and goes on to the next one, address 4.
    QCOMPARE(second->temp, QStringLiteral("21"));
    QCOMPARE(f.views.size(), 1);
}

void tst_Acquisition::storageTickStoresAtNextCycle()
{
    Fixture f;
    f.window(5, 23, 30, 10);
    sync(f.acq.PollCycle());
    QCOMPARE(f.storedRows(), 0);
    f.acq.TimerTaTimer();
    QCOMPARE(f.storedRows(), 0); // not at the tick
    sync(f.acq.PollCycle());
    QCOMPARE(f.storedRows(), 1);
    // The request was used up by the cycle before, so a further cycle with an unchanged reading
    // inside the band adds nothing.
    sync(f.acq.PollCycle());
    QCOMPARE(f.storedRows(), 1);
}

// The rows also fix which reason wins when two apply: a start at 35 degrees is recorded as Start
// although 35 is above the band 10..30, while a storage tick at 35 is recorded as OutOfBand and
// not as Period.
void tst_Acquisition::storedRowCarriesReadingsAndReason_data()
{
    QTest::addColumn<QString>("asked"); // "start", "tick" (a storage tick, then a cycle), "cycle"
    QTest::addColumn<bool>("answering");
    QTest::addColumn<int>("temp"); // of address 5, whose band is 10..30
    QTest::addColumn<int>("rows"); // rows announced
    QTest::addColumn<StoreReason>("reason");
    QTest::addColumn<QList<RowReading>>("readings");
    using R = StoreReason;
    // A reading is address, temperature and set-point 1. Address 7 is missing from the list
    // because its set-point 1 is refused.
    const auto both = [](int temp) {
        return QList<RowReading>{{5, qint16(temp), 30}, {9, 20, 25}};
    };
    QTest::newRow("start") << "start" << true << 20 << 1 << R::Start << both(20);
    QTest::newRow("start out of band") << "start" << true << 35 << 1 << R::Start << both(35);
    QTest::newRow("storage period") << "tick" << true << 20 << 1 << R::Period << both(20);
    QTest::newRow("above the band") << "cycle" << true << 35 << 1 << R::OutOfBand << both(35);
    QTest::newRow("below the band") << "cycle" << true << 5 << 1 << R::OutOfBand << both(5);
    QTest::newRow("out of band on a storage tick")
        << "tick" << true << 35 << 1 << R::OutOfBand << both(35);
    // No row is announced here, so the reason in this line is a filler that the test does not
    // compare.
    QTest::newRow("inside the band, nothing asked")
        << "cycle" << true << 20 << 0 << R::Period << QList<RowReading>{};
    QTest::newRow("start while nobody answers")
        << "start" << false << 20 << 1 << R::Start << QList<RowReading>{};
}

void tst_Acquisition::storedRowCarriesReadingsAndReason()
{
    QFETCH(QString, asked);
    QFETCH(bool, answering);
    QFETCH(int, temp);
    QFETCH(int, rows);
    QFETCH(StoreReason, reason);
    QFETCH(QList<RowReading>, readings);

    Fixture f;
    f.window(5, temp, 30, 10);
    // Only address 5 can leave its band. Address 9 reads 20 within 15..25, and for address 7 the
    // refused set-point reads as NoValue, which is above any range, so its band reaches from 10
    // upwards and holds 22.
    f.window(7, 22, 30, 10);
    f.controllers.refuse(7, "0110"); // no set-point 1: never in a row
    f.window(9, 20, 25, 15);
    if (!answering) {
        // Address 7 goes on answering for its temperature, but without a set-point 1 it adds no
        // reading, so the row comes out empty.
        f.controllers.remove(5);
        f.controllers.remove(9);
    }
    QList<Row> announced;
    connect(&f.acq, &Acquisition::rowStored, this, [&](const Row &row) { announced << row; });
    if (asked == "start") {
        sync(f.acq.start());
    } else {
        if (asked == "tick") {
            f.acq.TimerTaTimer();
        }
        sync(f.acq.PollCycle());
    }

    QCOMPARE(announced.size(), rows);
    QVERIFY(!f.acq.StoreNow());
    // A row without readings is announced all the same, but the grid does not take it: the start
    // with nobody answering gives one announcement and no stored row.
    QCOMPARE(f.storedRows(), readings.isEmpty() ? 0 : 1);
    if (rows == 0) {
        return;
    }
    const Row &row = announced.first();
    QCOMPARE(row.reason, reason);
    QCOMPARE(row.readings, readings);
    // The grid was given this very row.
    QCOMPARE(f.grid.cell(1, 1), GridDateText(row.time));
    QCOMPARE(f.grid.cell(2, 1), GridTimeText(row.time));
}

void tst_Acquisition::scanFindsControllersInOrder()
{
    Fixture f;
    // A controller is found by its answer to register 0A20, and that answer becomes its TempHi.
    // Address 17 is set before 3 so that the order of the windows can come only from the scan.
    f.controllers.set(17, "0A20", 1300);
    f.controllers.set(3, "0A20", 800);
    f.table[3].Name = "Horno";
    f.table[3].Top = 40;
    f.table[3].Left = 60;
    f.table[3].placeSaved = true;
    f.table[3].GraphicTemp = true;
    f.table[17].Address = 9; // scan rewrites it
    bool busyDuring = false;
    QString stateDuring;
    // Looks at the switches 200 ms into the scan, while requests are still out. The text joins two
    // flags, so "10" means scan pressed and "Run" disabled.
    f.line.clock()->after(200, [&] {
        busyDuring = f.busy;
        stateDuring =
            QStringLiteral("%1%2").arg(f.acq.vrScan().Active()).arg(f.acq.vrOnOff().Enabled());
    });
    sync(f.acq.switchScan(true));
    QVERIFY(busyDuring); // hourglass, main window disabled
    QCOMPARE(stateDuring, QStringLiteral("10"));

    QCOMPARE(f.views.size(), 2);
    QCOMPARE(f.views[0]->caption, QStringLiteral("Dirección: 3"));
    QCOMPARE(f.views[1]->caption, QStringLiteral("Dirección: 17"));
    for (FakeControllerView *v : f.views) {
        // The scan makes the windows without polling them, so they show a placeholder until the
        // first cycle brings readings.
        QCOMPARE(v->temp, QStringLiteral("-SE-"));
        QCOMPARE(v->sp1, QStringLiteral("-SE-"));
        QVERIFY(v->connected);
    }
    QCOMPARE(f.views[0]->title, QStringLiteral("Horno"));
    // QPoint takes x first, so Left 60 and Top 40 become (60, 40).
    QCOMPARE(f.views[0]->topLeft, QPoint(60, 40));
    QVERIFY(!f.views[0]->freePlace);
    QVERIFY(f.views[0]->plotTemp);
    QCOMPARE(f.views[1]->switchChanges, 0); // nothing to tick: no click handling
    QVERIFY(f.views[1]->freePlace);         // never saved: a free place

    QCOMPARE(f.progress.status, QStringLiteral("Equipos encontrados:  2/32"));
    QCOMPARE(f.progress.action2, QStringLiteral("2/32"));
    QCOMPARE(f.progress.caption, QStringLiteral("Buscando equipos..."));
    // The bar counts the addresses asked, 0 to 32, which makes 33, while the texts count the
    // controllers found out of 32.
    QCOMPARE(f.progress.position, 33);
    QCOMPARE(f.progress.maximum, 33);
    QCOMPARE(f.progress.closed, 1);
    QVERIFY(!f.busy);

    QCOMPARE(int(f.table[3].TempHi), 800);
    QCOMPARE(int(f.table[3].TempLo), -11);
    QCOMPARE(f.table[17].Address, 17);
    // An address that did not answer is cleared to NoValue and disabled, so that the poll cycle
    // has nothing to ask there.
    QCOMPARE(f.table[4].Address, NoValue);
    QVERIFY(!f.table[4].Enable);
    // Two series per controller, temperature and set-point 1, with the lower address first.
    QCOMPARE(f.chart.seriesCount(), 4);
    QCOMPARE(f.chart.seriesTitle(0), QStringLiteral("Temp_3"));
    QCOMPARE(f.chart.seriesTitle(3), QStringLiteral("SP1_17"));
    // After a scan that found something the switches change places: "Run" may be pressed and the
    // scan may not. When nothing is found it is the reverse, as the next test shows.
    QVERIFY(!f.acq.vrScan().Active());
    QVERIFY(!f.acq.vrScan().Enabled());
    QVERIFY(!f.acq.vrOnOff().Active());
    QVERIFY(f.acq.vrOnOff().Enabled());
    QVERIFY(f.prompt.messages.isEmpty());
}

void tst_Acquisition::scanWithNothingOnTheLine()
{
    Fixture f;
    sync(f.acq.switchScan(true));
    QCOMPARE(f.line.sent().size(), 66); // 33 addresses, each retried
    QCOMPARE(f.link.TimeOut, 66);
    QCOMPARE(f.progress.position, 33);
    // With nothing found this text reads "0 de 32" and not "0/32", unlike the status line below
    // it.
    QCOMPARE(f.progress.action2, QStringLiteral("0 de 32"));
    QCOMPARE(f.progress.status, QStringLiteral("Equipos encontrados:  0/32"));
    QVERIFY(f.views.isEmpty());
    QCOMPARE(f.prompt.messages,
             QStringList{"Ningún control conectado a la red !!!\nPresione ScanRed."});
    QVERIFY(!f.acq.vrScan().Active());
    QVERIFY(f.acq.vrScan().Enabled());
    QVERIFY(!f.acq.vrOnOff().Enabled());
}

void tst_Acquisition::scanOpensAClosedPortFirst()
{
    Fixture f;
    f.controllers.set(0, "0A20", 500); // address 0 is an address like any other
    f.line.close();
    sync(f.acq.switchScan(true));
    QVERIFY(f.line.isOpen());
    QCOMPARE(f.views.size(), 1);
    QCOMPARE(f.views[0]->caption, QStringLiteral("Dirección: 0"));
    QCOMPARE(f.progress.action2, QStringLiteral("1/32"));
}

void tst_Acquisition::probesAskTheUnfoundAddressesInTurnBetweenCycles()
{
    AcquisitionOptions options;
    options.scanCount = 4; // the probes keep to the scan's range: 0..3
    Fixture f(options);
    f.window(1, 23, 30, 10);
    f.controllers.set(2, "0A20", 1300); // switched on after the scan
    QSignalSpy found(&f.acq, &Acquisition::foundAfterScan);
    QList<bool> probedInsideACycle;
    // `apart` marks the outcome of a probe. Noting cycling() at that moment shows whether a probe
    // ever got in between the requests of a cycle.
    connect(&f.bus, &BusMaster::outcomeCounted, this, [&](int, LinkOutcome, int, bool apart) {
        if (apart) {
            probedInsideACycle.append(f.acq.cycling());
        }
    });

    sync(f.acq.start());
    for (int cycle = 0; cycle < 4; ++cycle) {
        // The probe in the idle time has to end before the next cycle begins, so that each pause
        // holds one whole probe and the list below has a fixed order.
        QVERIFY(waitUntil([&] { return !f.acq.probing(); }));
        sync(f.acq.PollCycle());
    }
    QVERIFY(waitUntil([&] { return !f.acq.probing(); }));
    QList<QByteArray> between; // the scan's request: only the probes make it
    for (const QByteArray &request : f.line.sent()) {
        // Skips the colon, the address and the function to reach the register. left(9) then drops
        // the rest of the frame, which the comparison does not need.
        if (request.mid(5, 4) == "0A20") {
            between.append(request.left(9));
        }
    }

    // Five pauses, one after the start's cycle and one after each of the four in the loop, ask 0,
    // 2, 3, 0 and 3. Silent addresses are asked twice; 2 answers at once, and having been found it
    // is left out of the second round. Address 1 has a window and is not probed.
    QCOMPARE(between,
             (QList<QByteArray>{":00030A20", ":00030A20", ":02030A20", ":03030A20", ":03030A20",
                                ":00030A20", ":00030A20", ":03030A20", ":03030A20"}));
    QVERIFY(!probedInsideACycle.isEmpty());
    QVERIFY(!probedInsideACycle.contains(true));
    // Silence after a probe is kept out of the counts for the polled line. Each unanswered attempt
    // goes to `probesSilent` instead: two probes of two attempts make 4.
    QCOMPARE(f.link.TimeOut, 0);
    QCOMPARE(f.health[0].probesSilent, 4);
    QCOMPARE(f.health[3].probesSilent, 4);
    QCOMPARE(f.health[0].TimeOut, 0);
    QCOMPARE(f.health[2].probesAnswered, 1);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().first().toInt(), 2);
    QVERIFY(f.health[2].foundAfterScan);
    // Told, not added: no window, no entry, nothing polled.
    QCOMPARE(f.views.size(), 1);
    QVERIFY(!f.table[2].Enable);
    QCOMPARE(f.controllerWindows().size(), 1);
    QCOMPARE(FoundAfterScanText(2),
             QStringLiteral("El controlador 2 responde: Scan Red lo agrega"));
}

void tst_Acquisition::noProbeWithoutIdleTimeOrRun_data()
{
    QTest::addColumn<int>("tsMs");
    QTest::addColumn<bool>("stopDuringProbe");
    QTest::addColumn<bool>("probesOn");
    QTest::addColumn<int>("probes"); // probe requests sent
    // Two attempts of 20 + 100 ms, and the pause before the next cycle's first request.
    QTest::newRow("Ts one ms short of the probe's worst case") << 259 << false << true << 0;
    QTest::newRow("Ts just long enough") << 260 << false << true << 2;
    QTest::newRow("Run switched off while the probe is out: no retry") << 1000 << true << true << 1;
    QTest::newRow("probes switched off") << 1000 << false << false << 0;
}

void tst_Acquisition::noProbeWithoutIdleTimeOrRun()
{
    QFETCH(int, tsMs);
    QFETCH(bool, stopDuringProbe);
    QFETCH(bool, probesOn);
    QFETCH(int, probes);
    AcquisitionOptions options;
    options.tsMs = tsMs;
    options.probeBetweenCycles = probesOn;
    Fixture f(options);
    f.window(1, 23, 30, 10);
    QCOMPARE(f.acq.probeBudgetMs(), 260);
    // Takes the place of the responder set by the Fixture, so it has to pass each request on to
    // `controllers` itself. The stop comes 1 ms after the probe's request, while the reply is
    // still awaited.
    f.line.setResponder([&](const QByteArray &request) {
        if (stopDuringProbe && request.startsWith(":00030A20")) {
            f.line.clock()->after(1, [&] { f.acq.stop(); });
        }
        return f.controllers.answer(request);
    });
    sync(f.acq.start());
    QVERIFY(waitUntil([&] { return !f.acq.probing(); }));
    f.acq.stop();
    QCOMPARE(f.line.sent().size(), 3 + probes); // the cycle's own three, then the probe's
    // The attempt that was out when "Run" went off is still counted as silent, so the count equals
    // the requests sent in each row.
    QCOMPARE(f.health[0].probesSilent, probes);
    QCOMPARE(f.link.TimeOut, 0);
}

// Runs under QCoreApplication, so no display is needed. The .moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Acquisition)
#include "tst_Acquisition.moc"
