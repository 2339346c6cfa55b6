/*
 * Drives the controller simulator with request frames and checks the reply bytes, their due times,
 * the fault rules, the counters and the command-line options that set it up. Nothing waits for
 * real time: `answer()` takes a frame and an arrival time in microseconds and returns reply
 * pieces, each due a number of microseconds after that arrival. A Simulator keeps register values,
 * rule counters, its random sequence and owed replies from one call to the next, so the order of
 * calls within a test matters and tests do not share an instance.
 */
#include "bus/Frame.h"
#include "tools/sim/SimOptions.h"
#include "tools/sim/Simulator.h"

#include <QSet>
#include <QTest>

#include <algorithm>

using namespace sim;

namespace {

// Controllers at 0 (all defaults), 3 (250 degrees) and 17 (-5 degrees, set-point 1 at 120).
SimConfig threeControllers()
{
    SimConfig config;
    // Indexing a missing address creates its entry, and the entry is what makes the simulator play
    // that address; 5, for instance, has none and stays silent.
    config.controllers[0] = ControllerSetup{};
    config.controllers[3].temp.start = 250;
    config.controllers[17].temp.start = -5;
    // On the wire the -5 above is FFFB and this 120 is 0078; address 17 itself is 11 in hex, as
    // the rows of answers_data() spell it.
    config.controllers[17].sp1 = 120;
    return config;
}

QByteArray wire(const char *frame)
{
    // The frame must already end in its LRC, the two's complement of the sum of the bytes before
    // it: 03 03 0A 20 00 01 add up to 31 hex, which gives CF.
    return QByteArray(frame) + "\r\n";
}

// Silence is an empty list and gives an empty array, so tests can compare silence and replies
// alike. Due times are dropped; a test of timing reads the pieces themselves.
QByteArray joined(const QList<ReplyPiece> &pieces)
{
    QByteArray all;
    for (const ReplyPiece &p : pieces) {
        all += p.bytes;
    }
    return all;
}

// The register values a function-3 reply carries.
QList<int> valuesOf(const QByteArray &reply)
{
    // Values start at 7, after the colon, address, function and byte count; the last 4 characters
    // are the LRC and CR LF. In :0303020514DF with its line end (15 characters) the pass at 7
    // reads 0514, and the next would need 15 <= 11. An empty or exception reply gives an empty
    // list.
    QList<int> values;
    for (qsizetype at = 7; at + 4 <= reply.size() - 4; at += 4) {
        // The step through quint16 and qint16 restores the sign: FFF5 is 65525, then -11.
        values << int(qint16(quint16(ParseHex(QByteArrayView(reply).sliced(at, 4)))));
    }
    return values;
}

QByteArray readRequest(int address, const char *code)
{
    return BuildRequest(address, ReadRegisters, 1, QString::fromLatin1(code));
}

} // namespace

// Qt Test runs a slot named x_data() first and then calls x() once for each row it made, so the
// two names must keep matching.
class tst_Simulator : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void writtenValueIsReadBack();
    void writesStayWithinTheDeviceLimits_data();
    void writesStayWithinTheDeviceLimits();
    void echoOffsetAltersWhatIsTakenAndEchoed();
    void replyCompletesAfterLineTime_data();
    void replyCompletesAfterLineTime();
    void faults_data();
    void faults();
    void faultRatesRepeatWithTheSeed();
    void countsRequestsRepliesAndFaults();
    void lateReplyKeepsRequestOrder();
    void distinctValuesNameTheirRegister();
    void temperatures_data();
    void temperatures();
    void randomWalkStepsAndRepeats();
    void addressLists_data();
    void addressLists();
    void badFaultRulesAreRefused_data();
    void badFaultRulesAreRefused();
    void addressedValuesWinOverPlainOnes();
    void optionErrors_data();
    void optionErrors();
};

