/*
 * Checks what the web interface answers without opening a socket: AnswerRequest() gets a method,
 * path and query, a LiveState and the RecentRows, and its WebReply is compared field by field or
 * parsed as JSON. fakeState(), row() and get() build the input around the fixed time Now, so
 * expected times and ages can be written out exactly. Further tests take the parts on their own:
 * how RecentRows numbers and drops rows, how label values are escaped, and how an endpoint is read
 * from a text or from the settings file.
 */
#include "core/ProfileFile.h"
#include "web/LiveServer.h"
#include "web/RecentRows.h"
#include "web/WebAnswer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A fixed instant with its own offset, 09:00 in UTC, so the expected texts depend neither on the
// clock nor on the time zone of the machine.
const QDateTime Now = QDateTime::fromString("2026-03-02T10:00:00.000+01:00", Qt::ISODateWithMs);

// Two controllers as the poll saw them: one in its band, one above it with a name an operator
// might type.
LiveState fakeState()
{
    LiveState s;
    s.time = Now;
    s.running = true;
    s.project = QStringLiteral("/datos/Horno \"A\".log");
    // Address, name, temperature, set point, connected and alarm. Controller 9 has never been
    // read: its NoValue fields must become null in the JSON and no sample at all in the metrics.
    s.controllers = {{3, QStringLiteral("Horno 1"), 250, 240, true, false},
                     {7, QStringLiteral("Línea \"B\"\\\nsur"), 310, 280, true, true},
                     {9, QStringLiteral("Sin leer"), NoValue, NoValue, false, false}};
    // The counts all differ, so two of them swapped in an answer would show.
    s.counters.RxOk = 120;
    s.counters.ErrLRC = 2;
    s.counters.DataInvalid = 1;
    s.counters.TimeOut = 5;
    s.mqttUnpublishedRows = 42;
    return s;
}

Row row(const QDateTime &time, qint16 temperature)
{
    // Only controller 3's temperature varies; controller 7 is the same in every row, which lets
    // tests tell rows apart by one number.
    return Row{time, StoreReason::Period, {{3, temperature, 240}, {7, 310, 280}}};
}

// Without a third argument the answer is that of a program that has not stored a row yet.
WebReply get(const QByteArray &path, const QByteArray &query = {},
             const RecentRows &rows = RecentRows())
{
    return AnswerRequest({"GET", path, query}, fakeState(), rows);
}

} // namespace

class tst_WebAnswer : public QObject
{
    Q_OBJECT
private slots:
    void routesAndMethods_data();
    void routesAndMethods();
    void headAnswersAsGet();
    void nowJsonCarriesEveryController();
    void timesCarryTheirOffsetAsTheMessagesDo_data();
    void timesCarryTheirOffsetAsTheMessagesDo();
    void eachControllersLinkInTheJsonAndTheMetrics();
    void rowsAfterTheGivenNumberWithinTheHour();
    void rowsComeInBoundedAnswers();
    void rowsOutsideTheSpanOrBoundAreDropped();
    void metricsText();
    void modbusTcpMetricsWhileItServes();
    void labelValuesAreEscaped_data();
    void labelValuesAreEscaped();
    void pageIsSelfContained();
    void endpoints_data();
    void endpoints();
    void settingsSection_data();
    void settingsSection();
};

