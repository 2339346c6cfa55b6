#pragma once

#include "bus/SerialLine.h"

#include <QTcpSocket>
#include <QTimer>

#include <bitset>

/// The line through a serial device server: a TCP connection that carries the line's bytes as
/// they are ("tcp://HOST:PORT") or in telnet with COM-PORT-CONTROL ("rfc2217://HOST:PORT"),
/// which sets the server's port to the speed asked for and 7 data bits, even parity, 1 stop bit,
/// no flow control. Connecting runs on the event loop: open() returns at once with the line
/// opening(), and opened() or failed() tells how it ended. Every failure after that (the server
/// gone, the connection silent past its keep-alive) is failed(), as a device unplugged.
class NetworkLine : public SerialLine
{
    Q_OBJECT
public:
    /// How long each step may take before the line fails.
    struct Waits
    {
        int connectMs = 5000;       // the name looked up and the connection accepted
        int negotiateMs = 3000;     // the server's answer to COM-PORT-CONTROL
        int keepAliveIdleS = 5;     // a silent connection is probed after this, then every
        int keepAliveIntervalS = 2; // interval, and given up after `keepAliveProbes` unanswered
        int keepAliveProbes = 3;
    };

    explicit NetworkLine(QObject *parent = nullptr);
    ~NetworkLine() override;

    void setWaits(const Waits &waits) { m_waits = waits; }

    [[nodiscard]] bool open(const QString &portText, qint32 baud) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override { return m_state == State::Open; }
    [[nodiscard]] bool opening() const override
    {
        return m_state == State::Connecting || m_state == State::Negotiating;
    }
    [[nodiscard]] bool send(const QByteArray &bytes) override;
    [[nodiscard]] QString errorText() const override { return m_error; }
    [[nodiscard]] bool portMissing() const override { return m_missing; }
    [[nodiscard]] QString refusal() const override { return m_refusal; }

private:
    enum class State { Closed, Connecting, Negotiating, Open };
    // Where the telnet reader is between two bytes.
    enum class Telnet { Data, Iac, Command, Sub, SubIac };

    void onConnected();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onWaitOver();
    /// Ends the line: closed, then failed(why). `refusal` is the operator's text when the server
    /// refused the line.
    void fail(const QString &why, const QString &refusal = {});
    void ready();

    void readTelnet(QByteArrayView bytes, QByteArray &data);
    void command(quint8 verb, quint8 option);
    void subnegotiation(const QByteArray &body);
    void sendCommand(quint8 verb, quint8 option);
    void sendComPort(quint8 command, QByteArrayView value);

    QTcpSocket m_socket;
    QTimer m_wait;
    Waits m_waits;
    State m_state = State::Closed;
    bool m_rfc2217 = false;
    QString m_portText;
    qint32 m_baud = 9600;
    QString m_error;
    QString m_refusal;
    bool m_missing = false;
    bool m_toldFailure = false; // a failure was warned of, and nothing has arrived since

    Telnet m_telnet = Telnet::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    bool m_lastWasCr = false;
    std::bitset<256> m_local;  // options in force on our side (we WILL)
    std::bitset<256> m_remote; // options in force on the server's side (it WILL)
    std::bitset<256> m_askedLocal;
    std::bitset<256> m_askedRemote;
    std::bitset<256> m_declined; // options a refusal was sent for once, either side
};

namespace platform {
/// Probes an idle connection after `idleS` seconds, then every `intervalS`, and drops it after
/// `probes` unanswered probes or when data sent stays unacknowledged that long.
void SetKeepAlive(QTcpSocket &socket, int idleS, int intervalS, int probes);
/// Acknowledges what arrives at once rather than with the next data sent: a server that holds
/// the rest of a reply until its first part is acknowledged (Nagle's rule, a gateway's default)
/// would otherwise wait for the delayed acknowledgement, tens of milliseconds per reply. Kept
/// only until the system's next decision, so renewed at every read.
void AcknowledgeAtOnce(QTcpSocket &socket);
} // namespace platform
