#include "modbustcp/ModbusTcpServer.h"

#include "modbustcp/ModbusFramer.h"
#include "modbustcp/ModbusSocket.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>

Q_LOGGING_CATEGORY(lcModbusTcp, "kelvimon.modbustcp", QtWarningMsg)

namespace {
constexpr int AcceptPauseMs = 1000;
// What one readiness reads at most before the loop turns again: a client that floods is
// answered in turns with the line's own events.
constexpr std::size_t ReadChunk = 1024;
constexpr int ChunksPerTurn = 16;
// One past the highest register the mirror has (0A21).
constexpr int HoldingRegisters = 0x0A22;
} // namespace

// libmodbus builds and sends the answers: its context, with one mapping the answer's values are
// copied into just before each reply.
struct ModbusTcpServer::Context
{
    modbus_t *ctx = nullptr;
    modbus_mapping_t *mapping = nullptr;
    ~Context()
    {
        if (mapping) {
            modbus_mapping_free(mapping);
        }
        if (ctx) {
            modbus_free(ctx); // the sockets are ours to close
        }
    }
};

struct ModbusTcpServer::Client
{
    int socket = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer timer;
    ModbusFramer framer;
    bool inRequest = false;
};

ModbusTcpServer::ModbusTcpServer(MirrorSource mirror, Clock clock, ModbusTcpLimits limits,
                                 QObject *parent)
    : QObject(parent)
    , m_mirror(std::move(mirror))
    , m_clock(std::move(clock))
    , m_limits(limits)
{
    m_acceptPause.setSingleShot(true);
    m_acceptPause.setInterval(AcceptPauseMs);
    connect(&m_acceptPause, &QTimer::timeout, this, [this] {
        if (m_listenNotifier) {
            m_listenNotifier->setEnabled(true);
        }
    });
}

ModbusTcpServer::~ModbusTcpServer()
{
    for (const auto &client : m_clients) {
        client->notifier.reset();
        platform::CloseSocket(client->socket);
    }
    m_clients.clear();
    m_listenNotifier.reset();
    if (m_listening >= 0) {
        platform::CloseSocket(m_listening);
    }
}

QString ModbusTcpServer::listen(const ListenEndpoint &endpoint)
{
    if (m_listening >= 0) {
        return QStringLiteral("ya escucha en el puerto %1").arg(m_port);
    }
    auto context = std::make_unique<Context>();
    const QByteArray node = endpoint.address.toString().toLatin1();
    const QByteArray service = QByteArray::number(endpoint.port);
    const bool v4 = endpoint.address.protocol() == QAbstractSocket::IPv4Protocol;
    context->ctx = v4 ? modbus_new_tcp(node.constData(), endpoint.port)
                      : modbus_new_tcp_pi(node.constData(), service.constData());
    if (!context->ctx) {
        return QString::fromLocal8Bit(modbus_strerror(errno));
    }
    // libmodbus sleeps for its response time-out before some of the exceptions it finds
    // itself; the requests it sees are checked first, but a sleep must never hold the loop.
    modbus_set_response_timeout(context->ctx, 0, 1);
    context->mapping = modbus_mapping_new(0, 0, HoldingRegisters, MirrorBlock::Size);
    if (!context->mapping) {
        return QString::fromLocal8Bit(modbus_strerror(errno));
    }
    errno = 0;
    const int s = v4 ? modbus_tcp_listen(context->ctx, m_limits.maxClients)
                     : modbus_tcp_pi_listen(context->ctx, m_limits.maxClients);
    if (s < 0) {
        return QString::fromLocal8Bit(modbus_strerror(errno ? errno : EADDRNOTAVAIL));
    }
    if (!platform::PrepareSocket(s)) {
        const int error = errno;
        platform::CloseSocket(s);
        return QString::fromLocal8Bit(modbus_strerror(error));
    }
    m_context = std::move(context);
    m_listening = s;
    m_port = platform::LocalPort(s);
    m_listenNotifier = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
    connect(m_listenNotifier.get(), &QSocketNotifier::activated, this, [this] { acceptClients(); });
    return {};
}

void ModbusTcpServer::acceptClients()
{
    for (;;) {
        platform::AcceptFailure failure = platform::AcceptFailure::None;
        const int s = platform::AcceptClient(m_listening, failure);
        if (s < 0) {
            if (failure == platform::AcceptFailure::NoDescriptors ||
                failure == platform::AcceptFailure::Other) {
                // The connection stays queued and the socket readable: without a pause the
                // loop would come back here at once, for ever.
                qCWarning(lcModbusTcp) << "cannot accept a client now; trying again in 1 s";
                m_listenNotifier->setEnabled(false);
                m_acceptPause.start();
            }
            return;
        }
        if (int(m_clients.size()) >= m_limits.maxClients) {
            ++m_refused;
            qCDebug(lcModbusTcp) << "closing a client beyond" << m_limits.maxClients;
            platform::CloseSocket(s);
            continue;
        }
        auto client = std::make_unique<Client>();
        Client &c = *client;
        c.socket = s;
        c.notifier = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
        connect(c.notifier.get(), &QSocketNotifier::activated, this, [this, &c] { readClient(c); });
        c.timer.setSingleShot(true);
        connect(&c.timer, &QTimer::timeout, this, [this, &c] {
            ++m_timedOut;
            qCDebug(lcModbusTcp) << "closing a client that sent no whole request in time";
            closeClient(c);
        });
        c.timer.start(m_limits.idleMs);
        m_clients.push_back(std::move(client));
    }
}

