/*
 * Runs a real LiveServer on the loopback address and talks to it through TCP sockets, from plain
 * requests to malformed ones, idle clients and a shortage of descriptors. Before each test and
 * each of its data rows, init() starts a fresh server with default limits, one stored row and a
 * port picked by the system; cleanup() destroys it. Tests that need other limits put their own
 * server in m_server and then have to ask it for its port. What a client sees is checked against
 * the server's own counts, which can lag behind the client, so the tests wait on openConnections()
 * before they rely on it.
 */
#include "HttpExchange.h"
#include "web/LiveServer.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// The server calls this for its state. Controller 7 is in alarm and its name holds quotes, a
// backslash and a line feed, so each answer that carries names has to escape them; controller 9
// has never been read.
LiveState fakeState()
{
    LiveState s;
    s.time = QDateTime::currentDateTime();
    s.controllers = {{3, QStringLiteral("Horno 1"), 250, 240, true, false},
                     {7, QStringLiteral("Línea \"B\"\\ sur\n2"), 310, 280, true, true},
                     {9, QStringLiteral("Sin leer"), NoValue, NoValue, false, false}};
    s.counters.RxOk = 12;
    s.counters.TimeOut = 1;
    return s;
}

// A connection to `port`, connected.
std::unique_ptr<QTcpSocket> connected(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    // Gives up after 10 s with a null pointer, so callers check the result with QVERIFY before
    // they use it.
    if (!waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 10000)) {
        return nullptr;
    }
    return socket;
}

// Whether the server closes `socket` within `ms`, reading what it says meanwhile into `got`.
bool closedWithin(QTcpSocket &socket, int ms, QByteArray *got = nullptr)
{
    return waitUntil(
        [&] {
            // Read before the state is looked at, so that bytes arriving together with the close
            // are in `got` by the time this returns true.
            const QByteArray read = socket.readAll();
            if (got) {
                *got += read;
            }
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        ms);
}

// Whether a connection to `port` is accepted and then closed by the server without a word.
bool closedAtOnce(quint16 port)
{
    QTcpSocket socket;
    // A refused connection also ends in UnconnectedState. This flag tells the two apart: the
    // connection must have been established first.
    bool accepted = false;
    QByteArray said;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { accepted = true; });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { said += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Queued while the socket is still connecting and sent once it is up. Silence then means that
    // the server would not answer, not that it was asked nothing.
    socket.write("GET /api/now HTTP/1.1\r\nHost: x\r\n\r\n");
    // connectToHost() has already moved the socket out of UnconnectedState, so the wait cannot end
    // on the initial state.
    return waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000) &&
           accepted && said.isEmpty();
}

} // namespace

class tst_LiveServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void answersOverTcp_data();
    void answersOverTcp();
    void headHasNoBodyAndTheConnectionGoesOn();
    void badRequestsLeaveItAnswering_data();
    void badRequestsLeaveItAnswering();
    void promtoolAcceptsTheMetrics();
    void aPortInUseIsAnError();
    void aRequestFramedTwiceIsRefusedAndWhatItHidesIsNotAnswered();
    void idleAndSlowConnectionsAreClosed_data();
    void idleAndSlowConnectionsAreClosed();
    void connectionsBeyondTheLimitAreClosedAtOnce();
    void noConnectionTakesTheReservedDescriptors();
    void anAcceptRefusedForWantOfDescriptorsIsNotRetriedAtOnce();

private:
    // Declared before m_server and so destroyed after it: the server is built on these rows.
    RecentRows m_rows;
    std::unique_ptr<LiveServer> m_server;
    // Belongs to the server made by init(). A test that replaces m_server must use
    // m_server->port() instead.
    quint16 m_port = 0;
};