void tst_WebAnswer::routesAndMethods_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray json = "application/json";
    const QByteArray text = "text/plain; charset=utf-8";
    const QByteArray metrics = "text/plain; version=0.0.4; charset=utf-8";
    QTest::newRow("GET /") << QByteArray("GET") << QByteArray("/") << QByteArray() << 200 << html;
    QTest::newRow("GET /api/now") << QByteArray("GET") << QByteArray("/api/now") << QByteArray()
                                  << 200 << json;
    QTest::newRow("GET /api/rows?since=1")
        << QByteArray("GET") << QByteArray("/api/rows") << QByteArray("since=1") << 200 << json;
    QTest::newRow("GET /metrics") << QByteArray("GET") << QByteArray("/metrics") << QByteArray()
                                  << 200 << metrics;
    // Only /api/rows has a query that can be wrong. Elsewhere even a malformed one must not change
    // the answer.
    QTest::newRow("query ignored on /metrics")
        << QByteArray("GET") << QByteArray("/metrics") << QByteArray("x=%00&&=") << 200 << metrics;
    QTest::newRow("since not a number")
        << QByteArray("GET") << QByteArray("/api/rows") << QByteArray("since=abc") << 400 << text;
    QTest::newRow("since negative")
        << QByteArray("GET") << QByteArray("/api/rows") << QByteArray("since=-1") << 400 << text;
    // More than a 64-bit integer can hold, signed or not. It has to be refused like any other bad
    // number, not wrapped round to some valid row.
    QTest::newRow("since beyond 64 bits")
        << QByteArray("GET") << QByteArray("/api/rows") << QByteArray("since=99999999999999999999")
        << 400 << text;
    // These methods are tried on a path that exists, which is what makes the answer 405 and not
    // 404.
    for (const char *method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "UNKNOWN"}) {
        QTest::addRow("%s /metrics", method)
            << QByteArray(method) << QByteArray("/metrics") << QByteArray() << 405 << text;
    }
    QTest::newRow("POST /") << QByteArray("POST") << QByteArray("/") << QByteArray() << 405 << text;
    // No file is ever served: paths that would reach one on disk are just unknown.
    for (const char *path : {"/index.html", "/../kelvimon.INI", "/%2e%2e/kelvimon.INI", "//metrics",
                             "/metrics/", "/api", "/api/now/", "/METRICS", "",
                             "/Proyectos/Proyecto%20Nuevo.log", "/api/set?sp1=300"}) {
        // The path is an argument of the format, so the percent signs in it are taken as they
        // stand. In the last path the question mark is part of the path itself, because
        // AnswerRequest() takes the query separately.
        QTest::addRow("GET %s", path)
            << QByteArray("GET") << QByteArray(path) << QByteArray() << 404 << text;
    }
    // The path is judged before the method: an unknown path is a 404 even for a method that no
    // path accepts.
    QTest::newRow("DELETE of an unknown path")
        << QByteArray("DELETE") << QByteArray("/x") << QByteArray() << 404 << text;
}

void tst_WebAnswer::routesAndMethods()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, query);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    const WebReply reply = AnswerRequest({method, path, query}, fakeState(), RecentRows());
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, type);
    QVERIFY(!reply.body.isEmpty());
    // Allow goes with a 405 and must stay empty for every other status.
    QCOMPARE(reply.allow, status == 405 ? QByteArray("GET, HEAD") : QByteArray());
}

void tst_WebAnswer::headAnswersAsGet()
{
    // The server leaves the body out; its length and type must be the GET's.
    for (const QByteArray path : {"/", "/api/now", "/metrics", "/nada"}) {
        const WebReply head = AnswerRequest({"HEAD", path, {}}, fakeState(), RecentRows());
        // This local hides the helper get() inside the loop.
        const WebReply get = AnswerRequest({"GET", path, {}}, fakeState(), RecentRows());
        QCOMPARE(head.status, get.status);
        QCOMPARE(head.contentType, get.contentType);
        // The size is what a Content-Length is made from, so it must agree for the 404 of "/nada"
        // as well.
        QCOMPARE(head.body.size(), get.body.size());
    }
}

