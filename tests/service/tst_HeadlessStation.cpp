// A station with no screen over the test line, told to a service manager of the test's own.
#include "FakeControllers.h"
#include "FakeLine.h"
#include "NotifySocket.h"
#include "Sync.h"
#include "acquisition/RegisterGrid.h"
#include "project/ProjectCommands.h"
#include "project/Station.h"
#include "service/HeadlessStation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Messages of the service's category as they were said.
QStringList g_said;
// The handler that was installed before collect(); initTestCase() keeps it so that messages still
// reach the test's log.
QtMessageHandler g_next = nullptr;

// Keeps the messages of one category as "warning ..." for QtWarningMsg and "info ..." for each
// other type, the form the tests search for, then passes every message on.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "kelvimon.service") == 0) {
        g_said << QStringLiteral("%1 %2").arg(type == QtWarningMsg ? "warning" : "info", message);
    }
    g_next(type, context, message);
}

// Counts the messages that hold `state` as a whole line, so "READY=1\nSTATUS=..." counts once for
// "READY=1".
int countOf(const QList<QByteArray> &told, const QByteArray &state)
{
    return int(std::count_if(told.begin(), told.end(),
                             [&](const QByteArray &d) { return d.split('\n').contains(state); }));
}

// A station over the test line with a poll cycle and a stored row every 100 ms, a scan of six
// addresses and its watchdog asked for every 100 ms.
struct Headless
{
    NotifySocket manager;
    QTemporaryDir dir;
    FakeLine *line = new FakeLine; // the station's
    // Declared before the station, so destroyed after it: the line's responder calls back into
    // this object.
    FakeControllers controllers;
    std::unique_ptr<Station> station;
    std::unique_ptr<HeadlessStation> headless;

    explicit Headless(HeadlessTimings timings = {1000, 10000})
    {
        qputenv("NOTIFY_SOCKET", manager.path());
        // In microseconds: 200 ms, of which half is the 100 ms between keep-alives.
        qputenv("WATCHDOG_USEC", "200000");
        controllers.attach(*line);
        StationOptions options;
        options.programPath = dir.filePath("kelvimon");
        options.line = std::unique_ptr<SerialLine>(line);
        options.acquisition.scanCount = 6;
        options.acquisition.tsMs = 100;
        options.acquisition.taMs = 100;
        options.acquisition.reopenMs = 100;
        station = std::make_unique<Station>(std::move(options));
        headless = std::make_unique<HeadlessStation>(*station, HeadlessSound{}, timings);
    }
    ~Headless()
    {
        // HeadlessStation was given a reference to the station, so it goes first, and while both
        // variables are still set.
        headless.reset();
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
    }
    void controllerAt(int a)
    {
        // Only the first element names std::pair; the list's type is deduced from it. A code not
        // set here goes unanswered.
        for (auto [code, value] :
             {std::pair{"0A20", 1300}, {"0A10", 25}, {"0110", 30}, {"0111", 10}}) {
            controllers.set(a, code, value);
        }
    }
    // Two of the grid's rows are not counted as stored ones: 5 rows in the grid mean 3 stored.
    int storedRows() const { return station->grid().rowCount() - 2; }
};

} // namespace

class tst_HeadlessStation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { g_next = qInstallMessageHandler(collect); }
    void init() { g_said.clear(); }
    void readyOnceTheFirstScanEndedThenRunning();
    void theWatchdogIsFedOnlyFromTheTurningLoop();
    void anUnpluggedLineKeepsTheWatchdogFed();
    void aScanThatFindsNobodyIsMadeAgain();
    void aLinkChangeIsSaidOnceNotEveryCycle();
    void theEndSaysStoppingAndSaves();
    void onSchedule_data();
    void onSchedule();
};