void tst_Simulator::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // empty: silence

    const auto row = [](const char *request, const char *reply) {
        // A null reply becomes an empty array, not wire(""), which would expect a bare CR LF
        // instead of silence.
        QTest::newRow(request) << wire(request) << (reply ? wire(reply) : QByteArray());
    };
    // Reads: the register map is walked in its own order, not by register number.
    row(":03030A200001CF", ":0303020514DF");
    // The values are 0A10 = 250, 0A20 = 1300, 0A21 = -11, 0110 = 100, 0111 = 50, 0210 = 2 and 0211
    // = 2. A read of two from 0A21 therefore runs on into 0110, as the next row expects.
    row(":03030A100007D9", ":03030E00FA0514FFF500640032000200024B");
    row(":03030A210002CD", ":030304FFF500649E");
    row(":030302110001E6", ":0303020002F6");
    row(":00030A200001D2", ":0003020514E2"); // address 0 is just an address
    row(":11030A100001D1", ":110302FFFBF0");
    row(":110301100001DA", ":110302007872");
    row(":03030a200001cf", ":0303020514DF"); // lower-case hex is still hex
    // Exceptions: past the map, outside it, bad quantities, read-only registers, functions.
    row(":030302110002E5", ":03830278");
    // 0110 exists, but eight registers from there run past the end of the map, which gives the
    // same code 02 as a start outside it.
    row(":030301100008E1", ":03830278");
    row(":03030A110001DE", ":03830278");
    row(":030301100000E9", ":03830377");
    // 7E is 126 registers. That runs past the map too, yet the code expected is 03 and not 02, so
    // the quantity has to be judged before the range.
    row(":03030110007E6B", ":03830377");
    row(":03060A100005D8", ":03860275");
    row(":03060A200005C8", ":03860275");
    row(":03060A210005C7", ":03860275");
    row(":030603000005EF", ":03860275");
    // An exception carries the request's function plus 80 hex, so 04 comes back as 84; code 01
    // refuses the function itself, although 0A10 can be read with function 03.
    row(":03040A100001DE", ":03840178");
    // Writes echo the request.
    row(":0306011000FAEC", ":0306011000FAEC");
    row(":03060110FFFBEC", ":03060110FFFBEC");
    row(":03060211006480", ":03060211006480");
    // Silence: nobody there, or nothing a slave may answer.
    row(":05030A200001CD", nullptr);
    row(":03030A200001CE", nullptr);   // wrong LRC
    // The extra 00 leaves the sum, and so the LRC, unchanged: the length alone must cause the
    // silence. The short write in the next row has a matching LRC for the same reason.
    row(":03030A20000100CF", nullptr); // read with a trailing byte
    row(":0306011000E6", nullptr);     // write without its value
    row(":03030A2000G1CF", nullptr);   // not hex
    row(":03030A200001C", nullptr);    // odd length
    row(":03CF", nullptr);             // too short
    // Built without wire(), which would add the CR this row has to lack.
    QTest::newRow(":03030A200001CF without CR") << QByteArray(":03030A200001CF\n") << QByteArray();
}

void tst_Simulator::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Simulator sim(threeControllers());
    const Exchange ex = sim.answer(request, 0);
    QCOMPARE(joined(ex.pieces), reply);
    // With no fault rules a reply comes whole; more than one piece is the work of the split and
    // noise faults.
    QVERIFY(ex.pieces.size() <= 1);
}

void tst_Simulator::writtenValueIsReadBack()
{
    Simulator sim(threeControllers());
    QVERIFY(!sim.answer(BuildRequest(3, WriteRegister, 250, u"0110"), 0).pieces.isEmpty());
    QVERIFY(!sim.answer(BuildRequest(3, WriteRegister, -5, u"0111"), 0).pieces.isEmpty());
    // A refusal is an exception reply, not silence, so this check holds for a refused write too.
    // The read that follows is what shows the register unchanged.
    QVERIFY(!sim.answer(BuildRequest(3, WriteRegister, 77, u"0A20"), 0).pieces.isEmpty());

    // Four registers from 0A20 are 0A20, 0A21, 0110 and 0111 in map order, so one read covers both
    // accepted writes and the refused one.
    const QByteArray reply =
        joined(sim.answer(BuildRequest(3, ReadRegisters, 4, u"0A20"), 0).pieces);
    QCOMPARE(valuesOf(reply), (QList<int>{1300, -11, 250, -5})); // the refused write left 0A20
    // Each controller keeps its own registers.
    QCOMPARE(valuesOf(joined(sim.answer(readRequest(17, "0110"), 0).pieces)), QList<int>{120});
    QCOMPARE(valuesOf(joined(sim.answer(readRequest(0, "0110"), 0).pieces)), QList<int>{100});
}

