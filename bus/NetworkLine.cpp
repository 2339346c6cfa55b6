#include "bus/NetworkLine.h"

#include "bus/PortText.h"

#include <QLoggingCategory>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcNetLine, "kelvimon.bus.line", QtWarningMsg)

namespace {

// Telnet's commands and the options this line speaks.
enum : quint8 {
    Se = 240,
    Sb = 250,
    Will = 251,
    Wont = 252,
    Do = 253,
    Dont = 254,
    Iac = 255,
};
enum : quint8 {
    Binary = 0,
    SuppressGoAhead = 3,
    ComPort = 44,
};
// COM-PORT-CONTROL's commands from the client; the server answers each with its code + 100.
enum : quint8 {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    ServerOffset = 100,
};
enum : quint8 {
    EvenParity = 3,
    OneStopBit = 1,
    NoFlowControl = 1,
    DtrOn = 8,
    RtsOn = 11,
};

// A subnegotiation longer than any COM-PORT-CONTROL answer is a server's garbage: what is past
// this is dropped rather than kept.
constexpr qsizetype MaxSubnegotiation = 64;
constexpr qint64 ReadBufferSize = 4096;

const QString RefusedComPort = QStringLiteral("El servidor no acepta COM-PORT-CONTROL");

bool weSpeak(quint8 option)
{
    return option == Binary || option == SuppressGoAhead || option == ComPort;
}

bool serverMaySpeak(quint8 option)
{
    return option == Binary || option == SuppressGoAhead;
}

} // namespace

NetworkLine::NetworkLine(QObject *parent)
    : SerialLine(parent)
{
    m_wait.setSingleShot(true);
    m_socket.setReadBufferSize(ReadBufferSize);
    connect(&m_wait, &QTimer::timeout, this, &NetworkLine::onWaitOver);
    connect(&m_socket, &QTcpSocket::connected, this, &NetworkLine::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkLine::onReadyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkLine::onSocketError);
}

NetworkLine::~NetworkLine()
{
    blockSignals(true);
    m_socket.abort();
}

bool NetworkLine::open(const QString &portText, qint32 baud)
{
    close();
    m_error.clear();
    m_missing = false;
    if (portText != m_portText) {
        m_refusal.clear();
    }
    m_portText = portText;
    m_baud = baud;
    const std::optional<NetworkPortText> target = ParseNetworkPortText(portText);
    if (!target) {
        m_error = tr("no host and port in \"%1\"").arg(portText);
        m_missing = true;
        return false;
    }
    m_rfc2217 = target->rfc2217;
    m_telnet = Telnet::Data;
    m_sub.clear();
    m_lastWasCr = false;
    m_local.reset();
    m_remote.reset();
    m_askedLocal.reset();
    m_askedRemote.reset();
    m_declined.reset();
    m_state = State::Connecting;
    m_wait.start(m_waits.connectMs);
    // A name is looked up by the socket without blocking the event loop.
    m_socket.connectToHost(target->host, target->port);
    qCInfo(lcNetLine) << "connecting to" << portText;
    return true;
}

void NetworkLine::close()
{
    if (m_state == State::Closed) {
        return;
    }
    m_state = State::Closed;
    m_wait.stop();
    m_socket.abort();
    emit closed();
}

bool NetworkLine::send(const QByteArray &bytes)
{
    if (m_state != State::Open) {
        return false;
    }
    QByteArray wire;
    if (m_rfc2217) {
        // A data byte 0xFF would start a command: it goes doubled. Outside binary mode a lone CR
        // is followed by NUL, so that the server does not take the next byte with it.
        wire.reserve(bytes.size() + 8);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = quint8(bytes[i]);
            wire.append(char(b));
            if (b == Iac) {
                wire.append(char(Iac));
            } else if (b == '\r' && !m_local[Binary] &&
                       (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
                wire.append('\0');
            }
        }
    } else {
        wire = bytes;
    }
    if (m_socket.write(wire) != wire.size()) {
        return false; // a failure of the connection is the socket's to report
    }
    // Handed to the system now rather than at the event loop's next pass: the reply's time-out
    // is already running.
    (void)m_socket.flush();
    return true;
}