void tst_WebAnswer::nowJsonCarriesEveryController()
{
    RecentRows rows;
    // Five seconds before Now, which gives the 09:59:55 expected as lastRow below.
    rows.append(row(Now.addSecs(-5), 249));
    const QJsonObject now = QJsonDocument::fromJson(get("/api/now", {}, rows).body).object();
    QCOMPARE(now["time"].toString(), QStringLiteral("2026-03-02T10:00:00.000+01:00"));
    QCOMPARE(now["running"].toBool(), true);
    QCOMPARE(now["project"].toString(), QStringLiteral("/datos/Horno \"A\".log"));
    QCOMPARE(now["rowsStored"].toInteger(), 1);
    QCOMPARE(now["lastRow"].toString(), QStringLiteral("2026-03-02T09:59:55.000+01:00"));
    QCOMPARE(now["mqttUnpublishedRows"].toInteger(), 42);
    const QJsonObject link = now["link"].toObject();
    QCOMPARE(link["ok"].toInt(), 120);
    QCOMPARE(link["lrc"].toInt(), 2);
    QCOMPARE(link["invalid"].toInt(), 1);
    QCOMPARE(link["timeout"].toInt(), 5);
    const QJsonArray controllers = now["controllers"].toArray();
    QCOMPARE(controllers.size(), 3);
    const QJsonObject hot = controllers[1].toObject();
    QCOMPARE(hot["address"].toInt(), 7);
    QCOMPARE(hot["name"].toString(), QStringLiteral("Línea \"B\"\\\nsur"));
    QCOMPARE(hot["temperature"].toInt(), 310);
    QCOMPARE(hot["setPoint1"].toInt(), 280);
    QCOMPARE(hot["connected"].toBool(), true);
    QCOMPARE(hot["alarm"].toBool(), true);
    const QJsonObject unread = controllers[2].toObject();
    // A missing key would read as undefined, for which isNull() is false. This therefore asks for
    // the key to be present with a null value.
    QVERIFY(unread["temperature"].isNull());
    QVERIFY(unread["setPoint1"].isNull());
    QCOMPARE(unread["connected"].toBool(), false);

    // The same question with no rows stored: the count is 0 and lastRow is null, not an empty text
    // or the epoch.
    const QJsonObject before = QJsonDocument::fromJson(get("/api/now").body).object();
    QCOMPARE(before["rowsStored"].toInteger(), 0);
    QVERIFY(before["lastRow"].isNull());
}

void tst_WebAnswer::timesCarryTheirOffsetAsTheMessagesDo_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("written");
    QTest::newRow("UTC") << 0 << "2026-03-02T09:00:00.000+00:00"; // never "Z"
    // Three hours behind UTC, so 09:00 is written as 06:00.
    QTest::newRow("west") << -3 * 3600 << "2026-03-02T06:00:00.000-03:00";
    // 19800 s are five and a half hours, so 09:00 becomes 14:30, and the minutes of the offset
    // must be written too.
    QTest::newRow("half an hour east") << 19800 << "2026-03-02T14:30:00.000+05:30";
}

void tst_WebAnswer::timesCarryTheirOffsetAsTheMessagesDo()
{
    QFETCH(int, offset);
    QFETCH(QString, written);
    LiveState state = fakeState();
    // The instant stays the same; only the offset it is written with changes.
    state.time = Now.toOffsetFromUtc(offset);
    const QJsonObject now =
        QJsonDocument::fromJson(AnswerRequest({"GET", "/api/now", {}}, state, RecentRows()).body)
            .object();
    QCOMPARE(now["time"].toString(), written);
}

