/*
 * Runs the live page's HTTP server on the event loop and gathers the station state it serves.
 * Listener accepts connections within the limits and hangs a ConnectionWatch on each one it keeps;
 * Http turns a parsed request into a WebRequest, takes a new state, and writes what AnswerRequest
 * returns. StationLive supplies that state and feeds stored rows into the list the answers read.
 * The limits live in Http, and the listener and the watches refer to them there, so Http has to
 * exist before listen is called and outlast its listener.
 */
#include "web/LiveServer.h"

#include "acquisition/Acquisition.h"
#include "core/ProfileFile.h"
#include "project/ProjectCommands.h"
#include "project/Station.h"
#include "web/Descriptors.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Warnings show by default; the debug lines, such as the one for a timed-out connection, need the
// category's debug level switched on.
Q_LOGGING_CATEGORY(lcWeb, "kelvimon.web", QtWarningMsg)

namespace {

// AnswerRequest knows nothing of Qt's HTTP types and compares the method as text, so "GET" and
// "HEAD" must be spelt exactly so here.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    // A method without a name of its own still gets an answer: on a known path it ends as a 405.
    default:
        return "UNKNOWN";
    }
}

// Both say where the body ends: two readers of one request may split it differently, and a
// request hidden in the body would be answered by one of them.
bool framedTwice(const QHttpServerRequest &request)
{
    bool length = false;
    bool chunked = false;
    // Only the names count. A header may appear more than once, so a flag once set stays set, and
    // a Transfer-Encoding of any value counts as framing.
    for (const auto &[name, value] : request.headers()) {
        length = length || name.compare("content-length", Qt::CaseInsensitive) == 0;
        chunked = chunked || name.compare("transfer-encoding", Qt::CaseInsensitive) == 0;
    }
    return length && chunked;
}

// What a connection is doing, as its time-out sees it: between requests, or inside one.
class ConnectionWatch : public QObject
{
public:
    // The watch is a child of its socket and goes with it. It keeps references to the limits and
    // to the time-out counter, so their owners must outlive the connection's use of them.
    ConnectionWatch(QTcpSocket *socket, const LiveServerLimits &limits, std::shared_ptr<int> open,
                    qint64 &timedOut)
        : QObject(socket)
        , m_limits(limits)
        , m_open(std::move(open))
    {
        // Counted here and uncounted in the destructor, so the number follows the life of the
        // socket however the connection ends.
        ++*m_open;
        setObjectName(Name);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, socket, [socket, &timedOut] {
            ++timedOut;
            qCDebug(lcWeb) << "closing a connection that sent no whole request in time";
            // Drops the connection at once, without waiting for unsent data that a silent peer may
            // never take.
            socket->abort();
        });
        // Ahead of the server's own reading, which it connects after this.
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            // Only the first bytes of a request start its clock; later ones do not restart it.
            // With the default limits, a request begun 12 s into the idle wait must be whole by 22
            // s, however steadily its bytes trickle in.
            if (!m_inRequest) {
                m_inRequest = true;
                m_timer.start(m_limits.requestMs);
            }
        });
        // A connection that never sends anything is held to the idle limit from the start.
        m_timer.start(m_limits.idleMs);
    }
    ~ConnectionWatch() override { --*m_open; }
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    static ConnectionWatch *of(QTcpSocket *socket)
    {
        // The class has no Q_OBJECT, so it cannot be looked up by type; it is found by its name as
        // a plain QObject. The cast holds because the constructor gives that name to watches
        // alone.
        return static_cast<ConnectionWatch *>(
            socket->findChild<QObject *>(Name, Qt::FindDirectChildrenOnly));
    }

    /// A whole request has been answered: the connection waits for the next.
    void answered()
    {
        // Clearing the flag lets the next bytes start a new request clock; without it a second
        // request on the connection would run under the idle limit.
        m_inRequest = false;
        m_timer.start(m_limits.idleMs);
    }

private:
    static inline const QString Name = QStringLiteral("kelvimon-connection-watch");
    const LiveServerLimits &m_limits;
    // Shared because sockets are children of the listener: they are deleted by its QObject base,
    // after the listener's own members are gone, and the destructor still has to lower the count.
    std::shared_ptr<int> m_open;
    QTimer m_timer;
    bool m_inRequest = false;
};

} // namespace

std::optional<HttpEndpoint> ParseHttpEndpoint(QStringView text)
{
    return ParseListenEndpoint(text);
}

std::optional<HttpEndpoint> ReadHttpSettings(const ProfileFile &file)
{
    const ListenSettings settings = ReadListenSettings(file, QStringLiteral("HTTP"));
    // The warning does not turn the page off: the endpoint that came with it is still returned.
    if (!settings.unreadAddress.isEmpty()) {
        qCWarning(lcWeb).noquote() << "cannot read the address" << settings.unreadAddress
                                   << "of [HTTP]: the live page listens on"
                                   << "127.0.0.1";
    }
    return settings.endpoint;
}

