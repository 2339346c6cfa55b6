// The publisher against a real Mosquitto that is down at the start, goes away in the middle
// and comes back: every row the journal took arrives once the broker is back, in order, and
// leaves the journal only then.
#include "Broker.h"
#include "JournalFixtures.h"
#include "Sync.h"
#include "mqtt/MqttPublisher.h"
#include "project/Journal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

MqttTimings quick()
{
    MqttTimings t;
    t.firstRetryMs = 50;
    t.maxRetryMs = 300;
    t.connectMs = 3000;
    t.miscMs = 100;
    t.markMs = 20;
    return t;
}

struct Station
{
    QTemporaryDir dir;
    std::unique_ptr<Journal> journal;
    ControllerTable table;
    std::unique_ptr<MqttPublisher> publisher;
    QStringList reports;

    Station()
    {
        ResetControllerTable(table);
        for (int a : {3, 5}) {
            table[a].Name = QStringLiteral("Cámara %1 a").arg(a);
            table[a].Connect = true;
        }
        restart();
    }
    QString project() const { return dir.filePath("Proyecto Nuevo.log"); }
    // As the program started again: a new journal over the same file, no publisher yet.
    void restart()
    {
        publisher.reset();
        journal.reset();
        journal = std::make_unique<Journal>(dir.filePath("kelvimon.journal"),
                                            [this](const QString &t) { reports << t; });
    }
    void publishTo(int port, int backlogDays = 7, const QString &host = QStringLiteral("127.0.0.1"))
    {
        MqttSettings s;
        s.host = host;
        s.port = port;
        s.station = QStringLiteral("linea-1");
        s.backlogDays = backlogDays;
        publisher = std::make_unique<MqttPublisher>(*journal, table, s, quick(),
                                                    [this](const QString &t) { reports << t; });
        publisher->start();
    }
    // Stores rows as the station does: into the journal, then to the publisher.
    void store(int first, int last, const QDateTime &start = QDateTime::currentDateTime())
    {
        for (int n = first; n <= last; ++n) {
            const Row row = journalRow(n, start);
            QVERIFY(journal->append(n, row, journalSettings()));
            if (publisher) {
                publisher->rowJournaled(n, row);
            }
        }
    }
};

// The rows (project, number) that arrived, each once, in the order of their first arrival: as
// a consumer drops the duplicates of a reconnection.
QList<std::pair<QString, int>> arrived(const Subscriber &sub)
{
    QList<std::pair<QString, int>> rows;
    for (const QByteArray &payload : sub.on("kelvimon/linea-1/row")) {
        const QJsonObject o = QJsonDocument::fromJson(payload).object();
        const std::pair key{o.value("project").toString(), o.value("row").toInt()};
        if (!rows.contains(key)) {
            rows.append(key);
        }
    }
    return rows;
}

// The same, of one project.
QList<int> rowsArrived(const Subscriber &sub)
{
    QList<int> numbers;
    for (const auto &[project, n] : arrived(sub)) {
        numbers.append(n);
    }
    return numbers;
}

QList<int> upTo(int last)
{
    QList<int> numbers;
    for (int n = 1; n <= last; ++n) {
        numbers << n;
    }
    return numbers;
}

} // namespace

class tst_MqttPublisher : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rowsOfAnEarlierRunAndOfABrokerDownArriveInOrder();
    void aBrokerGoingAwayMidRunLosesNothing();
    void aBacklogOfManyPagesArrivesWholeAndInOrder();
    void eachRowCarriesItsProjectAndReadings();
    void statusAndControllersAreRetained();
    void theBoundGivesUpTheOldestWithOneReport();
};

void tst_MqttPublisher::init()
{
    if (!Broker::available()) {
        QSKIP("mosquitto is not installed");
    }
}

void tst_MqttPublisher::rowsOfAnEarlierRunAndOfABrokerDownArriveInOrder()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub(broker.port);
    QVERIFY(sub.ready(broker.port));
    broker.stop(); // the subscriber's session waits on the broker's disk

    Station station;
    station.journal->beginProject(station.project());
    station.store(1, 4); // a run with no broker at all
    station.restart();
    station.journal->beginProject(station.project() + "2");
    station.publishTo(broker.port);
    QCOMPARE(station.publisher->unpublishedRows(), 4);
    station.store(1, 3); // this run's rows, broker still down
    QCOMPARE(station.publisher->unpublishedRows(), 7);
    QTest::qWait(400);
    QVERIFY(!station.publisher->connected());

    QVERIFY(broker.start());
    QVERIFY(waitUntil([&] { return station.publisher->unpublishedRows() == 0; }));
    QVERIFY(waitUntil([&] { return arrived(sub).size() == 7; }));
    QCOMPARE(arrived(sub), (QList<std::pair<QString, int>>{{station.project(), 1},
                                                           {station.project(), 2},
                                                           {station.project(), 3},
                                                           {station.project(), 4},
                                                           {station.project() + "2", 1},
                                                           {station.project() + "2", 2},
                                                           {station.project() + "2", 3}}));
    // Acknowledged: the journal's marks are written, and a new start has nothing to send.
    QVERIFY(waitUntil([&] { return station.journal->unpublishedCount() == 0; }));
}

