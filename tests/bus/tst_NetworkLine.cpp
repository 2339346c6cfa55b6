// The network line against a small server in the test: the telnet COM-PORT-CONTROL dialogue,
// a data byte 0xFF each way, and servers that refuse or fail.
#include "bus/NetworkLine.h"
#include "bus/PortLine.h"
#include "bus/PortText.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// The four verbs are consecutive, 251 to 254, and the server's parser tests for them as a range,
// so another value must not be put between them.
constexpr quint8 Iac = 255, Sb = 250, Se = 240, Will = 251, Wont = 252, Do = 253, Dont = 254;
constexpr quint8 ComPort = 44, Echo = 1, Nop = 241;

// Takes ints so that character literals, telnet codes and sums such as a code + 100 can stand in
// one list; each is cut to its low eight bits, 255 becoming the byte 0xFF.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list) {
        b.append(char(v));
    }
    return b;
}

/// One connection at a time; reads the client's telnet as a server would and records it.
class FakeServer : public QObject
{
public:
    // Raw and Garbage record what arrives undecoded; the others run it through the telnet parser.
    // Silent parses and records too, but leaves the client's WILL unanswered. CloseAtOnce hangs up
    // before anything is read.
    enum class Kind { Raw, Telnet, RefuseComPort, Silent, CloseAtOnce, Garbage };

    explicit FakeServer(Kind kind)
        : m_kind(kind)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection may stand for several waiting sockets, so they are taken until
            // null comes back.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                // Deletes the socket of the connection before, so send() and connected() speak of
                // the newest one.
                m_client.reset(s);
                // The records start afresh with each connection, which lets a test that opens the
                // line three times compare and count per open.
                subnegotiations.clear();
                commands.clear();
                data.clear();
                if (m_kind == Kind::CloseAtOnce) {
                    s->close();
                    continue;
                }
                if (m_kind == Kind::Garbage) {
                    // Every byte value, commands and half commands among them, then an IAC SB
                    // that never ends.
                    QByteArray garbage;
                    // The multiplier is odd, so each run of 256 steps visits all 256 values once,
                    // sixteen rounds in 4096 bytes. It starts 13, 252, 235: 252 is WONT, though
                    // with no IAC before it.
                    for (int i = 0; i < 4096; ++i) {
                        garbage.append(char((i * 7919 + 13) & 0xff));
                    }
                    s->write(garbage + bytes({Iac, Sb, ComPort}) + QByteArray(300, 'x'));
                }
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s->readAll()); });
            }
        });
        // Port 0 has the system pick a free port, so tests running side by side do not collide. A
        // constructor cannot fail a test, hence the abort.
        if (!m_server.listen(QHostAddress::LocalHost, 0)) {
            qFatal("cannot listen on 127.0.0.1");
        }
    }
    // The scheme is the caller's choice and independent of the kind: refusingServers() uses
    // rfc2217 against a server that speaks no telnet.
    [[nodiscard]] QString text(bool rfc2217) const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(rfc2217 ? "rfc2217" : "tcp")
            .arg(m_server.serverPort());
    }
    // Bytes go out as given: the caller doubles any 0xFF meant as data on a telnet connection. A
    // client must already be connected, since the socket is null until then. The flush hands the
    // bytes to the system now instead of at the next turn of the event loop.
    void send(const QByteArray &b)
    {
        m_client->write(b);
        m_client->flush();
    }
    // Null counts as not connected. The system completes a connection before newConnection is
    // handled here, so the client may be open while this is still false.
    [[nodiscard]] bool connected() const
    {
        return m_client && m_client->state() == QAbstractSocket::ConnectedState;
    }

    // Never cleared, unlike the three records below, so it counts across opens.
    int connections = 0;
    QList<QByteArray> subnegotiations; // their bodies after the option byte, unescaped
    QList<QByteArray> commands;        // IAC verb option
    QByteArray data;                   // the line's bytes, unescaped