void tst_Simulator::writesStayWithinTheDeviceLimits_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("taken");

    // Set-points within the controller's range 0A21..0A20 (-11..1300), hysteresis -128..127.
    const auto row = [](const char *code, int value, bool taken) {
        QTest::addRow("%s %d", code, value) << QString::fromLatin1(code) << value << taken;
    };
    // Each limit is tested from both sides, the last value taken next to the first one refused, so
    // a bound that is off by one fails a row.
    for (const char *code : {"0110", "0111"}) {
        row(code, 1300, true);
        row(code, 1301, false);
        row(code, -11, true);
        row(code, -12, false);
    }
    for (const char *code : {"0210", "0211"}) {
        row(code, 127, true);
        row(code, 128, false);
        row(code, -128, true);
        row(code, -129, false);
    }
}

void tst_Simulator::writesStayWithinTheDeviceLimits()
{
    QFETCH(QString, code);
    QFETCH(int, value);
    QFETCH(bool, taken);
    Simulator sim(threeControllers());
    // Read before the write, so that a refusal can be checked against the whole earlier reply
    // without knowing the register's default.
    const QByteArray before = joined(sim.answer(BuildRequest(3, ReadRegisters, 1, code), 0).pieces);
    const QByteArray request = BuildRequest(3, WriteRegister, qint16(value), code);
    const Exchange ex = sim.answer(request, 0);
    const QByteArray after = joined(sim.answer(BuildRequest(3, ReadRegisters, 1, code), 0).pieces);
    if (taken) {
        QCOMPARE(joined(ex.pieces), request);
        QCOMPARE(valuesOf(after), QList<int>{value});
        // arg() fills both %2 with the value: writing 1300 to 0110 gives "3 0110 1300 taken 1300",
        // the value sent and then the value stored.
        QCOMPARE(ex.written, QStringLiteral("3 %1 %2 taken %2").arg(code).arg(value));
    } else {
        QCOMPARE(joined(ex.pieces), wire(":03860374")); // exception 03, illegal data value
        QCOMPARE(after, before);
        // Only the start is compared; the wording after "refused" is left open.
        QVERIFY2(ex.written.startsWith(QStringLiteral("3 %1 %2 refused").arg(code).arg(value)),
                 qPrintable(ex.written));
    }
}

void tst_Simulator::echoOffsetAltersWhatIsTakenAndEchoed()
{
    SimConfig config = threeControllers();
    config.controllers[3].echoOffset = 1;
    Simulator sim(config);
    const Exchange ex = sim.answer(BuildRequest(3, WriteRegister, 250, u"0110"), 0);
    // The echo of a write has the form of its request, so BuildRequest() with 251 yields the
    // expected reply, LRC included.
    QCOMPARE(joined(ex.pieces), BuildRequest(3, WriteRegister, 251, u"0110"));
    QCOMPARE(ex.written, QStringLiteral("3 0110 250 taken 251"));
    QCOMPARE(valuesOf(joined(sim.answer(readRequest(3, "0110"), 0).pieces)), QList<int>{251});
    // Kept within the device's range even then.
    (void)sim.answer(BuildRequest(3, WriteRegister, 1300, u"0110"), 0);
    // 1300 plus the offset would be 1301, which a direct write has refused; here the sum is held
    // at the limit instead.
    QCOMPARE(valuesOf(joined(sim.answer(readRequest(3, "0110"), 0).pieces)), QList<int>{1300});
    // The other controllers take what is sent.
    QCOMPARE(joined(sim.answer(BuildRequest(17, WriteRegister, 250, u"0110"), 0).pieces),
             BuildRequest(17, WriteRegister, 250, u"0110"));
}

void tst_Simulator::replyCompletesAfterLineTime_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<double>("turnaroundMs");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<qint64>("dueUs"); // request + turnaround + reply, 10 bits a character

    // A one-register read is 17 characters and its reply 15. At 9600 baud, 32 characters of 10
    // bits take 33333 us, and the 2 ms turnaround makes 35333.
    const QByteArray one = readRequest(3, "0A10");
    const QByteArray seven = BuildRequest(3, ReadRegisters, 7, u"0A10");
    QTest::newRow("9600, 2 ms, one register") << 9600 << 2.0 << one << qint64(35333);
    QTest::newRow("115200, 2 ms, one register") << 115200 << 2.0 << one << qint64(4778);
    QTest::newRow("2400, 0 ms, one register") << 2400 << 0.0 << one << qint64(133333);
    QTest::newRow("9600, 5 ms, seven registers")
        << 9600 << 5.0 << seven << qint64(63333); // 17 + 39 characters
}

