// The server on a real socket, with raw clients: what goes on the wire, what closes a client,
// and that no client holds the others up. Its own timings are short here.
#include "MirrorFixture.h"
#include "modbustcp/ModbusTcpServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Initialised in the order idle time, time for one request, and number of clients. The first is
// how long a client may stay silent between requests, in ms, the second how long a started request
// may take to become whole, and the third the count theSeventeenthClientIsClosedAtOnce fills.
// Tests that must not run into a time-out pass limits of their own to Server.
constexpr ModbusTcpLimits Limits{300, 200, 16};
// What the server's clock returns in every test. It stands still so that the ages in the answers
// come out the same on each run. The time-out tests expect clients to be closed all the same, so
// those time-outs cannot depend on this clock.
constexpr qint64 NowMs = 5000;
constexpr int WaitMs = 10000; // for what happens at once, on a loaded machine

// Puts the seven-byte Modbus TCP header before a PDU: transaction, protocol 0, length and unit,
// high byte first. The length counts the unit byte as well as the PDU, hence the + 1: a five-byte
// read request gets length 6 and is 12 bytes on the wire.
QByteArray adu(quint16 transaction, quint8 unit, const QByteArray &pdu)
{
    QByteArray a;
    a += char(transaction >> 8);
    a += char(transaction);
    a += '\0';
    a += '\0';
    a += char((pdu.size() + 1) >> 8);
    a += char(pdu.size() + 1);
    a += char(unit);
    return a + pdu;
}

// Each value goes out as 16 bits, high byte first. Values are int so that 0x8000 and 0xFFFF can be
// listed without a narrowing error; the cast keeps the low 16 bits.
QByteArray words(std::initializer_list<int> values)
{
    QByteArray b;
    for (const int v : values) {
        b += char(quint16(v) >> 8);
        b += char(quint16(v));
    }
    return b;
}

// Five bytes: readPdu(3, 0x0A10, 1) gives 03 0A 10 00 01.
QByteArray readPdu(quint8 function, quint16 start, quint16 quantity)
{
    return char(function) + words({start, quantity});
}

// What a read is answered with: byte count and the registers.
QByteArray registers(quint8 function, std::initializer_list<int> values)
{
    // Starts from a QByteArray because char + char would add the two numbers. The byte count is
    // twice the number of registers, so one register makes a PDU of 4 bytes and, with the header,
    // the 11 bytes that the tests take.
    return QByteArray(1, char(function)) + char(2 * values.size()) + words(values);
}

// An exception answer repeats the function with its high bit set, then gives the code:
// exception(6, 0x01) is 86 01.
QByteArray exception(quint8 function, quint8 code)
{
    return QByteArray(1, char(function | 0x80)) + char(code);
}

// A fresh server with its own data for each test, so its counters start at zero. The object lives
// in the test's thread, so it gets to work while the test runs the event loop, as qWaitFor and
// qWait do.
struct Server
{
    explicit Server(ModbusTcpLimits limits = Limits)
        : mirror(mirrorFixture())
        , server([this]() -> const ModbusMirror & { return mirror; }, [] { return NowMs; }, limits)
    {}
    // Declared before the server, which reaches it through a reference: members are built in this
    // order and destroyed in reverse, so the mirror outlives its reader.
    ModbusMirror mirror;
    ModbusTcpServer server;
};

// Returns while the connection may still be under way. Writing at once is fine, as QTcpSocket
// keeps the bytes until it is connected.
std::unique_ptr<QTcpSocket> connectTo(ModbusTcpServer &server)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, server.port());
    return socket;
}

// Waits until `n` bytes came, and takes them.
QByteArray take(QTcpSocket &socket, qsizetype n)
{
    // On a time-out whatever did come is returned, so that the caller's comparison fails and shows
    // it. Bytes beyond `n` stay in the socket, where a surplus answer would upset the next take.
    if (!QTest::qWaitFor([&] { return socket.bytesAvailable() >= n; }, WaitMs)) {
        return socket.readAll();
    }
    return socket.read(n);
}

// A socket still connecting is not yet in UnconnectedState, so this can be called right after
// connectTo.
bool closedByServer(QTcpSocket &socket)
{
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                           WaitMs);
}

