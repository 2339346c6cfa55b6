#include "FakeLine.h"
#include "Sync.h"
#include "TransactOk.h"
#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "tools/sim/SimOptions.h"
#include "tools/sim/Simulator.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <random>

namespace {

QByteArray packet(const QByteArray &checked)
{
    return ':' + checked + ComputeLRC(checked) + "\r\n";
}

// What the controller does with one request.
enum class Answer { Valid, Silent, BadLrc, Exception, Invalid, Incomplete, Late, OtherAddress };

FakeLine::Pieces answer(Answer a)
{
    switch (a) {
    case Answer::Valid:
        return {{10, packet("05030200FA")}};
    case Answer::Silent:
        return {};
    case Answer::BadLrc:
        return {{10, ":05030200FAFD\r\n"}};
    case Answer::Exception:
        return {{10, packet("058302")}};
    case Answer::Invalid:
        return {{10, packet("05030400FA")}};
    case Answer::Incomplete: // begun in time, finished too late
        return {{60, ":05030200"}, {160, "FAFC\r\n"}};
    case Answer::Late:
        return {{130, packet("05030200FA")}};
    case Answer::OtherAddress:
        return {{10, packet("06030200FA")}};
    }
    return {};
}

// One report of BusMaster::outcomeCounted.
struct Counted
{
    int address;
    LinkOutcome outcome;
    int answerMs;
    bool apart;
};

struct Fixture
{
    FakeLine line;
    ControllerTable table;
    LinkState link;
    BusMaster bus{line, table, link};
    QSignalSpy refreshes{&bus, &BusMaster::refreshStatus};
    QList<Counted> counted;

    Fixture()
    {
        ResetControllerTable(table);
        QObject::connect(&bus, &BusMaster::outcomeCounted,
                         [this](int address, LinkOutcome outcome, int ms, bool apart) {
                             counted.append({address, outcome, ms, apart});
                         });
    }
    // What the reports add up to, as the link counters count.
    QList<int> countedSums() const
    {
        QList<int> sums{0, 0, 0, 0};
        for (const Counted &c : counted) {
            if (!c.apart && c.outcome != LinkOutcome::Other) {
                ++sums[int(c.outcome)];
            }
        }
        return sums;
    }

    // What controller 5's temperature field held while each request was out.
    QList<int> tempWhileAsked;

    // Answers the n-th request with script[n]; silent past the end.
    void script(QList<Answer> answers)
    {
        line.setResponder([this, answers, n = 0](const QByteArray &) mutable {
            tempWhileAsked.append(table[5].Temp);
            return n < answers.size() ? answer(answers[n++]) : FakeLine::Pieces{};
        });
    }
    QList<int> counters() const { return {link.RxOk, link.ErrLRC, link.DataInvalid, link.TimeOut}; }
};

// `count` reads one right after the other, as a poll cycle makes them: how many succeeded.
QCoro::Task<int> readMany(BusMaster &bus, int count)
{
    int ok = 0;
    for (int i = 0; i < count; ++i) {
        ok += co_await bus.Transact(5, ReadRegisters, 1, QStringLiteral("0A10")) ==
              TransactResult::Succeeded;
    }
    co_return ok;
}

} // namespace

class tst_BusMaster : public QObject
{
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void addressOutsideBusSendsNothing();
    void transactionRequestedDuringWaitStartsAfterReply();
    void nestedTransactionDoesNotStealOuterOutcome();
    void lateReplyIsNotTakenByNextRequest();
    void lateReplyOfAnotherRegisterIsDiscarded();
    void unansweredRequestsAreForgottenAfterTheWindow_data();
    void unansweredRequestsAreForgottenAfterTheWindow();
    void noValueUnderAnotherRegister_data();
    void noValueUnderAnotherRegister();
    void stoppedLineEndsAttemptAtOnce();
    void portReopenedDuringWait_data();
    void portReopenedDuringWait();
    void portErrorFailsAttemptAtOnce();
    void stuckOutputEndsWithTheWindow();
    void everyRequestKeepsTheGap_data();
    void everyRequestKeepsTheGap();
    void netDelayLengthensEveryAttemptOnly_data();
    void netDelayLengthensEveryAttemptOnly();
    void requestsWaitForALineStillOpening_data();
    void requestsWaitForALineStillOpening();
    void cancelledTransactionsTouchNothing_data();
    void cancelledTransactionsTouchNothing();
    void ledsFollowTheTransaction();
    void resetLinkState();
};

