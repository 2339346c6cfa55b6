// The JSON of a row and of a controller's retained state, field by field.
#include "mqtt/RowMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Feeds literal rows and controller states to the message builders and compares what comes out
// with hand-written JSON; no broker or journal takes part. Each _data method fills a table of
// cases, and Qt Test runs the method of the same name once per case, which takes its columns back
// with QFETCH. The JSON tests pass both sides through parsed(), so key order and spacing do not
// count, while time texts and topics must match exactly. These metatype declarations let the types
// travel as table columns.
Q_DECLARE_METATYPE(ControllerState)
Q_DECLARE_METATYPE(QList<JournalController>)

namespace {

// Index and address get the same number here; whatever is not set keeps its default.
JournalController window(int address, const QString &name)
{
    JournalController c;
    c.index = address;
    c.entry.Address = address;
    c.entry.Name = name;
    return c;
}

// Unreadable JSON gives a warning and an empty object, so two unreadable texts would compare
// equal.
QJsonObject parsed(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << json << error.errorString();
    }
    return document.object();
}

} // namespace

class tst_RowMessage : public QObject
{
    Q_OBJECT
private slots:
    void rowMessage_data();
    void rowMessage();
    void timeKeepsItsOffset_data();
    void timeKeepsItsOffset();
    void controllerMessage_data();
    void controllerMessage();
    void topicsNeverGainALevel();
};

void tst_RowMessage::rowMessage_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<QList<JournalController>>("windows");
    QTest::addColumn<QByteArray>("expected");

    // A fixed offset, not local time, keeps the expected text the same in whatever time zone the
    // test runs.
    const QDateTime at(QDate(2026, 12, 20), QTime(10, 0, 5), Qt::OffsetFromUTC, -3 * 3600);
    const QList<JournalController> two{window(3, "Horno 1"), window(5, "Cámara")};
    // The part the cases share, without its opening brace: each case adds the brace in front and
    // goes on from the reason.
    const QByteArray head = R"("station":"linea-2","project":"/p/Proyecto Nuevo.log","row":12,)"
                            R"("time":"2026-12-20T10:00:05-03:00",)";

    QTest::newRow("both read")
        << Row{at, StoreReason::Period, {{3, 251, 300}, {5, -21, -15}}} << two
        << "{" + head +
               R"("reason":"period","controllers":[)"
               R"({"address":3,"name":"Horno 1","temperature":251,"setPoint1":300},)"
               R"({"address":5,"name":"Cámara","temperature":-21,"setPoint1":-15}]})";
    // The list follows the windows, not the readings: address 3 has no reading and still gets its
    // entry, with nulls in place of numbers.
    QTest::newRow("one not read: nulls")
        << Row{at, StoreReason::OutOfBand, {{5, 40, 35}}} << two
        << "{" + head +
               R"("reason":"outOfBand","controllers":[)"
               R"({"address":3,"name":"Horno 1","temperature":null,"setPoint1":null},)"
               R"({"address":5,"name":"Cámara","temperature":40,"setPoint1":35}]})";
    // The readings come as 7, 3 but go out as 3, 7, because only 3 has a window. The temperature 0
    // of address 7 must stay a number and not turn into null.
    QTest::newRow("a reading with no window comes last, nameless")
        << Row{at, StoreReason::Start, {{7, 0, 1}, {3, 1, 2}}} << QList{window(3, "Horno 1")}
        << "{" + head +
               R"("reason":"start","controllers":[)"
               R"({"address":3,"name":"Horno 1","temperature":1,"setPoint1":2},)"
               R"({"address":7,"name":"","temperature":0,"setPoint1":1}]})";
    // The name itself is Horno "A\B"; the raw string below holds its JSON escapes.
    QTest::newRow("a name with quotes and a backslash")
        << Row{at, StoreReason::Period, {{3, 1, 2}}} << QList{window(3, "Horno \"A\\B\"")}
        << "{" + head +
               R"("reason":"period","controllers":[)"
               R"({"address":3,"name":"Horno \"A\\B\"","temperature":1,"setPoint1":2}]})";
}

void tst_RowMessage::rowMessage()
{
    QFETCH(Row, row);
    QFETCH(QList<JournalController>, windows);
    QFETCH(QByteArray, expected);
    const QByteArray json = RowMessageJson(
        QStringLiteral("linea-2"), QStringLiteral("/p/Proyecto Nuevo.log"), 12, row, windows);
    QCOMPARE(parsed(json), parsed(expected));
    // Guards the case itself: a slip in the expected text would parse to an empty object.
    QVERIFY(!parsed(expected).isEmpty());
    // One message, one line: consumers that read lines must not see it cut.
    QVERIFY(!json.contains('\n'));
}