// A client is still served: a read of controller 3's temperature gets its answer.
void served(ModbusTcpServer &server, quint16 transaction = 0x4242)
{
    const auto socket = connectTo(server);
    socket->write(adu(transaction, 3, readPdu(3, 0x0A10, 1)));
    QCOMPARE(take(*socket, 11), adu(transaction, 3, registers(3, {31})));
}

} // namespace

// Qt Test runs each private slot as a test, and one with a _data partner once for each row of it.
class tst_ModbusTcpServer : public QObject
{
    Q_OBJECT
private slots:
    void answersOnTheWire_data();
    void answersOnTheWire();
    void requestsAreCutWhereverTheBytesFall();
    void aStreamThatIsNotModbusClosesItsClientAlone_data();
    void aStreamThatIsNotModbusClosesItsClientAlone();
    void theSeventeenthClientIsClosedAtOnce();
    void aSlowClientIsClosed_data();
    void aSlowClientIsClosed();
    void requestsThatStraddleReadsAreNotASlowClient();
    void aClientThatReadsNothingIsClosedWhileAnotherIsServed();
};

void tst_ModbusTcpServer::answersOnTheWire_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("3: temperature") << 3 << readPdu(3, 0x0A10, 1) << registers(3, {31});
    QTest::newRow("3: set-points") << 3 << readPdu(3, 0x0110, 2) << registers(3, {100, 50});
    QTest::newRow("3: upper range") << 3 << readPdu(3, 0x0A20, 1) << registers(3, {1300});
    // In this block register n holds controller n's temperature, so three registers from 3 are
    // controllers 3, 4 and 5. Controller 4 has no value and reads 0x8000.
    QTest::newRow("4 at unit 0: temperatures 3..5")
        << 0 << readPdu(4, 3, 3) << registers(4, {31, 0x8000, 24});
    // Ages start at 80 + controller: 83, 85 and 87 are controllers 3, 5 and 7. An age that does
    // not exist reads 0xFFFF. The 4 and 5 hold only for the fixed NowMs.
    QTest::newRow("4 at unit 247: ages 3, 5, 7")
        << 247 << readPdu(4, 83, 5) << registers(4, {4, 0xFFFF, 5, 0xFFFF, 0xFFFF});
    // One bit per controller, numbered like it: bits 3 and 5 make 40, and the other two words are
    // empty.
    QTest::newRow("4 at unit 255: connected bits")
        << 255 << readPdu(4, 120, 3) << registers(4, {1 << 3 | 1 << 5, 0, 0});
    QTest::newRow("6: a write") << 3 << (char(6) + words({0x0110, 90})) << exception(6, 0x01);
    QTest::newRow("16: a write of two")
        << 3 << (char(16) + words({0x0110, 2}) + char(4) + words({90, 40})) << exception(16, 0x01);
    QTest::newRow("3: register 0000") << 3 << readPdu(3, 0, 1) << exception(3, 0x02);
    // The block's last register is 122, so a read of two from there runs one past the end.
    QTest::newRow("4: past the block") << 3 << readPdu(4, 122, 2) << exception(4, 0x02);
    QTest::newRow("3: quantity 0") << 3 << readPdu(3, 0x0A10, 0) << exception(3, 0x03);
    QTest::newRow("3 at 9: not the station's") << 9 << readPdu(3, 0x0A10, 1) << exception(3, 0x0A);
    QTest::newRow("3 at unit 0") << 0 << readPdu(3, 0x0A10, 1) << exception(3, 0x0A);
    QTest::newRow("3 at unit 247") << 247 << readPdu(3, 0x0A10, 1) << exception(3, 0x0A);
    QTest::newRow("3 at unit 255") << 255 << readPdu(3, 0x0A10, 1) << exception(3, 0x0A);
    // Code 0x0B is for a controller the station has but holds no value from; 0x0A above is for a
    // unit that is no controller of the station. Controller 5 has a temperature, yet its
    // set-points were never read and give 0x0B too.
    QTest::newRow("3 at 7: not answering") << 7 << readPdu(3, 0x0A10, 1) << exception(3, 0x0B);
    QTest::newRow("3 at 5: never read") << 5 << readPdu(3, 0x0110, 1) << exception(3, 0x0B);
}

