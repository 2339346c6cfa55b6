// The real serial port and the bus transaction against the controller simulator, over a
// pseudo-terminal.

#include "tests/support/TransactOk.h"

#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "bus/SerialPortLine.h"
#include "tools/sim/SimLauncher.h"
#include "tools/sim/Simulator.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct Bus
{
    SerialPortLine line;
    ControllerTable table;
    LinkState link;
    BusMaster bus{line, table, link};

    Bus() { ResetControllerTable(table); }
    QList<int> counters() const { return {link.RxOk, link.ErrLRC, link.DataInvalid, link.TimeOut}; }
};

} // namespace

// Starts the simulator (logging, for the report of a failure) or ends the test: skipped only
// where no pseudo-terminal can be made.
#define START_SIM(arguments)                                                                       \
    do {                                                                                           \
        switch (m_sim.start(QStringList(arguments) << "--verbose")) {                              \
        case SimLauncher::Start::Started:                                                          \
            break;                                                                                 \
        case SimLauncher::Start::NoPty:                                                            \
            QSKIP(qPrintable("this machine cannot make a pseudo-terminal: " + m_sim.errorText())); \
        case SimLauncher::Start::Failed:                                                           \
            QFAIL(qPrintable(m_sim.errorText()));                                                  \
        }                                                                                          \
    } while (false)

class tst_BusOverPty : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void scanFindsExactlyThePlayedControllers();
    void setPointWriteIsEchoedAndKept();
    void faultsOnTheLine_data();
    void faultsOnTheLine();
    void clientLineSettingsChecked_data();
    void clientLineSettingsChecked();
    void requestDuringReplyCollides();
    void replyArrivesInPieces();
    void everyExchangeKeepsTheGap();
    void aPortHeldByAKilledRunOpensAgain();

private:
    SimLauncher m_sim;
};

void tst_BusOverPty::cleanup()
{
    if (QTest::currentTestFailed()) {
        qInfo().noquote() << "simulator log:" << m_sim.log();
    }
    m_sim.stop(); // by its process id
}

void tst_BusOverPty::scanFindsExactlyThePlayedControllers()
{
    // Every address answers but 3 and 17, each with values of its own: the whole range, the
    // ends included, and a silent address between two that answer.
    // At 115200 baud a reply is complete about 5 ms after its request: a 70 ms time-out leaves
    // more room than 100 ms at 9600.
    START_SIM((QStringList{"--addresses", "0-2,4-16,18-32", "--distinct", "--baud", "115200"}));
    Bus b;
    QVERIFY2(b.line.open(m_sim.path(), 115200), qPrintable(b.line.errorText()));
    b.bus.setTimings({.replyTimeoutMs = 70, .pauseMs = 5});

    QList<int> found;
    QList<int> played;
    for (int address = 0; address < ControllerCount; ++address) {
        if (ok(b.bus.Transact(address, ReadRegisters, 1, "0A20"))) {
            found << address;
        }
        if (address != 3 && address != 17) {
            played << address;
        }
    }
    QCOMPARE(found, played);
    QCOMPARE(b.counters(), (QList<int>{31, 0, 0, 2 * 2}));
    // Each reply landed in its own controller's entry.
    const int position = RegisterPosition(u"0A20");
    for (int address = 0; address < ControllerCount; ++address) {
        const bool answers = played.contains(address);
        QCOMPARE(b.table[address].Connect, answers);
        QCOMPARE(int(b.table[address].TempHi),
                 answers ? int(sim::distinctValue(address, position)) : int(NoValue));
    }
}