private:
    // A state machine over single bytes. Its state lives in members because TCP may cut a command
    // anywhere: IAC may end one read and WILL begin the next. For 255 251 44 it goes 0, 1, 2 and
    // back to 0, records the three bytes in commands and calls answer(Will, 44).
    void read(const QByteArray &in)
    {
        if (m_kind == Kind::Raw || m_kind == Kind::Garbage) {
            data += in;
            return;
        }
        for (const char c : in) {
            // Where char is signed, 0xFF would be -1 and never equal Iac.
            const auto b = quint8(c);
            switch (m_state) {
            case 0: // data
                if (b == Iac) {
                    m_state = 1;
                } else {
                    data.append(c);
                }
                break;
            case 1: // after IAC
                // A doubled IAC is one data byte 0xFF.
                if (b == Iac) {
                    data.append(c);
                    m_state = 0;
                } else if (b == Sb) {
                    m_sub.clear();
                    m_state = 3;
                } else if (b >= Will && b <= Dont) {
                    m_verb = b;
                    m_state = 2;
                } else {
                    // Commands without an option, such as NOP, end here and leave no record.
                    m_state = 0;
                }
                break;
            case 2: // option of a command
                m_state = 0;
                commands.append(bytes({Iac, m_verb, b}));
                answer(m_verb, b);
                break;
            case 3: // subnegotiation
                if (b == Iac) {
                    m_state = 4;
                } else {
                    m_sub.append(c);
                }
                break;
            case 4: // IAC inside it
                if (b == Se) {
                    // The option byte is still the first in m_sub; other options are dropped
                    // without a reply.
                    if (m_sub.startsWith(char(ComPort))) {
                        subnegotiations.append(m_sub.mid(1));
                        // As a server does: the setting back, its code + 100.
                        QByteArray reply = bytes({Iac, Sb, ComPort, quint8(m_sub[1]) + 100});
                        // The value is stored unescaped, so each 0xFF in it has to be doubled
                        // again. For 9600 baud m_sub is 44 1 0 0 0x25 0x80 and the reply is IAC SB
                        // 44 101 0 0 0x25 0x80 IAC SE.
                        reply += m_sub.mid(2).replace("\xff", "\xff\xff") + bytes({Iac, Se});
                        send(reply);
                    }
                    m_state = 0;
                } else {
                    // Any byte but SE is kept without its IAC, so a doubled 0xFF in a value
                    // becomes one.
                    m_sub.append(c);
                    m_state = 3;
                }
                break;
            }
        }
    }
    // Only WILL COM-PORT gets an answer. The client's DONT ECHO passes through here as well and is
    // met with nothing, so the two sides cannot answer each other without end.
    void answer(quint8 verb, quint8 option)
    {
        if (m_kind == Kind::Silent || verb != Will || option != ComPort) {
            return;
        }
        // An option the client never asked for comes first: it must be declined, once.
        send(bytes({Iac, Will, Echo}));
        send(bytes({Iac, m_kind == Kind::RefuseComPort ? Dont : Do, ComPort}));
    }

    Kind m_kind;
    QTcpServer m_server;
    // Declared after m_server so that it is destroyed first: the socket is a child of the server,
    // which would otherwise delete it before this pointer does.
    std::unique_ptr<QTcpSocket> m_client;
    int m_state = 0;
    // The verb seen in state 1, held until its option arrives in state 2, maybe in a later read.
    quint8 m_verb = 0;
    // The subnegotiation so far, option byte first, without its IAC SB and IAC SE.
    QByteArray m_sub;
};

// Connecting and negotiating together may take 3300 ms, less than the 5000 ms the tests wait for a
// signal, and a server that never answers costs 300 ms.
NetworkLine::Waits shortWaits()
{
    NetworkLine::Waits waits;
    waits.connectMs = 3000;
    waits.negotiateMs = 300;
    return waits;
}

// The body the server should record for a speed: code 1, then four bytes, highest first. 115200 is
// 0x0001C200 and gives 1, 0, 1, 0xC2, 0.
QByteArray baudBytes(quint32 baud)
{
    return bytes(
        {1, int(baud >> 24), int((baud >> 16) & 0xff), int((baud >> 8) & 0xff), int(baud & 0xff)});
}

} // namespace

// The fake server and the line share the test's thread and event loop, so after open() or send()
// nothing moves until a wait() or a QTRY macro lets the loop turn. Hence states such as opening()
// can be checked right after the call, and whatever the other side does has to be waited for. Each
// test makes its own server and line; the _data slots feed the test of the same name.
class tst_NetworkLine : public QObject
{
    Q_OBJECT
private slots:
    void portText_data();
    void portText();
    void comPortSettingsReachTheServer();
    void byteFfSurvivesBothWays_data();
    void byteFfSurvivesBothWays();
    void telnetCommandsAreNoData();
    void refusingServers_data();
    void refusingServers();
    void failuresAreALostLine_data();
    void failuresAreALostLine();
    void portLineChoosesByText();
    void namesAreLookedUp_data();
    void namesAreLookedUp();
};