void tst_BusMaster::outcomes_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<int>>("counters"); // RxOk, ErrLRC, DataInvalid, TimeOut
    QTest::addColumn<int>("requests");
    using A = Answer;
    using L = QList<A>;
    using C = QList<int>;
    QTest::newRow("valid reply") << L{A::Valid} << true << C{1, 0, 0, 0} << 1;
    QTest::newRow("no answer at all") << L{A::Silent, A::Silent} << false << C{0, 0, 0, 2} << 2;
    QTest::newRow("time-out, retry answered")
        << L{A::Silent, A::Valid} << true << C{1, 0, 0, 1} << 2;
    QTest::newRow("wrong LRC, retry times out")
        << L{A::BadLrc, A::Silent} << false << C{0, 1, 0, 1} << 2;
    QTest::newRow("exception reply twice")
        << L{A::Exception, A::Exception} << false << C{0, 0, 0, 0} << 2;
    QTest::newRow("invalid content, retry valid")
        << L{A::Invalid, A::Valid} << true << C{1, 0, 1, 0} << 2;
    QTest::newRow("incomplete at 100 ms, retried")
        << L{A::Incomplete, A::Valid} << true << C{1, 0, 0, 1} << 2;
    QTest::newRow("too late, retried") << L{A::Late, A::Valid} << true << C{1, 0, 0, 1} << 2;
    QTest::newRow("other controller answers")
        << L{A::OtherAddress, A::Silent} << false << C{0, 0, 1, 1} << 2;
}

void tst_BusMaster::outcomes()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(bool, result);
    QFETCH(QList<int>, counters);
    QFETCH(int, requests);

    Fixture f;
    f.script(answers);
    f.table[5].Temp = 99;
    f.table[5].Connect = !result;
    QCOMPARE(ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")), result);
    QCOMPARE(f.counters(), counters);
    QCOMPARE(f.line.sent().size(), requests);
    QCOMPARE(f.line.sent().first(), QByteArray(":05030A100001DD\r\n"));
    QCOMPARE(f.table[5].Connect, result);
    QCOMPARE(int(f.table[5].Temp), result ? 250 : NoValue);
    // The last value stays while a request is out; a failed attempt leaves NoValue for its retry.
    QCOMPARE(f.tempWhileAsked.first(), 99);
    if (requests > 1) {
        QCOMPARE(f.tempWhileAsked.last(), int(NoValue));
    }
    QCOMPARE(f.refreshes.size(), 1); // once per transaction
    QCOMPARE(f.bus.linkFlags().RetryCount, 0);
    QVERIFY(!f.bus.linkFlags().LinkBusy);
    QCOMPARE(int(f.table[6].Temp), NoValue); // another address's reply is never stored

    // Each thing counted is reported for the controller asked, with its answer time.
    QCOMPARE(f.countedSums(), counters);
    for (const Counted &c : std::as_const(f.counted)) {
        QCOMPARE(c.address, 5);
        QVERIFY(!c.apart);
        QCOMPARE(c.answerMs, c.outcome == LinkOutcome::TimedOut ? -1 : 10);
    }

    // The same exchanges counted apart (a probe) leave the link counters alone and are reported
    // alike, flagged.
    Fixture apart;
    apart.script(answers);
    QCOMPARE(ok(apart.bus.Transact(5, ReadRegisters, 1, "0A10", {}, Counting::Apart)), result);
    QCOMPARE(apart.counters(), (QList<int>{0, 0, 0, 0}));
    QCOMPARE(apart.line.sent(), f.line.sent());
    QCOMPARE(apart.counted.size(), f.counted.size());
    for (qsizetype i = 0; i < f.counted.size(); ++i) {
        QCOMPARE(apart.counted[i].outcome, f.counted[i].outcome);
        QVERIFY(apart.counted[i].apart);
    }
}

