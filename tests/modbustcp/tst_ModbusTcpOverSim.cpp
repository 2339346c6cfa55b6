// The program with no screen over the simulator, its Modbus TCP face read by clients of other
// makes than ours (mbpoll, pymodbus) and by raw sockets.
#include "ProgramFixture.h"
#include "tools/sim/SimLauncher.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QByteArray Settings =
    "[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
    "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\nSegundos Ta=1\r\n"
    "[Puerto Serie]\r\nBaudrate=115200\r\n";

constexpr int WaitMs = 30000; // for what the line or the network does soon, on a loaded machine

// With --distinct each register of a controller reads address x 100 plus its own offset.
constexpr int TempOffset = 50;
constexpr int TempHiOffset = 90;
constexpr int Sp1Offset = 70;
constexpr int Sp2Offset = 30;
int simValue(int address, int offset)
{
    return address * 100 + offset;
}

QStringList simArguments(const QList<int> &played, const QStringList &more = {})
{
    return OnlyControllersAt(played) + QStringList{"--baud", "115200", "--distinct"} + more;
}

// The port the program took for "--modbus-tcp 127.0.0.1:0"; 0 until it has said.
quint16 modbusPort(const QByteArray &errors)
{
    static const QRegularExpression line(
        QStringLiteral("Kelvimon: Modbus TCP en 127\\.0\\.0\\.1:(\\d+)\n"));
    return quint16(line.match(QString::fromUtf8(errors)).captured(1).toUInt());
}

struct Said
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Said run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Said said;
    if (!process.waitForFinished(WaitMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        said.err = "did not end: " + process.readAllStandardError();
        return said;
    }
    said.exitCode = process.exitCode();
    said.out = process.readAllStandardOutput();
    said.err = process.readAllStandardError();
    return said;
}

// mbpoll once, at `unit`; its references count from 1. `written` are values to write.
Said mbpoll(quint16 port, int unit, const QStringList &arguments, const QStringList &written = {})
{
    return run(QStringLiteral("mbpoll"), QStringList{"-m", "tcp", "-a", QString::number(unit), "-1",
                                                     "-o", "5", "-p", QString::number(port)} +
                                             arguments + QStringList{"127.0.0.1"} + written);
}

// The values mbpoll printed, "[2577]: 	350" a line.
QList<int> mbpollValues(const QByteArray &out)
{
    static const QRegularExpression line(QStringLiteral("^\\[\\d+\\]:\\s+(\\d+)"),
                                         QRegularExpression::MultilineOption);
    QList<int> values;
    for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
        values.append(it.next().captured(1).toInt());
    }
    return values;
}

// pymodbus: one line per operation of modbus_client.py.
QStringList pymodbus(quint16 port, const QStringList &operations)
{
    const Said said = run(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(KELVIMON_MODBUS_CLIENT), QString::number(port)} + operations);
    if (said.exitCode != 0) {
        return {QString::fromUtf8("error " + said.out + said.err)};
    }
    return QString::fromUtf8(said.out).split(u'\n', Qt::SkipEmptyParts);
}

QString ok(std::initializer_list<int> values)
{
    QStringList texts;
    for (const int v : values) {
        texts << QString::number(quint16(v));
    }
    return QStringLiteral("ok ") + texts.join(u' ');
}

QList<int> okValues(const QString &line)
{
    QList<int> values;
    if (line.startsWith(QLatin1String("ok "))) {
        for (const QString &v : line.mid(3).split(u' ')) {
            values.append(v.toInt());
        }
    }
    return values;
}

QByteArray adu(quint16 transaction, quint8 unit, const QByteArray &pdu, quint16 protocol = 0)
{
    QByteArray a;
    for (const int v : {int(transaction), int(protocol), int(pdu.size() + 1)}) {
        a += char(quint16(v) >> 8);
        a += char(quint16(v));
    }
    return a + char(unit) + pdu;
}

QByteArray readPdu(quint8 function, quint16 start, quint16 quantity)
{
    return QByteArray(1, char(function)) + char(start >> 8) + char(start) + char(quantity >> 8) +
           char(quantity);
}

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Turns the event loop until `done`, without the pauses of QTest::qWait, which would hold a
// client's timer back.
template<typename Done> bool turnUntil(Done done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(20);
    loop.exec();
    return done();
}

// The program is another process: waiting here holds nothing of it up.
bool closedByServer(QTcpSocket &socket)
{
    return socket.state() == QAbstractSocket::UnconnectedState ||
           socket.waitForDisconnected(WaitMs);
}