void NetworkLine::onConnected()
{
    if (m_state != State::Connecting) {
        return;
    }
    // Requests are small and each waits for its reply: none is held back to fill a segment.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    platform::SetKeepAlive(m_socket, m_waits.keepAliveIdleS, m_waits.keepAliveIntervalS,
                           m_waits.keepAliveProbes);
    platform::AcknowledgeAtOnce(m_socket);
    if (!m_rfc2217) {
        ready();
        return;
    }
    m_state = State::Negotiating;
    m_wait.start(m_waits.negotiateMs);
    // Binary both ways, so that no byte of the line is taken for a line end to translate.
    for (const auto &[verb, option] : {std::pair{Will, ComPort},
                                       {Will, Binary},
                                       {Do, Binary},
                                       {Will, SuppressGoAhead},
                                       {Do, SuppressGoAhead}}) {
        (verb == Will ? m_askedLocal : m_askedRemote).set(option);
        sendCommand(verb, option);
    }
    (void)m_socket.flush();
}

void NetworkLine::ready()
{
    m_wait.stop();
    m_state = State::Open;
    m_refusal.clear();
    qCInfo(lcNetLine) << "connected to" << m_portText << "at" << m_baud;
    emit opened();
}

void NetworkLine::onReadyRead()
{
    if (m_state == State::Closed) {
        (void)m_socket.readAll();
        return;
    }
    platform::AcknowledgeAtOnce(m_socket);
    const QByteArray bytes = m_socket.readAll();
    m_toldFailure = m_toldFailure && bytes.isEmpty();
    if (!m_rfc2217) {
        if (!bytes.isEmpty()) {
            emit received(bytes);
        }
        return;
    }
    QByteArray data;
    readTelnet(bytes, data);
    if (!data.isEmpty() && m_state != State::Closed) {
        emit received(data);
    }
}

void NetworkLine::readTelnet(QByteArrayView bytes, QByteArray &data)
{
    data.reserve(bytes.size());
    for (const char c : bytes) {
        if (m_state == State::Closed) {
            return; // a refusal ended the line in the middle
        }
        const auto b = quint8(c);
        switch (m_telnet) {
        case Telnet::Data:
            if (b == Iac) {
                m_telnet = Telnet::Iac;
            } else if (!(b == 0 && m_lastWasCr && !m_remote[Binary])) {
                data.append(c);
                m_lastWasCr = b == '\r';
            } else {
                m_lastWasCr = false; // the NUL a server outside binary mode puts after a CR
            }
            break;
        case Telnet::Iac:
            if (b == Iac) {
                data.append(c);
                m_lastWasCr = false;
                m_telnet = Telnet::Data;
            } else if (b >= Will && b <= Dont) {
                m_verb = b;
                m_telnet = Telnet::Command;
            } else if (b == Sb) {
                m_sub.clear();
                m_telnet = Telnet::Sub;
            } else {
                m_telnet = Telnet::Data; // a two-byte command: nothing for this line
            }
            break;
        case Telnet::Command:
            m_telnet = Telnet::Data;
            command(m_verb, b);
            break;
        case Telnet::Sub:
            if (b == Iac) {
                m_telnet = Telnet::SubIac;
            } else if (m_sub.size() < MaxSubnegotiation) {
                m_sub.append(c);
            }
            break;
        case Telnet::SubIac:
            if (b == Se) {
                m_telnet = Telnet::Data;
                subnegotiation(m_sub);
            } else {
                if (b == Iac && m_sub.size() < MaxSubnegotiation) {
                    m_sub.append(c);
                }
                m_telnet = Telnet::Sub;
            }
            break;
        }
    }
}