void tst_BusOverPty::setPointWriteIsEchoedAndKept()
{
    START_SIM((QStringList{"--addresses", "3,17"}));
    Bus b;
    QVERIFY2(b.line.open(m_sim.path(), 9600), qPrintable(b.line.errorText()));

    QVERIFY(ok(b.bus.Transact(17, WriteRegister, 250, "0110")));
    QCOMPARE(int(b.table[17].SP1), 250); // from the echo
    QVERIFY(ok(b.bus.Transact(17, WriteRegister, -5, "0111")));
    QCOMPARE(int(b.table[17].SP2), -5);

    // The controller kept them; its neighbour did not change.
    b.table[17].SP1 = 0;
    QVERIFY(ok(b.bus.Transact(17, ReadRegisters, 1, "0110")));
    QVERIFY(ok(b.bus.Transact(17, ReadRegisters, 1, "0111")));
    QVERIFY(ok(b.bus.Transact(3, ReadRegisters, 1, "0110")));
    QCOMPARE(int(b.table[17].SP1), 250);
    QCOMPARE(int(b.table[17].SP2), -5);
    QCOMPARE(int(b.table[3].SP1), 100);

    // A read-only register refuses the write with an exception: a failure with no counter.
    QVERIFY(!ok(b.bus.Transact(17, WriteRegister, 1, "0A20")));
    QCOMPARE(b.counters(), (QList<int>{5, 0, 0, 0}));
}

void tst_BusOverPty::faultsOnTheLine_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<int>>("counters"); // RxOk, ErrLRC, DataInvalid, TimeOut after two reads

    using C = QList<int>;
    // A lost request: the next reply could still be a late answer to its retry, so the read
    // of another register that follows is taken only at its own retry.
    QTest::newRow("timeout%4") << "timeout%4" << C{2, 0, 1, 2};
    // Every first reply spoilt: each read succeeds on its retry.
    QTest::newRow("badlrc%2") << "badlrc%2" << C{2, 2, 0, 0};
    QTest::newRow("exception%2") << "exception%2" << C{2, 0, 0, 0};
    // Late, but over before the retry goes out: a reply still on the line then would collide.
    QTest::newRow("late%2") << "late%2" << C{2, 0, 0, 2};
    // Every reply disturbed, and still taken at the first attempt.
    QTest::newRow("split@1") << "split@1" << C{2, 0, 0, 0};
    QTest::newRow("noise@1") << "noise@1" << C{2, 0, 0, 0};
}

void tst_BusOverPty::faultsOnTheLine()
{
    QFETCH(QString, fault);
    QFETCH(QList<int>, counters);
    START_SIM(
        (QStringList{"--addresses", "3", "--temp", "3=-12", "--fault", fault, "--late-ms", "140"}));
    Bus b;
    QVERIFY2(b.line.open(m_sim.path(), 9600), qPrintable(b.line.errorText()));
    b.bus.setTimings({.replyTimeoutMs = 100, .pauseMs = 60}); // the retry well after 140 ms

    QVERIFY(ok(b.bus.Transact(3, ReadRegisters, 1, "0A10")));
    QCOMPARE(int(b.table[3].Temp), -12);
    QVERIFY(ok(b.bus.Transact(3, ReadRegisters, 1, "0110")));
    QCOMPARE(int(b.table[3].SP1), 100);
    QCOMPARE(b.counters(), counters);
    QVERIFY(b.table[3].Connect);
}

namespace {

// A plain port, for what the bus never does: other line settings, requests back to back.
struct RawPort
{
    QSerialPort port;
    QByteArray got;
    int reads = 0;

    bool open(const QString &path, qint32 baud, QSerialPort::DataBits data,
              QSerialPort::Parity parity, QSerialPort::StopBits stop)
    {
        // Set before opening, as the program does: a pseudo-terminal keeps no data bits or
        // parity of its own, and a change on an open one is refused.
        port.setPortName(path);
        return port.setBaudRate(baud) && port.setDataBits(data) && port.setParity(parity) &&
               port.setStopBits(stop) && port.setFlowControl(QSerialPort::NoFlowControl) &&
               port.open(QIODevice::ReadWrite);
    }
    // Reads for `ms`, or until a line end when `toLineEnd`.
    void read(int ms, bool toLineEnd)
    {
        QDeadlineTimer until(ms);
        while (!until.hasExpired() && !(toLineEnd && got.endsWith("\r\n"))) {
            if (port.waitForReadyRead(int(qMax<qint64>(1, until.remainingTime())))) {
                got += port.readAll();
                ++reads;
            }
        }
    }
    bool send(const QByteArray &bytes)
    {
        return port.write(bytes) == bytes.size() && port.waitForBytesWritten(1000);
    }
};

// The gaps before each request, in milliseconds, as the simulator's log gives them.
QList<double> gapsOf(const QString &log)
{
    QList<double> gaps;
    static const QRegularExpression gap(QStringLiteral(" gap (-?[0-9.]+) ms"));
    for (auto it = gap.globalMatch(log); it.hasNext();) {
        gaps.append(it.next().captured(1).toDouble());
    }
    return gaps;
}

// The packets in `bytes` (from a ':' to CR LF) that pass the checks as a reply to `address`.
int validReplies(const QByteArray &bytes, int address, const QString &code)
{
    int valid = 0;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) { // the last piece has no line end
        const QByteArray &line = lines[i];
        const qsizetype start = line.lastIndexOf(':');
        if (start < 0 || !line.endsWith('\r')) {
            continue;
        }
        ControllerTable table;
        ResetControllerTable(table);
        const QByteArray body = line.mid(start + 1, line.size() - start - 2);
        valid += CheckReply(body, address, code, table) == ReplyCheck::Valid;
    }
    return valid;
}

} // namespace