// For texts that do not parse, the rfc2217, host and port columns are only fillers; portText()
// does not compare them.
void tst_NetworkLine::portText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("tcp://127.0.0.1:4001")
        << "tcp://127.0.0.1:4001" << true << false << "127.0.0.1" << 4001;
    QTest::newRow("rfc2217://converter.plant:2217")
        << "rfc2217://converter.plant:2217" << true << true << "converter.plant" << 2217;
    QTest::newRow("TCP://[::1]:7000") << "TCP://[::1]:7000" << true << false << "::1" << 7000;
    QTest::newRow("trailing slash")
        << "tcp://10.0.0.5:4001/" << true << false << "10.0.0.5" << 4001;
    QTest::newRow("no port") << "tcp://10.0.0.5" << false << false << "" << 0;
    QTest::newRow("port 0") << "tcp://10.0.0.5:0" << false << false << "" << 0;
    QTest::newRow("port too large") << "tcp://10.0.0.5:70000" << false << false << "" << 0;
    QTest::newRow("no host") << "rfc2217://:4001" << false << true << "" << 0;
    QTest::newRow("a path") << "tcp://10.0.0.5:4001/ttyS0" << false << false << "" << 0;
    QTest::newRow("a user") << "tcp://me@10.0.0.5:4001" << false << false << "" << 0;
    QTest::newRow("a local port") << "COM1" << false << false << "" << 0;
    QTest::newRow("a device") << "/dev/ttyUSB0" << false << false << "" << 0;
}

void tst_NetworkLine::portText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, rfc2217);
    QFETCH(QString, host);
    QFETCH(int, port);
    const bool network = text.contains(QLatin1String("://"));
    QCOMPARE(IsNetworkPortText(text), network);
    QCOMPARE(DefaultReplyAllowanceMs(text), network ? 50 : 0);
    const std::optional<NetworkPortText> parsed = ParseNetworkPortText(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(parsed->rfc2217, rfc2217);
        QCOMPARE(parsed->host, host);
        QCOMPARE(int(parsed->port), port);
    }
}

void tst_NetworkLine::comPortSettingsReachTheServer()
{
    // At every open, and so after every change of speed: the speed, 7 data bits, even parity,
    // one stop bit and no flow control, before the line is the bus's.
    FakeServer server(FakeServer::Kind::Telnet);
    NetworkLine line;
    line.setWaits(shortWaits());
    // The same line is opened again without a close() between, and each open must make a new
    // connection; the count of 3 at the end checks it.
    for (const qint32 baud : {9600, 115200, 2400}) {
        QSignalSpy opened(&line, &SerialLine::opened);
        QVERIFY(line.open(server.text(true), baud));
        QVERIFY(line.opening());
        QVERIFY(!line.isOpen());
        QVERIFY(opened.wait(5000));
        QVERIFY(line.isOpen());
        QVERIFY(line.refusal().isEmpty());
        // The line may report itself open before the server has read all five settings.
        QTRY_VERIFY_WITH_TIMEOUT(server.subnegotiations.size() >= 5, 5000);
        const QList<QByteArray> expected{baudBytes(quint32(baud)), bytes({2, 7}), bytes({3, 3}),
                                         bytes({4, 1}), bytes({5, 1})};
        // Compared as a list, so the order of the settings counts too: speed, data bits, parity,
        // stop bits, flow control.
        QCOMPARE(server.subnegotiations.mid(0, 5), expected);
        // The option it did not ask for is declined once; the server's answers start no echo.
        QTRY_VERIFY(server.commands.contains(bytes({Iac, Dont, Echo})));
        QCOMPARE(server.commands.count(bytes({Iac, Dont, Echo})), 1);
        // The server's DO confirms the client's own WILL. Answering it with another WILL would
        // show as 2 here.
        QCOMPARE(server.commands.count(bytes({Iac, Will, ComPort})), 1);
    }
    QCOMPARE(server.connections, 3);
}