void ModbusTcpServer::readClient(Client &client)
{
    std::array<std::uint8_t, ReadChunk> buffer{};
    for (int turn = 0; turn < ChunksPerTurn; ++turn) {
        const platform::SocketRead read =
            platform::ReadSome(client.socket, buffer.data(), buffer.size());
        if (read.closed) {
            closeClient(client);
            return;
        }
        if (read.again) {
            break;
        }
        std::span<const std::uint8_t> rest(buffer.data(), read.bytes);
        while (!rest.empty()) {
            rest = rest.subspan(client.framer.feed(rest));
            switch (client.framer.state()) {
            case ModbusFramer::State::Broken:
                ++m_broken;
                qCDebug(lcModbusTcp) << "closing a client whose bytes are not Modbus TCP";
                closeClient(client);
                return;
            case ModbusFramer::State::Complete:
                if (!answer(client)) {
                    return;
                }
                client.framer.next();
                // What follows in the same bytes is another request, with its own time.
                client.inRequest = false;
                break;
            case ModbusFramer::State::Waiting:
                break;
            }
        }
    }
    // The idle time runs between requests; once a request has begun, it has its own time to
    // be completed in.
    if (client.framer.pending() > 0) {
        if (!client.inRequest) {
            client.inRequest = true;
            client.timer.start(m_limits.requestMs);
        }
    } else {
        client.inRequest = false;
        client.timer.start(m_limits.idleMs);
    }
}

bool ModbusTcpServer::answer(Client &client)
{
    const ModbusFramer &framer = client.framer;
    const std::span<const std::uint8_t> pdu = framer.pdu();
    const quint8 function = pdu[0];
    // An exception answer sets the top bit of the function code: a request that has it set
    // already cannot be told from an answer, and is no request.
    if (function & 0x80) {
        ++m_broken;
        closeClient(client);
        return false;
    }
    const ModbusAnswer answer = AnswerModbus(framer.unit(), pdu, m_mirror(), m_clock());
    count(function, answer.outcome);
    modbus_t *ctx = m_context->ctx;
    modbus_set_socket(ctx, client.socket);
    const std::span<const std::uint8_t> request = framer.request();
    int rc = 0;
    if (answer.outcome != ModbusOutcome::Answered) {
        rc = modbus_reply_exception(ctx, request.data(), ExceptionCode(answer.outcome));
    } else {
        std::uint16_t *registers = function == 3 ? m_context->mapping->tab_registers
                                                 : m_context->mapping->tab_input_registers;
        std::copy(answer.values.begin(), answer.values.end(), registers + answer.start);
        rc = modbus_reply(ctx, request.data(), int(request.size()), m_context->mapping);
    }
    modbus_set_socket(ctx, -1);
    if (rc < 0) {
        // The client reads nothing of what it asked for: its buffer is full, or it is gone.
        ++m_deaf;
        qCDebug(lcModbusTcp) << "closing a client that takes no answer";
        closeClient(client);
        return false;
    }
    return true;
}

void ModbusTcpServer::closeClient(Client &client)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [&client](const auto &c) { return c.get() == &client; });
    if (it == m_clients.end()) {
        return;
    }
    // Destroyed later: this may run inside the client's own notifier or timer.
    std::unique_ptr<Client> gone = std::move(*it);
    m_clients.erase(it);
    gone->notifier->setEnabled(false);
    gone->timer.stop();
    platform::CloseSocket(gone->socket);
    gone->socket = -1;
    if (m_closed.empty()) {
        QTimer::singleShot(0, this, [this] { m_closed.clear(); });
    }
    m_closed.push_back(std::move(gone));
}

void ModbusTcpServer::count(quint8 function, ModbusOutcome outcome)
{
    const auto at = std::find(CountedFunctions.begin(), CountedFunctions.end(), int(function));
    ++m_counts[std::size_t(at - CountedFunctions.begin())][std::size_t(outcome)];
}

QList<ModbusRequestCount> ModbusTcpServer::requestCounts() const
{
    QList<ModbusRequestCount> counts;
    for (std::size_t f = 0; f < m_counts.size(); ++f) {
        const QByteArray name = f < CountedFunctions.size()
                                    ? QByteArray::number(CountedFunctions[f])
                                    : QByteArrayLiteral("other");
        for (int o = 0; o < ModbusOutcomeCount; ++o) {
            counts.append(ModbusRequestCount{name, ModbusOutcome(o), m_counts[f][std::size_t(o)]});
        }
    }
    return counts;
}

qint64 ModbusTcpServer::requests() const
{
    qint64 sum = 0;
    for (const auto &row : m_counts) {
        for (const qint64 n : row) {
            sum += n;
        }
    }
    return sum;
}