void tst_Simulator::replyCompletesAfterLineTime()
{
    QFETCH(qint32, baud);
    QFETCH(double, turnaroundMs);
    QFETCH(QByteArray, request);
    QFETCH(qint64, dueUs);
    SimConfig config = threeControllers();
    config.baud = baud;
    config.turnaroundMs = turnaroundMs;
    Simulator sim(config);
    const Exchange ex = sim.answer(request, 0);
    QCOMPARE(ex.pieces.size(), 1);
    // One microsecond of slack covers rounding: 320 bits at 115200 baud last 2777.8 us.
    QVERIFY2(qAbs(ex.pieces[0].dueUs - dueUs) <= 1,
             qPrintable(QString::number(ex.pieces[0].dueUs)));
}

void tst_Simulator::faults_data()
{
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QList<int>>("addresses"); // the requests, in turn: a read of 0A20 each
    QTest::addColumn<QStringList>("shapes");   // what each reply looks like

    using S = QStringList;
    using A = QList<int>;
    const A four{3, 3, 3, 3};
    // Requests count from 1. `#n` strikes the nth, `%n` the first and then every nth after it (%3:
    // 1 and 4), `+n` the nth and those after it, `/n:k` the last k of each n, and `@p` strikes by
    // chance, from 0 (not at all) to 1 (each time).
    QTest::newRow("timeout#2") << S{"timeout#2"} << four << S{"ok", "silent", "ok", "ok"};
    QTest::newRow("badlrc#1") << S{"badlrc#1"} << four << S{"badlrc", "ok", "ok", "ok"};
    QTest::newRow("exception%2") << S{"exception%2"} << four
                                 << S{"exception", "ok", "exception", "ok"};
    QTest::newRow("late#3") << S{"late#3"} << four << S{"ok", "ok", "late", "ok"};
    QTest::newRow("split#1") << S{"split#1"} << four << S{"split", "ok", "ok", "ok"};
    QTest::newRow("noise%3") << S{"noise%3"} << four << S{"noise", "ok", "ok", "noise"};
    QTest::newRow("timeout+3") << S{"timeout+3"} << four << S{"ok", "ok", "silent", "silent"};
    // Away for the last two of every four requests, then back.
    QTest::newRow("timeout/4:2") << S{"timeout/4:2"} << A{3, 3, 3, 3, 3, 3, 3}
                                 << S{"ok", "ok", "silent", "silent", "ok", "ok", "silent"};
    QTest::newRow("timeout@1") << S{"timeout@1"} << four
                               << S{"silent", "silent", "silent", "silent"};
    QTest::newRow("timeout@0") << S{"timeout@0"} << four << S{"ok", "ok", "ok", "ok"};
    // A rule with addresses counts only their requests.
    QTest::newRow("17=timeout#1") << S{"17=timeout#1"} << A{3, 17, 3, 17}
                                  << S{"ok", "silent", "ok", "ok"};
    // Unplayed addresses are not requests a rule sees.
    QTest::newRow("timeout#2 past a silent address")
        << S{"timeout#2"} << A{3, 5, 3, 3} << S{"ok", "none", "silent", "ok"};
    // Both strike on the first request: the first rule wins, and the second keeps counting.
    QTest::newRow("timeout%2 before badlrc%2")
        << S{"timeout%2", "badlrc%2"} << four << S{"silent", "ok", "silent", "ok"};
    // timeout%2 strikes requests 1 and 3, badlrc#2 request 2. Request 3 is silent only because the
    // time-out rule also counted request 2, which badlrc had won; otherwise it would be at its
    // second count and let the reply through.
    QTest::newRow("badlrc#2 before timeout%2")
        << S{"badlrc#2", "timeout%2"} << four << S{"silent", "badlrc", "silent", "ok"};
}