void tst_BusOverPty::clientLineSettingsChecked_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QSerialPort::Parity>("parity");
    QTest::addColumn<QSerialPort::StopBits>("stop");
    QTest::addColumn<QString>("note"); // empty: answered
    QTest::newRow("9600 7E1: answered")
        << 9600 << QSerialPort::EvenParity << QSerialPort::OneStop << QString();
    QTest::newRow("115200 7E1") << 115200 << QSerialPort::EvenParity << QSerialPort::OneStop
                                << "the client's line is set to 115200 ??1";
    QTest::newRow("9600 7O1") << 9600 << QSerialPort::OddParity << QSerialPort::OneStop
                              << "the client's line is set to 9600 ?O1";
    QTest::newRow("9600 7E2") << 9600 << QSerialPort::EvenParity << QSerialPort::TwoStop
                              << "the client's line is set to 9600 ??2";
}

void tst_BusOverPty::clientLineSettingsChecked()
{
    QFETCH(qint32, baud);
    QFETCH(QSerialPort::Parity, parity);
    QFETCH(QSerialPort::StopBits, stop);
    QFETCH(QString, note);
    START_SIM((QStringList{"--addresses", "3"}));
    RawPort p;
    QVERIFY2(p.open(m_sim.path(), baud, QSerialPort::Data7, parity, stop),
             qPrintable(p.port.errorString()));
    QVERIFY(p.send(BuildRequest(3, ReadRegisters, 1, u"0A10")));
    if (note.isEmpty()) {
        p.read(5000, true);
        QCOMPARE(validReplies(p.got, 3, "0A10"), 1);
    } else {
        // The simulator has taken the request in once it says why it will not answer; a reply
        // would be complete 35 ms after that.
        QTRY_VERIFY2(m_sim.log().contains(note), qPrintable(m_sim.log()));
        p.read(200, true);
        QCOMPARE(p.got, QByteArray());
    }
}

void tst_BusOverPty::requestDuringReplyCollides()
{
    // At 2400 baud a request takes 71 ms on the wire and a reply 63 ms. The second request of a
    // pair written at once follows the first on the wire, while the first one's reply is sent.
    START_SIM((QStringList{"--addresses", "3,4", "--baud", "2400"}));
    RawPort p;
    QVERIFY(p.open(m_sim.path(), 2400, QSerialPort::Data7, QSerialPort::EvenParity,
                   QSerialPort::OneStop));
    QVERIFY(p.send(BuildRequest(3, ReadRegisters, 1, u"0A10") +
                   BuildRequest(4, ReadRegisters, 1, u"0A10")));
    p.read(800, false);
    QVERIFY2(!p.got.isEmpty(), "the first reply is cut, not withheld");
    QCOMPARE(validReplies(p.got, 3, "0A10"), 0);
    QCOMPARE(validReplies(p.got, 4, "0A10"), 0);
    QTRY_VERIFY2(m_sim.log().contains("collision"), qPrintable(m_sim.log()));

    // Once the line is quiet, a request alone is answered again.
    p.got.clear();
    QVERIFY(p.send(BuildRequest(4, ReadRegisters, 1, u"0A10")));
    p.read(5000, true);
    QCOMPARE(validReplies(p.got, 4, "0A10"), 1);
}