void tst_NetworkLine::byteFfSurvivesBothWays_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw") << false;
    QTest::newRow("rfc2217") << true;
}

void tst_NetworkLine::byteFfSurvivesBothWays()
{
    QFETCH(bool, rfc2217);
    FakeServer server(rfc2217 ? FakeServer::Kind::Telnet : FakeServer::Kind::Raw);
    NetworkLine line;
    line.setWaits(shortWaits());
    QSignalSpy opened(&line, &SerialLine::opened);
    QVERIFY(line.open(server.text(rfc2217), 9600));
    QVERIFY(opened.wait(5000));
    // The server must have taken the socket before send() below can use it.
    QTRY_VERIFY(server.connected());

    // Holds a lone 0xFF and a pair: the pair catches a reader that folds two into one on a raw
    // line, or an escape that treats only the first.
    const QByteArray payload = bytes({':', 0xff, 'A', 0xff, 0xff, 'B', '\r', '\n'});
    server.data.clear();
    QVERIFY(line.send(payload));
    // The server's data is unescaped for telnet and untouched for raw, so both rows expect the
    // same 8 bytes. Doubling on a raw line would show as 11.
    QTRY_COMPARE(server.data, payload);

    QByteArray received;
    connect(&line, &SerialLine::received, this, [&](const QByteArray &b) { received += b; });
    // Written a byte at a time, so that an escape may be split across reads.
    QByteArray wire = payload;
    if (rfc2217) {
        wire.replace("\xff", "\xff\xff");
    }
    for (const char c : wire) {
        server.send(QByteArray(1, c));
    }
    QTRY_COMPARE(received, payload);
}

// The server's send() puts the mixture on the wire verbatim. The 0x30 in the notification is the
// character '0', so a body leaking into the data would show as an extra digit.
void tst_NetworkLine::telnetCommandsAreNoData()
{
    FakeServer server(FakeServer::Kind::Telnet);
    NetworkLine line;
    line.setWaits(shortWaits());
    QSignalSpy opened(&line, &SerialLine::opened);
    QVERIFY(line.open(server.text(true), 9600));
    QVERIFY(opened.wait(5000));
    QByteArray received;
    connect(&line, &SerialLine::received, this, [&](const QByteArray &b) { received += b; });
    // A command, a notification and an option offer in the middle of a reply.
    server.send(bytes({':', '0', Iac, Nop, '1', Iac, Sb, ComPort, 107, 0x30, Iac, Se, '0', Iac,
                       Wont, Echo, '3', '\r', '\n'}));
    QTRY_COMPARE(received, QByteArray(":0103\r\n"));
    QVERIFY(line.isOpen());
}

void tst_NetworkLine::refusingServers_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("answers DONT COM-PORT-OPTION") << int(FakeServer::Kind::RefuseComPort);
    QTest::newRow("never answers the negotiation") << int(FakeServer::Kind::Silent);
    QTest::newRow("sends garbage") << int(FakeServer::Kind::Garbage);
}

void tst_NetworkLine::refusingServers()
{
    QFETCH(int, kind);
    FakeServer server{FakeServer::Kind(kind)};
    NetworkLine line;
    line.setWaits(shortWaits());
    QSignalSpy failed(&line, &SerialLine::failed);
    QSignalSpy opened(&line, &SerialLine::opened);
    QVERIFY(line.open(server.text(true), 9600));
    QVERIFY(failed.wait(5000));
    QCOMPARE(opened.size(), 0);
    QVERIFY(!line.isOpen());
    QVERIFY(!line.opening());
    // All three servers end in the same text, compared word for word, so a change of wording in
    // the line has to be made here as well.
    QCOMPARE(line.refusal(), QStringLiteral("El servidor no acepta COM-PORT-CONTROL"));
    QVERIFY(!line.send("x"));
}

void tst_NetworkLine::failuresAreALostLine_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("connection refused") << "refused" << false;
    QTest::newRow("closes at once, raw") << "close" << false;
    QTest::newRow("closes at once, rfc2217") << "close" << true;
    QTest::newRow("closes after a while") << "later" << false;
}