void tst_Simulator::faults()
{
    QFETCH(QStringList, rules);
    QFETCH(QList<int>, addresses);
    QFETCH(QStringList, shapes);

    SimConfig config = threeControllers();
    for (const QString &text : rules) {
        const auto rule = parseFaultRule(text);
        QVERIFY2(rule, qPrintable(text));
        config.faults << *rule;
    }
    Simulator sim(config);
    // The reference: it gets the same requests at the same times with no faults, so its reply
    // supplies the expected bytes and due time.
    Simulator clean(threeControllers());

    for (int i = 0; i < addresses.size(); ++i) {
        const QByteArray request = readRequest(addresses[i], "0A20");
        // A second apart: every reply has left before the next request arrives.
        const qint64 atUs = i * 1000000;
        const Exchange ex = sim.answer(request, atUs);
        const QList<ReplyPiece> normal = clean.answer(request, atUs).pieces;
        const QString &shape = shapes[i];
        const QByteArray got = joined(ex.pieces);
        const QString where = QStringLiteral("request %1: %2").arg(i + 1).arg(QString(got));
        // Both shapes mean no pieces. The table keeps them apart to tell an address nobody plays,
        // which the rules do not count, from a reply a rule suppressed.
        if (shape == "none" || shape == "silent") {
            QVERIFY2(ex.pieces.isEmpty(), qPrintable(where));
            continue;
        }
        QVERIFY2(!ex.pieces.isEmpty(), qPrintable(where));
        // Indexing is valid because the rows use "none" for the unplayed address, so past the
        // check above the reference has replied.
        const QByteArray expected = normal[0].bytes;
        const qint64 normalDue = normal[0].dueUs;
        ControllerTable table;
        if (shape == "ok") {
            QCOMPARE(ex.pieces.size(), 1);
            QCOMPARE(got, expected);
            QCOMPARE(ex.pieces[0].dueUs, normalDue);
        } else if (shape == "badlrc") {
            QCOMPARE(got.size(), expected.size());
            // CheckReply() gets the frame without the colon and CR LF, three characters in all.
            QCOMPARE(CheckReply(got.sliced(1, got.size() - 3), addresses[i], "0A20", table),
                     ReplyCheck::WrongLRC);
            // Leaving out the last 4 characters, LRC and line end, shows that the fault touched
            // nothing before the LRC.
            QCOMPARE(got.first(got.size() - 4), expected.first(expected.size() - 4));
        } else if (shape == "exception") {
            QCOMPARE(got, wire(":03830476")); // device failure, right LRC
        } else if (shape == "late") {
            QCOMPARE(got, expected);
            QVERIFY(ex.pieces[0].dueUs >= 150000);
        } else if (shape == "split") {
            QCOMPARE(got, expected);
            QCOMPARE(ex.pieces.size(), 3);
            for (int k = 1; k < ex.pieces.size(); ++k) {
                QVERIFY(!ex.pieces[k].bytes.isEmpty());
                QVERIFY(ex.pieces[k].dueUs - ex.pieces[k - 1].dueUs >= 5000); // the gap
            }
            // Three pieces have two gaps of at least 5 ms each, so the end comes at least 10 ms
            // later than normal.
            QVERIFY(ex.pieces.last().dueUs >= normalDue + 10000);
        } else if (shape == "noise") {
            // The stray piece comes first and the true reply follows whole, so a receiver must
            // drop the unfinished frame when the second colon arrives.
            QCOMPARE(ex.pieces.size(), 2);
            QVERIFY(!ex.pieces[0].bytes.isEmpty());
            QCOMPARE(ex.pieces[0].bytes.count(':'), 1);  // a stray start of a frame
            QVERIFY(!ex.pieces[0].bytes.contains('\n')); // that never ends
            QCOMPARE(ex.pieces[1].bytes, expected);
            QVERIFY(ex.pieces[0].dueUs <= ex.pieces[1].dueUs);
            QVERIFY(ex.pieces[1].dueUs >= normalDue);
        } else {
            // Catches a misspelt shape in the table, which would otherwise pass without a check.
            QFAIL(qPrintable("unknown shape " + shape));
        }
    }
}

void tst_Simulator::faultRatesRepeatWithTheSeed()
{
    const auto pattern = [](quint32 seed) {
        SimConfig config = threeControllers();
        config.seed = seed;
        config.faults << *parseFaultRule(u"badlrc@0.3") << *parseFaultRule(u"noise@0.2");
        Simulator sim(config);
        QByteArray marks;
        for (int i = 0; i < 300; ++i) {
            const Exchange ex = sim.answer(readRequest(3, "0A10"), 0);
            // Noise shows by its second piece, badlrc by the note. The reply bytes are added as
            // well, so equal patterns mean equal content and not just equal faults; due times stay
            // out of it.
            marks += ex.pieces.size() == 2 ? 'n' : (ex.note.contains("badlrc") ? 'b' : '.');
            marks += joined(ex.pieces);
        }
        return marks;
    };
    const QByteArray a = pattern(7);
    QCOMPARE(pattern(7), a);
    QVERIFY(pattern(8) != a);
    // This counts marks only as long as the reply bytes hold no lower-case 'b'; the frames
    // expected in answers_data() use upper-case hex. The expected number is 90, and since the seed
    // is fixed the outcome does not vary from run to run.
    const qsizetype bad = a.count('b');
    QVERIFY2(bad > 60 && bad < 120, qPrintable(QString::number(bad))); // about 30 % of 300
}