void tst_BusOverPty::replyArrivesInPieces()
{
    // A reply takes 63 ms on the wire at 2400 baud; it is written as the wire would carry it, so
    // a reader waiting for bytes sees it in several reads. A reader held up by a loaded machine
    // may still take one whole, so a few exchanges are tried.
    START_SIM((QStringList{"--addresses", "3", "--baud", "2400"}));
    RawPort p;
    QVERIFY(p.open(m_sim.path(), 2400, QSerialPort::Data7, QSerialPort::EvenParity,
                   QSerialPort::OneStop));
    int mostReads = 0;
    for (int i = 0; i < 5 && mostReads < 2; ++i) {
        p.got.clear();
        p.reads = 0;
        QVERIFY(p.send(BuildRequest(3, ReadRegisters, 1, u"0A10")));
        p.read(5000, true);
        QCOMPARE(validReplies(p.got, 3, "0A10"), 1);
        mostReads = qMax(mostReads, p.reads);
    }
    QVERIFY(mostReads >= 2);
}

void tst_BusOverPty::everyExchangeKeepsTheGap()
{
    // Real timings, with replies that come late (50 ms after the request, within the time-out)
    // or in pieces 8 ms apart: the controllers must see at least 20 ms between the end of a
    // reply and the next request, whatever the reply's shape. The simulator stamps both ends.
    START_SIM((QStringList{"--addresses", "3,7,12", "--fault", "3=late@0.5", "--late-ms", "50",
                           "--fault", "7=split@0.5", "--split-gap", "8", "--seed", "7"}));
    Bus b;
    QVERIFY2(b.line.open(m_sim.path(), 9600), qPrintable(b.line.errorText()));
    constexpr int Rounds = 4;
    int requests = 0;
    for (int round = 0; round < Rounds; ++round) {
        for (int a : {3, 7, 12}) {
            for (const char *code : {"0A10", "0110", "0111"}) {
                QVERIFY(ok(b.bus.Transact(a, ReadRegisters, 1, QString::fromLatin1(code))));
            }
        }
    }
    requests = b.link.RxOk + b.link.ErrLRC + b.link.DataInvalid + b.link.TimeOut;
    QCOMPARE(b.link.RxOk, Rounds * 9);

    // Every request after the first has its gap in the log: none is left out.
    QList<double> gaps;
    QTRY_VERIFY_WITH_TIMEOUT((gaps = gapsOf(m_sim.log())).size() >= requests - 1, 10000);
    QCOMPARE(gaps.size(), requests - 1);
    const double shortest = *std::min_element(gaps.cbegin(), gaps.cend());
    QVERIFY2(shortest >= BusMaster::PauseMs, qPrintable(QString::number(shortest)));
}

void tst_BusOverPty::aPortHeldByAKilledRunOpensAgain()
{
    // The simulator keeps its end open, as a converter's driver or socat would: the killed run's
    // hold and settings stay on the device.
    START_SIM((QStringList{"--addresses", "3", "--baud", "115200"}));
    QProcess holder;
    holder.start(QStringLiteral(PORT_HOLDER_PATH), {m_sim.path(), "115200"});
    QVERIFY(holder.waitForStarted());
    QByteArray said;
    QTRY_VERIFY2((said += holder.readAllStandardOutput()).contains("open\n"),
                 holder.readAllStandardError().constData());
#ifdef TIOCGEXCL
    // As long as it held the port, nobody else was shut out of it: only a privileged opener
    // could have taken the device back from a run killed while holding it.
    const int fd = ::open(m_sim.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    int exclusive = -1;
    const bool asked = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    QVERIFY(asked);
    QCOMPARE(exclusive, 0);
#endif
    holder.kill(); // SIGKILL: nothing of the port is restored or released
    QVERIFY(holder.waitForFinished());

    // At the speed the killed run left: every flag already as this open sets it.
    Bus b;
    QVERIFY2(b.line.open(m_sim.path(), 115200), qPrintable(b.line.errorText()));
    b.bus.setTimings({.replyTimeoutMs = 70, .pauseMs = 5});
    QVERIFY(ok(b.bus.Transact(3, ReadRegisters, 1, "0A10")));
    QCOMPARE(b.counters(), (QList<int>{1, 0, 0, 0}));
}

QTEST_GUILESS_MAIN(tst_BusOverPty)
#include "tst_BusOverPty.moc"