void tst_MqttPublisher::aBrokerGoingAwayMidRunLosesNothing()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub(broker.port);
    QVERIFY(sub.ready(broker.port));
    Station station;
    station.journal->beginProject(station.project());
    station.publishTo(broker.port);
    QVERIFY(waitUntil([&] { return station.publisher->connected(); }));
    station.store(1, 5);
    QVERIFY(waitUntil([&] { return rowsArrived(sub) == upTo(5); }));

    broker.stop();
    QVERIFY(waitUntil([&] { return !station.publisher->connected(); }));
    station.store(6, 40);
    // Saved meanwhile: the rows it holds stay for the broker, not for a recovery.
    QVERIFY(station.journal->saved(station.project(), 30, journalSettings()));
    QCOMPARE(station.publisher->unpublishedRows(), 35);
    QCOMPARE(station.journal->unpublishedCount(), 35);

    QVERIFY(broker.start());
    QVERIFY(waitUntil([&] { return station.publisher->unpublishedRows() == 0; }));
    QVERIFY(waitUntil([&] { return rowsArrived(sub).size() == 40; }));
    QCOMPARE(rowsArrived(sub), upTo(40));
    QVERIFY(waitUntil([&] { return station.journal->unpublishedCount() == 0; }));
    // Rows 1..30 were held and are acknowledged: nothing of them is left to recover or send.
    station.restart();
    QVERIFY(station.journal->pending().size() == 1);
    QCOMPARE(station.journal->pending().first().rows.first().number, 31);
    QVERIFY(station.journal->unpublished(0, 0, 100).isEmpty());
}

void tst_MqttPublisher::aBacklogOfManyPagesArrivesWholeAndInOrder()
{
    // More rows than one read of the journal and one window of messages in flight, with live
    // rows coming in while the backlog goes out.
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub(broker.port);
    QVERIFY(sub.ready(broker.port));
    Station station;
    station.journal->beginProject(station.project());
    station.store(1, 600);
    station.restart();
    station.journal->beginProject(station.project() + "2");
    station.publishTo(broker.port);
    station.store(1, 5);
    QVERIFY(waitUntil([&] { return station.publisher->unpublishedRows() == 0; }, 60000));
    QVERIFY(waitUntil([&] { return arrived(sub).size() == 605; }));
    QList<std::pair<QString, int>> expected;
    for (int n = 1; n <= 600; ++n) {
        expected.append({station.project(), n});
    }
    for (int n = 1; n <= 5; ++n) {
        expected.append({station.project() + "2", n});
    }
    QCOMPARE(arrived(sub), expected);
}

void tst_MqttPublisher::eachRowCarriesItsProjectAndReadings()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub(broker.port);
    QVERIFY(sub.ready(broker.port));
    Station station;
    station.journal->beginProject(station.project());
    // By name: looked up without blocking, each of its addresses tried in turn.
    station.publishTo(broker.port, 7, QStringLiteral("localhost"));
    const QDateTime start(QDate(2026, 12, 20), QTime(10, 0), Qt::OffsetFromUTC, -3 * 3600);
    station.store(1, 2, start);
    QVERIFY(waitUntil([&] { return rowsArrived(sub).size() == 2; }));
    const QJsonObject second =
        QJsonDocument::fromJson(sub.on("kelvimon/linea-1/row").last()).object();
    QCOMPARE(second.value("station").toString(), QStringLiteral("linea-1"));
    QCOMPARE(second.value("project").toString(), station.project());
    QCOMPARE(second.value("row").toInt(), 2);
    QCOMPARE(second.value("time").toString(), QStringLiteral("2026-12-20T10:01:00-03:00"));
    QCOMPARE(second.value("reason").toString(), QStringLiteral("period"));
    const QJsonArray controllers = second.value("controllers").toArray();
    QCOMPARE(controllers.size(), 2);
    const Row expected = journalRow(2, start);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject c = controllers[i].toObject();
        QCOMPARE(c.value("address").toInt(), expected.readings[i].address);
        QCOMPARE(c.value("name").toString(), journalSettings().controllers[i].entry.Name);
        QCOMPARE(c.value("temperature").toInt(), expected.readings[i].temperature);
        QCOMPARE(c.value("setPoint1").toInt(), expected.readings[i].setPoint1);
    }
}