void tst_Simulator::countsRequestsRepliesAndFaults()
{
    SimConfig config = threeControllers();
    // In the order the rules count them: request 1 times out, 2 is an exception, 3 is normal,
    // address 5 is passed over, the next read of 3 is the fourth and late, and 17 is normal. That
    // makes four replies.
    config.faults << *parseFaultRule(u"timeout#1") << *parseFaultRule(u"exception#2")
                  << *parseFaultRule(u"late%3");
    Simulator sim(config);
    for (int address :
         {3, 3, 3, 5, 3, 17}) { // 5 is not played; late strikes where the time-out won too
        (void)sim.answer(readRequest(address, "0A10"), 0);
    }
    (void)sim.answer(":0303\r\n", 0); // malformed: a request all the same, never answered
    QCOMPARE(sim.counts().requests, 7u);
    QCOMPARE(sim.counts().replies, 4u); // the exception reply is a reply
    // late%3 also struck request 1 but lost to the time-out, and it still shows 1: only the fault
    // that was played is counted.
    QCOMPARE(countsText(sim.counts()), QStringLiteral("requests 7 replies 4 timeout 1 badlrc 0 "
                                                      "exception 1 late 1 split 0 noise 0"));
}

void tst_Simulator::lateReplyKeepsRequestOrder()
{
    // The first read of controller 3 is answered late; its next request comes after the
    // master's time-out, while that reply is still owed. A controller answers in order.
    SimConfig config = threeControllers();
    // The address prefix keeps controller 17 out of the rule, so its reply below can serve as the
    // undisturbed case.
    config.faults << *parseFaultRule(u"3=late#1");
    Simulator sim(config);
    const Exchange late = sim.answer(readRequest(3, "0A10"), 0);
    const Exchange next = sim.answer(readRequest(3, "0110"), 110000);
    const Exchange other = sim.answer(readRequest(17, "0110"), 110000);
    QCOMPARE(late.pieces.size(), 1);
    QCOMPARE(next.pieces.size(), 1);
    // That request arrived at 0, so its due time is also a point on the common time line.
    const qint64 lateDone = late.pieces[0].dueUs;
    QVERIFY(lateDone >= 150000);
    // The next reply starts only once the late one is out, and takes its own line time.
    QVERIFY2(110000 + next.pieces[0].dueUs >= lateDone + qint64(sim.wireUs(15)),
             qPrintable(QString::number(next.pieces[0].dueUs)));
    QCOMPARE(valuesOf(next.pieces[0].bytes), QList<int>{100});
    // Another controller owes nothing and answers at its usual time.
    Simulator clean(threeControllers());
    // The two requests arrive at different times, but due times are relative, so equal numbers
    // mean equal delays.
    QCOMPARE(other.pieces[0].dueUs, clean.answer(readRequest(17, "0110"), 0).pieces[0].dueUs);
    // Once the owed reply is out, answers are back to their usual time.
    const Exchange later = sim.answer(readRequest(3, "0111"), 400000);
    QCOMPARE(later.pieces[0].dueUs, clean.answer(readRequest(3, "0111"), 0).pieces[0].dueUs);
}

void tst_Simulator::distinctValuesNameTheirRegister()
{
    QCommandLineParser parser;
    addSimOptions(parser);
    // parse() reports failure through its result where process() would end the test program. The
    // first entry stands for the program name and is not read as an option.
    QVERIFY(parser.parse({"kelvimon-sim", "--addresses", "0-32", "--distinct", "--sp2", "7=5"}));
    SimSettings settings;
    QString error;
    QVERIFY2(readSimOptions(parser, settings, error), qPrintable(error));
    Simulator sim(settings.sim);
    QSet<int> seen;
    for (int a = 0; a <= 32; ++a) {
        const QList<int> v = valuesOf(
            joined(sim.answer(BuildRequest(a, ReadRegisters, RegisterCount, u"0A10"), 0).pieces));
        QCOMPARE(v.size(), RegisterCount);
        for (int p = 0; p < RegisterCount; ++p) {
            // Position 4 in map order is 0111, the register that --sp2 sets.
            if (a == 7 && p == 4) {
                QCOMPARE(v[p], 5); // an explicit value still wins
                continue;
            }
            QCOMPARE(v[p], int(distinctValue(a, p)));
            // `seen` spans the controllers, so a value must differ from those of other addresses
            // as well as from its neighbours; that lets a reading name its origin.
            QVERIFY2(!seen.contains(v[p]), qPrintable(QString::number(v[p])));
            seen.insert(v[p]);
        }
        // A quiet controller: inside its band and its range.
        QVERIFY(a == 7 || (v[2] < v[4] && v[4] < v[0] && v[0] < v[3] && v[3] < v[1]));
    }
}

