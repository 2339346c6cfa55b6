#pragma once

#include "project/ListenEndpoint.h"
#include "web/RecentRows.h"
#include "web/WebAnswer.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ProfileFile;
class Station;

/// Where the live page listens.
using HttpEndpoint = ListenEndpoint;

/// "[ADDRESS:]PORT": "8080", "0.0.0.0:8080", "[::1]:8080"; only the loopback address when none
/// is given; port 0 takes a free port. Nothing for anything else.
[[nodiscard]] std::optional<HttpEndpoint> ParseHttpEndpoint(QStringView text);

/// The "[HTTP]" section of the settings file: its "Puerto" and "Dirección". Nothing when the
/// port is missing or 0 (the page is off); an address it cannot read counts as loopback.
[[nodiscard]] std::optional<HttpEndpoint> ReadHttpSettings(const ProfileFile &file);

/// What the live page may spend on its connections: the descriptors a save, the journal and the
/// port need are never its.
struct LiveServerLimits
{
    /// A connection with no request under way for this long is closed.
    int idleMs = 30000;
    /// A connection whose request is not complete this long after it began is closed.
    int requestMs = 10000;
    /// Connections open at once; the next is closed as soon as it is accepted.
    int maxConnections = 64;
    /// With fewer descriptors than this free, the connection just accepted is closed and none
    /// is accepted until there are this many again.
    long long reserveDescriptors = 64;
};

/// Serves AnswerRequest over HTTP on the one event loop: every request is answered at once
/// from a state taken for it, and nothing a request says reaches anything else.
class LiveServer : public QObject
{
    Q_OBJECT
public:
    using StateSource = std::function<LiveState()>;

    LiveServer(StateSource state, const RecentRows &rows, LiveServerLimits limits = {},
               QObject *parent = nullptr);
    ~LiveServer() override;

    /// Starts listening; the error text, or empty. `endpoint.port` 0 takes a free port.
    [[nodiscard]] QString listen(const HttpEndpoint &endpoint);
    /// The port listened on, or 0.
    [[nodiscard]] quint16 port() const;
    /// Requests answered so far.
    [[nodiscard]] qint64 answered() const;
    /// The longest a request has held the event loop, from its reading to its answer written.
    [[nodiscard]] double longestAnswerMs() const;
    /// Connections open now.
    [[nodiscard]] int openConnections() const;
    /// Connections closed as soon as accepted, since too many were open or too few descriptors
    /// free.
    [[nodiscard]] qint64 refusedConnections() const;
    /// Connections closed for being idle, or for a request not completed in time.
    [[nodiscard]] qint64 timedOutConnections() const;

private:
    class Http;
    class Listener;
    std::unique_ptr<Http> m_http;
    Listener *m_listener = nullptr; // the Http's once bound
};

/// The live page of a station: the rows of its last hour, its state as a LiveState, and the
/// server over both. Built once the station is attached.
class StationLive : public QObject
{
    Q_OBJECT
public:
    /// `unpublishedRows` tells how many rows wait for the MQTT broker; empty means none.
    StationLive(Station &station, std::function<qint64()> unpublishedRows,
                QObject *parent = nullptr);
    ~StationLive() override;

    [[nodiscard]] LiveState state() const;
    [[nodiscard]] const RecentRows &rows() const { return m_rows; }
    /// Where the metrics take the Modbus TCP server's figures from, while it runs.
    void setModbusTcpFigures(std::function<ModbusTcpFigures()> figures)
    {
        m_modbusTcp = std::move(figures);
    }
    [[nodiscard]] LiveServer &server() { return *m_server; }

private:
    Station &m_station;
    std::function<qint64()> m_unpublishedRows;
    std::function<ModbusTcpFigures()> m_modbusTcp;
    RecentRows m_rows;
    std::unique_ptr<LiveServer> m_server;
};
