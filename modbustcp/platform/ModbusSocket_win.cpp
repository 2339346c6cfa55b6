/*
 * Does the socket work through Winsock, with SOCKET handles carried as int and errors taken from
 * WSAGetLastError instead of errno. WSAStartup must have succeeded before any of these calls.
 * Accepting and reading make one attempt each and report an outcome, without a retry loop.
 */
#include "modbustcp/ModbusSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform {

bool PrepareSocket(int socket)
{
    u_long on = 1;
    return ::ioctlsocket(SOCKET(socket), FIONBIO, &on) == 0;
}

int AcceptClient(int listening, AcceptFailure &failure)
{
    const SOCKET s = ::accept(SOCKET(listening), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
        u_long on = 1;
        ::ioctlsocket(s, FIONBIO, &on);
        failure = AcceptFailure::None;
        return int(s);
    }
    const int error = ::WSAGetLastError();
    // WSAECONNRESET here concerns a client that left before it was accepted, not the listening
    // socket, so it is reported like an empty queue.
    failure = error == WSAEWOULDBLOCK || error == WSAECONNRESET ? AcceptFailure::NothingWaiting
              : error == WSAEMFILE || error == WSAENOBUFS       ? AcceptFailure::NoDescriptors
                                                                : AcceptFailure::Other;
    return -1;
}

SocketRead ReadSome(int socket, std::uint8_t *buffer, std::size_t size)
{
    // Winsock takes the length as an int, so size has to fit in one and be above zero.
    const int n = ::recv(SOCKET(socket), reinterpret_cast<char *>(buffer), int(size), 0);
    if (n > 0) {
        return SocketRead{std::size_t(n), false, false};
    }
    // The error code is meaningful just after SOCKET_ERROR. A result of 0, the peer's orderly
    // close, falls through to the end of the connection, as do other errors.
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
        return SocketRead{0, true, false};
    }
    return SocketRead{0, false, true};
}

std::uint16_t LocalPort(int socket)
{
    sockaddr_storage address{};
    int length = sizeof address;
    if (::getsockname(SOCKET(socket), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    }
    return 0;
}

void CloseSocket(int socket)
{
    ::closesocket(SOCKET(socket));
}

} // namespace platform