void tst_LiveServer::init()
{
    m_rows = RecentRows();
    // The data rows of answersOverTcp() depend on this single row: it gives "rowsStored":1, the
    // readings [[3,250,240]] and a stored total of 1 in the metrics.
    m_rows.append(Row{QDateTime::currentDateTime(), StoreReason::Start, {{3, 250, 240}}});
    m_server = std::make_unique<LiveServer>(fakeState, m_rows);
    // Port 0 lets the system choose a free port, so runs side by side do not collide. An empty
    // text from listen() means success.
    const QString error = m_server->listen({QHostAddress::LocalHost, 0});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_port = m_server->port();
    QVERIFY(m_port != 0);
}

void tst_LiveServer::cleanup()
{
    // The server goes here, before the next init() assigns m_rows anew.
    m_server.reset();
}

void tst_LiveServer::answersOverTcp_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("inBody");
    QTest::newRow("GET /") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << 200
                           << QByteArray("<canvas");
    QTest::newRow("GET /api/now") << QByteArray("GET /api/now HTTP/1.1\r\nHost: x\r\n\r\n") << 200
                                  << QByteArray("\"rowsStored\":1");
    QTest::newRow("GET /api/rows?since=0")
        << QByteArray("GET /api/rows?since=0 HTTP/1.1\r\nHost: x\r\n\r\n") << 200
        << QByteArray("\"readings\":[[3,250,240]]");
    QTest::newRow("GET /api/rows?since=x")
        << QByteArray("GET /api/rows?since=x HTTP/1.1\r\nHost: x\r\n\r\n") << 400 << QByteArray();
    QTest::newRow("GET /metrics") << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << 200
                                  << QByteArray("kelvimon_rows_stored_total 1\n");
    // The three bytes of the body match Content-Length, so the 405 is for the method and not for a
    // badly framed request.
    QTest::newRow("POST /metrics")
        << QByteArray("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc") << 405
        << QByteArray();
    QTest::newRow("PUT /") << QByteArray("PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
                           << 405 << QByteArray();
    QTest::newRow("GET of a settings file")
        << QByteArray("GET /../kelvimon.INI HTTP/1.1\r\nHost: x\r\n\r\n") << 404 << QByteArray();
    QTest::newRow("GET encoded dot-dot")
        << QByteArray("GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n") << 404
        << QByteArray();
}

void tst_LiveServer::answersOverTcp()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, inBody);
    const QByteArray answer = exchange(m_port, request);
    QCOMPARE(statusOf(answer), status);
    // Rows that expect an error carry a null array here, which contains() finds in any body, so
    // for them only the status decides.
    QVERIFY2(bodyOf(answer).contains(inBody), answer.left(400).constData());
}