void tst_ModbusTcpServer::answersOnTheWire()
{
    QFETCH(int, unit);
    QFETCH(QByteArray, pdu);
    QFETCH(QByteArray, answer);
    Server s;
    QCOMPARE(s.server.listen({}), QString());
    QVERIFY(s.server.port() != 0);
    const auto client = connectTo(s.server);
    client->write(adu(0xBEEF, quint8(unit), pdu));
    // The transaction and unit must come back as they were sent, also with an exception.
    const QByteArray expected = adu(0xBEEF, quint8(unit), answer);
    QCOMPARE(take(*client, expected.size()).toHex(' '), expected.toHex(' '));
    // One answer, and the client stays: the next request is answered after it.
    client->write(adu(0x0001, 3, readPdu(3, 0x0A10, 1)));
    QCOMPARE(take(*client, 11), adu(0x0001, 3, registers(3, {31})));
    QCOMPARE(s.server.clients(), 1);
    QCOMPARE(s.server.requests(), 2);
    QCOMPARE(s.server.brokenClients() + s.server.timedOutClients(), 0);
}

void tst_ModbusTcpServer::requestsAreCutWhereverTheBytesFall()
{
    Server s;
    QCOMPARE(s.server.listen({}), QString());
    const auto client = connectTo(s.server);
    QVERIFY(client->waitForConnected(WaitMs));
    // Without this the system may gather small writes into one segment, and the bytes would not
    // arrive one by one.
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray one = adu(1, 3, readPdu(3, 0x0A10, 1));
    const QByteArray two = adu(2, 5, readPdu(3, 0x0A10, 1));
    const QByteArray three = adu(3, 0, readPdu(4, 3, 1));
    const QByteArray four = adu(4, 3, readPdu(3, 0x0111, 1));
    // One byte at a time, each given its time to arrive alone.
    for (const char byte : one) {
        client->write(&byte, 1);
        QVERIFY(client->waitForBytesWritten(WaitMs));
        // Runs the event loop, so the server can read this byte before the next is sent;
        // waitForBytesWritten sees only to the client's side.
        QTest::qWait(5);
    }
    QCOMPARE(take(*client, 11), adu(1, 3, registers(3, {31})));
    // Two whole and half of another in one write, the rest in the next.
    client->write(two + three + four.first(5));
    QVERIFY(client->waitForBytesWritten(WaitMs));
    // Two answers of 11 bytes. The five bytes of the fourth request end between the two bytes of
    // its length field, so the server must keep them and wait.
    QCOMPARE(take(*client, 22), adu(2, 5, registers(3, {24})) + adu(3, 0, registers(4, {31})));
    client->write(four.sliced(5));
    QCOMPARE(take(*client, 11), adu(4, 3, registers(3, {50})));
    // Nothing more than one answer per request.
    QVERIFY(!client->waitForReadyRead(200));
    QCOMPARE(s.server.requests(), 4);
}

void tst_ModbusTcpServer::aStreamThatIsNotModbusClosesItsClientAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("broken"); // counted so; else the peer closed it
    const QByteArray good = adu(7, 3, readPdu(3, 0x0A10, 1));
    // Overwrites the length field, bytes 4 and 5, and leaves the rest of the good request as it
    // is.
    const auto withLength = [&](int length) {
        QByteArray b = good;
        b[4] = char(length >> 8);
        b[5] = char(length);
        return b;
    };
    QTest::newRow("half a header, then closed by the peer") << good.first(3) << false;
    QTest::newRow("length 0") << withLength(0) << true;
    QTest::newRow("length 1: no function") << withLength(1) << true;
    // Enough bytes follow to fill the stated length, so the client must be closed for the length
    // itself and not for something still awaited.
    QTest::newRow("length 255: longer than any request")
        << withLength(255) + QByteArray(254, 3) << true;
    // Far fewer bytes than stated are sent, so the header alone has to decide; waiting for the
    // rest would end as a time-out and not as broken.
    QTest::newRow("length 65535") << withLength(65535) + QByteArray(300, 3) << true;
    QByteArray protocol = good;
    protocol[3] = 1;
    QTest::newRow("protocol 1") << protocol << true;
    protocol[2] = char(0xFF);
    protocol[3] = char(0xFF);
    QTest::newRow("protocol FFFF") << protocol << true;
    QTest::newRow("function 0x83: an answer's code") << adu(7, 3, readPdu(0x83, 0x0A10, 1)) << true;
    QTest::newRow("a good request, then function 0x90")
        << good + adu(8, 3, exception(16, 1)) << true;
}

