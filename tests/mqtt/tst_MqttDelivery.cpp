// The program over the simulator, publishing to a real Mosquitto that goes down in the middle of
// the run for as long as the program stores a few rows and fails to reconnect twice: every row of
// the saved project reaches a subscriber, in order, with the values of the grid file; a killed
// program is announced offline by its last will.
#include "Broker.h"
#include "ProgramFixture.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"
#include "project/GridFile.h"
#include "tools/sim/SimLauncher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

// Rows stored while the broker is down, about four seconds: the first reconnection attempts of
// the back-off (1 s and 3 s after the loss) fail, a later one finds it back.
constexpr int OutageRows = 3;
const QByteArray RowTopic = "kelvimon/prueba/row";

// The number of the last row the program logged as stored, or 0.
int lastLoggedRow(const QByteArray &errors)
{
    static const QRegularExpression line(QStringLiteral("row (\\d+) stored"));
    int last = 0;
    for (const QRegularExpressionMatch &m : line.globalMatch(QString::fromUtf8(errors))) {
        last = m.captured(1).toInt();
    }
    return last;
}

// Each row once, in the order of its first arrival: a consumer drops the duplicates by
// station, project and row number.
QList<QJsonObject> firstArrivals(const Subscriber &sub)
{
    QList<QJsonObject> rows;
    QSet<QString> seen;
    for (const QByteArray &payload : sub.on(RowTopic)) {
        const QJsonObject o = QJsonDocument::fromJson(payload).object();
        const QString key = o.value("station").toString() + u'\n' + o.value("project").toString() +
                            u'\n' + QString::number(o.value("row").toInt());
        if (!seen.contains(key)) {
            seen.insert(key);
            rows.append(o);
        }
    }
    return rows;
}

} // namespace

class tst_MqttDelivery : public QObject
{
    Q_OBJECT
private slots:
    void everyRowArrivesAfterABrokerOutage();
};

void tst_MqttDelivery::everyRowArrivesAfterABrokerOutage()
{
    if (!Broker::available()) {
        QSKIP("mosquitto is not installed");
    }
    Broker broker;
    QVERIFY(broker.start());
    Subscriber sub(broker.port);
    QVERIFY(sub.ready(broker.port));

    SimLauncher sim;
    const SimLauncher::Start started =
        sim.start({"--addresses", "0-32", "--fault", "0,5-32=exception@1", "--baud", "115200",
                   "--temp", "walk:250:3"});
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QCOMPARE(started, SimLauncher::Start::Started);
    Program p;
    QProcessEnvironment env = p.process.processEnvironment();
    env.insert("QT_LOGGING_RULES", "kelvimon.acquisition.info=true\nkelvimon.mqtt.info=true");
    p.process.setProcessEnvironment(env);
    // Ts and Ta of one second, and the station's name in its topics.
    p.writeSettings("[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
                    "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\nSegundos Ta=1\r\n"
                    "[Puerto Serie]\r\nBaudrate=115200\r\n[MQTT]\r\nStation=prueba\r\n");
    const QString mqtt = QStringLiteral("127.0.0.1:%1").arg(broker.port);
    QVERIFY(p.start({"--port", sim.path(), "--scan", "--run", "--mqtt", mqtt}));
    QTRY_VERIFY2_WITH_TIMEOUT(firstArrivals(sub).size() >= 3, p.errors.constData(), 30000);

    broker.stop();
    const int beforeOutage = lastLoggedRow(p.errors);
    QTRY_VERIFY2_WITH_TIMEOUT(lastLoggedRow(p.errors) >= beforeOutage + OutageRows,
                              p.errors.constData(), 30000);
    const int duringOutage = lastLoggedRow(p.errors) - beforeOutage;
    QVERIFY(broker.start());
    // Caught up while it runs: the rows of the outage, and the live ones after them.
    QTRY_VERIFY2_WITH_TIMEOUT(firstArrivals(sub).size() >= lastLoggedRow(p.errors) &&
                                  firstArrivals(sub).size() > beforeOutage + duringOutage,
                              p.errors.constData(), 60000);
    QVERIFY2(p.terminate(), p.errors.constData()); // saves the project
    // A row stored as it ended may wait in the journal: the next start sends it.
    p.errors.clear();
    QVERIFY(p.start({"--port", sim.path(), "--mqtt", mqtt}));
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("connected to 127.0.0.1"), p.errors.constData(),
                              30000);

    const QList<QJsonObject> first = firstArrivals(sub);
    QVERIFY(!first.isEmpty());
    const QString project = first.first().value("project").toString();
    RegisterGrid grid;
    QCOMPARE(LoadGridFile(grid, GridFileOf(project)), QString());
    const int rows = grid.rowCount() - 2;
    QVERIFY(rows > beforeOutage + duringOutage);
    QTRY_VERIFY_WITH_TIMEOUT(firstArrivals(sub).size() >= rows, 30000);
    // Killed, it says no goodbye: the broker tells its last will.
    const QByteArray status = "kelvimon/prueba/status";
    QTRY_COMPARE_WITH_TIMEOUT(sub.on(status).value(sub.on(status).size() - 1), QByteArray("online"),
                              30000);
    const qsizetype told = sub.on(status).size();
    p.process.kill();
    QVERIFY(p.process.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(sub.on(status).size() > told, 30000);
    QCOMPARE(sub.on(status).last(), QByteArray("offline"));

    const QList<QJsonObject> arrived = firstArrivals(sub);
    QCOMPARE(arrived.size(), rows);
    for (int n = 1; n <= rows; ++n) {
        const QJsonObject &o = arrived[n - 1];
        QCOMPARE(o.value("station").toString(), QStringLiteral("prueba"));
        QCOMPARE(o.value("project").toString(), project);
        QCOMPARE(o.value("row").toInt(), n); // in order
        const QDateTime time =
            QDateTime::fromString(o.value("time").toString(), Qt::ISODate).toLocalTime();
        QCOMPARE(GridDateText(time), grid.cell(1, n));
        QCOMPARE(GridTimeText(time), grid.cell(2, n));
        const QJsonArray controllers = o.value("controllers").toArray();
        QCOMPARE(controllers.size(), 4);
        for (const QJsonValue &v : controllers) {
            const QJsonObject c = v.toObject();
            const int address = c.value("address").toInt();
            for (auto [key, kind] : {std::pair{"temperature", Reading::Temperature},
                                     std::pair{"setPoint1", Reading::SetPoint1}}) {
                const int column = grid.FindColumn(address, kind);
                QVERIFY(column != NotFound);
                const QString expected =
                    c.value(key).isNull() ? QString() : QString::number(c.value(key).toInt());
                QCOMPARE(grid.cell(column, n), expected);
            }
        }
    }
    qInfo("rows stored during the outage: %d; rows of the project: %d, all delivered", duringOutage,
          rows);
}

QTEST_GUILESS_MAIN(tst_MqttDelivery)
#include "tst_MqttDelivery.moc"