void tst_Simulator::temperatures_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<qint64>("atUs");
    QTest::addColumn<int>("value");

    QTest::newRow("250 at any time") << "250" << qint64(1234567890) << 250;
    QTest::newRow("const:-40") << "const:-40" << qint64(0) << -40;
    // The second number is degrees per second: 20 + 0.5 * 10 = 25.
    QTest::newRow("ramp:20:0.5 after 10 s") << "ramp:20:0.5" << qint64(10000000) << 25;
    QTest::newRow("ramp:20:-0.5 after 100 s") << "ramp:20:-0.5" << qint64(100000000) << -30;
    // 10000 * 10 s would be 100000, beyond a signed 16-bit register, so the value stops at the
    // maximum instead of wrapping round.
    QTest::newRow("ramp saturates at 32767") << "ramp:0:10000" << qint64(10000000) << 32767;
    // Mean, amplitude and period in seconds: 15 s is a quarter period, where the sine is 1, so 200
    // + 50 = 250. At 45 s it is -1 and at 60 s back to 0.
    QTest::newRow("sine:200:50:60 at 15 s") << "sine:200:50:60" << qint64(15000000) << 250;
    QTest::newRow("sine:200:50:60 at 45 s") << "sine:200:50:60" << qint64(45000000) << 150;
    QTest::newRow("sine:200:50:60 at 60 s") << "sine:200:50:60" << qint64(60000000) << 200;
}

void tst_Simulator::temperatures()
{
    QFETCH(QString, behaviour);
    QFETCH(qint64, atUs);
    QFETCH(int, value);
    const auto t = parseTempBehaviour(behaviour);
    QVERIFY(t);
    SimConfig config;
    config.controllers[1].temp = *t;
    Simulator sim(config);
    QCOMPARE(valuesOf(joined(sim.answer(readRequest(1, "0A10"), atUs).pieces)), QList<int>{value});
}

void tst_Simulator::randomWalkStepsAndRepeats()
{
    const auto series = [](quint32 seed) {
        SimConfig config;
        config.seed = seed;
        config.controllers[1].temp = *parseTempBehaviour(u"walk:250:3");
        Simulator sim(config);
        QList<int> values;
        for (int i = 0; i < 50; ++i) {
            // value(0) turns a missing reading into 0. Fifty steps of 3 cannot take the walk below
            // 100, so that 0 would fail the step check. The reads share time 0, so the walk moves
            // with the requests and not with the clock.
            values << valuesOf(joined(sim.answer(readRequest(1, "0A10"), 0).pieces)).value(0);
        }
        return values;
    };
    const QList<int> a = series(3);
    QCOMPARE(series(3), a);
    QVERIFY(series(4) != a);
    int previous = 250;
    for (int v : a) {
        QVERIFY2(qAbs(v - previous) <= 3, qPrintable(QString::number(v)));
        previous = v;
    }
    // Without this a walk that stayed at 250 would satisfy the step limit.
    QVERIFY(std::any_of(a.begin(), a.end(), [](int v) { return v != 250; }));
}

void tst_Simulator::addressLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("addresses"); // empty: refused
    using A = QList<int>;
    QTest::newRow("3,17") << "3,17" << A{3, 17};
    // Duplicates collapse and the result is ascending, whatever the order typed.
    QTest::newRow("17,3,3") << "17,3,3" << A{3, 17};
    QTest::newRow("0,5-7") << "0,5-7" << A{0, 5, 6, 7};
    QTest::newRow("30-32") << "30-32" << A{30, 31, 32};
    QTest::newRow("33") << "33" << A{};
    QTest::newRow("7-5") << "7-5" << A{};
    QTest::newRow("3,,4") << "3,,4" << A{};
    QTest::newRow("x") << "x" << A{};
    QTest::newRow("empty") << "" << A{};
}