void tst_NetworkLine::failuresAreALostLine()
{
    QFETCH(QString, kind);
    QFETCH(bool, rfc2217);
    QString text;
    std::unique_ptr<FakeServer> server;
    if (kind == QLatin1String("refused")) {
        // A port nobody listens on any more.
        QTcpServer gone;
        // Listening gets a port number that was free a moment ago; the end of this block closes it
        // again, and the connection is refused.
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        text = QStringLiteral("tcp://127.0.0.1:%1").arg(gone.serverPort());
    } else {
        server = std::make_unique<FakeServer>(
            kind == QLatin1String("close") ? FakeServer::Kind::CloseAtOnce : FakeServer::Kind::Raw);
        text = server->text(rfc2217);
    }
    NetworkLine line;
    line.setWaits(shortWaits());
    QSignalSpy failed(&line, &SerialLine::failed);
    QVERIFY(line.open(text, 9600));
    if (kind == QLatin1String("later")) {
        // Both ends have to be up first, or the server would vanish during the connecting and
        // another case would be tested.
        QTRY_VERIFY(line.isOpen() && server->connected());
        server.reset(); // the server goes, and its connection with it
    }
    QVERIFY(failed.wait(5000));
    // One loss gives one signal, even where an error and a disconnect both follow from it.
    QCOMPARE(failed.size(), 1);
    QVERIFY(!line.isOpen());
    QVERIFY(!line.opening());
    QVERIFY(!line.errorText().isEmpty());
    // An empty refusal and a port not missing tell a lost line from a server without
    // COM-PORT-CONTROL and from a name that does not exist.
    QVERIFY(line.refusal().isEmpty());
    QVERIFY(!line.portMissing());
}

void tst_NetworkLine::portLineChoosesByText()
{
    // One object for the bus: a network text goes to the socket, its failure to the same
    // signals, and a local text back to the serial port.
    FakeServer server(FakeServer::Kind::Raw);
    PortLine line;
    QSignalSpy opened(&line, &SerialLine::opened);
    QSignalSpy closed(&line, &SerialLine::closed);
    QVERIFY(line.open(server.text(false), 9600));
    QVERIFY(line.opening());
    QVERIFY(opened.wait(5000));
    QVERIFY(line.isOpen());
    QVERIFY(line.send(":x\r\n"));
    QTRY_COMPARE(server.data, QByteArray(":x\r\n"));
    QByteArray received;
    connect(&line, &SerialLine::received, this, [&](const QByteArray &b) { received += b; });
    server.send("ok");
    QTRY_COMPARE(received, QByteArray("ok"));
    // A text that names no port: the network line is closed, the serial port says why.
    QVERIFY(!line.open(QStringLiteral("COM"), 9600));
    // Checked with no wait between: closed must have been emitted inside the open() that switched
    // to the serial port.
    QCOMPARE(closed.size(), 1);
    QVERIFY(!line.isOpen());
    QVERIFY(!line.opening());
    QVERIFY(line.portMissing());
    // A network text without a port number fails at once and counts as a missing port, just as the
    // bad local one does.
    QVERIFY(!line.open(QStringLiteral("tcp://127.0.0.1"), 9600));
    QVERIFY(line.portMissing());
}

void tst_NetworkLine::namesAreLookedUp_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("found");
    QTest::newRow("localhost") << "localhost" << true;
    // A name under .invalid never resolves: a name that does not is a port that is not there.
    QTest::newRow("no-such-host.invalid") << "no-such-host.invalid" << false;
}

void tst_NetworkLine::namesAreLookedUp()
{
    QFETCH(QString, host);
    QFETCH(bool, found);
    FakeServer server(FakeServer::Kind::Raw);
    const QString text = server.text(false).replace(QLatin1String("127.0.0.1"), host);
    NetworkLine line;
    line.setWaits(shortWaits());
    QSignalSpy opened(&line, &SerialLine::opened);
    QSignalSpy failed(&line, &SerialLine::failed);
    // The look-up runs while the event loop turns: open() returns at once.
    QVERIFY(line.open(text, 9600));
    QVERIFY(line.opening());
    // Exactly one of the two signals may come. The long limit leaves room for a slow resolver.
    QTRY_VERIFY_WITH_TIMEOUT(opened.size() + failed.size() == 1, 10000);
    QCOMPARE(line.isOpen(), found);
    QVERIFY2(line.portMissing() == !found, qPrintable(line.errorText()));
    QCOMPARE(line.opening(), false);
}

QTEST_GUILESS_MAIN(tst_NetworkLine)
#include "tst_NetworkLine.moc"