void tst_HeadlessStation::readyOnceTheFirstScanEndedThenRunning()
{
    Headless h;
    QVERIFY(h.manager.valid());
    h.controllerAt(3);
    h.controllerAt(5);
    QVERIFY(h.manager.take().isEmpty());
    bool scanned = false;
    // Looks at the addresses inside the signal, since a check after the wait could not tell
    // whether they were there when readiness was announced.
    connect(h.headless.get(), &HeadlessStation::readied, this, [&] {
        scanned = h.station->controllerAddresses() == QList<int>{3, 5};
    });
    h.headless->start();
    QVERIFY(waitUntil([&] { return h.headless->ready(); }));
    QVERIFY(scanned);
    QTRY_VERIFY_WITH_TIMEOUT(h.storedRows() >= 3, 20000);
    const QList<QByteArray> &told = h.manager.all();
    QCOMPARE(countOf(told, "READY=1"), 1);
    const QByteArray ready = *std::find_if(
        told.begin(), told.end(), [](const QByteArray &d) { return d.startsWith("READY=1"); });
    QVERIFY2(ready.contains("\nSTATUS=") && ready.contains("Conectado: "), ready.constData());
    // The status follows what the status bar says and the rows stored.
    QVERIFY2(std::any_of(told.begin(), told.end(),
                         [](const QByteArray &d) {
                             // The space before the 0 matters: " 10 filas" must not be taken for
                             // no rows.
                             return d.startsWith("STATUS=Adquiriendo datos ...") &&
                                    !d.endsWith(" 0 filas");
                         }),
             told.join(" | ").constData());
    QVERIFY(g_said.contains("info the scan found controllers at 3,5"));
}

void tst_HeadlessStation::theWatchdogIsFedOnlyFromTheTurningLoop()
{
    Headless h;
    h.controllerAt(3);
    h.headless->start();
    QTRY_VERIFY_WITH_TIMEOUT(h.station->acquisition().running(), 20000);
    // Feeding must be seen to work first, or the silence checked below would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(h.manager.all(), "WATCHDOG=1") >= 2, 20000);
    // Blocked, as a hung handler would block it: nobody tells the manager meanwhile.
    h.manager.take();
    bool blocked = false;
    // Runs inside waitUntil()'s event loop and holds it for 700 ms, seven keep-alive intervals.
    // The count is taken before the loop turns again, so an overdue keep-alive cannot slip in.
    QTimer::singleShot(0, [&] {
        QThread::msleep(700);
        blocked = countOf(h.manager.take(), "WATCHDOG=1") == 0;
    });
    QVERIFY(waitUntil([&] { return blocked; }, 5000));
    int after = 0;
    // The condition is evaluated repeatedly and each take() hands over only what is new, so the
    // counts are added up.
    QTRY_VERIFY_WITH_TIMEOUT((after += countOf(h.manager.take(), "WATCHDOG=1")) >= 2, 20000);
    QVERIFY(h.storedRows() > 0);
}