void tst_WebAnswer::eachControllersLinkInTheJsonAndTheMetrics()
{
    LiveState state = fakeState();
    // A reference into `state`, so the figures set through it are in the state that both answers
    // below are made from.
    ControllerHealth &h = state.controllers[1].health; // controller 7
    h.RxOk = 3;
    h.TimeOut = 5;
    h.ErrLRC = 2;
    h.DataInvalid = 1;
    h.answerLastMs = 47;
    h.answerMaxMs = 61;
    // Three good replies of 47, 61 and 50 ms: 158 / 3 is 52.67, written as 52.7 ms in the JSON and
    // 0.0527 s in the metrics.
    h.answerSumMs = 47 + 61 + 50;
    // Half a second before Now, hence 09:59:59.500 as the last answer.
    h.lastGoodMs = Now.toMSecsSinceEpoch() - 500;
    state.cycleMs = 5300;
    state.tsMs = 1000;
    // Address 0 was silent 8 times and never answered; address 11 answered once, and only 11 is
    // reported as found after the scan.
    state.probed = {{0, 0, 8, false}, {11, 1, 6, true}};

    const QJsonObject now =
        QJsonDocument::fromJson(AnswerRequest({"GET", "/api/now", {}}, state, RecentRows()).body)
            .object();
    const QJsonObject seven = now["controllers"].toArray()[1].toObject();
    // The outer parentheses keep the macro from taking the commas inside the braces as separators
    // of its own arguments.
    QCOMPARE(seven["replies"].toObject(),
             (QJsonObject{{"ok", 3}, {"lrc", 2}, {"invalid", 1}, {"timeout", 5}}));
    QCOMPARE(seven["answerMs"].toObject(),
             (QJsonObject{{"last", 47}, {"mean", 52.7}, {"max", 61}}));
    QCOMPARE(seven["lastAnswer"].toString(), QStringLiteral("2026-03-02T09:59:59.500+01:00"));
    const QJsonObject three = now["controllers"].toArray()[0].toObject();
    // Controller 3 has no good reply yet, so there is nothing to average: the whole answerMs
    // object is null, not an object of zeros.
    QVERIFY(three["answerMs"].isNull());
    QVERIFY(three["lastAnswer"].isNull());
    QCOMPARE(now["cycleSeconds"].toDouble(), 5.3);
    QCOMPARE(now["tsSeconds"].toDouble(), 1.0);
    QCOMPARE(now["foundAfterScan"].toArray(), QJsonArray{11});

    const QByteArray metrics = AnswerRequest({"GET", "/metrics", {}}, state, RecentRows()).body;
    // The name as it must appear in the metrics: each quote and the backslash have a backslash in
    // front, and the line feed is written as a backslash and an n.
    const QByteArray labels7 = R"(address="7",name="Línea \"B\"\\\nsur")";
    for (const QByteArray &line :
         {"kelvimon_controller_replies_total{" + labels7 + R"(,outcome="timeout"} 5)",
          "kelvimon_controller_replies_total{" + labels7 + R"(,outcome="lrc"} 2)",
          QByteArray(R"(kelvimon_controller_replies_total{address="3",name="Horno 1",)"
                     R"(outcome="ok"} 0)"),
          "kelvimon_controller_answer_seconds{" + labels7 + R"(,stat="mean"} 0.0527)",
          "kelvimon_controller_answer_seconds{" + labels7 + R"(,stat="max"} 0.0610)",
          QByteArray("kelvimon_poll_cycle_seconds 5.300"),
          QByteArray(R"(kelvimon_probes_total{address="0",outcome="silent"} 8)"),
          QByteArray(R"(kelvimon_probes_total{address="11",outcome="answered"} 1)"),
          QByteArray(R"(kelvimon_controller_found_after_scan{address="11"} 1)")}) {
        // The line feeds on both sides make this a match of a whole line. Without them a sample
        // ending in 5 would also be found in one ending in 50.
        QVERIFY2(metrics.contains('\n' + line + '\n'), line.constData());
    }
    // No answer time before a good reply, no found address that did not answer.
    QVERIFY(!metrics.contains(R"(kelvimon_controller_answer_seconds{address="3")"));
    QVERIFY(!metrics.contains(R"(kelvimon_controller_found_after_scan{address="0"})"));
}