void tst_ModbusTcpServer::aStreamThatIsNotModbusClosesItsClientAlone()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, broken);
    Server s;
    QCOMPARE(s.server.listen({}), QString());
    const auto bystander = connectTo(s.server);
    // The bystander has to be counted before the second client comes, as the count of 1 is later
    // taken to mean that only the bystander is left.
    QVERIFY(QTest::qWaitFor([&] { return s.server.clients() == 1; }, WaitMs));
    const auto client = connectTo(s.server);
    client->write(bytes);
    QVERIFY(client->waitForBytesWritten(WaitMs));
    if (!broken) {
        client->disconnectFromHost();
    }
    if (broken) {
        QVERIFY(closedByServer(*client));
    }
    QVERIFY(QTest::qWaitFor([&] { return s.server.clients() == 1; }, WaitMs));
    QCOMPARE(s.server.brokenClients(), broken ? 1 : 0);
    // A good request before the bad bytes is answered; nothing after them is.
    const QByteArray answered = client->readAll();
    // Only the row with a good request in front expects an answer. The rows with a changed length
    // or protocol differ from it within the header, and the half header is shorter, so startsWith
    // is false for them. What arrived before the close can still be read after it.
    QCOMPARE(answered.isEmpty(), !bytes.startsWith(adu(7, 3, readPdu(3, 0x0A10, 1))));
    QCOMPARE(s.server.timedOutClients(), 0);
    // The client open meanwhile, and the next one, are served.
    bystander->write(adu(9, 3, readPdu(3, 0x0A10, 1)));
    QCOMPARE(take(*bystander, 11), adu(9, 3, registers(3, {31})));
    served(s.server);
}

void tst_ModbusTcpServer::theSeventeenthClientIsClosedAtOnce()
{
    Server s;
    QCOMPARE(s.server.listen({}), QString());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(connectTo(s.server));
        // Waiting for each one makes sure that all 16 places are taken before the next client
        // tries.
        QVERIFY(QTest::qWaitFor([&] { return s.server.clients() == i + 1; }, WaitMs));
    }
    const auto seventeenth = connectTo(s.server);
    QVERIFY(closedByServer(*seventeenth));
    QCOMPARE(s.server.refusedClients(), 1);
    QCOMPARE(s.server.clients(), 16);
    // All write before any answer is read, so the clients are served side by side. Each has its
    // own transaction number, which would show an answer sent to the wrong one.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i]->write(adu(quint16(i), 3, readPdu(3, 0x0A10, 1)));
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        QCOMPARE(take(*clients[i], 11), adu(quint16(i), 3, registers(3, {31})));
    }
    // One gone, a new one takes its place.
    clients.front()->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&] { return s.server.clients() == 15; }, WaitMs));
    served(s.server);
    // Still 1: the newcomer took the free place and was not refused.
    QCOMPARE(s.server.refusedClients(), 1);
}

// The rows stop at different points: between requests, where the idle time counts, and inside one,
// where the shorter time for a request does. The last row's seven bytes are a whole header with no
// PDU.
void tst_ModbusTcpServer::aSlowClientIsClosed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing at all") << QByteArray();
    QTest::newRow("one byte, then waits") << QByteArray(1, '\0');
    QTest::newRow("a request, then nothing") << adu(1, 3, readPdu(3, 0x0A10, 1));
    QTest::newRow("a request and a header, then waits")
        << adu(1, 3, readPdu(3, 0x0A10, 1)) + adu(2, 3, readPdu(3, 0x0A10, 1)).first(7);
}