void tst_BusMaster::addressOutsideBusSendsNothing()
{
    Fixture f;
    f.script({Answer::Valid});
    const ControllerTable before = f.table;
    QVERIFY(!ok(f.bus.Transact(33, ReadRegisters, 1, "0A10")));
    QVERIFY(!ok(f.bus.Transact(-1, ReadRegisters, 1, "0A10")));
    QVERIFY(f.line.sent().isEmpty());
    QCOMPARE(f.counters(), (QList<int>{0, 0, 0, 0}));
    for (int i = 0; i < ControllerCount; ++i) {
        QCOMPARE(f.table[i].Connect, before[i].Connect);
        QCOMPARE(f.table[i].Temp, before[i].Temp);
    }
}

void tst_BusMaster::transactionRequestedDuringWaitStartsAfterReply()
{
    Fixture f;
    f.line.setResponder([](const QByteArray &request) -> FakeLine::Pieces {
        if (request.startsWith(":05")) {
            return {{60, packet("05030200FA")}};
        }
        return {{10, packet("07030200C8")}};
    });
    bool inner = false;
    qint64 innerSentAt = -1;
    f.line.clock()->after(20, [&] {
        inner = ok(f.bus.Transact(7, ReadRegisters, 1, "0A10"));
        innerSentAt = f.line.sentAt().value(1, -1);
    });
    QVERIFY(ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    QTRY_VERIFY(innerSentAt >= 0);
    QVERIFY(inner);
    QCOMPARE(f.line.sent().size(), 2);
    QVERIFY(f.line.sent()[1].startsWith(":07"));
    QVERIFY(innerSentAt >= f.line.sentAt()[0] + 60); // only after the first one's reply
    QCOMPARE(int(f.table[5].Temp), 250);
    QCOMPARE(int(f.table[7].Temp), 200);
    QCOMPARE(f.link.RxOk, 2);
}

void tst_BusMaster::nestedTransactionDoesNotStealOuterOutcome()
{
    // The outer request is never answered; a click during its wait transacts successfully.
    // The outer one must still see its own time-out and make its own retry.
    Fixture f;
    f.line.setResponder([](const QByteArray &request) -> FakeLine::Pieces {
        if (request.startsWith(":07")) {
            return {{10, packet("07030200C8")}};
        }
        return {};
    });
    bool inner = false;
    f.line.clock()->after(30, [&] { inner = ok(f.bus.Transact(7, ReadRegisters, 1, "0110")); });
    QVERIFY(!ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    QVERIFY(inner);
    QCOMPARE(f.line.sent().size(), 3); // outer, inner, outer's retry
    QVERIFY(f.line.sent()[2].startsWith(":05"));
    QCOMPARE(f.link.TimeOut, 2);
    QCOMPARE(f.link.RxOk, 1);
    QVERIFY(!f.table[5].Connect);
    QVERIFY(f.table[7].Connect);
    QCOMPARE(int(f.table[7].SP1), 200);
    QCOMPARE(int(f.table[5].Temp), NoValue);
}

void tst_BusMaster::lateReplyIsNotTakenByNextRequest()
{
    // The temperature reply comes after both attempts have timed out; the next request is for
    // set-point 1 of the same controller, whose reply does not name its register.
    Fixture f;
    f.line.setResponder([](const QByteArray &request) -> FakeLine::Pieces {
        if (request.contains("0A10")) {
            return {{105, packet("0503020063")}}; // 99, late
        }
        return {{20, packet("050302001E")}}; // 30
    });
    QVERIFY(!ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    QVERIFY(ok(f.bus.Transact(5, ReadRegisters, 1, "0110")));
    QCOMPARE(int(f.table[5].SP1), 30);
    QCOMPARE(f.link.RxOk, 1);
    QCOMPARE(f.link.DataInvalid, 0);
}

void tst_BusMaster::lateReplyOfAnotherRegisterIsDiscarded()
{
    // The temperature's first reply comes late, during its retry, and is the temperature's all
    // the same. The retry's own reply comes late too, while set-point 1 is asked for, and
    // before set-point 1's own reply: it must not be stored as set-point 1.
    Fixture f;
    int temperatureRequests = 0;
    f.line.setResponder([&](const QByteArray &request) -> FakeLine::Pieces {
        if (request.contains("0A10")) {
            return ++temperatureRequests == 1 ? FakeLine::Pieces{{140, packet("0503020063")}}
                                              : FakeLine::Pieces{{110, packet("0503020062")}};
        }
        return {{80, packet("050302001E")}};
    });
    QVERIFY(ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    QCOMPARE(int(f.table[5].Temp), 99);
    QVERIFY(ok(f.bus.Transact(5, ReadRegisters, 1, "0110")));
    QCOMPARE(int(f.table[5].SP1), 30);
    QCOMPARE(int(f.table[5].Temp), 99);
    QCOMPARE(f.line.sent().size(), 3); // set-point 1 waited on for its own reply: no retry
    QCOMPARE(f.counters(), (QList<int>{2, 0, 1, 1}));
    // The reply refused while set-point 1 waits on is counted for that controller too, with no
    // answer time: it ended nothing.
    QCOMPARE(f.countedSums(), f.counters());
    QCOMPARE(f.counted.size(), 4);
    QCOMPARE(f.counted[2].outcome, LinkOutcome::Invalid);
    QCOMPARE(f.counted[2].answerMs, -1);
}

void tst_BusMaster::unansweredRequestsAreForgottenAfterTheWindow_data()
{
    QTest::addColumn<bool>("afterTheWindow");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("dataInvalid");
    // Either unanswered temperature request could still be answered late: both replies to
    // set-point 1 are refused and the reading is lost, never misplaced.
    QTest::newRow("within the window") << false << false << 2;
    QTest::newRow("after the window") << true << true << 0;
}

void tst_BusMaster::unansweredRequestsAreForgottenAfterTheWindow()
{
    QFETCH(bool, afterTheWindow);
    QFETCH(bool, result);
    QFETCH(int, dataInvalid);
    Fixture f;
    f.line.setResponder([](const QByteArray &request) -> FakeLine::Pieces {
        if (request.contains("0A10")) {
            return {};
        }
        return {{10, packet("050302001E")}};
    });
    QVERIFY(!ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    if (afterTheWindow) {
        f.line.clock()->pass(f.bus.timings().lateWindowMs);
    }
    QCOMPARE(ok(f.bus.Transact(5, ReadRegisters, 1, "0110")), result);
    QCOMPARE(int(f.table[5].SP1), result ? 30 : NoValue);
    QCOMPARE(f.link.DataInvalid, dataInvalid);
    QCOMPARE(int(f.table[5].Temp), NoValue);
}

void tst_BusMaster::noValueUnderAnotherRegister_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<double>("lateMs");
    QTest::addColumn<bool>("someTaken"); // the run is not vacuous
    using S = QStringList;
    QTest::newRow("late@0.1, 150 ms") << S{"late@0.1"} << 150.0 << true;
    QTest::newRow("late@0.3, 250 ms") << S{"late@0.3"} << 250.0 << true;
    QTest::newRow("late@0.5, 600 ms") << S{"late@0.5"} << 600.0 << true;
    QTest::newRow("late@0.3, 1 s") << S{"late@0.3"} << 1000.0 << true;
    QTest::newRow("late@1, 130 ms") << S{"late@1"} << 130.0 << true;
    QTest::newRow("late@1, 1 s") << S{"late@1"} << 1000.0 << false;
    // Lost requests and spoilt replies make later replies look older than they are.
    QTest::newRow("late@0.3 with time-outs, 400 ms")
        << S{"timeout@0.2", "late@0.3"} << 400.0 << true;
    QTest::newRow("late@0.3 with every fault, 1 s")
        << S{"timeout@0.1", "badlrc@0.1", "split@0.1", "noise@0.1", "exception@0.05", "late@0.3"}
        << 1000.0 << true;
}

void tst_BusMaster::noValueUnderAnotherRegister()
{
    // Three simulated controllers whose every register holds a value of its own, asked for
    // registers in a random order with random gaps: whatever a reply is taken for must be the
    // value of that controller's register.
    QFETCH(QStringList, faults);
    QFETCH(double, lateMs);
    QFETCH(bool, someTaken);
    const QList<int> addresses{1, 2, 3};
    sim::SimConfig config;
    for (int a : addresses) {
        config.controllers[a] = sim::distinctSetup(a);
    }
    for (const QString &text : faults) {
        config.faults << *sim::parseFaultRule(text);
    }
    config.lateMs = lateMs;
    config.seed = 12;
    sim::Simulator simulator(config);

    Fixture f;
    ClearReadings(f.table);
    f.line.setResponder([&](const QByteArray &request) {
        FakeLine::Pieces pieces;
        const qint64 nowUs = f.line.now() * 1000;
        for (const sim::ReplyPiece &piece : simulator.answer(request, nowUs).pieces) {
            pieces.append({int(std::ceil(double(piece.dueUs) / 1000.0)), piece.bytes});
        }
        return pieces;
    });

    const QStringList codes{"0A10", "0A20", "0A21", "0110", "0111", "0210", "0211"};
    std::mt19937 random(5);
    int taken = 0;
    for (int n = 0; n < 400; ++n) {
        const int address = addresses[int(random() % addresses.size())];
        // Mostly the same register twice in a row, as the poll cycle's retries do.
        const int position = int(random() % 7);
        const QString code = codes[position];
        if (ok(f.bus.Transact(address, ReadRegisters, 1, code))) {
            ++taken;
            QCOMPARE(int(RegisterField(f.table[address], position)),
                     int(sim::distinctValue(address, position)));
        }
        for (int a : addresses) {
            for (int p = 0; p < RegisterCount; ++p) {
                const int v = RegisterField(f.table[a], p);
                QVERIFY2(v == NoValue || v == sim::distinctValue(a, p),
                         qPrintable(QStringLiteral("request %1: %2 under register %3 of %4")
                                        .arg(n)
                                        .arg(v)
                                        .arg(codes[p])
                                        .arg(a)));
            }
        }
        if (random() % 4 == 0) {
            // The line idle a while, late replies still coming in meanwhile.
            bool idle = true;
            f.line.clock()->after(qint64(random() % 1200), [&idle] { idle = false; });
            QVERIFY(waitUntil([&idle] { return !idle; }));
        }
    }
    QVERIFY2(!someTaken || taken > 0, qPrintable(QString::number(taken)));
    qInfo("%d of 400 reads taken", taken);
}

void tst_BusMaster::stoppedLineEndsAttemptAtOnce()
{
    Fixture f; // silent line: an attempt would last 100 ms
    bool waiting = true;
    bool queued = true;
    f.line.clock()->after(10, [&] {
        // A second request waits for the line while the first is on it.
        queued = ok(f.bus.Transact(6, ReadRegisters, 1, "0A10"));
    });
    f.line.clock()->after(30, [&] { f.bus.stopLine(); });
    waiting = ok(f.bus.Transact(5, ReadRegisters, 1, "0A10"));
    QVERIFY(!waiting);
    QVERIFY(!queued);
    QCOMPARE(f.link.TimeOut, 0);       // ended before its time-out
    QCOMPARE(f.line.sent().size(), 1); // no retry, and the queued one sent nothing
    QVERIFY(!f.bus.linkFlags().LinkBusy);
    QVERIFY(!ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    QCOMPARE(f.line.sent().size(), 1);
}

void tst_BusMaster::portReopenedDuringWait_data()
{
    QTest::addColumn<bool>("reopened");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("requests");
    QTest::newRow("reopened: the retry is answered") << true << true << 2;
    QTest::newRow("left closed: the retry cannot go out") << false << false << 1;
}

void tst_BusMaster::portReopenedDuringWait()
{
    // The settings dialog's OK closes and reopens the port while a request waits for its reply.
    QFETCH(bool, reopened);
    QFETCH(bool, result);
    QFETCH(int, requests);
    Fixture f;
    f.script({Answer::Late, Answer::Valid});
    f.table[5].Connect = true;
    f.line.clock()->after(30, [&] {
        f.line.close();
        if (reopened) {
            QVERIFY(f.line.open("COM2", 9600));
        }
    });
    QCOMPARE(ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")), result);
    QCOMPARE(f.link.TimeOut, 1); // the first attempt ended by its time-out, not at the close
    QVERIFY(f.line.sentAt()[0] + BusMaster::ReplyTimeoutMs <= f.line.now());
    QCOMPARE(f.line.sent().size(), requests);
    QCOMPARE(f.table[5].Connect, result);
    QCOMPARE(int(f.table[5].Temp), result ? 250 : NoValue);
    QCOMPARE(f.counters(), (QList<int>{int(result), 0, 0, 1}));
    QVERIFY(!f.bus.linkFlags().LinkBusy);
}

void tst_BusMaster::portErrorFailsAttemptAtOnce()
{
    Fixture f;
    int n = 0;
    f.line.setResponder([&n](const QByteArray &) -> FakeLine::Pieces {
        return n++ == 0 ? FakeLine::Pieces{} : FakeLine::Pieces{{10, packet("05030200FA")}};
    });
    f.line.clock()->after(30, [&] { f.line.fail("I/O error"); });
    QVERIFY(ok(f.bus.Transact(5, ReadRegisters, 1, "0A10"))); // the retry got through
    QCOMPARE(f.line.sent().size(), 2);
    QCOMPARE(f.link.TimeOut, 0); // the failure ended the first attempt, not its time-out
}

void tst_BusMaster::stuckOutputEndsWithTheWindow()
{
    Fixture f;
    f.line.setStuckOutput(true);
    QVERIFY(!ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    QCOMPARE(f.link.TimeOut, 2);
}

void tst_BusMaster::everyRequestKeepsTheGap_data()
{
    QTest::addColumn<FakeLine::Pieces>("reply"); // to every request
    // At 9600 baud the request is on the wire for 18 ms; the controller answers 2 ms later.
    const QByteArray whole = packet("05030200FA");
    FakeLine::Pieces pieces;
    for (qsizetype from = 0; from < whole.size(); from += 4) {
        pieces.append({24 + int(from), whole.mid(from, 4)});
    }
    QTest::newRow("whole at once") << FakeLine::Pieces{{36, whole}};
    QTest::newRow("four characters at a time") << pieces;
    QTest::newRow("late, in two pieces")
        << FakeLine::Pieces{{40, whole.first(5)}, {90, whole.sliced(5)}};
    QTest::newRow("an echo after every reply")
        << FakeLine::Pieces{{36, whole}, {45, packet("050302012C")}};
    QTest::newRow("silent: from the time-out") << FakeLine::Pieces{};
}

void tst_BusMaster::everyRequestKeepsTheGap()
{
    // The controllers see each exchange apart: a request goes out a pause after the last byte
    // of the line, or after the time-out when nothing came, and no later than that.
    QFETCH(FakeLine::Pieces, reply);
    Fixture f;
    f.line.setResponder([&](const QByteArray &) { return reply; });
    constexpr int Exchanges = 9;
    QCOMPARE(sync(readMany(f.bus, Exchanges)), reply.isEmpty() ? 0 : Exchanges);
    QCOMPARE(int(f.table[5].Temp), reply.isEmpty() ? NoValue : 250); // no echo taken
    const QList<qint64> &sent = f.line.sentAt();
    QCOMPARE(sent.size(), reply.isEmpty() ? 2 * Exchanges : Exchanges);
    for (qsizetype i = 1; i < sent.size(); ++i) {
        qint64 quietFrom = reply.isEmpty() ? sent[i - 1] + BusMaster::ReplyTimeoutMs : 0;
        for (qint64 at : f.line.receivedAt()) {
            if (at < sent[i]) {
                quietFrom = qMax(quietFrom, at);
            }
        }
        QCOMPARE(sent[i] - quietFrom, qint64(BusMaster::PauseMs));
    }
}

void tst_BusMaster::netDelayLengthensEveryAttemptOnly_data()
{
    QTest::addColumn<int>("delay");   // the line's allowance
    QTest::addColumn<int>("replyAt"); // after each request; 0: silent
    QTest::addColumn<bool>("taken");
    QTest::newRow("none, reply at 90 ms") << 0 << 90 << true;
    QTest::newRow("none, reply at 130 ms") << 0 << 130 << false;
    QTest::newRow("50, reply at 130 ms") << 50 << 130 << true;
    QTest::newRow("50, reply at 160 ms") << 50 << 160 << false;
    QTest::newRow("2000, reply at 1900 ms") << 2000 << 1900 << true;
    QTest::newRow("none, silent") << 0 << 0 << false;
    QTest::newRow("50, silent") << 50 << 0 << false;
    QTest::newRow("2000, silent") << 2000 << 0 << false;
}

void tst_BusMaster::netDelayLengthensEveryAttemptOnly()
{
    // A network's allowance is added to each attempt's time-out; the pause after the time-out
    // stays as it is.
    QFETCH(int, delay);
    QFETCH(int, replyAt);
    QFETCH(bool, taken);
    Fixture f;
    f.line.setReplyAllowanceMs(delay);
    f.line.setResponder([&](const QByteArray &) {
        return replyAt > 0 ? FakeLine::Pieces{{replyAt, packet("05030200FA")}} : FakeLine::Pieces{};
    });
    const bool result = ok(f.bus.Transact(5, ReadRegisters, 1, "0A10"));
    if (taken) {
        QVERIFY(result);
        QCOMPARE(f.counters(), (QList<int>{1, 0, 0, 0}));
        QCOMPARE(f.line.sent().size(), 1);
    } else {
        QVERIFY(f.link.TimeOut >= 1);
        QCOMPARE(f.line.sent().size(), 2);
    }
    if (replyAt == 0) {
        const QList<qint64> &sent = f.line.sentAt();
        QCOMPARE(sent[1] - sent[0], qint64(BusMaster::ReplyTimeoutMs + delay + BusMaster::PauseMs));
    }
}

void tst_BusMaster::requestsWaitForALineStillOpening_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("connects") << true;
    QTest::newRow("fails") << false;
}

void tst_BusMaster::requestsWaitForALineStillOpening()
{
    // A network line connecting: nothing goes out, and nothing times out, until it is open; if
    // it fails instead, the transaction fails at once, without its retry.
    QFETCH(bool, opens);
    Fixture f;
    f.script({Answer::Valid});
    f.line.setOpensLater(true);
    QVERIFY(f.line.open(QStringLiteral("tcp://127.0.0.1:4001"), 9600));
    QVERIFY(f.line.opening());
    qsizetype sentWhileOpening = -1;
    QList<int> countersWhileOpening;
    f.line.clock()->after(500, [&] {
        sentWhileOpening = f.line.sent().size();
        countersWhileOpening = f.counters();
        f.line.finishOpening(opens);
    });
    const TransactResult result = sync(f.bus.Transact(5, ReadRegisters, 1, "0A10"));
    QCOMPARE(sentWhileOpening, 0);
    QCOMPARE(countersWhileOpening, (QList<int>{0, 0, 0, 0}));
    QCOMPARE(result, opens ? TransactResult::Succeeded : TransactResult::Failed);
    QCOMPARE(f.line.sent().size(), opens ? 1 : 0);
    QCOMPARE(f.counters(), (QList<int>{opens ? 1 : 0, 0, 0, 0}));
}

void tst_BusMaster::cancelledTransactionsTouchNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the caller's token") << "token";
    QTest::newRow("the line stopped") << "stop";
    QTest::newRow("the bus destroyed") << "destroy";
}

void tst_BusMaster::cancelledTransactionsTouchNothing()
{
    // One transaction on the line to a silent controller and one queued behind it; at 30 ms
    // they are called off. Both end as cancelled, the queued one without going out, and nothing
    // is refreshed, retried or marked.
    QFETCH(QString, how);
    FakeLine line;
    ControllerTable table;
    ResetControllerTable(table);
    table[5].Connect = table[6].Connect = true;
    LinkState link;
    auto bus = std::make_unique<BusMaster>(line, table, link);
    QSignalSpy refreshes(bus.get(), &BusMaster::refreshStatus);
    CancelToken token;
    QList<TransactResult> results;
    const auto run = [&](int address) -> QCoro::Task<> {
        results.append(co_await bus->Transact(address, ReadRegisters, 1, "0A10", token));
    };
    auto first = run(5);
    auto second = run(6);
    line.clock()->after(30, [&] {
        if (how == "token") {
            token.cancel();
        } else if (how == "stop") {
            bus->stopLine();
        } else {
            bus.reset();
        }
    });
    QVERIFY(waitUntil([&] { return results.size() == 2; }, 5000));
    QCOMPARE(results,
             (QList<TransactResult>{TransactResult::Cancelled, TransactResult::Cancelled}));
    QCOMPARE(line.sent().size(), 1);
    QCOMPARE(refreshes.size(), 0);
    QVERIFY(table[5].Connect && table[6].Connect);
}

void tst_BusMaster::ledsFollowTheTransaction()
{
    Fixture f;
    f.script({Answer::Valid});
    QList<QString> seen;
    QObject::connect(&f.bus, &BusMaster::vrLedTxChanged,
                     [&](int s) { seen << QString("tx%1").arg(s); });
    QObject::connect(&f.bus, &BusMaster::vrLedRxChanged,
                     [&](int s) { seen << QString("rx%1").arg(s); });
    QVERIFY(ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    QCOMPARE(seen, (QList<QString>{"tx1", "rx1", "tx4", "rx4"}));
    QCOMPARE(f.bus.vrLedTx(), LedDark);
    QCOMPARE(f.bus.vrLedRx(), LedDark);
}

void tst_BusMaster::resetLinkState()
{
    Fixture f;
    f.script({Answer::BadLrc, Answer::Valid});
    QVERIFY(ok(f.bus.Transact(5, ReadRegisters, 1, "0A10")));
    QCOMPARE(f.bus.linkFlags().LastCodeSent, QStringLiteral("0A10"));
    QVERIFY(f.bus.linkFlags().ReplyValid);
    QSignalSpy reset(&f.bus, &BusMaster::linkStateReset);
    f.bus.ResetLinkState();
    QCOMPARE(reset.size(), 1); // whoever keeps more counters resets them too
    QCOMPARE(f.counters(), (QList<int>{0, 0, 0, 0}));
    const LinkFlags flags = f.bus.linkFlags();
    QCOMPARE(flags.LastCodeSent, QStringLiteral("0"));
    QVERIFY(!flags.ReplyReceived && !flags.ReplyValid && !flags.ReplyTimedOut && !flags.LinkBusy);
    QCOMPARE(flags.RetryCount, 0);
}

QTEST_GUILESS_MAIN(tst_BusMaster)
#include "tst_BusMaster.moc"