void tst_HeadlessStation::anUnpluggedLineKeepsTheWatchdogFed()
{
    Headless h;
    h.controllerAt(3);
    h.headless->start();
    QTRY_VERIFY_WITH_TIMEOUT(h.station->acquisition().running(), 20000);
    // Refused before the line fails; otherwise a reopening, set to 100 ms, could succeed before
    // portLost() is seen.
    h.line->setOpenFails(true);
    // fail() only emits the signal, so the line is closed separately.
    h.line->close();
    h.line->fail(QStringLiteral("Input/output error"));
    QTRY_VERIFY_WITH_TIMEOUT(h.station->acquisition().portLost(), 5000);
    h.manager.take();
    QTest::qWait(800);
    // Eight intervals fit in 800 ms; asking for three leaves room for a slow machine.
    QVERIFY(countOf(h.manager.take(), "WATCHDOG=1") >= 3);
    QVERIFY(h.station->acquisition().running());
    QTRY_VERIFY(g_said.contains("warning controller 3 lost"));
    h.line->setOpenFails(false);
    QTRY_VERIFY_WITH_TIMEOUT(!h.station->acquisition().portLost(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(g_said.contains("info controller 3 answers again"), 5000);
}

void tst_HeadlessStation::aScanThatFindsNobodyIsMadeAgain()
{
    Headless h({200, 10000});
    h.headless->start();
    QVERIFY(waitUntil([&] { return h.headless->ready(); }));
    // Ready with nobody found: the station serves its page and scans again.
    QVERIFY(h.station->controllerAddresses().isEmpty());
    QVERIFY(!h.station->acquisition().running());
    // Appears only after the first scan has ended empty, so finding it takes another one.
    h.controllerAt(4);
    QTRY_VERIFY_WITH_TIMEOUT(h.station->acquisition().running(), 20000);
    QCOMPARE(h.station->controllerAddresses(), QList<int>{4});
    // A later scan that does find a controller must not announce readiness again.
    QCOMPARE(countOf(h.manager.all(), "READY=1"), 1);
}

void tst_HeadlessStation::aLinkChangeIsSaidOnceNotEveryCycle()
{
    Headless h;
    h.controllerAt(3);
    h.controllerAt(5);
    h.headless->start();
    QTRY_VERIFY_WITH_TIMEOUT(h.station->acquisition().running(), 20000);
    // It answers every request with an exception, as a controller that lost its sensor might.
    for (const char *code : {"0A10", "0110", "0111"}) {
        // Only the answer changes and the registers stay held, so clearing `refused` later is
        // enough to bring the controller back.
        h.controllers.refuse(5, code);
    }
    QTRY_VERIFY_WITH_TIMEOUT(g_said.contains("warning controller 5 lost"), 20000);
    // Three more rows at 100 ms each mean several cycles with the controller still lost, in which
    // a repeated warning would show up in the count below.
    const int rows = h.storedRows();
    QTRY_VERIFY_WITH_TIMEOUT(h.storedRows() >= rows + 3, 20000);
    h.controllers.refused.clear();
    QTRY_VERIFY_WITH_TIMEOUT(g_said.contains("info controller 5 answers again"), 20000);
    QCOMPARE(g_said.count("warning controller 5 lost"), 1);
    QCOMPARE(g_said.count("info controller 5 answers again"), 1);
    // The scan's own line says "controllers at 3,5", which does not contain "controller 3", so
    // only a link message about 3 would match.
    QVERIFY(!g_said.join(u'\n').contains("controller 3"));
}

void tst_HeadlessStation::theEndSaysStoppingAndSaves()
{
    Headless h;
    h.controllerAt(3);
    h.headless->start();
    QTRY_VERIFY_WITH_TIMEOUT(h.storedRows() >= 2, 20000);
    const QStringList errors = h.headless->shutdown();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    const QList<QByteArray> told = h.manager.take();
    QVERIFY(!told.isEmpty());
    QCOMPARE(told.last(), QByteArray("STOPPING=1"));
    QVERIFY(QFile::exists(h.station->project().projectFileName()));
    QVERIFY(QFile::exists(h.station->settingsFileName()));
    // Nothing after the end: no keep-alive, no scan again.
    QTest::qWait(300);
    // The wait would have held three keep-alives at the 100 ms pace.
    QVERIFY(h.manager.take().isEmpty());
}

void tst_HeadlessStation::onSchedule_data()
{
    QTest::addColumn<bool>("polling");
    QTest::addColumn<bool>("cycleDue");
    QTest::addColumn<int>("sinceProgressMs");
    QTest::addColumn<bool>("onSchedule");

    QTest::newRow("idle, long ago") << false << false << 3600000 << true;
    QTest::newRow("waiting for the next cycle, long ago") << true << true << 3600000 << true;
    QTest::newRow("a cycle moving") << true << false << 300 << true;
    // Equal to the limit that onSchedule() passes, so reaching 10000 already counts as stuck,
    // while the 300 above stays below it.
    QTest::newRow("a cycle stuck in a transaction") << true << false << 10000 << false;
    QTest::newRow("a scan stuck") << true << false << 60000 << false;
}

void tst_HeadlessStation::onSchedule()
{
    QFETCH(bool, polling);
    QFETCH(bool, cycleDue);
    QFETCH(int, sinceProgressMs);
    QFETCH(bool, onSchedule);
    QCOMPARE(LinePolledOnSchedule(polling, cycleDue, sinceProgressMs, 10000), onSchedule);
}

// Runs the tests with a QCoreApplication: an event loop for timers and sockets, but no display
// needed.
QTEST_GUILESS_MAIN(tst_HeadlessStation)
#include "tst_HeadlessStation.moc"