void tst_RowMessage::timeKeepsItsOffset_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QDate d(2026, 12, 20);
    QTest::newRow("behind UTC") << QDateTime(d, QTime(23, 59, 58), Qt::OffsetFromUTC, -3 * 3600)
                                << "2026-12-20T23:59:58-03:00";
    // UTC is written as a numeric offset, not as the Z that Qt::ISODate would give.
    QTest::newRow("UTC") << QDateTime(d, QTime(0, 0), Qt::UTC) << "2026-12-20T00:00:00+00:00";
    // 5 * 3600 + 1800 seconds is +05:30, and the 999 ms are cut off, not rounded up to 09:05:02.
    QTest::newRow("half an hour ahead")
        << QDateTime(d, QTime(9, 5, 1, 999), Qt::OffsetFromUTC, 5 * 3600 + 1800)
        << "2026-12-20T09:05:01+05:30";
}

void tst_RowMessage::timeKeepsItsOffset()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(IsoTimeText(time), text);
    // QDateTime equality compares instants, so this proves the moment survives, less its
    // milliseconds; the offset is proved by the text comparison above.
    QCOMPARE(QDateTime::fromString(text, Qt::ISODate), time.addMSecs(-time.time().msec()));
}

void tst_RowMessage::controllerMessage_data()
{
    QTest::addColumn<ControllerState>("state");
    QTest::addColumn<QByteArray>("expected");
    const QDateTime at(QDate(2026, 12, 20), QTime(10, 0), Qt::OffsetFromUTC, 3600);
    // The four reply counts all differ, so two swapped keys would show.
    ControllerHealth counted;
    counted.RxOk = 4;
    counted.ErrLRC = 1;
    counted.DataInvalid = 2;
    counted.TimeOut = 3;
    counted.answerLastMs = 40;
    counted.answerMaxMs = 61;
    counted.answerSumMs = 4 * 45 + 1; // a mean of 45.25 goes out as 45.3
    ControllerHealth probed;
    probed.probesAnswered = 1;
    probed.probesSilent = 9;
    probed.foundAfterScan = true;
    // With no reply counted, answerMs is null as a whole rather than an object of zeros. It closes
    // the object, so it must come last.
    const QByteArray none = R"("replies":{"ok":0,"lrc":0,"invalid":0,"timeout":0},)"
                            R"("answerMs":null,"foundAfterScan":false})";
    QTest::newRow("polled") << ControllerState{3, "Horno 1", 251, 300, true, at, counted, false}
                            << QByteArray(R"({"station":"s","address":3,"name":"Horno 1",)"
                                          R"("temperature":251,"setPoint1":300,"link":"ok",)"
                                          R"("time":"2026-12-20T10:00:00+01:00",)"
                                          R"("replies":{"ok":4,"lrc":1,"invalid":2,"timeout":3},)"
                                          R"("answerMs":{"last":40,"mean":45.3,"max":61},)"
                                          R"("foundAfterScan":false})");
    // NoValue and an invalid time both become null, and a false link flag reads "lost".
    QTest::newRow("never read, link lost")
        << ControllerState{32, "Control: 32", NoValue, NoValue, false, {}, {}, false}
        << QByteArray(R"({"station":"s","address":32,"name":"Control: 32","temperature":null,)"
                      R"("setPoint1":null,"link":"lost","time":null,)" +
                      none);
    // The probes' own counts stay out of the link's: nothing polls it.
    QTest::newRow("found after the scan")
        << ControllerState{11, {}, NoValue, NoValue, true, {}, probed, true}
        << QByteArray(R"({"station":"s","address":11,"name":"","temperature":null,)"
                      R"("setPoint1":null,"link":"ok","time":null,)"
                      R"("replies":{"ok":0,"lrc":0,"invalid":0,"timeout":0},)"
                      R"("answerMs":null,"foundAfterScan":true})");
}

void tst_RowMessage::controllerMessage()
{
    QFETCH(ControllerState, state);
    QFETCH(QByteArray, expected);
    QCOMPARE(parsed(ControllerMessageJson(QStringLiteral("s"), state)), parsed(expected));
}

void tst_RowMessage::topicsNeverGainALevel()
{
    // A station named like a path or a wildcard would publish where no subscriber looks; the
    // prefix may have levels of its own.
    const StationTopics topics{QStringLiteral("/plant/a+/"), QStringLiteral("línea/#2+")};
    // The prefix loses its outer slashes but keeps the inner one, and its + becomes _. In the
    // station the slash is replaced too: "/#" gives two underscores and the final + a third.
    QCOMPARE(topics.row(), QString("plant/a_/línea__2_/row").toUtf8());
    QCOMPARE(topics.status(), QString("plant/a_/línea__2_/status").toUtf8());
    QCOMPARE(topics.controller(17), QString("plant/a_/línea__2_/controller/17").toUtf8());
}

QTEST_GUILESS_MAIN(tst_RowMessage)
#include "tst_RowMessage.moc"