// The simulator's requests from its verbose log, each "rx :AAFF..." as its frame.
QStringList requestsOnTheLine(const QString &log)
{
    static const QRegularExpression rx(QStringLiteral("^\\s*[\\d.]+ rx (:[0-9A-F]+) "),
                                       QRegularExpression::MultilineOption);
    QStringList frames;
    for (auto it = rx.globalMatch(log); it.hasNext();) {
        frames << it.next().captured(1);
    }
    return frames;
}

// A poll cycle begins with the temperature of the first controller listed.
constexpr QLatin1String CycleStart(":03030A100001");

// The requests of each cycle that has ended: from one cycle's start to the next one's.
QList<QStringList> cycles(const QStringList &frames)
{
    QList<QStringList> all;
    QStringList current;
    bool begun = false;
    for (const QString &f : frames) {
        if (f.startsWith(CycleStart)) {
            if (begun) {
                all << current;
            }
            begun = true;
            current.clear();
        }
        if (begun) {
            current << f;
        }
    }
    return all;
}

} // namespace

// The simulator with `simArgs`, then the program headless over it with its Modbus TCP face on
// a free port, once a poll cycle has stored its row; the test skipped or ended when either
// cannot start.
#define START_PROGRAM(sim, program, simArgs, port)                                                 \
    do {                                                                                           \
        if (QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty()) {                  \
            QSKIP("mbpoll is not installed");                                                      \
        }                                                                                          \
        if (!QFileInfo::exists(QStringLiteral("/usr/lib/python3/dist-packages/pymodbus"))) {       \
            QSKIP("python3-pymodbus is not installed");                                            \
        }                                                                                          \
        const SimLauncher::Start started = (sim).start(simArgs);                                   \
        if (started == SimLauncher::Start::NoPty) {                                                \
            QSKIP("this machine cannot make a pseudo-terminal");                                   \
        }                                                                                          \
        QVERIFY2(started == SimLauncher::Start::Started, qPrintable((sim).errorText()));           \
        (program).writeSettings(Settings);                                                         \
        if (!(program).start(QStringList{"--headless", "--port", (sim).path(), "--modbus-tcp",     \
                                         "127.0.0.1:0"})) {                                        \
            return;                                                                                \
        }                                                                                          \
        QTRY_VERIFY2_WITH_TIMEOUT((program).errors.contains("row 1 stored"),                       \
                                  (program).errors.constData(), 60000);                            \
        (port) = modbusPort((program).errors);                                                     \
        QVERIFY2((port) != 0, (program).errors.constData());                                       \
    } while (false)

class tst_ModbusTcpOverSim : public QObject
{
    Q_OBJECT
private slots:
    void clientsReadTheSimulatorsValuesAndNoWriteReachesIt();
    void aControllerThatStopsAnsweringIsTargetFailed();
    void aBusyClientAddsNoRequestToTheLine();
    void badInputLeavesItAnsweringWithItsMemoryFlat();
};