void tst_ModbusTcpServer::aSlowClientIsClosed()
{
    QFETCH(QByteArray, bytes);
    Server s;
    QCOMPARE(s.server.listen({}), QString());
    const auto client = connectTo(s.server);
    QVERIFY(client->waitForConnected(WaitMs));
    client->write(bytes);
    QVERIFY(closedByServer(*client));
    QCOMPARE(s.server.timedOutClients(), 1);
    QCOMPARE(s.server.clients(), 0);
    // Being slow is counted apart from sending bytes that are not Modbus.
    QCOMPARE(s.server.brokenClients(), 0);
    served(s.server);
}

void tst_ModbusTcpServer::requestsThatStraddleReadsAreNotASlowClient()
{
    // Each write ends halfway through a request that the next write completes at once, for
    // longer than a request may take: every request is whole in good time.
    // Each request waits 50 ms for its rest: a time of its own well above that, however
    // loaded the machine, and a run more than twice as long.
    Server s({60000, 1500, 16});
    QCOMPARE(s.server.listen({}), QString());
    const auto client = connectTo(s.server);
    QVERIFY(client->waitForConnected(WaitMs));
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray request = adu(1, 3, readPdu(3, 0x0A10, 1));
    const QByteArray answer = adu(1, 3, registers(3, {31}));
    QElapsedTimer elapsed;
    elapsed.start();
    client->write(request.first(6));
    int rounds = 0;
    // More than twice the 1500 ms. The server holds half a request nearly all this while, so a
    // time counted from the first leftover byte, and not anew for each request, would run out.
    while (elapsed.elapsed() < 3200) {
        client->write(request.sliced(6) + request.first(6));
        QCOMPARE(take(*client, answer.size()), answer);
        ++rounds;
        QTest::qWait(50);
    }
    QVERIFY(client->state() == QAbstractSocket::ConnectedState);
    QCOMPARE(s.server.timedOutClients(), 0);
    // The half request left at the end is not counted.
    QCOMPARE(s.server.requests(), rounds);
}

void tst_ModbusTcpServer::aClientThatReadsNothingIsClosedWhileAnotherIsServed()
{
    // Both times are a minute, so that the flooding client is closed for not reading and not for
    // being slow.
    Server s({60000, 60000, 16});
    QCOMPARE(s.server.listen({}), QString());
    const auto flood = connectTo(s.server);
    // Takes nothing in: its answers pile up in the kernel until the server's sending fails.
    flood->setReadBufferSize(1);
    QVERIFY(flood->waitForConnected(WaitMs));
    // A small receive buffer in the kernel fills sooner, which leaves the server's answers stuck
    // after fewer rounds.
    flood->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    const auto other = connectTo(s.server);
    QVERIFY(QTest::qWaitFor([&] { return s.server.clients() == 2; }, WaitMs));

    // The whole block each time: 12 bytes asking for 255.
    QByteArray requests;
    for (int i = 0; i < 1000; ++i) {
        // 123 registers are 246 bytes; with function, byte count and the 7-byte header that makes
        // 255. A thousand requests are 12,000 bytes in and 255,000 bytes out.
        requests += adu(quint16(i), 1, readPdu(4, 0, 123));
    }
    const QByteArray otherAnswer = adu(0x77, 3, registers(3, {31}));
    int rounds = 0;
    // Ends as soon as the server has dropped a client; the 2000 rounds are a bound in case it
    // never does. Waiting for the other client's answer also runs the event loop that moves the
    // flood along, and proves in every round that the other is not held up.
    for (; rounds < 2000 && s.server.clients() == 2; ++rounds) {
        flood->write(requests);
        other->write(adu(0x77, 3, readPdu(3, 0x0A10, 1)));
        QCOMPARE(take(*other, otherAnswer.size()), otherAnswer);
    }
    // The number of rounds is printed on failure, to tell how much was sent.
    QVERIFY2(QTest::qWaitFor([&] { return s.server.clients() == 1; }, WaitMs),
             qPrintable(QString::number(rounds)));
    QCOMPARE(s.server.deafClients(), 1);
    QVERIFY(other->state() == QAbstractSocket::ConnectedState);
    other->write(adu(0x77, 3, readPdu(3, 0x0A10, 1)));
    QCOMPARE(take(*other, otherAnswer.size()), otherAnswer);
}

// Sockets and timers need an event loop but no display, so the application is made without a GUI.
QTEST_GUILESS_MAIN(tst_ModbusTcpServer)
#include "tst_ModbusTcpServer.moc"
