#include "web/LiveServer.h"

#include "acquisition/Acquisition.h"
#include "core/ProfileFile.h"
#include "project/ProjectCommands.h"
#include "project/Station.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QTcpServer>

Q_LOGGING_CATEGORY(lcWeb, "kelvimon.web", QtWarningMsg)

namespace {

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
    default:
        return "UNKNOWN";
    }
}

std::optional<quint16> portOf(QStringView text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port > 65535 || text.startsWith(u'+')) {
        return std::nullopt;
    }
    return quint16(port);
}

} // namespace

std::optional<HttpEndpoint> ParseHttpEndpoint(QStringView text)
{
    HttpEndpoint endpoint;
    const qsizetype colon = text.lastIndexOf(u':');
    QStringView host;
    QStringView port = text;
    if (colon >= 0) {
        host = text.first(colon);
        port = text.sliced(colon + 1);
        // An IPv6 address has colons of its own: it comes in brackets.
        if (host.startsWith(u'[') && host.endsWith(u']')) {
            host = host.sliced(1, host.size() - 2);
        } else if (host.contains(u':')) {
            return std::nullopt;
        }
        if (!endpoint.address.setAddress(host.toString())) {
            return std::nullopt;
        }
    }
    const std::optional<quint16> number = portOf(port);
    if (!number) {
        return std::nullopt;
    }
    endpoint.port = *number;
    return endpoint;
}

std::optional<HttpEndpoint> ReadHttpSettings(const ProfileFile &file)
{
    const QString section = QStringLiteral("HTTP");
    const qint32 port = file.readInteger(section, QStringLiteral("Puerto"), 0);
    if (port <= 0 || port > 65535) {
        return std::nullopt;
    }
    HttpEndpoint endpoint;
    endpoint.port = quint16(port);
    const QString address = file.readString(section, QStringLiteral("Dirección"), QString());
    if (!address.isEmpty() && !endpoint.address.setAddress(address)) {
        qCWarning(lcWeb).noquote()
            << "cannot read the address" << address << "of [HTTP]: the live page listens on"
            << "127.0.0.1";
        endpoint.address = QHostAddress::LocalHost;
    }
    return endpoint;
}

class LiveServer::Http : public QAbstractHttpServer
{
public:
    Http(StateSource state, const RecentRows &rows)
        : m_state(std::move(state))
        , m_rows(rows)
    {}

    qint64 answered = 0;
    qint64 longestNs = 0;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        QElapsedTimer held;
        held.start();
        const QUrl url = request.url();
        const WebRequest asked{methodName(request.method()), url.path(QUrl::FullyEncoded).toUtf8(),
                               url.query(QUrl::FullyEncoded).toUtf8()};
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
        if (request.method() != QHttpServerRequest::Method::Head) {
            responder.writeBody(reply.body);
        } else {
            responder.writeBody("", 0);
        }
        ++answered;
        longestNs = qMax(longestNs, held.nsecsElapsed());
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    StateSource m_state;
    const RecentRows &m_rows;
};

LiveServer::LiveServer(StateSource state, const RecentRows &rows, QObject *parent)
    : QObject(parent)
    , m_http(std::make_unique<Http>(std::move(state), rows))
{}

LiveServer::~LiveServer() = default;

QString LiveServer::listen(const HttpEndpoint &endpoint)
{
    auto tcp = std::make_unique<QTcpServer>();
    if (!tcp->listen(endpoint.address, endpoint.port)) {
        return tcp->errorString();
    }
    m_http->bind(tcp.release());
    return {};
}

quint16 LiveServer::port() const
{
    const QList<QTcpServer *> servers = m_http->servers();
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

StationLive::StationLive(Station &station, std::function<qint64()> unpublishedRows, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_unpublishedRows(std::move(unpublishedRows))
    , m_server(std::make_unique<LiveServer>([this] { return state(); }, m_rows))
{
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
        const bool read = e.Temp != NoValue && e.SP1 != NoValue && e.SP2 != NoValue;
        s.controllers.append(
            LiveController{a, e.Name, e.Temp, e.SP1, e.Connect, read && OutOfBand(e), health[a]});
    }
    s.cycleMs = health.cycleMs();
    s.tsMs = acquisition.TimerTs().interval();
    for (int a = 0; a < ControllerCount; ++a) {
        const ControllerHealth &h = health[a];
        if (!polled.contains(a) && (h.probesAnswered > 0 || h.probesSilent > 0)) {
            s.probed.append({a, h.probesAnswered, h.probesSilent, h.foundAfterScan});
        }
    }
    return s;
}