void tst_ModbusTcpOverSim::clientsReadTheSimulatorsValuesAndNoWriteReachesIt()
{
    QTemporaryDir dir;
    const QString writeLog = dir.filePath("writes.log");
    SimLauncher sim;
    Program p;
    quint16 port = 0;
    const QList<int> played{3, 5, 9};
    START_PROGRAM(sim, p, simArguments(played, {"--write-log", writeLog}), port);

    QStringList operations;
    QStringList expected;
    for (const int a : played) {
        // Function 3 with mbpoll: the temperature, both set-points, the range's top.
        Said said = mbpoll(port, a, {"-t", "4", "-r", "2577", "-c", "1"});
        QVERIFY2(said.exitCode == 0, said.err.constData());
        QCOMPARE(mbpollValues(said.out), QList<int>{simValue(a, TempOffset)});
        said = mbpoll(port, a, {"-t", "4", "-r", "273", "-c", "2"});
        QCOMPARE(mbpollValues(said.out),
                 (QList<int>{simValue(a, Sp1Offset), simValue(a, Sp2Offset)}));
        said = mbpoll(port, a, {"-t", "4", "-r", "2593", "-c", "1"});
        QCOMPARE(mbpollValues(said.out), QList<int>{simValue(a, TempHiOffset)});

        // And with pymodbus; the range's bottom and the hysteresis are never read by a poll.
        const QString unit = QString::number(a);
        operations << "r3:" + unit + ":0x0A10:1"
                   << "r3:" + unit + ":0x0110:2"
                   << "r3:" + unit + ":0x0A20:1"
                   << "r3:" + unit + ":0x0A21:1"
                   << "r3:" + unit + ":0x0210:2";
        expected << ok({simValue(a, TempOffset)})
                 << ok({simValue(a, Sp1Offset), simValue(a, Sp2Offset)})
                 << ok({simValue(a, TempHiOffset)}) << "exception 11"
                 << "exception 11";
    }
    operations << "r3:4:0x0A10:1"
               << "r3:3:0x0A11:1";
    expected << "exception 10"
             << "exception 2";
    QCOMPARE(pymodbus(port, operations), expected);

    // Function 4: the block, by pymodbus and by mbpoll (references from 1).
    const QStringList block = pymodbus(port, {"r4:0:0:123"});
    const QList<int> values = okValues(block.value(0));
    QCOMPARE(values.size(), 123);
    for (int a = 0; a <= 32; ++a) {
        const bool listed = played.contains(a);
        QCOMPARE(values[a], listed ? simValue(a, TempOffset) : 0x8000);
        QCOMPARE(values[40 + a], listed ? simValue(a, Sp1Offset) : 0x8000);
        // Polled every second or so.
        QVERIFY2(listed ? values[80 + a] <= 10 : values[80 + a] == 0xFFFF,
                 qPrintable(block.value(0)));
    }
    QCOMPARE(values.mid(120), (QList<int>{1 << 3 | 1 << 5 | 1 << 9, 0, 0}));
    const Said said = mbpoll(port, 255, {"-t", "3", "-r", "1", "-c", "80"});
    QVERIFY2(said.exitCode == 0, said.err.constData());
    QCOMPARE(mbpollValues(said.out), values.mid(0, 80));

    // Writes, each function by each client, to a controller listed and to one that is not.
    for (const QStringList &values : {QStringList{"120"}, QStringList{"120", "130"}}) {
        for (const int unit : {3, 4}) {
            const Said write = mbpoll(port, unit, {"-t", "4", "-r", "273"}, values);
            QVERIFY(write.exitCode != 0);
            QVERIFY2(write.err.contains("Illegal function"), write.err.constData());
        }
    }
    QCOMPARE(pymodbus(port, {"w6:3:0x0110:120", "w16:3:0x0110:120,130", "w6:9:0x0A20:1",
                             "w16:4:0x0111:1"}),
             QStringList(4, "exception 1"));
    // Two more rows: any write would have reached the line by then.
    const qsizetype rows = p.errors.count(" stored");
    QTRY_VERIFY_WITH_TIMEOUT(p.errors.count(" stored") >= rows + 2, WaitMs);
    QCOMPARE(pymodbus(port, {"r3:3:0x0110:2"}),
             QStringList{ok({simValue(3, Sp1Offset), simValue(3, Sp2Offset)})});
    QVERIFY(p.terminate());
    sim.stop();
    QFile log(writeLog);
    QVERIFY(log.open(QIODevice::ReadOnly)); // made at the simulator's start
    QCOMPARE(log.readAll(), QByteArray());
}

void tst_ModbusTcpOverSim::aControllerThatStopsAnsweringIsTargetFailed()
{
    // 5 answers the scan's request and four cycles of three, then no more.
    SimLauncher sim;
    Program p;
    quint16 port = 0;
    START_PROGRAM(sim, p, simArguments({3, 5}, {"--fault", "5=timeout+14"}), port);
    const QString temperature5 = ok({simValue(5, TempOffset)});
    QCOMPARE(pymodbus(port, {"r3:5:0x0A10:1"}), QStringList{temperature5});
    QTRY_VERIFY_WITH_TIMEOUT(pymodbus(port, {"r3:5:0x0A10:1"}) != QStringList{temperature5}, 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("controller 5 lost"), p.errors.constData(), WaitMs);
    QCOMPARE(pymodbus(port, {"r3:5:0x0A10:1", "r3:5:0x0A20:1", "r3:3:0x0A10:1"}),
             (QStringList{"exception 11", "exception 11", ok({simValue(3, TempOffset)})}));
    const Said said = mbpoll(port, 5, {"-t", "4", "-r", "2577"});
    QVERIFY(said.exitCode != 0);
    QVERIFY2(said.err.contains("Target device failed to respond"), said.err.constData());
    // The block: 5 no longer connected nor given, though it has answered once.
    const QList<int> block = okValues(pymodbus(port, {"r4:1:0:123"}).value(0));
    QCOMPARE(block.size(), 123);
    QCOMPARE(block[5], 0x8000);
    QCOMPARE(block[3], simValue(3, TempOffset));
    QVERIFY2(block[80 + 5] < 0xFFFF, qPrintable(QString::number(block[85])));
    QCOMPARE(block[120], 1 << 3);
    QVERIFY(p.terminate());
}