void tst_WebAnswer::rowsAfterTheGivenNumberWithinTheHour()
{
    RecentRows rows;
    rows.append(row(Now.addSecs(-4000), 200)); // dropped by the next one: beyond the hour
    rows.append(row(Now.addSecs(-3500), 210));
    rows.append(Row{Now.addSecs(-3000), StoreReason::Start, {}}); // no readings: no row
    rows.append(row(Now.addSecs(-60), 220));
    rows.append(row(Now.addSecs(-1), 230));
    // total() goes on counting rows that have been dropped but leaves out the one without
    // readings. The temperatures 200, 210, 220 and 230 have the numbers 1 to 4, and number 1, 4000
    // s old, is no longer kept.
    QCOMPARE(rows.total(), 4);

    // Asks /api/rows with the given query and returns just the row numbers of the answer, in the
    // order they came.
    const auto numbers = [&](const QByteArray &query) {
        const QJsonObject got =
            QJsonDocument::fromJson(get("/api/rows", query, rows).body).object();
        QList<qint64> n;
        for (const QJsonValue r : got["rows"].toArray()) {
            n << r["number"].toInteger();
        }
        return n;
    };
    QCOMPARE(numbers({}), (QList<qint64>{2, 3, 4}));
    // `since` is the last number the client already has, so that row itself is not sent again.
    QCOMPARE(numbers("since=2"), (QList<qint64>{3, 4}));
    QCOMPARE(numbers("since=4"), QList<qint64>{});
    // A number beyond the last row is no error, merely an empty list.
    QCOMPARE(numbers("since=400"), QList<qint64>{});

    const QJsonObject got =
        QJsonDocument::fromJson(get("/api/rows", "since=3", rows).body).object();
    // Counts all the rows stored, not those in this answer, which holds only number 4.
    QCOMPARE(got["rowsStored"].toInteger(), 4);
    const QJsonObject last = got["rows"].toArray()[0].toObject();
    // Here the time is a number of milliseconds since the epoch, unlike the text that /api/now
    // gives.
    QCOMPARE(last["time"].toInteger(), Now.addSecs(-1).toMSecsSinceEpoch());
    QCOMPARE(last["readings"].toArray(),
             (QJsonArray{QJsonArray{3, 230, 240}, QJsonArray{7, 310, 280}}));

    // The hour is the state's: rows that an idle acquisition left behind are no longer shown.
    LiveState later = fakeState();
    // The hour now begins 30 s before Now: the row at -60 s falls out and the one at -1 s stays.
    // Nothing is appended in between, so the answer itself has to leave old rows out.
    later.time = Now.addSecs(3600 - 30);
    const QJsonObject idle =
        QJsonDocument::fromJson(AnswerRequest({"GET", "/api/rows", {}}, later, rows).body).object();
    QCOMPARE(idle["rows"].toArray().size(), 1);
}

void tst_WebAnswer::rowsComeInBoundedAnswers()
{
    RecentRows rows;
    // Two full answers and a third with 7 rows. The rows are one second apart, so the count has to
    // stay within the 3600 s of the hour, or the first ones would be dropped and the numbers would
    // not start at 1.
    const qsizetype count = 2 * MaxRowsPerAnswer + 7;
    for (qsizetype i = 0; i < count; ++i) {
        rows.append(row(Now.addSecs(i - count), 200));
    }
    qint64 since = 0;
    QList<qint64> numbers;
    // Follows the rows as a client would: each round asks for what comes after the last number
    // received, for as long as `more` is true.
    for (int answers = 1; answers <= 3; ++answers) {
        const QJsonObject got =
            QJsonDocument::fromJson(
                get("/api/rows", "since=" + QByteArray::number(since), rows).body)
                .object();
        const QJsonArray batch = got["rows"].toArray();
        QCOMPARE(batch.size(), answers < 3 ? MaxRowsPerAnswer : 7);
        // True for the two full answers and false for the last, so a client knows when it has
        // caught up.
        QCOMPARE(got["more"].toBool(), answers < 3);
        for (const QJsonValue r : batch) {
            numbers << r["number"].toInteger();
        }
        since = numbers.last();
    }
    // Together with the first and last numbers this shows that no row is lost or sent twice where
    // one answer ends and the next begins.
    QCOMPARE(numbers.size(), count);
    QCOMPARE(numbers.first(), 1);
    QCOMPARE(numbers.last(), count);
}