void tst_MqttPublisher::statusAndControllersAreRetained()
{
    Broker broker;
    QVERIFY(broker.start());
    Station station;
    station.journal->beginProject(station.project());
    LinkHealth health; // 3 answered once and missed twice; 11 answered a probe after the scan
    health.count(3, LinkOutcome::Ok, 48, false, 1);
    health.count(3, LinkOutcome::TimedOut, -1, false, 2);
    health.count(3, LinkOutcome::TimedOut, -1, false, 3);
    health.count(11, LinkOutcome::Ok, 40, true, 4);
    health.markFoundAfterScan(11);
    station.publishTo(broker.port);
    station.publisher->setLinkHealth(&health);
    QVERIFY(waitUntil([&] { return station.publisher->connected(); }));
    station.table[3].Temp = 251;
    station.table[3].SP1 = 300;
    station.store(1, 1);
    QVERIFY(waitUntil([&] { return station.publisher->unpublishedRows() == 0; }));
    {
        // A subscriber that comes later is told the state at once.
        Subscriber late(broker.port, QStringLiteral("late"));
        QVERIFY(waitUntil([&] {
            return !late.on("kelvimon/linea-1/status").isEmpty() &&
                   !late.on("kelvimon/linea-1/controller/3").isEmpty() &&
                   !late.on("kelvimon/linea-1/controller/11").isEmpty();
        }));
        QCOMPARE(late.on("kelvimon/linea-1/status").last(), QByteArray("online"));
        const QJsonObject c =
            QJsonDocument::fromJson(late.on("kelvimon/linea-1/controller/3").last()).object();
        QCOMPARE(c.value("temperature").toInt(), 251);
        QCOMPARE(c.value("setPoint1").toInt(), 300);
        QCOMPARE(c.value("link").toString(), QStringLiteral("ok"));
        QVERIFY(!c.value("time").isNull());
        QCOMPARE(c.value("replies").toObject(),
                 (QJsonObject{{"ok", 1}, {"lrc", 0}, {"invalid", 0}, {"timeout", 2}}));
        QCOMPARE(c.value("answerMs").toObject().value("max").toInt(), 48);
        QVERIFY(!c.value("foundAfterScan").toBool());
        // Found after the scan: a state of its own, with no window behind it.
        const QJsonObject found =
            QJsonDocument::fromJson(late.on("kelvimon/linea-1/controller/11").last()).object();
        QVERIFY(found.value("foundAfterScan").toBool());
        QCOMPARE(found.value("link").toString(), QStringLiteral("ok"));
        QVERIFY(found.value("temperature").isNull());
        QVERIFY(late.on("kelvimon/linea-1/row").isEmpty()); // rows are not retained
    }
    station.publisher.reset();
    Subscriber after(broker.port, QStringLiteral("after"));
    QVERIFY(waitUntil([&] { return !after.on("kelvimon/linea-1/status").isEmpty(); }));
    QCOMPARE(after.on("kelvimon/linea-1/status").last(), QByteArray("offline"));
}

void tst_MqttPublisher::theBoundGivesUpTheOldestWithOneReport()
{
    Station station;
    station.journal->beginProject(station.project());
    const QDateTime now = QDateTime::currentDateTime();
    station.store(1, 3, now.addDays(-9));
    station.store(4, 5, now.addDays(-1));
    station.restart();
    // Nobody listens at this port: the backlog only waits.
    Broker unused;
    station.publishTo(unused.port, 7);
    QCOMPARE(station.publisher->unpublishedRows(), 2);
    QCOMPARE(station.reports.size(), 1);
    QVERIFY2(station.reports.first().contains("3"), qPrintable(station.reports.first()));
    QCOMPARE(station.journal->unpublished(0, 0, 100).size(), 2);
    // Given up for the broker only: a recovery still has every row.
    QCOMPARE(station.journal->pending().first().rows.size(), 5);
}

QTEST_GUILESS_MAIN(tst_MqttPublisher)
#include "tst_MqttPublisher.moc"