void tst_Simulator::addressLists()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, addresses);
    const auto parsed = parseAddressList(text);
    // No accepted list is empty, which is why an empty expectation can stand for a refusal.
    QCOMPARE(parsed.has_value(), !addresses.isEmpty());
    if (parsed) {
        QCOMPARE(*parsed, addresses);
    }
}

void tst_Simulator::badFaultRulesAreRefused_data()
{
    QTest::addColumn<QString>("text");
    // The texts break one rule or another: no trigger, a chance outside 0 to 1, a count of 0 or
    // not a number, no fault kind or an unknown one, address 40, two triggers, a cycle without its
    // second number, more silent requests than the cycle holds, or none.
    for (const char *t : {"timeout", "timeout@1.5", "timeout@-0.1", "badlrc#0", "late%0", "late%x",
                          "@0.5", "sometimes@0.5", "40=timeout#1", "timeout#1#2", "timeout/3",
                          "timeout/2:3", "timeout/3:0", "timeout/0:0", "timeout/x:1"}) {
        QTest::newRow(t) << QString::fromLatin1(t);
    }
}

void tst_Simulator::badFaultRulesAreRefused()
{
    QFETCH(QString, text);
    QVERIFY(!parseFaultRule(text));
}

void tst_Simulator::addressedValuesWinOverPlainOnes()
{
    QCommandLineParser parser;
    addSimOptions(parser);
    // The addressed --sp1 stands before the plain one and must still win, so a plain value may not
    // simply overwrite what came earlier.
    QVERIFY(parser.parse({"kelvimon-sim", "--addresses", "1-3", "--sp1", "2=80", "--sp1", "120",
                          "--temp", "3=ramp:20:0.5", "--temp-lo", "-40", "--fault", "2=late%2",
                          "--baud", "115200"}));
    SimSettings settings;
    QString error;
    QVERIFY2(readSimOptions(parser, settings, error), qPrintable(error));
    const auto &c = settings.sim.controllers;
    QCOMPARE(int(c.size()), 3);
    QCOMPARE(int(c.at(1).sp1), 120);
    QCOMPARE(int(c.at(2).sp1), 80);
    QCOMPARE(int(c.at(3).sp1), 120);
    QCOMPARE(int(c.at(2).tempLo), -40);
    QCOMPARE(int(c.at(2).tempHi), 1300);
    QCOMPARE(c.at(3).temp.kind, TempBehaviour::Kind::Ramp);
    // The ramp was given for address 3 alone, so address 1 keeps a constant temperature.
    QCOMPARE(c.at(1).temp.kind, TempBehaviour::Kind::Constant);
    QCOMPARE(settings.sim.baud, 115200);
    QCOMPARE(settings.sim.faults.size(), 1);
    QCOMPARE(settings.sim.faults[0].addresses, QList<int>{2});
    QCOMPARE(settings.sim.faults[0].when, FaultRule::When::Every);
}

void tst_Simulator::optionErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    using S = QStringList;
    QTest::newRow("value for an address not played") << S{"--addresses", "3", "--sp1", "5=80"};
    QTest::newRow("fault for an address not played")
        << S{"--addresses", "3", "--fault", "4=timeout#1"};
    // 40000 would fit 16 bits unsigned, but the registers are signed and end at 32767.
    QTest::newRow("value beyond 16 bits") << S{"--sp1", "40000"};
    QTest::newRow("unknown behaviour") << S{"--temp", "wobble:3"};
    QTest::newRow("sine without period") << S{"--temp", "sine:1:2"};
    QTest::newRow("negative turnaround") << S{"--turnaround", "-1"};
    QTest::newRow("no addresses") << S{"--addresses", ""};
}

void tst_Simulator::optionErrors()
{
    QFETCH(QStringList, arguments);
    QCommandLineParser parser;
    addSimOptions(parser);
    // The command line itself must parse; the refusal under test has to come from
    // readSimOptions(), with a message for the user.
    QVERIFY(parser.parse(QStringList{"kelvimon-sim"} + arguments));
    SimSettings settings;
    QString error;
    QVERIFY(!readSimOptions(parser, settings, error));
    QVERIFY(!error.isEmpty());
}

// No widgets are involved, so a QCoreApplication is enough. The .moc file is included because the
// Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_Simulator.moc"