void tst_WebAnswer::rowsOutsideTheSpanOrBoundAreDropped()
{
    // A span of 1000 ms and at most 3 rows, small enough for each limit to be reached on its own.
    RecentRows rows(1000, 3);
    for (int i = 0; i < 10; ++i) {
        // All ten rows lie within 900 ms, so the span drops none of them. Only the bound does,
        // leaving numbers 8, 9 and 10.
        rows.append(row(Now.addMSecs(i * 100), qint16(i)));
    }
    QCOMPARE(rows.total(), 10);
    QCOMPARE(qsizetype(rows.entries().size()), 3);
    QCOMPARE(rows.entries().front().number, 8);
    // The kept rows are now at least 4100 ms older than the newest, so this time the span drops
    // all three, though the bound would have kept two.
    rows.append(row(Now.addMSecs(5000), 99));
    QCOMPARE(qsizetype(rows.entries().size()), 1);
    QCOMPARE(rows.lastTime(), Now.addMSecs(5000));
}

void tst_WebAnswer::metricsText()
{
    RecentRows rows;
    // 1.5 s before Now, so the expected timestamp has a fraction, 1772441998.500, and its three
    // decimals are put to the test.
    rows.append(row(Now.addMSecs(-1500), 249));
    const QByteArray text = get("/metrics", {}, rows).body;
    // Split so that contains() below compares whole lines and not parts of longer ones.
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line :
         {QByteArray("# TYPE kelvimon_temperature_celsius gauge"),
          QByteArray("kelvimon_temperature_celsius{address=\"3\",name=\"Horno 1\"} 250"),
          QByteArray("kelvimon_setpoint_celsius{address=\"3\",name=\"Horno 1\"} 240"),
          QByteArray("# TYPE kelvimon_link_replies_total counter"),
          QByteArray("kelvimon_link_replies_total{result=\"ok\"} 120"),
          QByteArray("kelvimon_link_replies_total{result=\"lrc\"} 2"),
          QByteArray("kelvimon_link_replies_total{result=\"invalid\"} 1"),
          QByteArray("kelvimon_link_replies_total{result=\"timeout\"} 5"),
          QByteArray("# TYPE kelvimon_rows_stored_total counter"),
          QByteArray("kelvimon_rows_stored_total 1"),
          QByteArray("kelvimon_last_row_timestamp_seconds ") +
              QByteArray::number(double(Now.toMSecsSinceEpoch() - 1500) / 1000, 'f', 3),
          QByteArray("kelvimon_mqtt_unpublished_rows 42"),
          QByteArray("kelvimon_controller_alarm{address=\"3\",name=\"Horno 1\"} 0"),
          QByteArray("kelvimon_controller_connected{address=\"9\",name=\"Sin leer\"} 0")}) {
        QVERIFY2(lines.contains(line), line.constData());
    }
    // A value never read is no sample: 16383 would read as a temperature.
    QVERIFY(!text.contains("16383"));
    // Controller 9 still has its connected sample, with value 0; only the readings it never gave
    // are left out.
    QVERIFY(!text.contains("kelvimon_temperature_celsius{address=\"9\""));
    // The text format wants a line feed after the last line too.
    QVERIFY(text.endsWith('\n'));
    // Before any row there is no time of the last one.
    QVERIFY(!get("/metrics").body.contains("\nkelvimon_last_row_timestamp_seconds "));
}