void tst_ModbusTcpOverSim::aBusyClientAddsNoRequestToTheLine()
{
    SimLauncher sim;
    Program p;
    quint16 port = 0;
    const QList<int> played{3, 5, 9};
    START_PROGRAM(sim, p, simArguments(played, {"--verbose"}), port);
    QTRY_VERIFY_WITH_TIMEOUT(cycles(requestsOnTheLine(sim.log())).size() >= 4, WaitMs);
    const qsizetype quietCycles = cycles(requestsOnTheLine(sim.log())).size();

    // About 200 requests a second, of every kind it answers: as many sent at each turn of
    // the loop as are due by then.
    const QList<QByteArray> asked{readPdu(3, 0x0A10, 1), readPdu(4, 0, 123), readPdu(3, 0x0110, 2),
                                  readPdu(3, 0x0A20, 1)};
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(WaitMs));
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    qint64 sent = 0;
    qint64 answered = 0;
    qint64 refused = 0;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] {
        received += client.readAll();
        while (received.size() >= 6) {
            const int size = 6 + (quint8(received[4]) << 8 | quint8(received[5]));
            if (received.size() < size) {
                break;
            }
            ++(received[7] & 0x80 ? refused : answered);
            received.remove(0, size);
        }
    });
    QElapsedTimer busy;
    QTimer ask;
    ask.setTimerType(Qt::PreciseTimer);
    ask.setInterval(5);
    QObject::connect(&ask, &QTimer::timeout, [&] {
        for (; sent < busy.elapsed() / 5; ++sent) {
            const quint8 unit = quint8(played[int(sent % played.size())]);
            client.write(adu(quint16(sent), unit, asked[int(sent % asked.size())]));
        }
    });
    busy.start();
    ask.start();
    QVERIFY(turnUntil(
        [&] { return cycles(requestsOnTheLine(sim.log())).size() >= quietCycles + 5; }, 60000));
    ask.stop();
    const qint64 busyMs = busy.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return answered + refused == sent; }, WaitMs));
    qInfo("the client was answered %lld times in %lld ms", answered, busyMs);
    QCOMPARE(refused, 0);
    QVERIFY2(answered >= 200, qPrintable(QString::number(answered)));

    // Every cycle, quiet or busy, asks each controller the same; between cycles a probe asks
    // an address the scan did not find (and again when refused).
    const QList<QStringList> all = cycles(requestsOnTheLine(sim.log()));
    QStringList polls;
    for (const QString &f : all.first()) {
        if (played.contains(f.mid(1, 2).toInt(nullptr, 16))) {
            polls << f;
        }
    }
    QCOMPARE(polls.size(), 9);
    QStringList quietSizes;
    QStringList busySizes;
    qsizetype mostQuiet = 0;
    for (qsizetype c = 0; c < all.size(); ++c) {
        if (c == quietCycles) {
            continue; // under way when the client began
        }
        QStringList own;
        QStringList others;
        for (const QString &f : all[c]) {
            (played.contains(f.mid(1, 2).toInt(nullptr, 16)) ? own : others) << f;
        }
        QCOMPARE(own, polls);
        QVERIFY2(others.size() <= 2 &&
                     std::all_of(others.begin(), others.end(),
                                 [](const QString &f) { return f.mid(3, 10) == "030A200001"; }),
                 qPrintable(others.join(u' ')));
        if (c < quietCycles) {
            mostQuiet = std::max(mostQuiet, all[c].size());
            quietSizes << QString::number(all[c].size());
        } else {
            busySizes << QString::number(all[c].size());
            QVERIFY2(all[c].size() <= mostQuiet, qPrintable(all[c].join(u' ')));
        }
    }
    qInfo("requests per cycle without the client: %s; with it: %s",
          qPrintable(quietSizes.join(u' ')), qPrintable(busySizes.join(u' ')));
    QVERIFY(p.terminate());
}