// Accepts connections for the HTTP server, within the limits: a connection beyond them is
// closed at once. Near the end of the descriptors it stops accepting until there are enough
// again: Qt 6.4's QTcpServer, once an accept is refused for want of a descriptor, either tries
// again at every turn of the loop (the connection stays queued, so the socket stays readable)
// or stops for good.
class LiveServer::Listener : public QTcpServer
{
public:
    explicit Listener(const LiveServerLimits &limits)
        : m_limits(limits)
    {
        m_resume.setInterval(ResumeMs);
        connect(&m_resume, &QTimer::timeout, this, [this] {
            // The same threshold that stops accepting starts it again: with a reserve of 64, a
            // pause begun at 63 free ends at the first check that finds 64.
            if (platform::FreeDescriptors() >= m_limits.reserveDescriptors) {
                m_resume.stop();
                resumeAccepting();
            }
        });
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
            qCWarning(lcWeb).noquote()
                << "the live page cannot accept connections for now:" << errorString() << error;
            // The timer started here brings accepting back; nothing else does after a failed
            // accept.
            holdOff();
        });
    }

    const LiveServerLimits &m_limits;
    std::shared_ptr<int> open = std::make_shared<int>(0);
    qint64 refused = 0;
    qint64 timedOut = 0;

protected:
    // QTcpServer calls this for each accepted descriptor. A connection reaches the HTTP server
    // only through addPendingConnection, so the early returns keep it from being served.
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        // Measured after the accept, so the new connection's own descriptor is already counted as
        // used.
        const bool scarce = platform::FreeDescriptors() < m_limits.reserveDescriptors;
        // The new connection is not in the count yet: with a limit of 64, the 64th finds 63 open
        // and is kept, the 65th finds 64 and is refused.
        if (*open >= m_limits.maxConnections || scarce) {
            ++refused;
            socket->abort();
            delete socket;
            // Only a shortage of descriptors pauses the listener. At the connection limit it keeps
            // accepting, so that those beyond it are closed at once instead of waiting in the
            // queue.
            if (scarce) {
                holdOff();
            }
            return;
        }
        // The socket owns the watch, so deleting the socket also ends its timer and lowers the
        // count. It has to come before the socket is handed over, or the server's reading would be
        // connected first.
        new ConnectionWatch(socket, m_limits, open, timedOut);
        addPendingConnection(socket);
    }

private:
    // No accept until enough descriptors are free again; the connections wait in the queue.
    void holdOff()
    {
        pauseAccepting();
        // Restarting a running timer would put off the next check each time another shortage is
        // met.
        if (!m_resume.isActive()) {
            m_resume.start();
        }
    }

    static constexpr int ResumeMs = 1000;
    QTimer m_resume;
};

class LiveServer::Http : public QAbstractHttpServer
{
public:
    Http(StateSource state, const RecentRows &rows, LiveServerLimits limits)
        : limits(limits)
        , m_state(std::move(state))
        , m_rows(rows)
    {}

    // Held by value: the listener and the watches keep references to this copy.
    const LiveServerLimits limits;

    // Counts answers from AnswerRequest, the 404 and 405 ones included; requests turned away by
    // refuse are left out.
    qint64 answered = 0;
    qint64 longestNs = 0;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        QElapsedTimer held;
        held.start();
        // Checked before the request is looked at any further, so an ambiguous one takes no state
        // and reaches no route.
        if (framedTwice(request)) {
            refuse(socket);
            return true;
        }
        // The idle clock starts before the answer is built, which is harmless: the timer can only
        // fire once control is back in the event loop. A socket without a watch is served with no
        // time-out.
        if (auto *watch = ConnectionWatch::of(socket)) {
            watch->answered();
        }
        const QUrl url = request.url();
        // Left percent-encoded, so paths are compared as sent: "/api%2Fnow" is not "/api/now" and
        // gets a 404.
        const WebRequest asked{methodName(request.method()), url.path(QUrl::FullyEncoded).toUtf8(),
                               url.query(QUrl::FullyEncoded).toUtf8()};
        // The state is taken anew for each request, whatever its path, so a 404 costs as much to
        // gather as /api/now.
        const WebReply reply = AnswerRequest(asked, m_state(), m_rows);
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder.writeHeader("Content-Type", reply.contentType);
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeHeader("Cache-Control", "no-store");
        responder.writeHeader("X-Content-Type-Options", "nosniff");
        if (!reply.allow.isEmpty()) {
            responder.writeHeader("Allow", reply.allow);
        }
        // A HEAD keeps the Content-Length a GET would have had but sends no body. The empty
        // writeBody is still needed, as it ends the header block.
        if (request.method() != QHttpServerRequest::Method::Head) {
            responder.writeBody(reply.body);
        } else {
            responder.writeBody("", 0);
        }
        ++answered;
        // Covers gathering the state, building the answer and handing it to the socket, not its
        // journey over the network.
        longestNs = qMax(longestNs, held.nsecsElapsed());
        return true;
    }

    // The base class requires it. handleRequest returns true on both its paths, so nothing is left
    // over for it, and unknown paths already get their 404.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    // Answered 400 and closed, unread: what follows on the connection is nobody's request.
    static void refuse(QTcpSocket *socket)
    {
        // Cuts every readyRead connection, the watch's included. The watch's timer keeps running,
        // so a peer that will not take the 400 is still dropped.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        static const QByteArray body = "Petición ambigua: Content-Length y Transfer-Encoding\n";
        // The length is in bytes, not letters: an accented letter takes two in UTF-8.
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Unlike abort, this sends what is waiting before it closes, so the 400 gets out.
        socket->disconnectFromHost();
    }

    StateSource m_state;
    const RecentRows &m_rows;
};

