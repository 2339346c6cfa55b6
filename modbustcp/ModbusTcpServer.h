#pragma once

#include "modbustcp/ModbusMirror.h"
#include "project/ListenEndpoint.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

/// What the server spends on its clients.
struct ModbusTcpLimits
{
    /// A client that sends nothing for this long is closed.
    int idleMs = 60000;
    /// A client whose request is not complete this long after its first byte is closed.
    int requestMs = 10000;
    /// Clients at once; the next is closed as soon as it is accepted.
    int maxClients = 16;
};

/// The functions the metrics name apart; any other is "other".
inline constexpr std::array<int, 4> CountedFunctions{3, 4, 6, 16};

/// How many requests of one function had one outcome.
struct ModbusRequestCount
{
    QByteArray function; // "3", "4", "6", "16" or "other"
    ModbusOutcome outcome = ModbusOutcome::Answered;
    qint64 count = 0;
};

/// A read-only Modbus TCP server over a mirror of the controllers, on the one event loop: the
/// listening socket and every client are watched for readiness and read without waiting, each
/// complete request is answered at once from the mirror, and nothing a client sends reaches
/// anything else.
class ModbusTcpServer : public QObject
{
    Q_OBJECT
public:
    /// The mirror as it stands, for one answer.
    using MirrorSource = std::function<const ModbusMirror &()>;
    /// Milliseconds on the mirror's clock, for the ages it gives.
    using Clock = std::function<qint64()>;

    ModbusTcpServer(MirrorSource mirror, Clock clock, ModbusTcpLimits limits = {},
                    QObject *parent = nullptr);
    ~ModbusTcpServer() override;

    /// Starts listening; the error text, or empty. `endpoint.port` 0 takes a free port.
    [[nodiscard]] QString listen(const ListenEndpoint &endpoint);
    /// The port listened on, or 0.
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] int clients() const { return int(m_clients.size()); }
    /// Clients closed as soon as accepted: too many were open.
    [[nodiscard]] qint64 refusedClients() const { return m_refused; }
    /// Clients closed for sending nothing, or no whole request, in time.
    [[nodiscard]] qint64 timedOutClients() const { return m_timedOut; }
    /// Clients closed for a stream that is not Modbus TCP.
    [[nodiscard]] qint64 brokenClients() const { return m_broken; }
    /// Clients closed for taking no answer: the system could hold no more of them.
    [[nodiscard]] qint64 deafClients() const { return m_deaf; }
    /// Every function and outcome counted so far, in a fixed order.
    [[nodiscard]] QList<ModbusRequestCount> requestCounts() const;
    [[nodiscard]] qint64 requests() const;

private:
    struct Client;
    void acceptClients();
    void readClient(Client &client);
    /// False when the answer could not be sent and the client was closed.
    bool answer(Client &client);
    void closeClient(Client &client);
    void count(quint8 function, ModbusOutcome outcome);

    MirrorSource m_mirror;
    Clock m_clock;
    ModbusTcpLimits m_limits;
    struct Context;
    std::unique_ptr<Context> m_context;
    int m_listening = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    /// Accepting waits while no descriptor is left: the listening socket stays readable.
    QTimer m_acceptPause;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<std::unique_ptr<Client>> m_closed; // until the loop has left their handlers
    qint64 m_refused = 0;
    qint64 m_timedOut = 0;
    qint64 m_broken = 0;
    qint64 m_deaf = 0;
    std::array<std::array<qint64, ModbusOutcomeCount>, CountedFunctions.size() + 1> m_counts{};
};