void tst_ModbusTcpOverSim::badInputLeavesItAnsweringWithItsMemoryFlat()
{
    SimLauncher sim;
    Program p;
    quint16 port = 0;
    START_PROGRAM(sim, p, simArguments({3}), port);
    const qint64 pid = p.process.processId();
    const QByteArray good = adu(7, 3, readPdu(3, 0x0A10, 1));
    const auto withLength = [&](int length) {
        QByteArray b = good;
        b[4] = char(length >> 8);
        b[5] = char(length);
        return b;
    };
    const QList<QByteArray> broken{withLength(0),
                                   withLength(1),
                                   withLength(255) + QByteArray(254, 3),
                                   withLength(65535) + QByteArray(300, 3),
                                   adu(7, 3, readPdu(3, 0x0A10, 1), 1),
                                   adu(7, 3, readPdu(0x83, 0x0A10, 1)),
                                   "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"};

    const auto barrage = [&] {
        for (int round = 0; round < 60; ++round) {
            for (const QByteArray &bytes : broken) {
                QTcpSocket client;
                client.connectToHost(QHostAddress::LocalHost, port);
                client.write(bytes);
                QVERIFY2(closedByServer(client), bytes.toHex().constData());
            }
            // Half a header, and the client goes.
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(client.waitForConnected(WaitMs));
            client.write(good.first(3));
            QVERIFY(client.waitForBytesWritten(WaitMs));
        }
        // Units outside the line: function 3 has no path there, function 4 reads the block.
        QTcpSocket units;
        units.connectToHost(QHostAddress::LocalHost, port);
        for (const int unit : {0, 247, 255}) {
            units.write(adu(quint16(unit), quint8(unit), readPdu(3, 0x0A10, 1)) +
                        adu(quint16(unit), quint8(unit), readPdu(4, 3, 1)));
            const QByteArray expected =
                adu(quint16(unit), quint8(unit), QByteArray("\x83\x0A", 2)) +
                adu(quint16(unit), quint8(unit),
                    QByteArray("\x04\x02", 2) + char(simValue(3, TempOffset) >> 8) +
                        char(simValue(3, TempOffset)));
            QVERIFY(
                QTest::qWaitFor([&] { return units.bytesAvailable() >= expected.size(); }, WaitMs));
            QCOMPARE(units.readAll().toHex(' '), expected.toHex(' '));
        }
        units.disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return units.state() == QAbstractSocket::UnconnectedState; },
                                WaitMs));

        // Sixteen clients that send one byte and wait, and a seventeenth, closed at once.
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 16; ++i) {
            slow.push_back(std::make_unique<QTcpSocket>());
            slow.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(slow.back()->waitForConnected(WaitMs));
            slow.back()->write(good.first(1));
            QVERIFY(slow.back()->waitForBytesWritten(WaitMs));
        }
        QTcpSocket seventeenth;
        seventeenth.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(closedByServer(seventeenth));
        // The request's own time, ten seconds, closes the sixteen.
        for (const auto &s : slow) {
            QVERIFY(closedByServer(*s));
        }
        QCOMPARE(pymodbus(port, {"r3:3:0x0A10:1"}), QStringList{ok({simValue(3, TempOffset)})});
    };

    const qint64 before = residentKb(pid);
    barrage();
    if (QTest::currentTestFailed()) {
        return;
    }
    const qint64 after1 = residentKb(pid);
    barrage();
    if (QTest::currentTestFailed()) {
        return;
    }
    const qint64 after2 = residentKb(pid);
    qInfo("resident memory: %lld kB, %lld kB after one barrage, %lld kB after two", before, after1,
          after2);
    QVERIFY(before > 0);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory aside, so resident memory grows with every client
    // here: the plain build checks the bound.
#else
    // Each barrage opens about 500 clients: half a kilobyte kept for each would show.
    QVERIFY2(after2 - after1 < 256, qPrintable(QString::number(after2 - after1)));
#endif
    // Still polling: the block's age of 3 is that of the last cycle.
    const QList<int> block = okValues(pymodbus(port, {"r4:1:0:123"}).value(0));
    QCOMPARE(block.size(), 123);
    QVERIFY2(block[83] <= 5, qPrintable(QString::number(block[83])));
    QVERIFY(p.terminate());
}

QTEST_GUILESS_MAIN(tst_ModbusTcpOverSim)
#include "tst_ModbusTcpOverSim.moc"
