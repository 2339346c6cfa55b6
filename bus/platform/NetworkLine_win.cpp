#include "bus/NetworkLine.h"

#include <winsock2.h>

#include <mstcpip.h>

namespace platform {

void SetKeepAlive(QTcpSocket &socket, int idleS, int intervalS, int probes)
{
    Q_UNUSED(probes); // Windows probes ten times
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0) {
        return;
    }
    // The system's own defaults give up on a dead peer after more than two hours.
    tcp_keepalive values{1, ULONG(idleS) * 1000U, ULONG(intervalS) * 1000U};
    DWORD returned = 0;
    (void)WSAIoctl(SOCKET(fd), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                   nullptr, nullptr);
}

// Windows acknowledges every second segment at once and the rest within 200 ms; it has no
// per-read switch.
void AcknowledgeAtOnce(QTcpSocket &socket)
{
    Q_UNUSED(socket);
}

} // namespace platform
