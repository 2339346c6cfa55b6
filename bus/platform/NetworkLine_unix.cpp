#include "bus/NetworkLine.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

void SetKeepAlive(QTcpSocket &socket, int idleS, int intervalS, int probes)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const auto fd = int(socket.socketDescriptor());
    if (fd < 0) {
        return;
    }
    // The system's own defaults give up on a dead peer after more than two hours.
#ifdef TCP_KEEPIDLE
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
#endif
#ifdef TCP_KEEPINTVL
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
#endif
#ifdef TCP_KEEPCNT
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
    // Requests go out every few tens of milliseconds, so the connection is seldom idle: data
    // left unacknowledged for as long ends it too.
#ifdef TCP_USER_TIMEOUT
    const unsigned int userTimeoutMs = unsigned(idleS + intervalS * probes) * 1000U;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

void AcknowledgeAtOnce(QTcpSocket &socket)
{
#ifdef TCP_QUICKACK
    const auto fd = int(socket.socketDescriptor());
    const int on = 1;
    if (fd >= 0) {
        (void)setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
#else
    Q_UNUSED(socket);
#endif
}

} // namespace platform