void tst_WebAnswer::modbusTcpMetricsWhileItServes()
{
    // The plain state has no Modbus TCP figures, and then the whole family of metrics is absent,
    // not present with zeros.
    QVERIFY(!get("/metrics").body.contains("kelvimon_modbus_tcp"));
    LiveState state = fakeState();
    // In order: clients connected, then those refused, timed out, broken off and closed for not
    // reading, then the requests by function and outcome. The five counts differ, so none can
    // stand in for another.
    state.modbusTcp =
        ModbusTcpFigures{2, 1, 3, 4, 5, {{"3", "answered", 500}, {"6", "illegal_function", 7}}};
    const QList<QByteArray> lines =
        AnswerRequest({"GET", "/metrics", {}}, state, RecentRows()).body.split('\n');
    for (const QByteArray &line :
         {QByteArray("# TYPE kelvimon_modbus_tcp_requests_total counter"),
          QByteArray("kelvimon_modbus_tcp_requests_total{function=\"3\",outcome=\"answered\"} 500"),
          QByteArray(
              "kelvimon_modbus_tcp_requests_total{function=\"6\",outcome=\"illegal_function\"} 7"),
          QByteArray("kelvimon_modbus_tcp_clients 2"),
          QByteArray("kelvimon_modbus_tcp_clients_closed_total{reason=\"refused\"} 1"),
          QByteArray("kelvimon_modbus_tcp_clients_closed_total{reason=\"timed_out\"} 3"),
          QByteArray("kelvimon_modbus_tcp_clients_closed_total{reason=\"broken\"} 4"),
          QByteArray("kelvimon_modbus_tcp_clients_closed_total{reason=\"not_reading\"} 5")}) {
        QVERIFY2(lines.contains(line), line.constData());
    }
}

void tst_WebAnswer::labelValuesAreEscaped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("plain") << QStringLiteral("Horno 1") << QByteArray("Horno 1");
    QTest::newRow("quote") << QStringLiteral("Horno \"A\"") << QByteArray("Horno \\\"A\\\"");
    QTest::newRow("backslash") << QStringLiteral("C:\\horno") << QByteArray("C:\\\\horno");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("a\\nb");
    // Each of the three characters becomes two. The backslashes added for the quote and the line
    // feed must not be escaped a second time.
    QTest::newRow("all, end to end") << QStringLiteral("\\\"\n") << QByteArray("\\\\\\\"\\n");
    // Letters outside ASCII are not escaped: the accented letter is its two UTF-8 bytes, C3 AD.
    QTest::newRow("accent in UTF-8") << QStringLiteral("Línea") << QByteArray("L\xC3\xADnea");
    // Left as it is, this name would close its label and begin a sample of its own on a new line.
    // Escaping the quote and the line feed is enough; the braces stay.
    QTest::newRow("closing brace") << QStringLiteral("x\"} 1\ny{") << QByteArray("x\\\"} 1\\ny{");
}

void tst_WebAnswer::labelValuesAreEscaped()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, label);
    // The function is checked by itself first, then through /metrics, where the value 100 must
    // still follow on the same line.
    QCOMPARE(MetricLabelValue(name), label);
    LiveState s = fakeState();
    s.controllers = {{4, name, 100, 90, true, true}};
    const QByteArray text = AnswerRequest({"GET", "/metrics", {}}, s, RecentRows()).body;
    QVERIFY(
        text.contains("kelvimon_temperature_celsius{address=\"4\",name=\"" + label + "\"} 100\n"));
}

void tst_WebAnswer::pageIsSelfContained()
{
    const QByteArray page = get("/").body;
    QVERIFY(page.startsWith("<!DOCTYPE html>"));
    QVERIFY(page.contains("<html lang=\"es\">"));
    QVERIFY(page.contains("/api/now"));
    QVERIFY(page.contains("<canvas"));
    // The first five would let the page load or link to something beyond itself. With innerHTML,
    // text put into the page would be parsed as markup.
    for (const QByteArray outside :
         {"src=", "href=", "http://", "https://", "@import", "innerHTML"}) {
        QVERIFY2(!page.contains(outside), outside.constData());
    }
}