void tst_LiveServer::headHasNoBodyAndTheConnectionGoesOn()
{
    // A body after HEAD's headers would be read as the start of the next answer.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // Both requests go out in one write on one connection, so whatever follows the first answer's
    // headers shows whether HEAD sent a body.
    socket.write("HEAD / HTTP/1.1\r\nHost: x\r\n\r\nGET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray both;
    // This sample ends the metrics text, so seeing it at the end means that the second answer has
    // arrived whole.
    QVERIFY(waitUntil([&] {
        both += socket.readAll();
        return both.endsWith("kelvimon_mqtt_unpublished_rows 0\n");
    }));
    QVERIFY2(both.startsWith("HTTP/1.1 200 OK\r\n"), both.constData());
    QVERIFY(both.contains("Content-Type: text/html; charset=utf-8\r\n"));
    QVERIFY(both.contains("Content-Length: " + QByteArray::number(LivePageHtml().size()) + "\r\n"));
    // Skips the four bytes of the blank line that ends the HEAD answer's headers. The next status
    // line must start right there; a body would push it further on.
    const qsizetype second = both.indexOf("\r\n\r\n") + 4;
    QVERIFY2(both.sliced(second).startsWith("HTTP/1.1 200 OK\r\n"), both.constData());
    QVERIFY(!both.contains("<!DOCTYPE"));
}

void tst_LiveServer::badRequestsLeaveItAnswering_data()
{
    QTest::addColumn<QByteArray>("request");
    // Odd but readable GETs of the page may be served; anything else is refused or dropped.
    QTest::addColumn<bool>("mayServe");
    QTest::newRow("no request line") << QByteArray("GARBAGE\r\n\r\n") << false;
    // The explicit length matters: built from the literal alone, the array would stop at the
    // leading NUL and nothing would be sent.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01 junk\r\n\r\n", 14) << false;
    // 26 counts the bytes: 8 up to "/met", the NUL, and 17 after it. Without the length the
    // request would be cut at "/met".
    QTest::newRow("NUL in the path")
        << QByteArray("GET /met\x00rics HTTP/1.1\r\n\r\n", 26) << false;
    QTest::newRow("unknown method")
        << QByteArray("BREW /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << false;
    QTest::newRow("WebDAV method") << QByteArray("PROPFIND / HTTP/1.1\r\nHost: x\r\n\r\n") << false;
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << false;
    // true only permits a 200. A 4xx or a dropped connection passes as well.
    QTest::newRow("HTTP/9") << QByteArray("GET / HTTP/9.9\r\n\r\n") << true;
    QTest::newRow("path of 1 MiB")
        << "GET /" + QByteArray(1 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"
        << false;
    QTest::newRow("header of 256 KiB")
        << "GET / HTTP/1.1\r\nX-A: " + QByteArray(1 << 18, 'a') + "\r\n\r\n"
        << true;
    // 8 << 20 is 8388608, the announced length, so this request is complete and only its size is
    // unusual.
    QTest::newRow("body of 8 MiB to /")
        << "POST / HTTP/1.1\r\nContent-Length: 8388608\r\n\r\n" + QByteArray(8 << 20, 'z') << false;
    QTest::newRow("length beyond the body")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nabc") << false;
    QTest::newRow("negative length")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n") << false;
    QTest::newRow("chunked junk")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false;
    // Never finished, so the server may stay silent. That counts as status 0 and is accepted.
    QTest::newRow("cut in the middle") << QByteArray("GET /metr") << false;
    QTest::newRow("percent junk") << QByteArray("GET /%zz%%%00?%%%=& HTTP/1.1\r\n\r\n") << false;
    // 20000 headers of 6 bytes each, 120000 bytes in all: many small lines, where the 256 KiB row
    // has one long line.
    QTest::newRow("many headers") << "GET / HTTP/1.1\r\n" + QByteArray("X: y\r\n").repeated(20000) +
                                         "\r\n"
                                  << true;
}

void tst_LiveServer::badRequestsLeaveItAnswering()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, mayServe);
    {
        // Half-sent or refused, its connection goes; only the status, if any, is looked at.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        QByteArray got;
        // True once the connection is gone, or once everything has been sent and a complete set of
        // headers has come back. Each call also drains the socket into `got`.
        const auto answeredOrDropped = [&] {
            got += socket.readAll();
            return socket.state() != QAbstractSocket::ConnectedState ||
                   (socket.bytesToWrite() == 0 && got.contains("\r\n\r\n"));
        };
        // All of it sent: a request the server waits on the rest of does not hold up another
        // client, answered meanwhile, and by then anything said to this one has come too.
        QVERIFY(waitUntil([&] { return answeredOrDropped() || socket.bytesToWrite() == 0; }));
        const QByteArray meanwhile = exchange(m_port, "GET /api/now HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(statusOf(meanwhile), 200);
        // The result is ignored on purpose: a half-sent request may get no answer at all, and 200
        // ms is only a last chance for one to arrive.
        waitUntil(answeredOrDropped, 200);
        const int status = statusOf(got);
        // A 5xx fails for every row, and so does a 200 where mayServe is false.
        QVERIFY2(status == 0 || (status >= 400 && status < 500) || (mayServe && status == 200),
                 got.left(200).constData());
    }
    // The odd client's socket was destroyed with the block above, so this asks whether the server
    // also survives its departure.
    const QByteArray after = exchange(m_port, "GET /api/now HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(statusOf(after), 200);
    QVERIFY(bodyOf(after).startsWith("{"));
}

void tst_LiveServer::promtoolAcceptsTheMetrics()
{
    const QByteArray answer = exchange(m_port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(statusOf(answer), 200);
    QVERIFY(answer.contains("Content-Type: text/plain; version=0.0.4"));
    // An empty result means that promtool could not be run. The test is then skipped, but only
    // after the status and content type have been checked.
    const std::optional<PromtoolVerdict> verdict = checkWithPromtool(bodyOf(answer));
    if (!verdict) {
        QSKIP("promtool is not installed (Debian package prometheus)");
    }
    QVERIFY2(verdict->accepted, verdict->said.constData());
    QVERIFY2(verdict->said.trimmed().isEmpty(),
             verdict->said.constData()); // not even a lint remark
}

void tst_LiveServer::aPortInUseIsAnError()
{
    LiveServer second(fakeState, m_rows);
    const QString error = second.listen({QHostAddress::LocalHost, m_port});
    QVERIFY(!error.isEmpty());
    // A failed listen() must leave no port behind that a caller could announce.
    QCOMPARE(second.port(), quint16(0));
    // The first one goes on answering.
    QCOMPARE(statusOf(exchange(m_port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
}

void tst_LiveServer::aRequestFramedTwiceIsRefusedAndWhatItHidesIsNotAnswered()
{
    const std::unique_ptr<QTcpSocket> socket = connected(m_port);
    QVERIFY(socket);
    const QByteArray hidden = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    // The two framings disagree. By Content-Length the body is all 39 bytes, 5 for the zero chunk
    // and 34 for the GET; by chunked coding it ends after the 5, and the GET would be a request of
    // its own.
    const QByteArray body = "0\r\n\r\n" + hidden;
    socket->write(
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nTransfer-Encoding: chunked\r\n\r\n" + body);
    QByteArray got;
    QVERIFY(closedWithin(*socket, 10000, &got));
    QCOMPARE(statusOf(got), 400);
    // A second status line would mean that the GET inside the body had been answered too.
    QCOMPARE(got.count("HTTP/1.1 "), 1);
    QCOMPARE(m_server->answered(), qint64(0));
    // The same bytes sent on their own get a 200, so it was the framing that kept them from being
    // answered above.
    QCOMPARE(statusOf(exchange(m_port, hidden)), 200);
}

void tst_LiveServer::idleAndSlowConnectionsAreClosed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("trickles"); // a byte more every little while, never a whole request
    QTest::newRow("nothing sent") << QByteArray() << false;
    QTest::newRow("after a whole request")
        << QByteArray("GET /api/now HTTP/1.1\r\nHost: x\r\n\r\n") << false;
    QTest::newRow("a request that never ends") << QByteArray("GET /api/now HTTP/1.1\r\n") << true;
}

void tst_LiveServer::idleAndSlowConnectionsAreClosed()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, trickles);
    LiveServerLimits limits;
    limits.idleMs = 400;
    limits.requestMs = 400;
    // Replaces the server from init(): the new one is built first and the old one is then
    // destroyed. m_port is stale from here on.
    m_server = std::make_unique<LiveServer>(fakeState, m_rows, limits);
    QVERIFY(m_server->listen({QHostAddress::LocalHost, 0}).isEmpty());
    const std::unique_ptr<QTcpSocket> socket = connected(m_server->port());
    QVERIFY(socket);
    socket->write(sent);
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, socket.get(), [&] { socket->write("X"); });
    if (trickles) {
        // A byte every 50 ms keeps the connection from being silent for 400 ms, so it is the limit
        // on the whole request that has to end it.
        trickle.start(50); // well within the idle time
    }
    QVERIFY(closedWithin(*socket, 20000));
    QCOMPARE(m_server->timedOutConnections(), qint64(1));
    // The client can see the close before the server has dropped the connection from its count,
    // hence the wait.
    QVERIFY(waitUntil([this] { return m_server->openConnections() == 0; }));
}

void tst_LiveServer::connectionsBeyondTheLimitAreClosedAtOnce()
{
    LiveServerLimits limits;
    limits.maxConnections = 3;
    m_server = std::make_unique<LiveServer>(fakeState, m_rows, limits);
    QVERIFY(m_server->listen({QHostAddress::LocalHost, 0}).isEmpty());
    const quint16 port = m_server->port();
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connected(port));
        QVERIFY(held.back());
    }
    // A client counts as connected once the kernel has finished the handshake, perhaps before the
    // server has accepted it. Without this wait the next connection might not be the one over the
    // limit.
    QVERIFY(waitUntil([this] { return m_server->openConnections() == 3; }));
    QVERIFY(closedAtOnce(port));
    QCOMPARE(m_server->refusedConnections(), qint64(1));
    // One of them ends: the next is served.
    held.front()->disconnectFromHost();
    // The place is free only when the server has noticed the disconnect; a request sent earlier
    // could still be refused.
    QVERIFY(waitUntil([this] { return m_server->openConnections() == 2; }));
    QCOMPARE(statusOf(exchange(port, "GET /api/now HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
}

void tst_LiveServer::noConnectionTakesTheReservedDescriptors()
{
    LiveServerLimits limits;
    limits.reserveDescriptors = qint64(1) << 40; // more than any system gives
    m_server = std::make_unique<LiveServer>(fakeState, m_rows, limits);
    QVERIFY(m_server->listen({QHostAddress::LocalHost, 0}).isEmpty());
    // With so large a reserve even the first connection is over the line. It must be accepted and
    // closed, not left hanging in the queue.
    QVERIFY(closedAtOnce(m_server->port()));
    QCOMPARE(m_server->refusedConnections(), qint64(1));
    QCOMPARE(m_server->answered(), qint64(0));
}

void tst_LiveServer::anAcceptRefusedForWantOfDescriptorsIsNotRetriedAtOnce()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("the sanitizers' own checks need descriptors, and take none for a fault");
#endif
    LiveServerLimits limits;
    limits.reserveDescriptors = 0; // nothing held back: the accept itself runs out
    limits.maxConnections = 1000;
    m_server = std::make_unique<LiveServer>(fakeState, m_rows, limits);
    QVERIFY(m_server->listen({QHostAddress::LocalHost, 0}).isEmpty());
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    // The kernel completes these handshakes in the listening socket's queue, so the clients wait
    // there until the server accepts them.
    for (int i = 0; i < 20; ++i) {
        waiting.push_back(std::make_unique<QTcpSocket>());
        waiting.back()->connectToHost(QHostAddress::LocalHost, m_server->port());
    }
    rlimit before = {};
    // Only the soft limit is lowered later. The hard limit is passed on unchanged, because an
    // ordinary process could not raise it again.
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &before) == 0);
    // Room for a few more files than are open now.
    const rlimit tight{rlim_t(QDir(QStringLiteral("/proc/self/fd")).count()) + 2, before.rlim_max};
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
    rusage start = {};
    ::getrusage(RUSAGE_SELF, &start);
    // While connections wait, the listening socket stays readable. A server that retried a failed
    // accept at once would spin here and use up close to 1.5 s of processor time.
    QTest::qWait(1500);
    // The usage is read and the old limit put back before any check, because a failing check
    // returns from the test and would leave the tight limit to the tests after it.
    rusage end = {};
    ::getrusage(RUSAGE_SELF, &end);
    ::setrlimit(RLIMIT_NOFILE, &before);
    // User and system time together, as failing accept calls spend much of theirs in the kernel.
    const auto seconds = [](const rusage &u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    QVERIFY2(seconds(end) - seconds(start) < 0.5,
             qPrintable(QString::number(seconds(end) - seconds(start))));
    // Shows that the limit really held some clients back; otherwise the low processor time would
    // prove nothing.
    QVERIFY(m_server->openConnections() < 20);
    // With descriptors again, the connections that waited are taken.
    QVERIFY(waitUntil([this] { return m_server->openConnections() == 20; }, 20000));
}

// Supplies a main() with a QCoreApplication: sockets and timers get their event loop, and no
// display is needed.
QTEST_GUILESS_MAIN(tst_LiveServer)
#include "tst_LiveServer.moc"