// The rows are kept by reference and must outlive the server; the state source is called at each
// request and must stay callable as long.
LiveServer::LiveServer(StateSource state, const RecentRows &rows, LiveServerLimits limits,
                       QObject *parent)
    : QObject(parent)
    , m_http(std::make_unique<Http>(std::move(state), rows, limits))
{}

// Defined here, where Http is a complete type, as its unique_ptr needs to delete it.
LiveServer::~LiveServer() = default;

QString LiveServer::listen(const HttpEndpoint &endpoint)
{
    // Owned here until it listens: on failure the error text is copied out and the listener is
    // destroyed, leaving m_listener as it was.
    auto tcp = std::make_unique<Listener>(m_http->limits);
    if (!tcp->listen(endpoint.address, endpoint.port)) {
        return tcp->errorString();
    }
    // Kept before release gives the listener to Http; the pointer stays good while m_http lives.
    m_listener = tcp.get();
    m_http->bind(tcp.release());
    return {};
}

quint16 LiveServer::port() const
{
    const QList<QTcpServer *> servers = m_http->servers();
    // Asks the socket itself, so after an endpoint with port 0 this is the port the system chose.
    return servers.isEmpty() ? 0 : servers.first()->serverPort();
}

qint64 LiveServer::answered() const
{
    return m_http->answered;
}

double LiveServer::longestAnswerMs() const
{
    return double(m_http->longestNs) / 1e6;
}

int LiveServer::openConnections() const
{
    return m_listener ? *m_listener->open : 0;
}

qint64 LiveServer::refusedConnections() const
{
    return m_listener ? m_listener->refused : 0;
}

qint64 LiveServer::timedOutConnections() const
{
    return m_listener ? m_listener->timedOut : 0;
}

// The server gets a function that calls state() and a reference to m_rows. m_rows is declared
// before m_server, so it is built first and destroyed last.
StationLive::StationLive(Station &station, std::function<qint64()> unpublishedRows, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_unpublishedRows(std::move(unpublishedRows))
    , m_server(std::make_unique<LiveServer>([this] { return state(); }, m_rows))
{
    // Looked at only once: a station attached after this would have its state served, but its rows
    // would not be recorded.
    if (m_station.attached()) {
        connect(&m_station.acquisition(), &Acquisition::rowStored, this,
                [this](const Row &row) { m_rows.append(row); });
    }
}

StationLive::~StationLive() = default;

LiveState StationLive::state() const
{
    LiveState s;
    s.time = QDateTime::currentDateTime();
    s.counters = m_station.link();
    s.mqttUnpublishedRows = m_unpublishedRows ? m_unpublishedRows() : 0;
    // With no figures set, the optional stays empty and the metrics leave out the Modbus TCP
    // families.
    if (m_modbusTcp) {
        s.modbusTcp = m_modbusTcp();
    }
    // Without an attached station the answer still carries the time, the link counters, the MQTT
    // backlog and the Modbus TCP figures; the other fields keep their defaults.
    if (!m_station.attached()) {
        return s;
    }
    Acquisition &acquisition = m_station.acquisition();
    s.running = acquisition.running();
    s.alarmSound = acquisition.settings().Alarm;
    s.project = m_station.project().projectFileName();
    const ControllerTable &table = m_station.table();
    const LinkHealth &health = m_station.linkHealth();
    const QList<int> polled = m_station.controllerAddresses();
    for (const int a : polled) {
        const sParm &e = table[a];
        // NoValue is a marker, not a temperature, and comparing it with the band would give a
        // false result. With a temperature of 80 and SP1 not yet read, the controller shows no
        // alarm.
        const bool read = e.Temp != NoValue && e.SP1 != NoValue && e.SP2 != NoValue;
        s.controllers.append(
            LiveController{a, e.Name, e.Temp, e.SP1, e.Connect, read && OutOfBand(e), health[a]});
    }
    s.cycleMs = health.cycleMs();
    s.tsMs = acquisition.TimerTs().interval();
    for (int a = 0; a < ControllerCount; ++a) {
        const ControllerHealth &h = health[a];
        // Polled addresses are left out, so an address appears among the controllers or among the
        // probed, never in both, and one never probed appears in neither.
        if (!polled.contains(a) && (h.probesAnswered > 0 || h.probesSilent > 0)) {
            s.probed.append({a, h.probesAnswered, h.probesSilent, h.foundAfterScan});
        }
    }
    return s;
}