void tst_WebAnswer::endpoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    // Without an address the endpoint is on the loopback only; listening on all interfaces has to
    // be asked for, as in the next row.
    QTest::newRow("port alone") << "8080" << true << "127.0.0.1" << 8080;
    QTest::newRow("any IPv4") << "0.0.0.0:9100" << true << "0.0.0.0" << 9100;
    QTest::newRow("one address") << "192.168.1.20:80" << true << "192.168.1.20" << 80;
    QTest::newRow("IPv6 in brackets") << "[::1]:8080" << true << "::1" << 8080;
    // Without brackets the last group could be part of the address or the port, so the text is
    // refused.
    QTest::newRow("IPv6 bare") << "::1:8080" << false << "" << 0;
    // The system picks the port, and the program tells which.
    QTest::newRow("port 0") << "0" << true << "127.0.0.1" << 0;
    QTest::newRow("address, port 0") << "127.0.0.1:0" << true << "127.0.0.1" << 0;
    // One more than the largest port, 65535.
    QTest::newRow("port too big") << "65536" << false << "" << 0;
    QTest::newRow("signed port") << "+80" << false << "" << 0;
    // Only numeric addresses are accepted; a name is not looked up.
    QTest::newRow("host name") << "localhost:80" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1:" << false << "" << 0;
    QTest::newRow("empty") << "" << false << "" << 0;
    QTest::newRow("words") << "web" << false << "" << 0;
}

void tst_WebAnswer::endpoints()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, address);
    QFETCH(int, port);
    const std::optional<HttpEndpoint> e = ParseHttpEndpoint(text);
    QCOMPARE(e.has_value(), valid);
    // Address and port are compared only for texts that were accepted; in the other rows they are
    // mere fillers.
    if (e) {
        // Compared as addresses, so the way an address is spelled does not matter.
        QCOMPARE(e->address, QHostAddress(address));
        QCOMPARE(int(e->port), port);
    }
}

void tst_WebAnswer::settingsSection_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("no section") << QByteArray("[General]\r\nTop=1\r\n") << false << "" << 0;
    QTest::newRow("port only") << QByteArray("[HTTP]\r\nPuerto=8080\r\n") << true << "127.0.0.1"
                               << 8080;
    // The file is Windows-1252: "Dirección" as the program writes its other keys.
    QTest::newRow("address and port")
        << QByteArray("[HTTP]\r\nDirecci\xF3n=0.0.0.0\r\nPuerto=9100\r\n") << true << "0.0.0.0"
        << 9100;
    // Unlike in an endpoint text, where 0 lets the system pick the port, 0 in the file turns the
    // server off.
    QTest::newRow("port 0 is off") << QByteArray("[HTTP]\r\nPuerto=0\r\n") << false << "" << 0;
    // Must not be cut down to 16 bits, which would make a valid 4464 of 70000.
    QTest::newRow("port out of range")
        << QByteArray("[HTTP]\r\nPuerto=70000\r\n") << false << "" << 0;
    // A bad address does not turn the server off, nor does it open it to the network: the port is
    // kept and the address falls back to 127.0.0.1.
    QTest::newRow("unreadable address stays on the loopback")
        << QByteArray("[HTTP]\r\nDirecci\xF3n=todas\r\nPuerto=8080\r\n") << true << "127.0.0.1"
        << 8080;
}

void tst_WebAnswer::settingsSection()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, on);
    QFETCH(QString, address);
    QFETCH(int, port);
    QTemporaryDir dir;
    QFile f(dir.filePath("kelvimon.INI"));
    // Opened without the Text flag, so the bytes of the data row, line ends and the Windows-1252
    // letter included, reach the disk unchanged.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closed before it is read back, so that nothing is left in the write buffer when ProfileFile
    // opens it by name.
    f.close();
    const std::optional<HttpEndpoint> e = ReadHttpSettings(ProfileFile(f.fileName()));
    QCOMPARE(e.has_value(), on);
    if (e) {
        QCOMPARE(e->address, QHostAddress(address));
        QCOMPARE(int(e->port), port);
    }
}

// The main() made here has no GUI application; these tests need neither a display nor a network.
QTEST_GUILESS_MAIN(tst_WebAnswer)
#include "tst_WebAnswer.moc"