void NetworkLine::command(quint8 verb, quint8 option)
{
    // Each side answers only a change of state, so that two ends never echo one another.
    switch (verb) {
    case Do:
        if (weSpeak(option)) {
            if (!m_local[option]) {
                m_local.set(option);
                if (!m_askedLocal[option]) {
                    sendCommand(Will, option);
                }
            }
            m_askedLocal.reset(option);
            if (option == ComPort && m_state == State::Negotiating) {
                // Speed and framing as a local port has them, then the line is the bus's.
                quint32 baud = 0;
                qToBigEndian(quint32(m_baud), &baud);
                sendComPort(SetBaudRate, QByteArrayView(reinterpret_cast<const char *>(&baud), 4));
                for (const auto &[command, value] : {std::pair{SetDataSize, quint8(7)},
                                                     {SetParity, EvenParity},
                                                     {SetStopSize, OneStopBit},
                                                     {SetControl, NoFlowControl},
                                                     {SetControl, DtrOn},
                                                     {SetControl, RtsOn},
                                                     {SetLineStateMask, quint8(0)},
                                                     {SetModemStateMask, quint8(0)}}) {
                    const char byte = char(value);
                    sendComPort(command, QByteArrayView(&byte, 1));
                }
                (void)m_socket.flush();
                ready();
            }
        } else if (!m_declined[option]) {
            m_declined.set(option);
            sendCommand(Wont, option);
        }
        break;
    case Dont:
        if (option == ComPort && m_state == State::Negotiating) {
            fail(QStringLiteral("the server refused COM-PORT-CONTROL"), RefusedComPort);
            return;
        }
        if (m_local[option]) {
            m_local.reset(option);
            sendCommand(Wont, option);
        }
        m_askedLocal.reset(option);
        break;
    case Will:
        if (serverMaySpeak(option)) {
            if (!m_remote[option]) {
                m_remote.set(option);
                if (!m_askedRemote[option]) {
                    sendCommand(Do, option);
                }
            }
            m_askedRemote.reset(option);
        } else if (!m_declined[option]) {
            m_declined.set(option);
            sendCommand(Dont, option);
        }
        break;
    case Wont:
        if (m_remote[option]) {
            m_remote.reset(option);
            sendCommand(Dont, option);
        }
        m_askedRemote.reset(option);
        break;
    default:
        break;
    }
}

void NetworkLine::subnegotiation(const QByteArray &body)
{
    if (body.size() < 3 || quint8(body[0]) != ComPort) {
        return;
    }
    // The server says what it set; a device that cannot take a setting keeps its own, which is
    // worth a line in the log, not a failure: many converters fix their framing by hand.
    const int answer = quint8(body[1]) - ServerOffset;
    const QByteArrayView value = QByteArrayView(body).sliced(2);
    if (answer == SetBaudRate && value.size() == 4) {
        const quint32 baud = qFromBigEndian<quint32>(value.data());
        if (baud != quint32(m_baud)) {
            qCInfo(lcNetLine) << m_portText << "runs at" << baud << "baud, not" << m_baud;
        }
    } else if ((answer == SetDataSize && quint8(value[0]) != 7) ||
               (answer == SetParity && quint8(value[0]) != EvenParity) ||
               (answer == SetStopSize && quint8(value[0]) != OneStopBit)) {
        qCInfo(lcNetLine) << m_portText << "answers setting" << answer << "with"
                          << quint8(value[0]);
    }
}

void NetworkLine::sendCommand(quint8 verb, quint8 option)
{
    const char bytes[] = {char(Iac), char(verb), char(option)};
    (void)m_socket.write(bytes, sizeof bytes);
}

void NetworkLine::sendComPort(quint8 command, QByteArrayView value)
{
    QByteArray bytes{"\xff\xfa"};
    bytes.append(char(ComPort));
    bytes.append(char(command));
    for (const char c : value) {
        bytes.append(c);
        if (quint8(c) == Iac) {
            bytes.append(c);
        }
    }
    bytes.append("\xff\xf0");
    (void)m_socket.write(bytes);
}

void NetworkLine::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_state == State::Closed) {
        return;
    }
    m_missing = error == QAbstractSocket::HostNotFoundError;
    fail(m_socket.errorString());
}

void NetworkLine::onWaitOver()
{
    if (m_state == State::Connecting) {
        fail(QStringLiteral("no connection within %1 ms").arg(m_waits.connectMs));
    } else if (m_state == State::Negotiating) {
        fail(QStringLiteral("no answer to COM-PORT-CONTROL within %1 ms").arg(m_waits.negotiateMs),
             RefusedComPort);
    }
}

void NetworkLine::fail(const QString &why, const QString &refusal)
{
    // A line that carried data and failed, and a refusal, are news once; a reconnection that
    // did not go through, or a server that drops every connection at once, is one more of the
    // silent tries.
    if ((m_state == State::Open && !m_toldFailure) ||
        (!refusal.isEmpty() && refusal != m_refusal)) {
        qCWarning(lcNetLine).noquote() << "line failed:" << why << "-" << m_portText << "closed";
        m_toldFailure = true;
    } else {
        qCInfo(lcNetLine).noquote() << "cannot open" << m_portText << why;
    }
    m_error = why;
    m_refusal = refusal;
    m_state = State::Closed;
    m_wait.stop();
    m_socket.abort();
    emit closed();
    emit failed(why);
}
