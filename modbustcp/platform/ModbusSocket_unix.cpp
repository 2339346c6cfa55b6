/*
 * Gives the rest of the program non-blocking POSIX sockets as plain int descriptors, turning errno
 * into a few outcomes a caller can act on. AcceptClient hands out sockets already in the state
 * PrepareSocket gives to one made elsewhere. ReadSome relies on that state, since recv on a
 * blocking socket would wait. An accepted descriptor belongs to the caller until CloseSocket.
 */
#include "modbustcp/ModbusSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool PrepareSocket(int socket)
{
    const int flags = ::fcntl(socket, F_GETFL);
    // F_SETFL replaces the whole flag set, so the present flags are read first and kept.
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }
    const int fdFlags = ::fcntl(socket, F_GETFD);
    return fdFlags >= 0 && ::fcntl(socket, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}

int AcceptClient(int listening, AcceptFailure &failure)
{
    for (;;) {
        // Both flags are set by the accept itself, so a child process started from another thread
        // cannot inherit the descriptor in between.
        const int s = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s >= 0) {
            failure = AcceptFailure::None;
            return s;
        }
        switch (errno) {
        case EINTR:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        // The peer gave up while still queued; the listening socket is unaffected, so this counts
        // as an empty queue.
        case ECONNABORTED:
            failure = AcceptFailure::NothingWaiting;
            return -1;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            failure = AcceptFailure::NoDescriptors;
            return -1;
        default:
            failure = AcceptFailure::Other;
            return -1;
        }
    }
}

SocketRead ReadSome(int socket, std::uint8_t *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, 0);
        if (n > 0) {
            return SocketRead{std::size_t(n), false, false};
        }
        if (n == 0) {
            // The peer has closed its side. A size of zero would also end here, so the buffer must
            // have room.
            return SocketRead{0, false, true};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return SocketRead{0, true, false};
        }
        return SocketRead{0, false, true};
    }
}

std::uint16_t LocalPort(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET) {
        // Ports are kept in network byte order; zero is left to mean that no port could be told.
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    }
    return 0;
}

void CloseSocket(int socket)
{
    ::close(socket);
}

} // namespace platform
